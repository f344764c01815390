#pragma once
// RAII wrappers over libpq: a connection and a query result.
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::db {

// The failure of one statement: SQLSTATE and the server's texts.
struct SqlError {
  std::string code;  // SQLSTATE, e.g. "23505"; "08006" when the connection broke
  std::string message;
  std::string details;
  std::string hint;
};

class QueryResult {
 public:
  explicit QueryResult(PGresult* r) : r_(r, &PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  int columns() const { return PQnfields(r_.get()); }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string_view value(int row, int col) const {
    return {PQgetvalue(r_.get(), row, col),
            static_cast<std::size_t>(PQgetlength(r_.get(), row, col))};
  }
  std::string_view column_name(int col) const { return PQfname(r_.get(), col); }
  Oid column_type(int col) const { return PQftype(r_.get(), col); }
  std::string_view command_tuples() const { return PQcmdTuples(r_.get()); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

// A query's outcome: rows or an SQL error.
class Outcome {
 public:
  Outcome(QueryResult r) : result_(std::move(r)) {}  // NOLINT(google-explicit-constructor)
  Outcome(SqlError e) : error_(std::move(e)) {}      // NOLINT(google-explicit-constructor)
  bool ok() const { return result_.has_value(); }
  explicit operator bool() const { return ok(); }
  const QueryResult& operator*() const { return *result_; }
  const QueryResult* operator->() const { return &*result_; }
  const SqlError& error() const { return *error_; }

 private:
  std::optional<QueryResult> result_;
  std::optional<SqlError> error_;
};

// libpq's parameter array over text parameters: the texts, null for NULL.
// The pointers live as long as `params`.
std::vector<const char*> param_values(const std::vector<std::optional<std::string>>& params);

// How to run a statement on this connection: under its prepared name, or
// unnamed when the connection already keeps as many as it may.
struct StatementUse {
  std::string name;      // empty: run unnamed (parsed and planned every time)
  bool prepare = false;  // not prepared yet: prepare it first
};

class Connection {
 public:
  static Result<Connection> open(const std::string& conninfo);

  bool healthy() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
  // Runs one or more statements without parameters (migrations, BEGIN, …).
  Outcome exec(const std::string& sql);
  // Runs one statement with text parameters ($1, $2, …); nullopt is NULL.
  Outcome exec_params(const std::string& sql,
                      const std::vector<std::optional<std::string>>& params);
  // The same, prepared on this connection the first time its text is seen (in
  // the same round trip), so a statement run again skips parsing and planning.
  Outcome exec_prepared(const std::string& sql,
                        const std::vector<std::optional<std::string>>& params);

  // The statements this connection keeps prepared, by their SQL text. Only
  // this connection's holder uses them, so they need no lock.
  StatementUse statement_for(const std::string& sql);
  // The statement could not be prepared (or is gone): do not count on it.
  void forget_statement(const std::string& sql);
  // The connection lost its statements (someone ran DEALLOCATE or DISCARD).
  void forget_statements();

  PGconn* native() const { return conn_.get(); }

 private:
  explicit Connection(PGconn* c) : conn_(c, &PQfinish) {}
  // Statements kept per connection; shapes beyond these run unprepared.
  static constexpr std::size_t kMaxStatements = 200;

  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
  std::unordered_map<std::string, std::string> statements_;  // SQL text → name
  int next_statement_ = 0;  // names are never reused, even after forget_statement()
};

// The failure of the last command on the connection, from its result (or
// from the connection when there is none).
SqlError error_of(PGconn* conn, const PGresult* r);

// Ends a pipeline whose statements' results were all read: reads the sync's
// result when the sync was sent, then leaves pipeline mode, dropping whatever
// a broken connection left unread.
void end_pipeline(PGconn* conn, bool synced);

}  // namespace tillora::db
