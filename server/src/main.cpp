// tillora-server: the backend for the web client and the desktop program.
//
//   tillora-server serve [--port N] [--data DIR] [--database-url URL] …
//   tillora-server keys  --data DIR   create the installation's keys if missing
//   tillora-server migrate …          apply the SQL migrations and exit
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "server/src/app/app.hpp"
#include "server/src/db/migrations.hpp"
#include "server/src/http/listener.hpp"

namespace {

using namespace tillora;

constexpr const char* kUsage =
    "usage: tillora-server [serve|migrate|keys] [options]\n"
    "  --data DIR           data directory (TILLORA_DATA)\n"
    "  --port N             listening port, 0 for any free one (TILLORA_PORT, 54321)\n"
    "  --bind ADDR          listening address (TILLORA_BIND, 127.0.0.1)\n"
    "  --database-url URL   PostgreSQL connection (TILLORA_DATABASE_URL)\n"
    "  --dist DIR           built client to serve at / (TILLORA_DIST)\n"
    "  --migrations DIR     numbered SQL migrations (TILLORA_MIGRATIONS)\n"
    "  --cors-origins LIST  comma-separated allowed origins (TILLORA_CORS_ORIGINS)\n"
    "  --log debug          log one line per request (TILLORA_LOG)\n"
    "  --platform-owner-email ADDR  the platform owner (TILLORA_PLATFORM_OWNER_EMAIL)\n"
    "  --support-email ADDR         where contact messages go (TILLORA_SUPPORT_EMAIL)\n";

int fail(const std::string& message) {
  std::cerr << "tillora-server: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = "serve";
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    command = args[0];
    args.erase(args.begin());
  }
  if (command == "--help" || command == "help" ||
      (!args.empty() && (args[0] == "--help" || args[0] == "-h"))) {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "tillora-server " << TILLORA_VERSION << '\n';
    return 0;
  }

  if (command == "keys") {
    // Only --data matters here; no database is needed.
    const char* data = std::getenv("TILLORA_DATA");
    std::string dir = data == nullptr ? "" : data;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--data") dir = args[i + 1];
    }
    if (dir.empty()) return fail("no data directory: set TILLORA_DATA or --data");
    auto keys = config::ensure_keys(dir);
    if (!keys) return fail(keys.error());
    return 0;
  }
  if (command != "serve" && command != "migrate") {
    std::cerr << kUsage;
    return 2;
  }

  // 1. Read the configuration and the installation's keys.
  auto cfg = config::load(args, [](const char* name) { return std::getenv(name); });
  if (!cfg) return fail(cfg.error());
  auto keys = config::ensure_keys(cfg->data_dir);
  if (!keys) return fail(keys.error());

  // 2. Bring the database schema up to date.
  {
    auto conn = db::Connection::open(cfg->database_url);
    if (!conn) return fail(conn.error());
    auto applied = db::apply_migrations(*conn, cfg->migrations_dir);
    if (!applied) return fail(applied.error());
    for (const auto& name : *applied) std::cerr << "[DB] applied migration " << name << '\n';
    // The access rules recognise the platform owner by this configured address.
    auto owner = cfg->platform_owner_email.empty()
                     ? conn->exec("DELETE FROM pos_private.platform_settings"
                                  " WHERE key = 'platform_owner_email'")
                     : conn->exec_params(
                           "INSERT INTO pos_private.platform_settings (key, value)"
                           " VALUES ('platform_owner_email', $1)"
                           " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                           {cfg->platform_owner_email});
    if (!owner) return fail("cannot store the platform owner's address: " + owner.error().message);
  }
  if (command == "migrate") return 0;

  // 3. Register the routes of every subsystem.
  app::App app{*cfg, *keys, db::Pool(cfg->database_url, cfg->db_pool_size)};
  http::Router router;
  app::register_routes(app, router);
  http::Cors cors(cfg->cors_origins);

  // 4. Listen until SIGINT or SIGTERM.
  http::Listener listener({cfg->bind, cfg->port, cfg->body_limit, cfg->io_threads,
                           cfg->db_pool_size, cfg->debug_log},
                          router, cors);
  if (auto bound = listener.bind(); !bound) return fail(bound.error());
  // A download sent by sendfile to a client that has gone fails its write
  // (EPIPE) instead of ending the server.
  std::signal(SIGPIPE, SIG_IGN);
  boost::asio::signal_set signals(listener.io(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) listener.stop();
  });
  std::cerr << "[HTTP] tillora-server " << TILLORA_VERSION << " listening on http://" << cfg->bind
            << ':' << listener.port() << '\n';
  listener.run();
  std::cerr << "[HTTP] stopped\n";
  return 0;
}
