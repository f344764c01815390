#pragma once
// HS256 JSON Web Tokens: the bearer tokens of every request and the
// installation's anonymous and service keys.
#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "server/src/error/result.hpp"

namespace tillora::auth {

std::string base64url_encode(std::string_view bytes);
Result<std::string> base64url_decode(std::string_view text);

// Signs the claims with HS256.
std::string sign_jwt(const boost::json::object& claims, std::string_view secret);

// Verifies an HS256 token and returns its claims. Any other algorithm
// ("none" included), a bad signature, or an expired or not-yet-valid
// token is an error.
Result<boost::json::object> verify_jwt(std::string_view token, std::string_view secret,
                                       std::chrono::system_clock::time_point now);

}  // namespace tillora::auth
