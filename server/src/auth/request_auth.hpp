#pragma once
// Who is calling: the role and claims of a request's bearer token, checked
// against the installation's JWT secret.
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "server/src/config/keys.hpp"
#include "server/src/error/result.hpp"
#include "server/src/http/message.hpp"

namespace tillora::auth {

struct Caller {
  std::string role;               // "anon", "authenticated" or "service_role"
  std::optional<std::string> user_id;  // the token's "sub", when a user signed in
  boost::json::object claims;     // every claim, for request.jwt.claims
  std::string token;
};

// Reads "Authorization: Bearer …", falling back to the "apikey" header as
// the hosted service does. A request with neither is refused: every client
// sends at least the anonymous key. Forged, expired and "none" tokens are
// refused too, and so is a role other than the three above.
Result<Caller> authenticate(const http::Request& req, const config::Keys& keys);

// The hosted service's answer to a refused token: 401 with its JSON shape.
http::Response unauthorized(const http::Request& req, std::string_view message);

}  // namespace tillora::auth
