/*
 * Builds the HTTP answers of the auth service, reads its request bodies and puts parameters into
 * addresses. Errors go through auth_json too, so they carry the same headers as successes.
 * with_query and with_fragment share join_params, which does the encoding, so callers pass raw
 * text. The functions keep no state and report unusable input as an Error or an empty string.
 */
#include "server/src/auth/wire.hpp"

namespace tillora::auth {
namespace {

// Longest address accepted; the users table holds 255 characters.
constexpr std::size_t kMaxEmailLength = 255;

// Each pair adds at least '=', so a non-empty `out` reliably means that a separator is due. The
// pairs (a, "1 2") and (b, "") give "a=1%202&b=".
std::string join_params(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += form_encode(k) + "=" + form_encode(v);
  }
  return out;
}

}  // namespace

http::Response auth_json(const http::Request& req, http::Status status,
                         const boost::json::value& body) {
  auto res = http::json_response(req, status, body);
  res.set("X-Supabase-Api-Version", "2024-01-01");
  // Answers may carry tokens, so no cache may keep them.
  res.set(http::bhttp::field::cache_control, "no-store");
  return res;
}

http::Response auth_error(const http::Request& req, http::Status status, std::string_view code,
                          std::string_view message, boost::json::object extra) {
  // These assignments come after the caller's fields and replace any of the same name in `extra`.
  extra["code"] = code;
  extra["error_code"] = code;
  extra["msg"] = message;
  return auth_json(req, status, extra);
}

Result<boost::json::object> json_body(const http::Request& req) {
  if (req.body().empty()) return boost::json::object{};
  boost::system::error_code ec;
  auto value = boost::json::parse(req.body(), ec);
  if (ec) return Error{"Could not parse request body as JSON: " + ec.message()};
  // Valid JSON of another kind, such as an array or null, is refused, so callers can look up
  // fields directly.
  if (!value.is_object()) return Error{"Request body must be a JSON object"};
  return std::move(value.as_object());
}

std::string string_field(const boost::json::object& obj, std::string_view key) {
  const auto* v = obj.if_contains(key);
  // Absent, null and non-string values all become empty, so a caller can't tell them from "".
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string{};
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char is undefined for isalnum and would index kHex
  // below zero. A space becomes "%20", not '+', and each byte of a UTF-8 character is encoded by
  // itself.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string with_query(const std::string& base,
                       const std::vector<std::pair<std::string, std::string>>& params) {
  const auto hash = base.find('#');
  std::string head = base.substr(0, hash);
  const std::string tail = hash == std::string::npos ? "" : base.substr(hash);
  head += head.find('?') == std::string::npos ? '?' : '&';
  return head + join_params(params) + tail;
}

std::string with_fragment(const std::string& base,
                          const std::vector<std::pair<std::string, std::string>>& params) {
  return base.substr(0, base.find('#')) + "#" + join_params(params);
}

http::Response redirect(const http::Request& req, const std::string& location) {
  // 303 makes the browser fetch the target with GET, even when this request was a POST.
  http::Response res{http::Status::see_other, req.version()};
  res.set(http::bhttp::field::location, location);
  res.set(http::bhttp::field::cache_control, "no-store");
  // Tokens may ride in the address; keep them out of Referer headers.
  res.set("Referrer-Policy", "no-referrer");
  return res;
}

std::string normalise_email(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string email(text.substr(first, last - first + 1));
  // Lower-casing comes before the checks, so the returned text is already the form to store and
  // compare.
  for (auto& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = email.find('@');
  // Exactly one '@' is allowed, with something before it. The length counts bytes after trimming.
  if (email.size() > kMaxEmailLength || at == std::string::npos || at == 0 ||
      email.find('@', at + 1) != std::string::npos) {
    return {};
  }
  const std::string domain = email.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find('.') == std::string::npos) {
    return {};
  }
  for (unsigned char c : email) {
    // The first test covers spaces and control characters, including line breaks that could split
    // a mail header. With unsigned bytes, non-ASCII UTF-8 isn't caught by it.
    if (c <= ' ' || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' ||
        c == ':' || c == '\\' || c == '"' || c == '[' || c == ']' || c == 0x7F) {
      return {};
    }
  }
  return email;
}

}  // namespace tillora::auth
