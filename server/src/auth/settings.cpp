/*
 * Merges environment variables and the lines of auth.conf into one checked AuthSettings value, and
 * decides which addresses a link may lead to. load_settings asks an InstallationSettings for each
 * key and settles the site URL first, because its origin heads the allowed list. safe_redirect
 * later compares a requested address with that list; both sides pass through origin_of, so plain
 * text comparison is enough. read_smtp stands apart from the rest so that it can run again on
 * newly read settings. A bad value comes back as an Error.
 */
#include "server/src/auth/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <fstream>
#include <iostream>
#include <map>

#include "server/src/config/config.hpp"

namespace tillora::auth {
namespace {

// The match is exact and lower-case: "TRUE" or "On" counts as false, as does an unset key.
bool is_true(const std::string& text) {
  return text == "1" || text == "true" || text == "yes" || text == "on";
}

}  // namespace

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text must leave here, since there is no first character to count from. Otherwise both
  // ends exist: "  ab " gives first 2, last 3 and a length of 2.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// KEY=VALUE lines; '#' starts a comment line; quotes around a value are
// removed.
std::map<std::string, std::string> read_conf(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  // A missing or unreadable file ends the loop at once and leaves the map empty, so the
  // environment and the defaults apply.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    // Only the first '=' splits the line, so a value may contain more of them. A line without one
    // is skipped silently.
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string value = trim(text.substr(eq + 1));
    // The size check keeps a lone quote from serving as both ends. Mismatched quotes stay in the
    // value, and spaces inside a matching pair survive because trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // A key given twice keeps its last value.
    values[trim(text.substr(0, eq))] = value;
  }
  return values;
}

}  // namespace

InstallationSettings::InstallationSettings(const std::filesystem::path& data_dir, SettingLookup env)
    : file_(read_conf(data_dir / "auth.conf")), env_(std::move(env)) {}

std::string InstallationSettings::get(const char* name) const {
  // A variable set to the empty string counts as unset, so it can't blank out a value from the
  // file.
  if (const char* v = env_(name); v != nullptr && *v != '\0') return v;
  const auto it = file_.find(name);
  return it == file_.end() ? std::string{} : it->second;
}

std::string origin_of(std::string_view url) {
  // The absolute-URI grammar has no fragment part, so text containing '#' fails here and yields an
  // empty origin.
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return {};
  const auto scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "tillora") return {};
  if (!parsed->has_authority() || parsed->host().empty() || parsed->has_userinfo()) return {};
  std::string origin = std::string(scheme) + "://" + std::string(parsed->encoded_host());
  if (parsed->has_port()) origin += ":" + std::string(parsed->port());
  return origin;
}

std::string safe_redirect(const AuthSettings& settings, std::string_view requested) {
  if (requested.empty()) return settings.site_url;
  const std::string origin = origin_of(requested);
  // Scheme, host and port must all match. The path and query play no part in the check and are
  // returned unchanged.
  if (!origin.empty() && std::find(settings.allowed_origins.begin(), settings.allowed_origins.end(),
                                   origin) != settings.allowed_origins.end()) {
    return std::string(requested);
  }
  return settings.site_url;
}

Result<AuthSettings> load_settings(const std::filesystem::path& data_dir,
                                   const std::vector<std::string>& cors_origins, int port,
                                   const SettingLookup& env) {
  const InstallationSettings installation(data_dir, env);
  const auto conf_file = data_dir / "auth.conf";
  struct stat st {};
  // 077 selects the permission bits of group and others: mode 0640 leaves 040 and warns, 0600
  // leaves 0. Loading goes on either way.
  if (installation.has_file_settings() && ::stat(conf_file.c_str(), &st) == 0 &&
      (st.st_mode & 077) != 0) {
    std::cerr << "[Auth] WARNING: " << conf_file.string()
              << " can be read by other users; it may hold the SMTP password "
                 "(chmod 600 it)\n";
  }
  auto get = [&](const char* name) { return installation.get(name); };

  AuthSettings s;
  s.site_url = get("TILLORA_SITE_URL");
  if (s.site_url.empty()) {
    for (const auto& o : cors_origins) {
      if (o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0) {
        s.site_url = o;
        break;
      }
    }
  }
  if (s.site_url.empty()) s.site_url = "http://127.0.0.1:" + std::to_string(port);
  while (!s.site_url.empty() && s.site_url.back() == '/') s.site_url.pop_back();
  // Checking here guarantees that the first allowed origin is never empty.
  if (origin_of(s.site_url).empty()) return Error{"TILLORA_SITE_URL is not an absolute URL"};
  s.allowed_origins.push_back(origin_of(s.site_url));
  for (const auto& o : cors_origins) {
    // An entry without a usable origin, such as "*", is dropped without an error.
    if (const auto origin = origin_of(o); !origin.empty()) s.allowed_origins.push_back(origin);
  }

  s.confirm_email = is_true(get("TILLORA_AUTH_CONFIRM_EMAIL"));
  // One row per numeric setting: its key, the field it fills and the inclusive bounds. The
  // pointers refer to the local `s`, so the rows must not outlive it.
  struct Limit {
    const char* name;
    int* target;
    int min;
    int max;
  };
  for (const Limit& l :
       {Limit{"TILLORA_AUTH_ACCESS_TOKEN_SECONDS", &s.access_token_seconds, 30, 604800},
        Limit{"TILLORA_AUTH_LINK_SECONDS", &s.link_seconds, 60, 604800},
        Limit{"TILLORA_AUTH_EMAIL_INTERVAL_SECONDS", &s.email_interval_seconds, 0, 3600}}) {
    // An unset key keeps the default from AuthSettings, while a value that is malformed or out of
    // range ends the whole load.
    if (const auto text = get(l.name); !text.empty()) {
      auto value = config::parse_number(text, l.name, l.min, l.max);
      if (!value) return Error{value.error()};
      *l.target = static_cast<int>(*value);
    }
  }

  auto smtp = read_smtp(installation);
  if (!smtp) return Error{smtp.error()};
  s.smtp = std::move(*smtp);
  s.outbox_dir = data_dir / "outbox";
  return s;
}

Result<std::optional<SmtpSettings>> read_smtp(const InstallationSettings& settings) {
  auto get = [&](const char* name) { return settings.get(name); };
  const auto url = get("TILLORA_SMTP_URL");
  // No URL is a success with an empty optional, which callers must tell apart from an Error.
  if (url.empty()) return std::optional<SmtpSettings>{};
  if (url.rfind("smtp://", 0) != 0 && url.rfind("smtps://", 0) != 0) {
    return Error{"TILLORA_SMTP_URL must begin with smtp:// or smtps://"};
  }
  SmtpSettings smtp{url, get("TILLORA_SMTP_USER"), get("TILLORA_SMTP_PASSWORD"),
                    get("TILLORA_SMTP_FROM"), get("TILLORA_SMTP_CA_FILE")};
  // The sender is the only other value required; user, password and CA file may stay empty.
  if (smtp.from.empty()) return Error{"TILLORA_SMTP_FROM is needed with TILLORA_SMTP_URL"};
  return std::optional<SmtpSettings>{std::move(smtp)};
}

}  // namespace tillora::auth
