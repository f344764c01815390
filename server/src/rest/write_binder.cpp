/*
 * Turns writes and function calls into plans: names are resolved to columns or parameters of the
 * schema, and JSON values travel on as text. Inserts and updates get their column list from
 * body_columns, updates and deletes bind their filters, and all three end with bind_returning and
 * set_answer, which shape the reply. bind_call instead picks an overload, converts its arguments
 * and binds its own selection. The first check that fails ends the binding with its error. A plan
 * points into the table or function it was built from, so those must outlive it.
 */
#include "server/src/rest/write_binder.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <map>

namespace tillora::rest {
namespace {

ApiError invalid_body(std::string details) {
  return {400, "PGRST102", "Empty or invalid json", std::move(details), std::nullopt};
}

// The unknown-column message the client parses to drop the column and retry.
ApiError unknown_body_column(std::string_view table, std::string_view column) {
  return {400, "PGRST204",
          "Could not find the '" + std::string(column) + "' column of '" + std::string(table) +
              "' in the schema cache",
          std::nullopt, std::nullopt};
}

// The part of the query string that shapes the answer of a write.
QueryParams returning_part(const QueryParams& query) {
  // Only the select list and the embeds are carried over. The top-level filters stay behind
  // because updates and deletes bind them separately, to choose the rows to write.
  QueryParams q;
  q.select = query.select;
  q.embeds = query.embeds;
  // q.embeds is a copy, so clearing here leaves the caller's query intact.
  for (auto& e : q.embeds) e.filters.clear();
  return q;
}

Checked<Selection> bind_returning(const SchemaCache& cache, const Table& table,
                                  const QueryParams& query, const ReadOptions& options,
                                  WritePlan& plan) {
  // A requested range must not page the rows a write returns, so it is removed from a copy of the
  // options.
  ReadOptions plain = options;
  plain.range.reset();
  return bind_selection(cache, &table, table.columns, table.name(), returning_part(query), plain,
                        &plan.embeds);
}

void set_answer(WritePlan& plan, const ReadOptions& options) {
  plan.representation = options.prefer.returning == Preferences::Return::representation;
  plan.envelope.count = options.prefer.count != Preferences::Count::none;
  // The body is built only for a representation reply; a count can still be asked for without one.
  plan.envelope.body = plan.representation;
  plan.envelope.strip_nulls = options.accept.strip_nulls;
}

// The columns named by `columns=`, or every key of the body's objects in
// the order they first appear; each must be a column of the table.
Checked<std::vector<const Column*>> body_columns(const Table& table, const QueryParams& query,
                                                 const boost::json::array& rows) {
  std::vector<std::string> names;
  if (query.columns) {
    // An explicit list replaces the scan of the body, so body keys outside it are not checked and
    // raise no error.
    names = *query.columns;
  } else {
    for (const auto& row : rows) {
      // as_object needs an object, so callers check the kind of each row before coming here.
      for (const auto& kv : row.as_object()) {
        std::string key(kv.key());
        // The keys of [{"b":1,"a":2},{"a":3,"c":4}] give b, a, c.
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
      }
    }
  }
  std::vector<const Column*> columns;
  for (const auto& n : names) {
    const Column* c = table.column(n);
    if (c == nullptr) return unknown_body_column(table.name(), n);
    // A name repeated in `columns=` is kept once, at its first place.
    if (std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
  }
  return columns;
}

// Strings lose their JSON quotes and other values keep their JSON spelling: "5" and 5 both give 5.
// A null would become the text null, so bind_call handles nulls before calling this.
std::string scalar_text(const boost::json::value& v) {
  if (v.is_string()) return std::string(v.as_string());
  return boost::json::serialize(v);
}

}  // namespace

Checked<WritePlan> bind_insert(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options,
                               const boost::json::value& body) {
  boost::json::array rows;
  if (body.is_object()) {
    // A single object becomes an array of one, so the steps below deal with one shape only.
    rows.push_back(body);
  } else if (body.is_array()) {
    rows = body.as_array();
  } else {
    return invalid_body("the body must be a JSON object or an array of objects");
  }
  for (const auto& row : rows) {
    if (!row.is_object()) return invalid_body("every element of the array must be an object");
  }
  WritePlan plan;
  plan.kind = WritePlan::Kind::insert;
  plan.table = &table;
  auto columns = body_columns(table, query, rows);
  if (!columns) return columns.error();

  // An empty array is accepted and leaves plan.groups empty, though names in `columns=` have been
  // checked by then.
  if (!rows.empty()) {
    if (options.prefer.missing_default) {
      // Rows that leave a column out get its default: group rows by the
      // columns they carry, one INSERT per group.
      std::map<std::vector<const Column*>, boost::json::array> groups;
      // The map sorts its keys by pointer value, which says nothing about the request, so this
      // list remembers the order in which groups first appeared.
      std::vector<std::vector<const Column*>> order;
      for (const auto& row : rows) {
        std::vector<const Column*> present;
        // Walking the shared column list, not the row's own keys, gives rows with the same keys in
        // another order the same group. For example {"a":1}, {"a":2,"b":3}, {"a":4} makes group
        // (a) with the first and third rows, then group (a, b) with the second.
        for (const auto* c : *columns) {
          if (row.as_object().contains(c->name())) present.push_back(c);
        }
        auto [it, fresh] = groups.try_emplace(present);
        if (fresh) order.push_back(present);
        it->second.push_back(row);
      }
      for (const auto& key : order) {
        plan.groups.push_back({key, boost::json::serialize(groups[key])});
      }
    } else {
      // Without that preference all rows share one group that lists every column, even those some
      // rows lack.
      plan.groups.push_back({*columns, boost::json::serialize(rows)});
    }
  }

  if (options.prefer.resolution != Preferences::Resolution::none) {
    plan.upsert = true;
    plan.ignore_duplicates =
        options.prefer.resolution == Preferences::Resolution::ignore_duplicates;
    // The conflict target falls back to the primary key when the query names none. `on_conflict`
    // is not looked at unless a resolution was asked for.
    const std::vector<std::string>& target =
        query.on_conflict ? *query.on_conflict : table.primary_key;
    for (const auto& name : target) {
      const Column* c = table.column(name);
      if (c == nullptr) return unknown_column(table.name(), name);
      plan.conflict.push_back(c);
    }
  }
  auto returning = bind_returning(cache, table, query, options, plan);
  if (!returning) return returning.error();
  plan.returning = std::move(*returning);
  set_answer(plan, options);
  return plan;
}

Checked<WritePlan> bind_update(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options,
                               const boost::json::value& body) {
  if (!body.is_object()) return invalid_body("the body of an update must be a JSON object");
  WritePlan plan;
  plan.kind = WritePlan::Kind::update;
  plan.table = &table;
  // Wrapped in an array only to reuse body_columns; the group below stores the bare object,
  // whereas an insert stores an array.
  boost::json::array rows;
  rows.push_back(body);
  auto columns = body_columns(table, query, rows);
  if (!columns) return columns.error();
  // With no columns to set, as for the body {}, the plan has no group, but filters and the
  // returned columns are still bound.
  if (!columns->empty()) plan.groups.push_back({*columns, boost::json::serialize(body)});
  auto filters = bind_conditions(table.columns, table.name(), query.filters);
  if (!filters) return filters.error();
  plan.filters = std::move(*filters);
  auto returning = bind_returning(cache, table, query, options, plan);
  if (!returning) return returning.error();
  plan.returning = std::move(*returning);
  set_answer(plan, options);
  return plan;
}

// A delete has no body, so the plan carries no groups: only the filters and the description of the
// reply.
Checked<WritePlan> bind_delete(const SchemaCache& cache, const Table& table,
                               const QueryParams& query, const ReadOptions& options) {
  WritePlan plan;
  plan.kind = WritePlan::Kind::remove;
  plan.table = &table;
  auto filters = bind_conditions(table.columns, table.name(), query.filters);
  if (!filters) return filters.error();
  plan.filters = std::move(*filters);
  auto returning = bind_returning(cache, table, query, options, plan);
  if (!returning) return returning.error();
  plan.returning = std::move(*returning);
  set_answer(plan, options);
  return plan;
}

ApiError unknown_function(std::string_view schema, std::string_view name,
                          const boost::json::object& args) {
  // Arguments a and b for public.add read "public.add(a, b)" in the message; with no arguments it
  // is "public.add without parameters". The names keep the order of the request.
  std::string names;
  for (const auto& kv : args) {
    if (!names.empty()) names += ", ";
    names += std::string(kv.key());
  }
  const std::string fn = std::string(schema) + "." + std::string(name);
  return {404, "PGRST202",
          "Could not find the function " + fn + (names.empty() ? " without parameters" : "(" + names + ")") +
              " in the schema cache",
          "Searched for the function " + fn +
              (names.empty() ? " without parameters" : " with parameters " + names) +
              ", but no matches were found in the schema cache.",
          std::nullopt};
}

Checked<CallPlan> bind_call(const SchemaCache& cache, std::string_view schema,
                            std::string_view name, const QueryParams& query,
                            const ReadOptions& options, const boost::json::object& args) {
  // The overload whose parameters take exactly these names (those left out
  // must have defaults).
  const Function* chosen = nullptr;
  for (const Function* fn : cache.functions(schema, name)) {
    bool fits = true;
    for (const auto& kv : args) {
      bool known = false;
      // One argument that matches no parameter rules the overload out.
      for (const auto& p : fn->params) known = known || p.ident.name() == kv.key();
      fits = fits && known;
    }
    // PostgreSQL allows defaults only on trailing parameters, so the required ones come first: 3
    // parameters with 1 default means the first 2 must be present.
    const std::size_t required = fn->params.size() - static_cast<std::size_t>(fn->defaults);
    for (std::size_t i = 0; i < required && fits; ++i) {
      fits = args.contains(fn->params[i].ident.name());
    }
    if (fits) chosen = fn;
  }
  if (chosen == nullptr) return unknown_function(schema, name, args);

  CallPlan plan;
  plan.function = chosen;
  for (const auto& p : chosen->params) {
    const auto* v = args.if_contains(p.ident.name());
    // An omitted parameter is left out of the plan; the overload check has made sure that it has a
    // default.
    if (v == nullptr) continue;
    // A JSON null is passed as an absent value, which keeps it apart from the string "null".
    if (v->is_null()) {
      plan.args.emplace_back(&p, std::nullopt);
    } else if (v->is_array() && p.type.size() > 2 && p.type.substr(p.type.size() - 2) == "[]") {
      // A JSON list for an array parameter: a PostgreSQL array literal.
      std::string literal = "{";
      for (const auto& item : v->as_array()) {
        // Even an empty string adds two quotes, so a length above 1 means that an element came
        // before. An empty list ends as {}.
        if (literal.size() > 1) literal += ",";
        std::string text = item.is_null() ? "NULL" : scalar_text(item);
        // NULL must stay unquoted, since a quoted "NULL" is ordinary text in an array literal. The
        // list ["a",null,"NULL"] becomes {"a",NULL,"NULL"}.
        if (item.is_null()) {
          literal += text;
          continue;
        }
        literal += "\"";
        for (char c : text) {
          // Quotes and backslashes would otherwise end the element early or swallow the next
          // character.
          if (c == '"' || c == '\\') literal += "\\";
          literal += c;
        }
        literal += "\"";
      }
      plan.args.emplace_back(&p, literal + "}");
    } else {
      plan.args.emplace_back(&p, scalar_text(*v));
    }
  }
  if (chosen->returns_rows()) {
    // Unlike the reply of a write, the selection here gets the whole query and the unchanged
    // options, because they apply to the function's result.
    auto s = bind_selection(cache, nullptr, chosen->result_columns, chosen->name(), query, options,
                            nullptr);
    if (!s) return s.error();
    plan.selection = std::move(*s);
    // A function that returns rows but not a set yields one row.
    plan.single_row = !chosen->returns_set;
  } else {
    // Without result columns there is nothing to select or filter, so only the paging values are
    // kept.
    plan.selection.limit = query.limit;
    plan.selection.offset = query.offset.value_or(0);
  }
  plan.envelope.count = options.prefer.count != Preferences::Count::none;
  // A HEAD request needs no body text, but its count can still be computed.
  plan.envelope.body = !options.head;
  plan.envelope.strip_nulls = options.accept.strip_nulls;
  return plan;
}

}  // namespace tillora::rest
