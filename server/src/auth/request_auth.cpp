/*
 * Turns a request's bearer token or apikey header into a Caller, and builds the 401 answer for a
 * refusal. authenticate picks one token, has verify_jwt check it, and then admits only the three
 * known roles.
 */
#include "server/src/auth/request_auth.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "server/src/auth/jwt.hpp"

namespace tillora::auth {

Result<Caller> authenticate(const http::Request& req, const config::Keys& keys) {
  std::string token;
  const auto authorization = req[http::bhttp::field::authorization];
  constexpr std::string_view kBearer = "Bearer ";
  // The scheme must be followed by at least one character. A bare "Bearer " or another scheme
  // falls through to the apikey header.
  if (authorization.size() > kBearer.size() &&
      (authorization.substr(0, kBearer.size()) == kBearer ||
       authorization.substr(0, kBearer.size()) == "bearer ")) {
    token = std::string(authorization.substr(kBearer.size()));
  } else if (const auto apikey = req["apikey"]; !apikey.empty()) {
    token = std::string(apikey);
  } else {
    return Error{"No API key found in request"};
  }

  auto claims = verify_jwt(token, keys.jwt_secret, std::chrono::system_clock::now());
  if (!claims) return Error{"JWT " + claims.error()};

  Caller caller;
  const auto* role = claims->if_contains("role");
  // A token without a textual role counts as "anon"; a role that is present but unknown is refused
  // below.
  caller.role = role != nullptr && role->is_string() ? std::string(role->as_string()) : "anon";
  static constexpr std::array<std::string_view, 3> kRoles{"anon", "authenticated", "service_role"};
  if (std::find(kRoles.begin(), kRoles.end(), caller.role) == kRoles.end()) {
    return Error{"JWT role is not allowed"};
  }
  if (const auto* sub = claims->if_contains("sub"); sub != nullptr && sub->is_string()) {
    caller.user_id = std::string(sub->as_string());
  }
  // The claims move out last, because role and sub above point into them.
  caller.claims = std::move(*claims);
  caller.token = std::move(token);
  return caller;
}

http::Response unauthorized(const http::Request& req, std::string_view message) {
  auto res = http::json_response(
      req, http::Status::unauthorized,
      boost::json::object{{"code", "PGRST301"}, {"message", message}, {"details", nullptr},
                          {"hint", nullptr}});
  res.set(http::bhttp::field::www_authenticate, "Bearer");
  return res;
}

}  // namespace tillora::auth
