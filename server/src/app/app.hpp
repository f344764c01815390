#pragma once
// What every route needs: the configuration, the installation's keys and
// the database pool. Built once in main() and passed to each subsystem.
#include "server/src/config/config.hpp"
#include "server/src/config/keys.hpp"
#include "server/src/db/pool.hpp"
#include "server/src/http/router.hpp"

namespace tillora::app {

struct App {
  config::Config config;
  config::Keys keys;
  db::Pool pool;
};

// Registers every route of every subsystem on the router.
void register_routes(App& app, http::Router& router);

}  // namespace tillora::app
