/*
 * Renders a mail as message text and delivers it in one of two ways. Mailer::send reads the SMTP
 * settings, renders the message once and hands the same text to send_smtp or, when no server is
 * configured, to write_outbox. Both run to the end before returning, so the caller waits for the
 * delivery and learns of its failure through the Status.
 */
#include "server/src/auth/mailer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>

#include "server/src/auth/crypto.hpp"

namespace tillora::auth {
namespace {

// An SMTP server that does not answer within this long fails the send.
constexpr long kSmtpTimeoutSeconds = 30;

// gmtime_r gives UTC, which is why the offset can be the fixed text +0000. It fills a local
// struct, so concurrent sends do not share a buffer.
std::string rfc5322_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// Header values never carry a line break: a crafted address must not add
// headers.
std::string header_value(std::string_view text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

// "Name <a@b>" → "<a@b>"; "a@b" → "<a@b>".
std::string envelope_address(const std::string& text) {
  const auto lt = text.find('<');
  // The search for '>' starts at the '<', so a '>' earlier in the display name does not end the
  // address.
  const auto gt = text.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) return text.substr(lt, gt - lt + 1);
  return "<" + text + ">";
}

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

// libcurl calls this repeatedly for the next piece of the message. The minimum keeps the copy
// inside both the buffer and the remaining text; once the offset reaches the end it returns 0,
// which libcurl takes as the end of the upload.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, up->data.size() - up->offset);
  std::copy_n(up->data.data() + up->offset, n, buffer);
  up->offset += n;
  return n;
}

}  // namespace

std::string render_mail(const Mail& mail, const std::string& from, const std::string& date,
                        const std::string& message_id) {
  std::string body;
  // Normalise the body's line ends to CRLF and dot-stuffing is left to the
  // transport.
  for (std::size_t i = 0; i < mail.text.size(); ++i) {
    // Only a line feed without a carriage return before it gains one: "a\nb" becomes "a\r\nb",
    // while "a\r\nb" stays as it is.
    if (mail.text[i] == '\n' && (i == 0 || mail.text[i - 1] != '\r')) body += '\r';
    body += mail.text[i];
  }
  return "From: " + header_value(from) + "\r\nTo: " + header_value(mail.to) +
         "\r\nSubject: " + header_value(mail.subject) + "\r\nDate: " + date +
         "\r\nMessage-ID: " + header_value(message_id) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
         body + "\r\n";
}

Status Mailer::send(const Mail& mail) const {
  // The settings are read again for each mail, from the outbox folder's parent directory and the
  // environment. The result has three outcomes: an error ends the send, an empty optional means
  // the outbox, and a value names the server.
  auto smtp = read_smtp(InstallationSettings(settings_.outbox_dir.parent_path(),
                                             [](const char* name) { return std::getenv(name); }));
  if (!smtp) {
    std::cerr << "[Mail] " << mail.purpose << " e-mail not sent: " << smtp.error() << '\n';
    return Error{smtp.error()};
  }
  const std::string from = *smtp ? (*smtp)->from : std::string("Tillora POS <no-reply@localhost>");
  const std::string message =
      render_mail(mail, from, rfc5322_date(), "<" + random_token(12) + "@tillora>");
  if (*smtp) return send_smtp(**smtp, mail, message);
  return write_outbox(mail, message);
}

Status Mailer::write_outbox(const Mail& mail, const std::string& message) const {
  std::error_code ec;
  std::filesystem::create_directories(settings_.outbox_dir, ec);
  if (ec) return Error{"cannot create the outbox: " + ec.message()};
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The time in milliseconds makes the names follow the order of sending; the random part
  // separates mails of the same millisecond. O_EXCL below makes an existing name an error instead
  // of overwriting that file.
  const auto file = settings_.outbox_dir / (std::to_string(now) + "-" + random_token(6) + ".eml");
  // Mode 0600: the message carries a sign-in link.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot write " + file.string()};
  std::size_t written = 0;
  // write may take only part of the data, so the loop goes on from the first unwritten byte.
  while (written < message.size()) {
    const auto n = ::write(fd, message.data() + written, message.size() - written);
    if (n <= 0) {
      ::close(fd);
      return Error{"cannot write " + file.string()};
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::cerr << "[Mail] " << mail.purpose << " e-mail written to " << file.string() << '\n';
  return Ok{};
}

Status Mailer::send_smtp(const SmtpSettings& smtp, const Mail& mail,
                         const std::string& message) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Error{"cannot start the SMTP client"};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, smtp.url.c_str());
  // With a password, refuse to send it unencrypted; a local relay without
  // credentials may offer no TLS at all.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(smtp.user.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  if (!smtp.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, smtp.ca_file.c_str());
  if (!smtp.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, smtp.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, smtp.password.c_str());
  }
  const std::string from = envelope_address(smtp.from);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  const std::string to = envelope_address(header_value(mail.to));
  // libcurl does not copy the recipient list, so rcpt must live until curl_easy_perform has
  // returned. The same holds for upload, which itself only views message.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(
      curl_slist_append(nullptr, to.c_str()), &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  Upload upload{message};
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kSmtpTimeoutSeconds);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::cerr << "[Mail] " << mail.purpose << " e-mail not sent: " << curl_easy_strerror(rc)
              << '\n';
    return Error{std::string("cannot send e-mail: ") + curl_easy_strerror(rc)};
  }
  std::cerr << "[Mail] " << mail.purpose << " e-mail sent through the configured SMTP server"
            << '\n';
  return Ok{};
}

}  // namespace tillora::auth
