#pragma once
// Runs one REST statement in a transaction under the caller's role and
// claims, the way db::in_caller_transaction does, but in a single round trip:
// the role and claims and the statement go to the database together in
// libpq's pipeline mode (writes add a BEGIN, and COMMIT after the check).
// Reads run read only.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/src/auth/request_auth.hpp"
#include "server/src/db/connection.hpp"
#include "server/src/rest/plan.hpp"

namespace tillora::rest {

// Looks at the statement's result before the transaction ends; an error
// rolls a write back and is returned instead of the result.
using ResultCheck = std::function<std::optional<db::SqlError>(const db::QueryResult&)>;

// The statements prepared on each pooled connection, by their SQL text: a
// request shape seen before skips parsing and planning. A connection is
// known by its handle and backend process, so a reopened one starts empty.
class PreparedStatements {
 public:
  struct Use {
    std::string name;      // empty: run unnamed
    bool prepare = false;  // prepare it first, in the same round trip
  };
  Use use(PGconn* conn, const std::string& sql);
  // The statement could not be prepared: do not count on it.
  void forget(PGconn* conn, const std::string& sql);
  // The connection lost its statements (someone ran DEALLOCATE or DISCARD).
  void forget_all(PGconn* conn);

 private:
  // Statements kept per connection; shapes beyond these run unprepared.
  static constexpr std::size_t kPerConnection = 200;
  struct Known {
    int backend_pid = 0;
    int next = 0;  // names are never reused, even after forget()
    std::unordered_map<std::string, std::string> names;
  };
  std::mutex mutex_;
  std::unordered_map<PGconn*, Known> connections_;
};

db::Outcome run_as_caller(db::Connection& conn, const auth::Caller& caller,
                          const Statement& statement, bool read_only, const ResultCheck& check,
                          PreparedStatements& prepared);

}  // namespace tillora::rest
