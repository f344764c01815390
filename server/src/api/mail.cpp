/*
 * Turns a message into MIME text and hands it to a mail server through libcurl, and checks the
 * addresses that go into it. The usual path is installation_mail or the caller's own settings for
 * the server, is_mail_address or split_addresses for the addresses, render_mail for the text, then
 * send_mail, which takes its recipients from the message and its content from the rendered text.
 * send_mail and probe_smtp share open_session, so both connect under the same TLS, login and time
 * rules. No state is kept between calls.
 */
#include "server/src/api/mail.hpp"

#include "server/src/auth/settings.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>

namespace tillora::api {
namespace {

// A mail server that does not connect, or finish, within these is given up.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;
// Base64 lines of a MIME body are at most this long.
constexpr std::size_t kBase64LineLength = 76;

using auth::trim;

// Encodes three bytes into four characters. With wrap, put breaks before the 77th character of a
// line, not after the 76th, so 57 input bytes give one full line with no break after it.
std::string base64(std::string_view bytes, bool wrap) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t line = 0;
  auto put = [&](char c) {
    if (wrap && line == kBase64LineLength) {
      out += "\r\n";
      line = 0;
    }
    out += c;
    ++line;
  };
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  // One or two bytes left over are padded to a full group: the single byte 0x4D gives v =
  // 0x4D0000, sextets 19 and 16, and so "TQ==".
  if (const auto rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

// A header text with line breaks removed; non-ASCII as an RFC 2047 word.
std::string header_text(std::string_view text) {
  std::string flat;
  for (char c : text) flat += (c == '\r' || c == '\n') ? ' ' : c;
  const bool ascii = std::all_of(flat.begin(), flat.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
  });
  if (ascii) return flat;
  // Base64 keeps the header in ASCII: "Café" becomes =?UTF-8?B?Q2Fmw6k=?=. It is not wrapped,
  // since a bare line break inside would end the header line.
  return "=?UTF-8?B?" + base64(flat, false) + "?=";
}

// A display name safe inside a header: quoted, without quotes or backslashes.
std::string display_name(std::string_view name) {
  std::string clean;
  for (char c : name) {
    if (c == '"' || c == '\\' || c == '\r' || c == '\n') continue;
    clean += c;
  }
  clean = trim(clean);
  if (clean.empty()) return {};
  const std::string encoded = header_text(clean);
  // An encoded word must stand outside quotes, or mail readers may show it literally; plain names
  // get the quotes, so a comma in one does not split the address list.
  return encoded.rfind("=?", 0) == 0 ? encoded : "\"" + encoded + "\"";
}

std::string mailbox(std::string_view name, std::string_view address) {
  const std::string shown = display_name(name);
  return shown.empty() ? std::string(address) : shown + " <" + std::string(address) + ">";
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string random_token() {
  std::array<unsigned char, 12> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool is_loopback(const std::string& url) {
  for (const char* host : {"://127.", "://localhost:", "://localhost", "://[::1]"}) {
    if (url.find(host) != std::string::npos) return true;
  }
  return false;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

// libcurl calls this until it returns 0, which marks the end of the message; offset remembers
// between calls how much has gone out.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up->data.size() - up->offset);
  std::copy_n(up->data.data() + up->offset, n, buffer);
  up->offset += n;
  return n;
}

// Returning the full size tells libcurl the data was taken; a smaller number would abort the
// transfer.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The common part of every SMTP session: where, TLS, credentials, time limits.
std::unique_ptr<CURL, CurlDeleter> open_session(const SmtpServer& server, char* error_buffer) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return curl;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, server.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // STARTTLS is required wherever a password travels, except to this machine.
  const bool require_tls = !server.user.empty() && !is_loopback(server.url);
  // CURLUSESSL_ALL makes the session fail if TLS cannot be started; CURLUSESSL_TRY goes on without
  // it.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(require_tls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!server.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.ca_file.c_str());
  if (!server.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  // Keeps libcurl from using signals for its timeouts, which does not go well with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A URL with any other scheme, such as http or file, fails instead of being fetched.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  return curl;
}

Status failure(CURLcode code, const char* error_buffer) {
  // Callers zero the buffer first, so an empty one means libcurl wrote no detail and its general
  // text for the code is used.
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Error{text};
}

}  // namespace

std::optional<InstallationMail> installation_mail(const std::filesystem::path& data_dir,
                                                  const SettingLookup& env) {
  // The same server the auth service sends through; a broken setting is
  // reported by the auth service and here means no server.
  const auth::InstallationSettings installation(data_dir, env);
  auto smtp = auth::read_smtp(installation);
  // Three cases end the same way: settings that could not be read, no server set, and a sender
  // without a plain address. The support address is not checked here, so a caller must do that
  // before sending to it.
  if (!smtp || !*smtp || !is_mail_address(address_of((*smtp)->from))) return std::nullopt;
  InstallationMail mail;
  mail.server = SmtpServer{(*smtp)->url, (*smtp)->user, (*smtp)->password, (*smtp)->ca_file};
  mail.from = (*smtp)->from;
  mail.support = installation.get("TILLORA_SUPPORT_EMAIL");
  return mail;
}

bool is_mail_address(std::string_view text) {
  if (text.empty() || text.size() > 254) return false;
  const auto at = text.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 >= text.size() ||
      text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  if (text.substr(at + 1).find('.') == std::string_view::npos) return false;
  // Barring spaces, control characters, brackets and list separators lets render_mail and
  // send_mail put an address into a header or an SMTP command as it is. Bytes from 0x80 up pass,
  // so UTF-8 addresses are accepted.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
           c == '(' || c == ')' || c == '\\';
  });
}

Result<std::vector<std::string>> split_addresses(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find_first_of(",;", start);
    const std::string piece = trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece.empty()) {
      const std::string address = address_of(piece);
      if (!is_mail_address(address)) return Error{"Invalid email address: " + header_text(piece)};
      out.push_back(address);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string address_of(std::string_view box) {
  const auto open = box.rfind('<');
  const auto close = box.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return trim(box.substr(open + 1, close - open - 1));
  }
  return trim(box);
}

std::string render_mail(const MailMessage& m, std::chrono::system_clock::time_point now,
                        const std::string& message_id) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::array<char, 64> date{};
  std::strftime(date.data(), date.size(), "%a, %d %b %Y %H:%M:%S +0000", &tm);
  // The parts below are all base64, whose alphabet has no underscore, so no line of theirs can
  // equal this boundary.
  const std::string boundary = "=_tillora_" + random_token();

