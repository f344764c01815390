#pragma once
// Runs work in one transaction under the caller's database role and JWT
// claims, as the hosted service does: row-level security then sees exactly
// what auth.uid() and auth.jwt() of the caller say.
#include <functional>

#include "server/src/auth/request_auth.hpp"
#include "server/src/db/connection.hpp"

namespace tillora::db {

// Begins the transaction, switches role, sets request.jwt.claims (and the
// older request.jwt.claim.* settings), runs `work`, and commits when it
// returns a successful outcome or rolls back otherwise. The role is one of
// the three checked by authenticate(), never text from the request.
Outcome in_caller_transaction(Connection& conn, const auth::Caller& caller,
                              const std::function<Outcome(Connection&)>& work);

}  // namespace tillora::db
