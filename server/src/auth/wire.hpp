#pragma once
// The auth protocol's wire pieces: error bodies, request bodies and query
// values, and redirect addresses carrying parameters.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/src/error/result.hpp"
#include "server/src/http/message.hpp"

namespace tillora::auth {

// An error as the auth client parses it: the machine code under both "code"
// and "error_code" (newer and older clients read one or the other) and the
// text under "msg". `extra` adds fields such as "weak_password".
http::Response auth_error(const http::Request& req, http::Status status, std::string_view code,
                          std::string_view message, boost::json::object extra = {});

// Any successful answer; also stamps the protocol version clients compare.
http::Response auth_json(const http::Request& req, http::Status status,
                         const boost::json::value& body);

// The request's JSON object; an empty body is an empty object.
Result<boost::json::object> json_body(const http::Request& req);

// A string field of an object, or empty when absent or not a string.
std::string string_field(const boost::json::object& obj, std::string_view key);


// Percent-encodes everything but unreserved characters.
std::string form_encode(std::string_view text);

// `base` with `params` added to its query string ("?"/"&"), before any
// fragment.
std::string with_query(const std::string& base,
                       const std::vector<std::pair<std::string, std::string>>& params);
// `base` with `params` as its fragment, replacing any fragment it had.
std::string with_fragment(const std::string& base,
                          const std::vector<std::pair<std::string, std::string>>& params);

// A 303 answer to `location`.
http::Response redirect(const http::Request& req, const std::string& location);

// Lower-cased, trimmed e-mail address, or empty when it is not one.
std::string normalise_email(std::string_view text);

}  // namespace tillora::auth
