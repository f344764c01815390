#pragma once
// The request and response types every route handler speaks.
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tillora::http {

namespace bhttp = boost::beast::http;

// A file a response's body is sent from, open from the moment the route chose
// it: a file replaced or removed afterwards is still sent whole, as it was.
class BodyFile {
 public:
  // Opens a regular file for reading, or nullptr.
  static std::shared_ptr<const BodyFile> open(const char* path);
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  ~BodyFile();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  BodyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// A response body: text, or a file the listener hands to the kernel to send
// (a photo is then never copied through this process on its way out).
struct Payload : std::string {
  using std::string::string;
  using std::string::operator=;
  Payload() = default;
  Payload(std::string text) : std::string(std::move(text)) {}  // NOLINT: a body is its text
  std::shared_ptr<const BodyFile> file;
};

struct PayloadBody {
  using value_type = Payload;
  // Serialises the text only: the listener sends a file itself.
  using writer = bhttp::string_body::writer;
  static std::uint64_t size(const value_type& body) { return body.file ? body.file->size() : body.size(); }
};

using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<PayloadBody>;
using Status = bhttp::status;

// The path part of the request target, without the query string.
std::string_view path_of(const Request& req);
// The query string without the '?', or empty.
std::string_view query_of(const Request& req);
// The decoded value of the request's first `key=` query parameter, or nullopt.
std::optional<std::string> query_param(const Request& req, std::string_view key);

Response json_response(const Request& req, Status status, const boost::json::value& body);
Response text_response(const Request& req, Status status, std::string body,
                       std::string_view content_type = "text/plain; charset=utf-8");
// The product routes' error shape: {"error": "…"}.
Response error_response(const Request& req, Status status, std::string_view message);

}  // namespace tillora::http
