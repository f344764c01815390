#pragma once
// Runs one REST statement in a transaction under the caller's role and
// claims, the way db::in_caller_transaction does, but in a single round trip:
// the role and claims and the statement go to the database together in
// libpq's pipeline mode (writes add a BEGIN, and COMMIT after the check).
// Reads run read only.
#include <functional>
#include <optional>
#include <string>

#include "server/src/auth/request_auth.hpp"
#include "server/src/db/connection.hpp"
#include "server/src/rest/plan.hpp"

namespace tillora::rest {

// Looks at the statement's result before the transaction ends; an error
// rolls a write back and is returned instead of the result.
using ResultCheck = std::function<std::optional<db::SqlError>(const db::QueryResult&)>;

// Statements are prepared on the connection the first time their text is
// seen there (db::Connection::statement_for), in the same round trip.
db::Outcome run_as_caller(db::Connection& conn, const auth::Caller& caller,
                          const Statement& statement, bool read_only, const ResultCheck& check);

}  // namespace tillora::rest
