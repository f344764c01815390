#pragma once
// Outgoing e-mail for the product routes: the installation's SMTP settings,
// the MIME message, and sending or probing through libcurl's SMTP.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::api {

// One SMTP server: smtp://host:port (STARTTLS) or smtps://host:port (implicit TLS).
struct SmtpServer {
  std::string url;
  std::string user;
  std::string password;
  std::string ca_file;  // the installation relay's own authorities; empty: the system's
};

// The installation's mail settings: the same keys as the auth service's,
// from the environment over `<data dir>/auth.conf` (KEY=VALUE lines).
struct InstallationMail {
  SmtpServer server;
  std::string from;     // TILLORA_SMTP_FROM, e.g. "Tillora POS <till@example.com>"
  std::string support;  // TILLORA_SUPPORT_EMAIL: where the contact form goes
};

using SettingLookup = std::function<const char*(const char*)>;

// The settings when an SMTP server is configured; read on every call, so a
// change to the file takes effect without a restart.
std::optional<InstallationMail> installation_mail(const std::filesystem::path& data_dir,
                                                  const SettingLookup& env);

struct Attachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct MailMessage {
  std::string from_name;
  std::string from_address;
  std::string reply_to;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;  // envelope only, never a header
  std::string subject;
  std::string html;
  std::vector<Attachment> attachments;
};

// Most recipients one message may have, over To, Cc and Bcc.
inline constexpr std::size_t kMaxRecipients = 50;

// Whether a text is one plain address (local@domain, no spaces, brackets or
// line breaks): what may go into an envelope and a header.
bool is_mail_address(std::string_view text);
// "a@x, b@y" or a JSON list already split: checked, trimmed addresses.
Result<std::vector<std::string>> split_addresses(std::string_view list);
// The address part of "Name <addr>" (or the text itself).
std::string address_of(std::string_view mailbox);

// The RFC 5322 message: headers (UTF-8 encoded words, no line breaks from the
// input), an HTML part and base64 attachments.
std::string render_mail(const MailMessage& message, std::chrono::system_clock::time_point now,
                        const std::string& message_id);

// Sends the rendered message to every recipient of `message`.
Status send_mail(const SmtpServer& server, const std::string& envelope_from,
                 const MailMessage& message, const std::string& rendered);

// Connects, greets, starts TLS and signs in, without sending anything.
Status probe_smtp(const SmtpServer& server);

}  // namespace tillora::api
