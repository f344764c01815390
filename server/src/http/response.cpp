/*
 * Cuts the request target into path and query, and builds responses that carry over the request's
 * HTTP version. It also opens the files a body can be sent from; the descriptor belongs to the
 * BodyFile and is closed when its last shared owner goes.
 */
#include "server/src/http/message.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/src/http/query.hpp"

namespace tillora::http {

std::shared_ptr<const BodyFile> BodyFile::open(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Type and size come from the open descriptor, not the path, so they describe the file that was
  // opened even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // make_shared can't reach the private constructor.
  return std::shared_ptr<const BodyFile>(new BodyFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

BodyFile::~BodyFile() { ::close(fd_); }

// The view points into the request's own target, so it must not outlive the request.
std::string_view path_of(const Request& req) {
  std::string_view target = req.target();
  return target.substr(0, target.find('?'));
}

std::string_view query_of(const Request& req) {
  std::string_view target = req.target();
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::optional<std::string> query_param(const Request& req, std::string_view key) {
  return query_param(query_of(req), key);
}

Response json_response(const Request& req, Status status, const boost::json::value& body) {
  Response res{status, req.version()};
  res.set(bhttp::field::content_type, "application/json; charset=utf-8");
  res.body() = boost::json::serialize(body);
  return res;
}

Response text_response(const Request& req, Status status, std::string body,
                       std::string_view content_type) {
  Response res{status, req.version()};
  res.set(bhttp::field::content_type, content_type);
  res.body() = std::move(body);
  return res;
}

Response error_response(const Request& req, Status status, std::string_view message) {
  return json_response(req, status, boost::json::object{{"error", message}});
}

}  // namespace tillora::http
