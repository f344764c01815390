#pragma once
// The product's own /api/… routes: shop creation, e-mail, the SMTP test, the
// contact form, sale deletion, and 503 answers for services not here.
#include "server/src/app/app.hpp"
#include "server/src/http/router.hpp"

namespace tillora::api {

void register_routes(app::App& app, http::Router& router);

}  // namespace tillora::api
