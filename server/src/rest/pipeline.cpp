/*
 * Sends each action to its matching bind and render functions and returns a Prepared, or the first
 * ApiError met. A call branches off before the table lookup because its target names a function;
 * the other actions first resolve the target to a Table. Rendering happens only once binding has
 * succeeded.
 */
#include "server/src/rest/pipeline.hpp"

#include <boost/json.hpp>

#include "server/src/rest/binder.hpp"
#include "server/src/rest/query_parser.hpp"
#include "server/src/rest/sql_render.hpp"
#include "server/src/rest/write_binder.hpp"

namespace tillora::rest {

Checked<Prepared> prepare(const SchemaCache& cache, const std::string& schema,
                          const std::string& target, Action action, const QueryParams& query,
                          const ReadOptions& options, const boost::json::value& body) {
  Prepared p;
  p.action = action;
  if (action == Action::call) {
    boost::json::object args;
    QueryParams q = query;
    if (body.is_object()) args = body.as_object();
    // GET calls: parameters named like an argument are arguments, the rest filters.
    const auto overloads = cache.functions(schema, target);
    // The body's arguments are already in args, so a query parameter of the same name replaces the
    // body's value.
    for (const auto& [key, value] : query.plain) {
      bool is_arg = false;
      for (const auto* fn : overloads) {
        for (const auto& param : fn->params) is_arg = is_arg || param.ident.name() == key;
      }
      // With no overload found, each plain parameter is kept as an argument, so an unknown
      // function name reaches bind_call instead of failing here on filter syntax.
      if (is_arg || overloads.empty()) {
        args[key] = value;
      } else {
        auto f = parse_filter(key, value);
        if (!f) return f.error();
        q.filters.push_back(std::move(*f));
      }
    }
    auto plan = bind_call(cache, schema, target, q, options, args);
    if (!plan) return plan.error();
    p.single_row = plan->single_row;
    p.offset = plan->selection.offset;
    p.statement = render_call(*plan);
    return p;
  }

  const Table* table = find_table(cache, schema, target);
  if (table == nullptr) return unknown_table(cache, schema, target);
  switch (action) {
    case Action::read: {
      auto plan = bind_read(cache, *table, query, options);
      if (!plan) return plan.error();
      p.offset = plan->selection.offset;
      p.statement = render_read(*plan);
      return p;
    }
    case Action::insert: {
      auto plan = bind_insert(cache, *table, query, options, body);
      if (!plan) return plan.error();
      // Writes leave offset at 0; only reads and calls copy it from their plan.
      p.statement = render_write(*plan);
      return p;
    }
    case Action::update: {
      auto plan = bind_update(cache, *table, query, options, body);
      if (!plan) return plan.error();
      p.statement = render_write(*plan);
      return p;
    }
    case Action::remove: {
      auto plan = bind_delete(cache, *table, query, options);
      if (!plan) return plan.error();
      p.statement = render_write(*plan);
      return p;
    }
    // Calls have returned above; this case just keeps the switch complete and drops to the 500
    // below.
    case Action::call:
      break;
  }
  return ApiError{500, "PGRST000", "unreachable", std::nullopt, std::nullopt};
}

}  // namespace tillora::rest
