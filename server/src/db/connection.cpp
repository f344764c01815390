/*
 * Sends SQL through libpq and turns each PGresult into an Outcome that owns either the rows or a
 * copied error. exec and exec_params run their text directly, while exec_prepared consults the
 * connection's map of SQL text to statement name and then runs a known name, prepares and runs in
 * one pipeline, or falls back to exec_params. The map has to match what the server session holds,
 * so failed prepares are taken out of it again.
 */
#include "server/src/db/connection.hpp"

namespace tillora::db {
namespace {

std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v == nullptr ? std::string{} : std::string{v};
}

// An empty query counts as success, so a migration file holding only comments does not fail. A
// result skipped in an aborted pipeline counts as failure.
bool succeeded(const PGresult* r) {
  const auto status = PQresultStatus(r);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// Takes ownership of `raw`: on the error path error_of() copies the texts before `result` goes out
// of scope and clears it.
Outcome to_outcome(PGconn* conn, PGresult* raw) {
  QueryResult result(raw);
  if (raw != nullptr && succeeded(raw)) return result;
  return error_of(conn, raw);
}

// Notices (e.g. "policy … does not exist, skipping" from idempotent
// migrations) are chatter, not errors: keep them out of the server log.
void ignore_notice(void*, const char*) {}

}  // namespace

SqlError error_of(PGconn* conn, const PGresult* r) {
  if (r == nullptr) return {"08006", PQerrorMessage(conn), {}, {}};
  SqlError e{field(r, PG_DIAG_SQLSTATE), field(r, PG_DIAG_MESSAGE_PRIMARY),
             field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT)};
  // Errors raised inside libpq carry no SQLSTATE, so the connection's state picks one: XX000 while
  // it is still up, 08006 once it is lost.
  if (e.code.empty()) e.code = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
  if (e.message.empty()) e.message = PQerrorMessage(conn);
  return e;
}

void end_pipeline(PGconn* conn, bool synced) {
  if (synced) {
    if (PGresult* sync = PQgetResult(conn)) PQclear(sync);
  }
  // Leaving pipeline mode is refused while results are unread, so they are drained and the exit is
  // tried again.
  if (PQexitPipelineMode(conn) != 1) {
    while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
    PQexitPipelineMode(conn);
  }
}

Result<Connection> Connection::open(const std::string& conninfo) {
  PGconn* raw = PQconnectdb(conninfo.c_str());
  // Wrapped before the check because libpq needs PQfinish even after a failed connect.
  Connection c(raw);
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
    std::string message = raw == nullptr ? "out of memory" : PQerrorMessage(raw);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return Error{"cannot connect to the database: " + message};
  }
  PQsetNoticeProcessor(raw, &ignore_notice, nullptr);
  return c;
}

Outcome Connection::exec(const std::string& sql) {
  return to_outcome(conn_.get(), PQexec(conn_.get(), sql.c_str()));
}

std::vector<const char*> param_values(const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // An empty string still yields a pointer, which keeps it distinct from NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

Outcome Connection::exec_params(const std::string& sql,
                                const std::vector<std::optional<std::string>>& params) {
  const auto values = param_values(params);
  return to_outcome(conn_.get(),
                    PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()),
                                 nullptr, values.data(), nullptr, nullptr, 0));
}

StatementUse Connection::statement_for(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return {it->second, false};
  // Checked after the lookup: with 200 texts kept, those still run prepared and a 201st gets an
  // empty name. Nothing is evicted.
  if (statements_.size() >= kMaxStatements) return {};
  // Numbered by a counter, not the map's size: after names 0, 1 and 2 with 1 forgotten, the size
  // would give 2 again, which the server still has.
  std::string name = "tillora_" + std::to_string(next_statement_++);
  statements_.emplace(sql, name);
  return {std::move(name), true};
}

void Connection::forget_statement(const std::string& sql) { statements_.erase(sql); }

void Connection::forget_statements() { statements_.clear(); }

Outcome Connection::exec_prepared(const std::string& sql,
                                  const std::vector<std::optional<std::string>>& params) {
  PGconn* c = conn_.get();
  const auto use = statement_for(sql);
  if (use.name.empty()) return exec_params(sql, params);
  const auto values = param_values(params);
  const int n = static_cast<int>(values.size());
  if (!use.prepare) {
    auto outcome =
        to_outcome(c, PQexecPrepared(c, use.name.c_str(), n, values.data(), nullptr, nullptr, 0));
    // 26000: the statement is gone (DEALLOCATE, DISCARD); the next use prepares afresh.
    if (!outcome && outcome.error().code == "26000") forget_statements();
    return outcome;
  }
  // New here: prepare and run it in one round trip.
  if (PQenterPipelineMode(c) != 1) {
    forget_statement(sql);
    return exec_params(sql, params);
  }
  // `sent` holds only if the sync was queued too, which end_pipeline() relies on to know whether a
  // sync result is due.
  bool sent = PQsendPrepare(c, use.name.c_str(), sql.c_str(), n, nullptr) == 1 &&
              PQsendQueryPrepared(c, use.name.c_str(), n, values.data(), nullptr, nullptr, 0) == 1 &&
              PQpipelineSync(c) == 1;
  std::optional<Outcome> outcome;
  bool prepared = false;
  // Results: the prepare's, the statement's (each followed by NULL), then the sync.
  for (int step = 0; sent && step < 2; ++step) {
    PGresult* r = PQgetResult(c);
    if (r == nullptr) {
      sent = false;
      break;
    }
    if (step == 0) {
      prepared = succeeded(r);
      if (!prepared) outcome.emplace(error_of(c, r));
      PQclear(r);
    } else if (!outcome) {
      outcome.emplace(to_outcome(c, r));
    } else {
      PQclear(r);  // skipped after the failed prepare
    }
    while (PGresult* extra = PQgetResult(c)) PQclear(extra);
  }
  end_pipeline(c, sent);
  // Judged by the prepare alone: if the statement itself fails, say with 23505, its name still
  // exists on the server and stays in the map.
  if (!prepared) forget_statement(sql);
  if (!outcome) return error_of(c, nullptr);
  return std::move(*outcome);
}

}  // namespace tillora::db
