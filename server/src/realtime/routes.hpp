#pragma once
// The change feed at /realtime/v1/websocket: the Phoenix-channel protocol the
// backend client library speaks, with postgres_changes subscriptions.
#include "server/src/app/app.hpp"
#include "server/src/http/router.hpp"

namespace tillora::realtime {

void register_routes(app::App& app, http::Router& router);

}  // namespace tillora::realtime
