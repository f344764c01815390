#pragma once
// Serves the built client for browsers: files of the dist folder, and the
// start page for client routes that have no file.
#include <filesystem>
#include <optional>
#include <string>

#include "server/src/http/message.hpp"

namespace tillora::http {

// The MIME type for a file name, by extension.
std::string_view mime_type_for(std::string_view filename);

// Decodes a request path and checks it stays inside the served folder:
// no "..", no NUL, no backslash. Returns the relative path or nullopt.
std::optional<std::string> safe_relative_path(std::string_view path);

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}
  Response serve(const Request& req) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tillora::http
