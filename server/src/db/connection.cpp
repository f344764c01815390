#include "server/src/db/connection.hpp"

namespace tillora::db {
namespace {

std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v == nullptr ? std::string{} : std::string{v};
}

Outcome to_outcome(PGconn* conn, PGresult* raw) {
  QueryResult result(raw);
  if (raw == nullptr) {
    return SqlError{"08006", PQerrorMessage(conn), {}, {}};
  }
  const auto status = PQresultStatus(raw);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
    return result;
  }
  SqlError e{field(raw, PG_DIAG_SQLSTATE), field(raw, PG_DIAG_MESSAGE_PRIMARY),
             field(raw, PG_DIAG_MESSAGE_DETAIL), field(raw, PG_DIAG_MESSAGE_HINT)};
  if (e.code.empty()) e.code = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
  if (e.message.empty()) e.message = PQerrorMessage(conn);
  return e;
}

// Notices (e.g. "policy … does not exist, skipping" from idempotent
// migrations) are chatter, not errors: keep them out of the server log.
void ignore_notice(void*, const char*) {}

}  // namespace

Result<Connection> Connection::open(const std::string& conninfo) {
  PGconn* raw = PQconnectdb(conninfo.c_str());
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

}  // namespace tillora::db
