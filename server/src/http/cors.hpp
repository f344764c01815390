#pragma once
// Cross-origin answers for the pages of the desktop program and the
// product web origin; every other origin is left to the browser to refuse.
#include <string>
#include <vector>

#include "server/src/http/message.hpp"

namespace tillora::http {

class Cors {
 public:
  explicit Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}

  bool is_preflight(const Request& req) const;
  Response preflight(const Request& req) const;
  // Adds the allow-origin headers when the request's origin is allowed.
  void decorate(const Request& req, Response& res) const;
  bool allows(std::string_view origin) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace tillora::http
