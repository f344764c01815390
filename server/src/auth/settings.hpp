#pragma once
// Settings of the auth service: where links may lead, whether sign-up needs a
// confirmed address, token lifetimes, and the SMTP server for auth e-mails.
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::auth {

struct SmtpSettings {
  std::string url;  // smtp://host:587 (STARTTLS required) or smtps://host:465
  std::string user;
  std::string password;
  std::string from;  // the sender address, e.g. "Tillora POS <till@example.com>"
  // A PEM file of the authorities that sign this server's certificate, for a
  // relay with a private one; empty: the system's trusted authorities.
  std::string ca_file;
};

struct AuthSettings {
  // Where links lead when a request names no allowed target, and the origin of
  // the product's pages.
  std::string site_url;
  // Origins that links and redirects may lead to: the site URL's and the CORS
  // origins.
  std::vector<std::string> allowed_origins;
  bool confirm_email = false;
  int access_token_seconds = 3600;
  int link_seconds = 3600;          // lifetime of e-mailed links and codes
  int email_interval_seconds = 60;  // at least this long between two e-mails of one kind
  std::optional<SmtpSettings> smtp;
  std::filesystem::path outbox_dir;
};

using SettingLookup = std::function<const char*(const char*)>;

// Reads TILLORA_SITE_URL, TILLORA_AUTH_* and TILLORA_SMTP_* from the
// environment, falling back to KEY=VALUE lines of `<data_dir>/auth.conf`.
// `cors_origins` and `port` give the defaults.
Result<AuthSettings> load_settings(const std::filesystem::path& data_dir,
                                   const std::vector<std::string>& cors_origins, int port,
                                   const SettingLookup& env);

// The installation's settings as they stand now: each key from the
// environment, else from the KEY=VALUE lines of `<data_dir>/auth.conf`
// ('#' starts a comment line; quotes around a value are removed), the file
// read once, here.
class InstallationSettings {
 public:
  InstallationSettings(const std::filesystem::path& data_dir, SettingLookup env);
  // The value, or empty when neither sets it.
  std::string get(const char* name) const;
  // Whether the file holds any setting.
  bool has_file_settings() const { return !file_.empty(); }

 private:
  std::map<std::string, std::string> file_;
  SettingLookup env_;
};

// The SMTP server as configured right now, or nullopt for the outbox. Read
// for every e-mail, so that a server set up after start is used without a
// restart.
Result<std::optional<SmtpSettings>> read_smtp(const InstallationSettings& settings);

// The text without surrounding spaces, tabs and line ends.
std::string trim(std::string_view text);

// The scheme, host and port of a URL ("https://shop.example:8443"), or empty
// when the text is not an absolute http(s) or tillora URL.
std::string origin_of(std::string_view url);

// The redirect target to use: `requested` when its origin is allowed, else the
// site URL. An open redirect would let a crafted link carry a user's tokens
// to a stranger's site.
std::string safe_redirect(const AuthSettings& settings, std::string_view requested);

}  // namespace tillora::auth
