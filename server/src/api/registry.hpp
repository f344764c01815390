#pragma once
// The one registry of the product's own /api/… routes. Each route is a plain
// function of an ApiCall; who may call it is a policy wrapped on the line
// that registers it, so no route can forget its check.
#include <boost/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/src/app/app.hpp"
#include "server/src/auth/request_auth.hpp"
#include "server/src/http/router.hpp"

namespace tillora::api {

// What a route handler gets: the request, the checked caller, the JSON body
// (empty for GET) and, when the policy named one, the shop it checked.
struct ApiCall {
  const http::Request& req;
  app::App& app;
  auth::Caller caller;
  boost::json::object body;
  std::optional<std::string> shop_id;
};

using ApiHandler = std::function<http::Response(ApiCall&)>;
// A policy turns a handler into a request handler that checks first.
using Policy = std::function<http::Handler(app::App&, ApiHandler)>;

// No token at all: what every printed receipt may show, to anyone. The
// handler runs as the anonymous caller.
Policy no_token();
// Any valid token, the anonymous key included (public pages).
Policy any_token();
// A signed-in user's token (or the service key).
Policy signed_in();
// A signed-in user who belongs to or owns the shop named by `field` in the
// JSON body or the query string; a missing or malformed id is a 400.
Policy shop_member(std::string field);
// As shop_member when the request names a shop, else any valid token.
Policy shop_member_when_named(std::string field);

class ApiRoutes {
 public:
  ApiRoutes(app::App& app, http::Router& router) : app_(app), router_(router) {}
  // Registers `handler` behind `policy`; names and method+path are unique
  // (the router stops the server at start otherwise).
  void add(std::string name, std::string method, std::string path, const Policy& policy,
           ApiHandler handler);

 private:
  app::App& app_;
  http::Router& router_;
};

// The product routes' answers.
http::Response api_error(const http::Request& req, http::Status status, std::string_view message);
http::Response api_json(const http::Request& req, http::Status status, boost::json::object body);

// A text field of the body, or empty.
std::string text_field(const boost::json::object& body, std::string_view key);

}  // namespace tillora::api
