#include "server/src/rest/executor.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tillora::rest {
namespace {

// The role and claims of the request, as SET LOCAL would set them, and the
// caller's statement time limit.
#define TILLORA_SET_CALLER                                         \
  "SELECT pg_catalog.set_config('role', $1, true),"               \
  " pg_catalog.set_config('request.jwt.claims', $2, true),"       \
  " pg_catalog.set_config('request.jwt.claim.sub', $3, true),"    \
  " pg_catalog.set_config('request.jwt.claim.role', $1, true),"   \
  " pg_catalog.set_config('statement_timeout', $4, true)"
constexpr const char* kSetCaller = TILLORA_SET_CALLER;
// The same for a read, which also runs read only (a function called by GET
// may not write).
constexpr const char* kSetReader =
    TILLORA_SET_CALLER ", pg_catalog.set_config('transaction_read_only', 'on', true)";
#undef TILLORA_SET_CALLER

// How long one request's statement may run: a slow filter or function must
// not hold one of the pool's few connections for long. The hosted service's
// limits per role; the server's own key keeps the database's setting.
constexpr const char* kAnonTimeout = "3s";
constexpr const char* kAuthenticatedTimeout = "8s";

std::optional<std::string> timeout_for(const std::string& role) {
  if (role == "anon") return kAnonTimeout;
  if (role == "authenticated") return kAuthenticatedTimeout;
  return std::nullopt;  // NULL: the session's own setting
}

bool send(PGconn* conn, const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  const auto values = db::param_values(params);
  return PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0) == 1;
}

// Sends one statement: prepared under its name (preparing it first when
// new on this connection), or unnamed. Answers how many results to read.
int send_step(db::Connection& connection, const std::string& sql,
              const std::vector<std::optional<std::string>>& params) {
  PGconn* conn = connection.native();
  const auto use = connection.statement_for(sql);
  if (use.name.empty()) return send(conn, sql, params) ? 1 : 0;
  const int n = static_cast<int>(params.size());
  if (use.prepare && PQsendPrepare(conn, use.name.c_str(), sql.c_str(), n, nullptr) != 1) return 0;
  const auto values = db::param_values(params);
  if (PQsendQueryPrepared(conn, use.name.c_str(), n, values.data(), nullptr, nullptr, 0) != 1) {
    return 0;
  }
  return use.prepare ? 2 : 1;
}

bool succeeded(const PGresult* r) {
  const auto s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

}  // namespace

db::Outcome run_as_caller(db::Connection& conn, const auth::Caller& caller,
                          const Statement& statement, bool read_only, const ResultCheck& check) {
  // authenticate() admits only these three; anything else is a programmer error.
  static constexpr std::array<std::string_view, 3> kRoles{"anon", "authenticated", "service_role"};
  if (std::find(kRoles.begin(), kRoles.end(), caller.role) == kRoles.end()) {
    return db::SqlError{"42501", "role not allowed", {}, {}};
  }
  PGconn* c = conn.native();
  if (PQenterPipelineMode(c) != 1) return db::SqlError{"08006", PQerrorMessage(c), {}, {}};

  // 1. Send everything, then one sync: one round trip. A read needs no
  //    explicit transaction: the statements before a sync run in one implicit
  //    transaction, which ends (and drops the role and claims) at the sync.
  //    A write keeps BEGIN, so that it can still be rolled back after the check.
  const std::string claims = boost::json::serialize(caller.claims);
  const std::vector<std::optional<std::string>> setup{caller.role, claims,
                                                      caller.user_id.value_or(""),
                                                      timeout_for(caller.role)};
  // Each step: the SQL text and how many results it answers (2 when it is
  // prepared first; the last result is the statement's own).
  std::vector<std::pair<const std::string*, int>> steps;
  const std::string begin = "BEGIN";
  const std::string setup_sql = read_only ? kSetReader : kSetCaller;
  bool sent = true;
  auto step = [&](const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    if (!sent) return;
    const int results = send_step(conn, sql, params);
    if (results == 0) sent = false;
    steps.emplace_back(&sql, results);
  };
  if (!read_only) step(begin, {});
  step(setup_sql, setup);
  step(statement.sql, statement.params);
  sent = sent && PQpipelineSync(c) == 1;

  // 2. Read the results (each followed by NULL), then the sync.
  std::optional<db::Outcome> main;
  std::optional<db::SqlError> failure;
  for (std::size_t s = 0; sent && s < steps.size(); ++s) {
    const auto [sql, results] = steps[s];
    for (int i = 0; sent && i < results; ++i) {
      PGresult* r = PQgetResult(c);
      if (r == nullptr) {
        failure = db::error_of(c, nullptr);
        sent = false;
        break;
      }
      const bool ok = succeeded(r);
      if (!ok && !failure && PQresultStatus(r) != PGRES_PIPELINE_ABORTED) failure = db::error_of(c, r);
      // A statement that failed to prepare is not there to be used next time.
      if (!ok && results == 2 && i == 0) conn.forget_statement(*sql);
      if (ok && s + 1 == steps.size() && i + 1 == results) {
        main.emplace(db::QueryResult(r));
      } else {
        PQclear(r);
      }
      while (PGresult* extra = PQgetResult(c)) PQclear(extra);
    }
  }
  db::end_pipeline(c, sent);
  if (!sent && !failure) failure = db::error_of(c, nullptr);

  // SQLSTATE 26000: a statement this cache counted on is gone; the next
  // request prepares afresh.
  if (failure && failure->code == "26000") conn.forget_statements();

  // 3. Decide: a failure or a failed check rolls back; a write commits now.
  if (!failure && main) failure = check(**main);
  if (failure) {
    if (PQtransactionStatus(c) != PQTRANS_IDLE) conn.exec("ROLLBACK");
    return *failure;
  }
  if (!read_only) {
    if (auto committed = conn.exec("COMMIT"); !committed) return committed;
  }
  return std::move(*main);
}

}  // namespace tillora::rest
