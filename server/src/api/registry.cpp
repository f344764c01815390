/*
 * Wraps each route handler in a check of the caller, so that a handler runs only once its policy
 * has let the request through. Apart from no_token, the policies go through begin_call, which
 * reads the token first and the JSON body second, and returns either an ApiCall or the refusal to
 * send. member_policy adds the shop on top: it finds the id, checks membership in the database as
 * the caller, and stores the id in the call. ApiRoutes::add applies the policy once, at
 * registration, and gives the router the wrapped result.
 */
#include "server/src/api/registry.hpp"

#include "server/src/db/caller_transaction.hpp"
#include "server/src/db/uuid.hpp"

namespace tillora::api {
namespace json = boost::json;

namespace {

// Reads the caller and the body; the first refusal wins.
std::variant<ApiCall, http::Response> begin_call(app::App& app, const http::Request& req,
                                                 bool user_required) {
  auto caller = auth::authenticate(req, app.keys);
  if (!caller) return api_error(req, http::Status::unauthorized, caller.error());
  // The service role passes without a user id, so a handler that needs one must check for it
  // itself, as create_shop does.
  if (user_required && caller->role != "service_role" &&
      (caller->role != "authenticated" || !caller->user_id)) {
    return api_error(req, http::Status::unauthorized, "Sign in to use this feature");
  }
  json::object body;
  if (!req.body().empty()) {
    boost::system::error_code ec;
    auto parsed = json::parse(req.body(), ec);
    if (ec || !parsed.is_object()) {
      return api_error(req, http::Status::bad_request, "The request body must be a JSON object");
    }
    body = std::move(parsed.as_object());
  }
  // The call refers to req and app rather than copying them, so it must not outlive the request.
  return ApiCall{req, app, std::move(*caller), std::move(body), std::nullopt};
}

Policy member_policy(std::string field, bool required) {
  return [field = std::move(field), required](app::App& app, ApiHandler handler) -> http::Handler {
    return [&app, field, required, handler = std::move(handler)](const http::Request& req) {
      // The shop is looked up before the token is checked, but nothing is answered yet: a body
      // that does not parse is passed over here and refused by begin_call, after the token.
      std::optional<std::string> shop;
      if (!req.body().empty()) {
        boost::system::error_code ec;
        auto parsed = json::parse(req.body(), ec);
        if (!ec && parsed.is_object()) {
          if (const auto* v = parsed.as_object().if_contains(field); v != nullptr && v->is_string()) {
            shop = std::string(v->as_string());
          }
        }
      }
      // The body wins over the query string. An empty text in the body still counts as found, so
      // the query is not asked and the shop is then taken as not named.
      if (!shop) shop = http::query_param(req, field);
      if (shop && shop->empty()) shop.reset();
      if (!shop && !required) {
        auto started = begin_call(app, req, false);
        if (auto* refused = std::get_if<http::Response>(&started)) return std::move(*refused);
        return handler(std::get<ApiCall>(started));
      }
      auto started = begin_call(app, req, true);
      if (auto* refused = std::get_if<http::Response>(&started)) return std::move(*refused);
      auto& call = std::get<ApiCall>(started);
      // Checked after begin_call, so a request without a valid token gets 401 whether or not it
      // names a shop.
      if (!shop) return api_error(req, http::Status::bad_request, field + " is required");
      // Shop ids are UUIDs; anything else is refused before it reaches SQL.
      if (!db::is_uuid(*shop)) return api_error(req, http::Status::bad_request, field + " is not a shop id");
      if (call.caller.role != "service_role") {
        // The lease ends with this block, so the connection is given up before the handler asks
        // for its own.
        auto lease = app.pool.acquire();
        if (!lease) return api_error(req, http::Status::service_unavailable, "The database is not reachable");
        auto member = db::in_caller_transaction(**lease, call.caller, [&](db::Connection& c) {
          return c.exec_params("SELECT pos_private.is_shop_member($1::uuid)", {*shop});
        });
        if (!member) return api_error(req, http::Status::service_unavailable, "The database is not reachable");
        // PostgreSQL's text form of true is "t".
        if (member->value(0, 0) != "t") {
          return api_error(req, http::Status::forbidden, "You are not a member of this shop");
        }
      }
      call.shop_id = std::move(shop);
      return handler(call);
    };
  };
}

}  // namespace

Policy no_token() {
  return [](app::App& app, ApiHandler handler) -> http::Handler {
    return [&app, handler = std::move(handler)](const http::Request& req) {
      // The body stays empty here even if the request has one.
      ApiCall call{req, app, auth::Caller{"anon", std::nullopt, {}, {}}, {}, std::nullopt};
      return handler(call);
    };
  };
}

Policy any_token() {
  return [](app::App& app, ApiHandler handler) -> http::Handler {
    return [&app, handler = std::move(handler)](const http::Request& req) {
      auto started = begin_call(app, req, false);
      if (auto* refused = std::get_if<http::Response>(&started)) return std::move(*refused);
      return handler(std::get<ApiCall>(started));
    };
  };
}

Policy signed_in() {
  return [](app::App& app, ApiHandler handler) -> http::Handler {
    return [&app, handler = std::move(handler)](const http::Request& req) {
      auto started = begin_call(app, req, true);
      if (auto* refused = std::get_if<http::Response>(&started)) return std::move(*refused);
      return handler(std::get<ApiCall>(started));
    };
  };
}

Policy shop_member(std::string field) { return member_policy(std::move(field), true); }
Policy shop_member_when_named(std::string field) { return member_policy(std::move(field), false); }

void ApiRoutes::add(std::string name, std::string method, std::string path, const Policy& policy,
                    ApiHandler handler) {
  router_.add({std::move(name), std::move(method), std::move(path), policy(app_, std::move(handler))});
}

http::Response api_error(const http::Request& req, http::Status status, std::string_view message) {
  return http::error_response(req, status, message);
}

http::Response api_json(const http::Request& req, http::Status status, json::object body) {
  return http::json_response(req, status, body);
}

std::string text_field(const json::object& body, std::string_view key) {
  // A missing field and one of another type look the same to the caller: {"name": 5} gives an
  // empty text.
  const auto* v = body.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string{};
}

}  // namespace tillora::api
