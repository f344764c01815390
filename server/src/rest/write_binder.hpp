#pragma once
// Binds writes (insert, upsert, update, delete) and function calls: the
// JSON body's keys are checked against the table's columns or the
// function's parameters; the body itself stays a value.
#include <boost/json/value.hpp>
#include <string_view>

#include "server/src/rest/binder.hpp"

namespace tillora::rest {

Checked<WritePlan> bind_insert(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options,
                               const boost::json::value& body);
Checked<WritePlan> bind_update(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options,
                               const boost::json::value& body);
Checked<WritePlan> bind_delete(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options);

// `args` holds the arguments by name: the JSON body of a POST, or the query
// parameters of a GET (as strings).
Checked<CallPlan> bind_call(const SchemaCache& cache, std::string_view schema,
                            std::string_view name, const QueryParams& query,
                            const ReadOptions& options, const boost::json::object& args);

// "Could not find the function …" (404), for a name with no such function.
ApiError unknown_function(std::string_view schema, std::string_view name,
                          const boost::json::object& args);

}  // namespace tillora::rest
