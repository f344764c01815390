/*
 * Reads tables and functions from the PostgreSQL system catalogues as one JSON document per row,
 * and turns them into the specs a SchemaCache is built from. Catalogue keeps the latest cache
 * behind a mutex: current loads it when there is none, and refresh replaces it once it is old
 * enough. Callers receive a shared pointer to a const cache, so a request can go on using the one
 * it holds while a newer one takes its place.
 */
#include "server/src/rest/catalogue.hpp"

#include <boost/json.hpp>

namespace tillora::rest {
namespace {

// One JSON document per relation: its columns, primary key and foreign keys.
constexpr const char* kTablesSql = R"SQL(
SELECT json_build_object(
  'schema', n.nspname,
  'name', c.relname,
  'writable', c.relkind IN ('r', 'p', 'v', 'f'),
  'columns', (SELECT coalesce(json_agg(json_build_array(a.attname, format_type(a.atttypid, a.atttypmod),
                                                        t.typcategory, a.atthasdef) ORDER BY a.attnum), '[]')
              FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
              WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),
  'primary_key', (SELECT coalesce(json_agg(a.attname ORDER BY k.ord), '[]')
                  FROM pg_index i
                  CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY k(attnum, ord)
                  JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum
                  WHERE i.indrelid = c.oid AND i.indisprimary),
  'foreign_keys', (SELECT coalesce(json_agg(json_build_array(
                      k.conname,
                      (SELECT json_agg(a.attname ORDER BY x.ord) FROM unnest(k.conkey) WITH ORDINALITY x(attnum, ord)
                       JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = x.attnum),
                      tn.nspname, tc.relname,
                      (SELECT json_agg(a.attname ORDER BY x.ord) FROM unnest(k.confkey) WITH ORDINALITY x(attnum, ord)
                       JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = x.attnum))), '[]')
                   FROM pg_constraint k
                   JOIN pg_class tc ON tc.oid = k.confrelid
                   JOIN pg_namespace tn ON tn.oid = tc.relnamespace
                   WHERE k.conrelid = c.oid AND k.contype = 'f')
)::text
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = ANY($1::text[]) AND c.relkind IN ('r', 'v', 'm', 'p', 'f')
)SQL";

// One JSON document per function: parameters with their modes, the return
// type, and the columns of the rows it returns (a table's row type, a
// composite type, or its OUT / TABLE parameters).
constexpr const char* kFunctionsSql = R"SQL(
SELECT json_build_object(
  'schema', n.nspname,
  'name', p.proname,
  'set', p.proretset,
  'returns', format_type(p.prorettype, NULL),
  'volatile', p.provolatile = 'v',
  'defaults', p.pronargdefaults,
  'args', (SELECT coalesce(json_agg(json_build_array(coalesce(p.proargnames[a.i], ''), format_type(a.t, NULL),
                                                     coalesce(p.proargmodes[a.i], 'i')) ORDER BY a.i), '[]')
           FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY a(t, i)),
  'row_columns', CASE WHEN rt.typrelid <> 0 THEN
      (SELECT json_agg(json_build_array(a.attname, format_type(a.atttypid, a.atttypmod), t.typcategory, false)
                       ORDER BY a.attnum)
       FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
       WHERE a.attrelid = rt.typrelid AND a.attnum > 0 AND NOT a.attisdropped) END
)::text
FROM pg_proc p
JOIN pg_namespace n ON n.oid = p.pronamespace
JOIN pg_type rt ON rt.oid = p.prorettype
WHERE n.nspname = ANY($1::text[]) AND p.prokind = 'f'
  AND p.prorettype NOT IN ('trigger'::regtype, 'event_trigger'::regtype)
)SQL";

// A JSON null or any other non-string value becomes an empty string instead of an exception.
std::string text_of(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string{};
}

// A value that is not an array, such as the null json_agg gives for no rows, yields an empty list.
std::vector<std::string> names_of(const boost::json::value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& x : v.as_array()) out.push_back(text_of(x));
  return out;
}

// The positions follow the json_build_array calls in the two queries: name, type, type category,
// has a default. Changing the order there means changing it here. A missing category falls back to
// U, PostgreSQL's code for user-defined types.
ColumnSpec column_of(const boost::json::value& v) {
  const auto& a = v.as_array();
  const std::string category = text_of(a.at(2));
  return ColumnSpec{text_of(a.at(0)), text_of(a.at(1)), category.empty() ? 'U' : category[0],
                    a.at(3).is_bool() && a.at(3).as_bool()};
}

// Writes the list in PostgreSQL's array syntax, so that one text parameter can be cast to text[]
// in both queries: public and api become {public,api}, and an empty list becomes {}.
std::string array_literal(const std::vector<std::string>& schemas) {
  std::string out = "{";
  for (std::size_t i = 0; i < schemas.size(); ++i) out += (i ? "," : "") + schemas[i];
  return out + "}";
}

}  // namespace

