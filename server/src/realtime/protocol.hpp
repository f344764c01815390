#pragma once
// The Phoenix-channel messages of the change feed (protocol version 2.0.0:
// JSON arrays [join_ref, ref, topic, event, payload]) and the row filters a
// postgres_changes subscription may carry.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::realtime {

struct Message {
  boost::json::value join_ref;  // string or null
  boost::json::value ref;       // string or null
  std::string topic;
  std::string event;
  boost::json::value payload;
};

Result<Message> parse_message(std::string_view text);
std::string encode(const boost::json::value& join_ref, const boost::json::value& ref,
                   std::string_view topic, std::string_view event, const boost::json::value& payload);

// "column=op.value": the only filter form the client library sends.
struct RowFilter {
  std::string column;
  std::string op;  // eq, neq, lt, lte, gt, gte, in
  std::vector<std::string> values;  // one, or the list of in.(…)
};

// An empty text is no filter. Refuses unknown operators and malformed lists.
Result<std::optional<RowFilter>> parse_filter(std::string_view text);

// SQL comparing column `r.<column>` with parameter $2 (the column name must
// already be checked against the catalogue; it is quoted here).
std::string filter_sql(const RowFilter& filter);
// The parameter for filter_sql: the value, or a Postgres array literal for in.
std::string filter_param(const RowFilter& filter);

// A quoted SQL identifier.
std::string quote_ident(std::string_view name);

}  // namespace tillora::realtime
