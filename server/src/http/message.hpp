#pragma once
// The request and response types every route handler speaks.
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tillora::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;
using Status = bhttp::status;

// The path part of the request target, without the query string.
std::string_view path_of(const Request& req);
// The query string without the '?', or empty.
std::string_view query_of(const Request& req);
// The decoded value of the request's first `key=` query parameter, or nullopt.
std::optional<std::string> query_param(const Request& req, std::string_view key);

Response json_response(const Request& req, Status status, const boost::json::value& body);
Response text_response(const Request& req, Status status, std::string body,
                       std::string_view content_type = "text/plain; charset=utf-8");
// The product routes' error shape: {"error": "…"}.
Response error_response(const Request& req, Status status, std::string_view message);

}  // namespace tillora::http