  std::string out;
  out += "Date: " + std::string(date.data()) + "\r\n";
  out += "From: " + mailbox(m.from_name, m.from_address) + "\r\n";
  // Addresses go into these headers unfiltered; the caller must have passed them through
  // is_mail_address.
  if (!m.reply_to.empty() && m.reply_to != m.from_address) out += "Reply-To: " + m.reply_to + "\r\n";
  out += "To: " + join(m.to) + "\r\n";
  if (!m.cc.empty()) out += "Cc: " + join(m.cc) + "\r\n";
  out += "Subject: " + header_text(m.subject) + "\r\n";
  out += "Message-ID: <" + message_id + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += base64(m.html, true) + "\r\n";
  for (const auto& a : m.attachments) {
    std::string type;
    // Dropping quotes and line breaks keeps a value from the request from ending its header early.
    for (char c : a.content_type) {
      if (c != '\r' && c != '\n' && c != '"') type += c;
    }
    std::string name;
    for (char c : a.filename) {
      if (c != '\r' && c != '\n' && c != '"' && c != '\\') name += c;
    }
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + (type.empty() ? std::string("application/octet-stream") : type) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; filename=\"" + header_text(name) + "\"\r\n\r\n";
    out += base64(a.bytes, true) + "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

Status send_mail(const SmtpServer& server, const std::string& envelope_from,
                 const MailMessage& message, const std::string& rendered) {
  std::array<char, CURL_ERROR_SIZE> error{};
  auto curl = open_session(server, error.data());
  if (!curl) return Error{"cannot start the SMTP client"};
  CURL* c = curl.get();
  const std::string from = "<" + envelope_from + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* raw = nullptr;
  // The envelope is built from the lists, not the rendered headers, which is how Bcc recipients
  // get the mail. By libcurl's default, one refused recipient fails the whole send.
  for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (const auto& r : *list) raw = curl_slist_append(raw, ("<" + r + ">").c_str());
  }
  // libcurl keeps only the pointer, so the list, like up and the error buffer, must live until
  // curl_easy_perform returns.
  std::unique_ptr<curl_slist, SlistDeleter> recipients(raw);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  Upload up{rendered};
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return failure(code, error.data());
  return Ok{};
}

Status probe_smtp(const SmtpServer& server) {
  std::array<char, CURL_ERROR_SIZE> error{};
  auto curl = open_session(server, error.data());
  if (!curl) return Error{"cannot start the SMTP client"};
  CURL* c = curl.get();
  // NOOP after the greeting, STARTTLS and AUTH: proves all three without mail.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return failure(code, error.data());
  return Ok{};
}

}  // namespace tillora::api
