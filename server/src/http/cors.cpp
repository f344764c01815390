/*
 * Compares a request's Origin with the configured list and adds CORS headers only on a match.
 * Preflights get a complete answer here, while other responses are decorated after they are made.
 * An unlisted origin gets no error, just an answer without these headers.
 */
#include "server/src/http/cors.hpp"

#include <algorithm>

namespace tillora::http {
namespace {

// Browsers cache a preflight answer this long.
constexpr const char* kPreflightMaxAge = "600";
constexpr const char* kAllowedMethods = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";
constexpr const char* kDefaultAllowedHeaders =
    "authorization, apikey, content-type, prefer, range, accept-profile, content-profile, "
    "x-client-info, x-upsert, cache-control, x-supabase-api-version";
constexpr const char* kExposedHeaders = "Content-Range, Content-Location, Content-Length, ETag";

}  // namespace

// The match is exact, so another scheme or port, or a trailing slash, is a different origin.
bool Cors::allows(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

// An OPTIONS request without this header is an ordinary request.
bool Cors::is_preflight(const Request& req) const {
  return req.method() == bhttp::verb::options &&
         req.find(bhttp::field::access_control_request_method) != req.end();
}

Response Cors::preflight(const Request& req) const {
  Response res{Status::no_content, req.version()};
  const auto origin = req[bhttp::field::origin];
  if (allows(origin)) {
    res.set(bhttp::field::access_control_allow_origin, origin);
    res.set(bhttp::field::access_control_allow_methods, kAllowedMethods);
    const auto asked = req[bhttp::field::access_control_request_headers];
    // The requested header names are echoed back; the default list serves only when none were
    // named.
    res.set(bhttp::field::access_control_allow_headers,
            asked.empty() ? std::string_view(kDefaultAllowedHeaders)
                          : std::string_view(asked.data(), asked.size()));
    res.set(bhttp::field::access_control_max_age, kPreflightMaxAge);
    res.set(bhttp::field::vary, "Origin");
  }
  return res;
}

void Cors::decorate(const Request& req, Response& res) const {
  const auto origin = req[bhttp::field::origin];
  if (origin.empty() || !allows(origin)) return;
  res.set(bhttp::field::access_control_allow_origin, origin);
  res.set(bhttp::field::access_control_expose_headers, kExposedHeaders);
  // Tells caches that the answer depends on Origin, so one origin's copy is not reused for
  // another.
  res.set(bhttp::field::vary, "Origin");
}

}  // namespace tillora::http
