#pragma once
// /rest/v1: tables and views at /rest/v1/<table>, functions at
// /rest/v1/rpc/<function>, in the hosted service's query dialect.
#include "server/src/app/app.hpp"
#include "server/src/db/connection.hpp"
#include "server/src/http/router.hpp"
#include "server/src/rest/api_error.hpp"

namespace tillora::rest {

void register_routes(app::App& app, http::Router& router);

// The status and JSON error the hosted service answers for a database error.
ApiError from_sql_error(const db::SqlError& e, bool anonymous);

}  // namespace tillora::rest
