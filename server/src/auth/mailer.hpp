#pragma once
// Sends the auth service's e-mails: through SMTP when one is configured,
// otherwise into the outbox folder of the data directory, one .eml file each.
#include <string>

#include "server/src/auth/settings.hpp"
#include "server/src/error/result.hpp"

namespace tillora::auth {

struct Mail {
  std::string to;
  std::string subject;
  std::string text;     // plain-text body
  std::string purpose;  // for the log line: "confirmation", "magic link", …
};

// The whole message in RFC 5322 form, with CRLF line ends.
std::string render_mail(const Mail& mail, const std::string& from, const std::string& date,
                        const std::string& message_id);

class Mailer {
 public:
  explicit Mailer(const AuthSettings& settings) : settings_(settings) {}
  // Sends or files the message. The log line names the file or the server,
  // never the message's content: it carries sign-in links.
  Status send(const Mail& mail) const;

 private:
  Status send_smtp(const SmtpSettings& smtp, const Mail& mail, const std::string& message) const;
  Status write_outbox(const Mail& mail, const std::string& message) const;
  const AuthSettings& settings_;
};

}  // namespace tillora::auth
