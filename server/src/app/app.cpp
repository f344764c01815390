/*
 * Builds the server's URL space: two small GET endpoints answered here, the route sets of five
 * subsystems, and a fallback for whatever no route takes. The endpoint handlers hold the App by
 * reference, so it has to outlive the router. The fallback splits misses in two, a JSON error for
 * protocol paths and the static file server for the rest.
 */
#include "server/src/app/app.hpp"

#include <memory>

#include "server/src/auth/service.hpp"
#include "server/src/http/static_files.hpp"
#include "server/src/realtime/routes.hpp"
#include "server/src/api/routes.hpp"
#include "server/src/storage/storage_routes.hpp"
#include "server/src/rest/routes.hpp"

namespace tillora::app {
namespace {

// Paths of the backend protocol: a miss there is a JSON 404, never the
// client's start page.
constexpr std::string_view kBackendPrefixes[] = {"/rest/", "/auth/", "/storage/", "/realtime/",
                                                 "/api/", "/functions/"};

// Runs a real query instead of only borrowing a connection, so a lease whose query fails also
// gives 503. An empty lease skips the query and leaves the flag false.
http::Response health(App& app, const http::Request& req) {
  auto lease = app.pool.acquire();
  bool database = false;
  if (lease) database = static_cast<bool>((*lease)->exec("SELECT 1"));
  return http::json_response(
      req, database ? http::Status::ok : http::Status::service_unavailable,
      boost::json::object{{"status", database ? "ok" : "database unavailable"},
                          {"version", TILLORA_VERSION}});
}

// Public facts a browser page needs before it can create its backend client:
// where the backend is and the anonymous key (which is no secret).
http::Response client_config(App& app, const http::Request& req) {
  const auto host = req[http::bhttp::field::host];
  // Echoing the Host header gives the browser the same host and port it used to get here; only a
  // request without one falls back to the configured bind address and port.
  std::string url = "http://" + (host.empty() ? app.config.bind + ":" + std::to_string(app.config.port)
                                              : std::string(host));
  return http::json_response(req, http::Status::ok,
                             boost::json::object{{"url", url},
                                                 {"anonKey", app.keys.anon_key},
                                                 {"platformOwnerEmail", app.config.platform_owner_email},
                                                 {"supportEmail", app.config.support_email}});
}

}  // namespace

void register_routes(App& app, http::Router& router) {
  router.add({"health", "GET", "/health", [&app](const http::Request& req) {
                return health(app, req);
              }});

  router.add({"client-config", "GET", "/client-config", [&app](const http::Request& req) {
                return client_config(app, req);
              }});

  rest::register_routes(app, router);

  storage::register_routes(app, router);

  auth::register_auth_routes(app, router);

  api::register_routes(app, router);

  realtime::register_routes(app, router);

  // Shared ownership keeps the file server alive inside the stored handler after this function
  // returns.
  auto files = std::make_shared<http::StaticFiles>(app.config.dist_dir);
  router.set_fallback([files](const http::Request& req) {
    const auto path = http::path_of(req);
    for (auto prefix : kBackendPrefixes) {
      // The trailing slash in each prefix matters: "/rest/x" is a 404, while "/restaurant"
      // compares "/resta" with "/rest/", differs, and goes to the static files. A path shorter
      // than the prefix is simply cut short by substr and does not match.
      if (path.substr(0, prefix.size()) == prefix) {
        return http::error_response(req, http::Status::not_found, "Not found");
      }
    }
    return files->serve(req);
  });
}

}  // namespace tillora::app