// Both queries must succeed before anything is built. The JSON calls throw on malformed text or a
// missing key, and the catch turns that into an Error, so the caller gets a complete cache or
// none.
Result<std::shared_ptr<const SchemaCache>> load_schema_cache(db::Connection& conn,
                                                             const std::vector<std::string>& schemas) {
  const std::string list = array_literal(schemas);
  auto tables = conn.exec_params(kTablesSql, {list});
  if (!tables) return Error{"cannot read the catalogue: " + tables.error().message};
  auto functions = conn.exec_params(kFunctionsSql, {list});
  if (!functions) return Error{"cannot read the catalogue: " + functions.error().message};

  try {
    std::vector<TableSpec> table_specs;
    for (int row = 0; row < tables->rows(); ++row) {
      const auto doc = boost::json::parse(tables->value(row, 0)).as_object();
      TableSpec t;
      t.schema = text_of(doc.at("schema"));
      t.name = text_of(doc.at("name"));
      // The query sets this for ordinary and partitioned tables, views and foreign tables; a
      // materialised view is listed too, but as not writable.
      t.writable = doc.at("writable").as_bool();
      for (const auto& c : doc.at("columns").as_array()) t.columns.push_back(column_of(c));
      t.primary_key = names_of(doc.at("primary_key"));
      for (const auto& fk : doc.at("foreign_keys").as_array()) {
        const auto& a = fk.as_array();
        // The elements are the constraint name, its own columns, the target schema, the target
        // table and the target columns. Both column lists are sorted by position in the key, so
        // entry i of one pairs with entry i of the other; bind_embed builds its joins on that.
        t.foreign_keys.push_back(ForeignKey{text_of(a.at(0)), names_of(a.at(1)), text_of(a.at(2)),
                                            text_of(a.at(3)), names_of(a.at(4))});
      }
      table_specs.push_back(std::move(t));
    }
    std::vector<FunctionSpec> function_specs;
    for (int row = 0; row < functions->rows(); ++row) {
      const auto doc = boost::json::parse(functions->value(row, 0)).as_object();
      FunctionSpec f;
      f.schema = text_of(doc.at("schema"));
      f.name = text_of(doc.at("name"));
      f.returns_set = doc.at("set").as_bool();
      f.return_type = text_of(doc.at("returns"));
      f.volatile_ = doc.at("volatile").as_bool();
      // PostgreSQL lets only the last input parameters have defaults, so this count is enough to
      // tell which ones may be omitted.
      f.defaults = static_cast<int>(doc.at("defaults").to_number<std::int64_t>());
      bool unnamed = false;
      for (const auto& a : doc.at("args").as_array()) {
        const auto& arg = a.as_array();
        const std::string mode = text_of(arg.at(2));
        // Modes i, b and v take input, while o, b and t give output, so an INOUT parameter lands
        // in both lists. For f(a int, INOUT b int, OUT c text) the params are a and b, and the
        // result columns are b and c.
        if (mode == "i" || mode == "b" || mode == "v") {
          if (text_of(arg.at(0)).empty()) unnamed = true;
          f.params.push_back({text_of(arg.at(0)), text_of(arg.at(1))});
        }
        if (mode == "o" || mode == "b" || mode == "t") {
          f.result_columns.push_back({text_of(arg.at(0)), text_of(arg.at(1)), 'U', false});
        }
      }
      // Calls name their arguments; a function with unnamed ones cannot be called.
      if (unnamed) continue;
      // When the return type is a table's row type or a composite type, its real columns replace
      // those gathered from the parameters. For other return types the query answers null here,
      // and the gathered ones stay.
      if (const auto* rc = doc.if_contains("row_columns"); rc != nullptr && rc->is_array()) {
        f.result_columns.clear();
        for (const auto& c : rc->as_array()) f.result_columns.push_back(column_of(c));
      }
      // One OUT parameter is a scalar result, not a row.
      if (f.result_columns.size() == 1 && f.return_type != "record") f.result_columns.clear();
      function_specs.push_back(std::move(f));
    }
    return std::make_shared<const SchemaCache>(schemas, table_specs, function_specs);
  } catch (const std::exception& e) {
    return Error{std::string("cannot read the catalogue: ") + e.what()};
  }
}

// The lock is held during the load, so requests that arrive together at the start wait for one
// load instead of each running their own. A failed load stores nothing, and the next call tries
// again.
Result<std::shared_ptr<const SchemaCache>> Catalogue::current(db::Connection& conn) {
  std::lock_guard lock(mutex_);
  if (!cache_) {
    auto loaded = load_schema_cache(conn, schemas_);
    if (!loaded) return loaded;
    cache_ = *loaded;
    loaded_at_ = std::chrono::steady_clock::now();
  }
  return cache_;
}

// False covers both a cache that is still too young and a reload that failed; in either case the
// previous cache remains in use. With no cache yet, the interval is not applied.
bool Catalogue::refresh(db::Connection& conn) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (cache_ && now - loaded_at_ < kReloadInterval) return false;
  auto loaded = load_schema_cache(conn, schemas_);
  // Set before the outcome is checked, so a failed reload uses up the interval too and a failing
  // database is not asked again on every unknown name.
  loaded_at_ = now;
  if (!loaded) return false;
  cache_ = *loaded;
  return true;
}

}  // namespace tillora::rest
