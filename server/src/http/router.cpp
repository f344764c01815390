/*
 * Picks the handler for a request by scanning the registered routes. Dispatch and the sink lookup
 * share one matching step, so both settle on the same route. Lookups hand out pointers into the
 * vectors, which a later registration can invalidate, so everything must be added before serving
 * begins.
 */
#include "server/src/http/router.hpp"

#include <stdexcept>

namespace tillora::http {
namespace {

// A pattern "/api/" takes "/api/x" and also "/api" without the slash, but not "/apix".
bool path_matches(const std::string& pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '/') {
    return path.substr(0, pattern.size()) == pattern ||
           path == std::string_view(pattern).substr(0, pattern.size() - 1);
  }
  return path == pattern;
}

}  // namespace

void Router::add(Route route) {
  for (const auto& r : routes_) {
    // "*" and "GET" on one path are not duplicates; their lengths tie in best_route, which then
    // keeps the one added first.
    if (r.name == route.name || (r.method == route.method && r.path == route.path)) {
      throw std::logic_error("route registered twice: " + route.name);
    }
  }
  routes_.push_back(std::move(route));
}

void Router::add_upgrade(std::string path, UpgradeHandler handler) {
  for (const auto& [p, h] : upgrades_) {
    if (p == path) throw std::logic_error("upgrade route registered twice: " + path);
  }
  upgrades_.emplace_back(std::move(path), std::move(handler));
}

const Route* Router::best_route(const Request& req, bool& path_known) const {
  const std::string_view path = path_of(req);
  const Route* best = nullptr;
  path_known = false;
  for (const auto& r : routes_) {
    if (!path_matches(r.path, path)) continue;
    // Set before the method check, so that a known path with the wrong method gets a 405 rather
    // than the fallback.
    path_known = true;
    if (r.method != "*" && r.method != std::string_view(req.method_string())) continue;
    // Exact paths win over prefixes; among prefixes the longest wins.
    if (best == nullptr || r.path.size() > best->path.size()) best = &r;
  }
  return best;
}

Response Router::dispatch(const Request& req) const {
  bool path_known = false;
  if (const Route* best = best_route(req, path_known)) return best->handler(req);
  if (path_known) return error_response(req, Status::method_not_allowed, "Method not allowed");
  if (fallback_) return fallback_(req);
  return error_response(req, Status::not_found, "Not found");
}

const Route* Router::sink_route_for(const Request& header) const {
  bool path_known = false;
  const Route* best = best_route(header, path_known);
  return best != nullptr && best->open_sink && best->finish_sink ? best : nullptr;
}

const UpgradeHandler* Router::upgrade_for(const Request& req) const {
  const std::string_view path = path_of(req);
  // The first match in order of registration wins here, not the longest, so a specific path must
  // be added before a prefix that covers it.
  for (const auto& [p, h] : upgrades_) {
    if (path_matches(p, path)) return &h;
  }
  return nullptr;
}

}  // namespace tillora::http
