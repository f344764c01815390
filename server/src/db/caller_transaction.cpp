/*
 * Runs a piece of work in one transaction under the caller's database role, with the caller's
 * claims readable as settings. The role and settings are local to the transaction, so the
 * connection carries nothing over to its next user.
 */
#include "server/src/db/caller_transaction.hpp"

namespace tillora::db {

Outcome in_caller_transaction(Connection& conn, const auth::Caller& caller,
                              const std::function<Outcome(Connection&)>& work) {
  // authenticate() admits only these three; anything else is a programmer error.
  std::string set_role;
  // A role name can't be a bound parameter, so fixed statements are chosen and no caller text
  // enters the SQL.
  if (caller.role == "anon") {
    set_role = "SET LOCAL ROLE anon";
  } else if (caller.role == "authenticated") {
    set_role = "SET LOCAL ROLE authenticated";
  } else if (caller.role == "service_role") {
    set_role = "SET LOCAL ROLE service_role";
  } else {
    return SqlError{"42501", "role not allowed", {}, {}};
  }
  if (auto r = conn.exec("BEGIN"); !r) return r;
  auto fail = [&](Outcome o) {
    // The rollback's own result is dropped so that the first error reaches the caller.
    conn.exec("ROLLBACK");
    return o;
  };
  if (auto r = conn.exec(set_role); !r) return fail(std::move(r));
  const std::string claims = boost::json::serialize(caller.claims);
  if (auto r = conn.exec_params(
          "SELECT set_config('request.jwt.claims', $1, true),"
          " set_config('request.jwt.claim.sub', coalesce($2, ''), true),"
          " set_config('request.jwt.claim.role', $3, true)",
          {claims, caller.user_id, caller.role});
      !r) {
    return fail(std::move(r));
  }
  Outcome result = work(conn);
  // A failed outcome undoes everything `work` did.
  if (!result) return fail(std::move(result));
  if (auto r = conn.exec("COMMIT"); !r) return r;
  return result;
}

}  // namespace tillora::db
