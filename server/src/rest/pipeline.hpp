#pragma once
// The pure middle of a REST request: parsed query and headers in, one
// parameterised statement out (bind against the schema cache, then render).
// No database and no HTTP here, so it is tested from data files.
#include <boost/json/value.hpp>
#include <string>

#include "server/src/rest/api_error.hpp"
#include "server/src/rest/binder.hpp"
#include "server/src/rest/plan.hpp"

namespace tillora::rest {

enum class Action { read, insert, update, remove, call };

// What a bound request needs besides its statement to be answered.
struct Prepared {
  Statement statement;
  Action action = Action::read;
  bool single_row = false;  // a function returning one composite: answer an object
  std::int64_t offset = 0;
};

// `target` is the table, view or (for calls) function name; `body` the
// parsed JSON body of writes and POST calls.
Checked<Prepared> prepare(const SchemaCache& cache, const std::string& schema,
                          const std::string& target, Action action, const QueryParams& query,
                          const ReadOptions& options, const boost::json::value& body);

}  // namespace tillora::rest
