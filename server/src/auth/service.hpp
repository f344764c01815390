#pragma once
// The auth service at /auth/v1: accounts, sessions, e-mailed links and codes,
// the PKCE code exchange and TOTP second factors, in the protocol the auth
// client of the web pages speaks.
#include "server/src/app/app.hpp"
#include "server/src/http/router.hpp"

namespace tillora::auth {

// Registers the one "/auth/v1/" route. Reads the auth settings (see
// docs/auth.md); a bad setting stops the server at start.
void register_auth_routes(app::App& app, http::Router& router);

}  // namespace tillora::auth
