/*
 * Answers GET and HEAD from a folder on disk. The request path is decoded and split into checked
 * segments, joined to the root, and the file is read whole into memory; a path without a file
 * becomes either the start page or a 404. Content type and cache policy are chosen last, since
 * they depend on whether the start page ended up being sent.
 */
#include "server/src/http/static_files.hpp"

#include <array>
#include <fstream>
#include <sstream>

namespace tillora::http {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStartPage = "index.html";
// Built assets carry a content hash in their names and never change.
constexpr std::string_view kHashedAssetsPrefix = "assets/";
constexpr const char* kImmutableCache = "public, max-age=31536000, immutable";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty file yields an empty string; nullopt is kept for a file that can't be opened.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string_view mime_type_for(std::string_view filename) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".xml", "application/xml"},
      {".mp3", "audio/mpeg"},
  }};
  // Only the last dot counts: "app.js.map" is looked up as ".map".
  const auto dot = filename.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(filename.substr(dot));
  // The inner cast keeps bytes above 0x7F from reaching tolower as negative values, which would be
  // undefined behaviour.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

// Decoding comes before splitting, so "%2e%2e%2fx" is seen as ".." and "x" and refused. It is done
// once, and '+' stays a plus, unlike in percent_decode. Empty and "." segments are dropped:
// "/a//./b%20c" becomes "a/b c", and "/" becomes an empty string.
std::optional<std::string> safe_relative_path(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      if (i + 2 >= path.size()) return std::nullopt;
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  std::string out;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    auto slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    const std::string segment = decoded.substr(start, slash - start);
    // Advanced before the checks, as the continue below would otherwise repeat the same segment;
    // after the last one, start is size + 1, which ends the loop.
    start = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    for (char c : segment) {
      if (c == '\0' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

Response StaticFiles::serve(const Request& req) const {
  if (req.method() != bhttp::verb::get && req.method() != bhttp::verb::head) {
    return error_response(req, Status::method_not_allowed, "Method not allowed");
  }
  auto rel = safe_relative_path(path_of(req));
  if (!rel) return error_response(req, Status::bad_request, "Invalid path");
  if (rel->empty()) *rel = kStartPage;

  // The relative path has no leading slash; an absolute right-hand side would replace the root in
  // this join.
  fs::path file = root_ / *rel;
  std::error_code ec;
  if (fs::is_directory(file, ec)) file /= kStartPage;
  std::optional<std::string> body = fs::is_regular_file(file, ec) ? read_file(file) : std::nullopt;
  bool is_start_page = file.filename() == kStartPage;

  if (!body) {
    // A client route ("/pos", "/repairs/123") gets the start page; a missing
    // file with an extension is a real 404 so a script never receives HTML.
    const auto last = rel->substr(rel->rfind('/') == std::string::npos ? 0 : rel->rfind('/') + 1);
    // The dot alone decides: a missing "/assets/app.js" gives a 404, a missing "/assets/app" the
    // start page.
    if (last.find('.') != std::string::npos) {
      return error_response(req, Status::not_found, "Not found");
    }
    body = read_file(root_ / kStartPage);
    is_start_page = true;
    if (!body) return error_response(req, Status::not_found, "The client has not been built");
  }

  Response res{Status::ok, req.version()};
  // After the fallback, file still holds the requested route's path, so the type has to be taken
  // from the start page's name.
  res.set(bhttp::field::content_type,
          is_start_page ? mime_type_for(kStartPage) : mime_type_for(file.filename().string()));
  res.set("X-Content-Type-Options", "nosniff");
  // A route such as "/assets/x" can be answered with the start page, which must not then be cached
  // for a year under that address.
  res.set(bhttp::field::cache_control,
          rel->rfind(kHashedAssetsPrefix, 0) == 0 && !is_start_page ? kImmutableCache : "no-cache");
  // HEAD reports the length a GET would send, without the body.
  if (req.method() == bhttp::verb::head) {
    res.content_length(body->size());
  } else {
    res.body() = std::move(*body);
  }
  return res;
}

}  // namespace tillora::http
