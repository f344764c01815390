#pragma once
// Binds a parsed request to the schema cache: every table, column, function
// and parameter name is looked up, and refused with the hosted service's
// error when the catalogue does not have it.
#include <optional>
#include <string>
#include <string_view>

#include "server/src/rest/api_error.hpp"
#include "server/src/rest/plan.hpp"
#include "server/src/rest/request.hpp"
#include "server/src/rest/schema_cache.hpp"

namespace tillora::rest {

// What a read asks for besides the query string.
struct ReadOptions {
  Preferences prefer;
  MediaType accept;
  std::optional<RowRange> range;
  bool head = false;
};

const Table* find_table(const SchemaCache& cache, std::string_view schema, std::string_view name);
ApiError unknown_table(const SchemaCache& cache, std::string_view schema, std::string_view name);

Checked<ReadPlan> bind_read(const SchemaCache& cache, const Table& table, const QueryParams& query,
                            const ReadOptions& options);

// Binds filters, order and paging for rows of `columns` (a table's or a
// function's); used by reads, writes and calls.
Checked<Selection> bind_selection(const SchemaCache& cache, const Table* table,
                                  const std::vector<Column>& columns, std::string_view relation,
                                  const QueryParams& query, const ReadOptions& options,
                                  std::vector<std::unique_ptr<BoundEmbed>>* embeds);

Checked<std::vector<BoundCondition>> bind_conditions(const std::vector<Column>& columns,
                                                     std::string_view relation,
                                                     const std::vector<Condition>& conditions);

// "column t.x does not exist" (42703), as the database words it.
ApiError unknown_column(std::string_view relation, std::string_view column);

}  // namespace tillora::rest
