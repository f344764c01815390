/*
 * Builds an in-memory index of tables and functions from plain specs and answers name lookups from
 * it. The constructor loads tables before functions, because a function that returns a table's
 * rows copies that table's columns. Entries are owned through unique pointers and the lookups hand
 * out raw pointers, which stay valid only while the cache exists. Names are turned into quoted
 * identifiers once, at construction.
 */
#include "server/src/rest/schema_cache.hpp"

#include <algorithm>

namespace tillora::rest {
namespace {

// Lookups and stored keys must both go through this form. `returns_relation` is compared with it
// directly, so it has to arrive as `schema.table` too.
std::string key_of(std::string_view schema, std::string_view name) {
  std::string k(schema);
  k.push_back('.');
  k.append(name);
  return k;
}

// Edit distance, for suggesting the table a typo meant.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the usual table is enough: `row[j]` still holds the previous line's value until it
  // is overwritten, and `diag` saves the one before it. For `oders` and `orders` the result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

SqlIdent::SqlIdent(std::string name) : name_(std::move(name)) {
  quoted_.reserve(name_.size() + 2);
  quoted_.push_back('"');
  for (char c : name_) {
    // An inner quote is doubled so it cannot end the identifier: `a"b` becomes `"a""b"`.
    if (c == '"') quoted_.push_back('"');
    quoted_.push_back(c);
  }
  quoted_.push_back('"');
}

const Column* Table::column(std::string_view name) const {
  for (const auto& c : columns) {
    if (c.name() == name) return &c;
  }
  return nullptr;
}

SchemaCache::SchemaCache(std::vector<std::string> schemas, const std::vector<TableSpec>& tables,
                         const std::vector<FunctionSpec>& functions)
    : schemas_(std::move(schemas)) {
  auto make_columns = [](const std::vector<ColumnSpec>& specs,
                         const std::vector<std::string>& primary_key) {
    std::vector<Column> columns;
    columns.reserve(specs.size());
    for (const auto& c : specs) {
      const bool pk = std::find(primary_key.begin(), primary_key.end(), c.name) != primary_key.end();
      columns.push_back(Column{SqlIdent(c.name), c.type, c.category, c.has_default, pk});
    }
    return columns;
  };
  for (const auto& t : tables) {
    auto table = std::make_unique<Table>(Table{SqlIdent(t.schema), SqlIdent(t.name), t.writable,
                                               make_columns(t.columns, t.primary_key),
                                               t.primary_key, t.foreign_keys});
    // A second spec with the same schema and name is ignored; the first one stays.
    tables_.emplace(key_of(t.schema, t.name), std::move(table));
  }
  for (const auto& f : functions) {
    std::vector<Parameter> params;
    for (const auto& p : f.params) params.push_back(Parameter{SqlIdent(p.name), p.type});
    std::vector<Column> result = make_columns(f.result_columns, {});
    // A known relation replaces the listed result columns; an unknown one leaves them as given.
    if (!f.returns_relation.empty()) {
      if (auto it = tables_.find(f.returns_relation); it != tables_.end()) {
        result = it->second->columns;
      }
    }
    auto fn = std::make_unique<Function>(Function{SqlIdent(f.schema), SqlIdent(f.name),
                                                  std::move(params), f.defaults, f.return_type,
                                                  f.returns_set, f.return_type == "void",
                                                  std::move(result), f.volatile_});
    // Overloads share a key, which is why this is a multimap.
    functions_.emplace(key_of(f.schema, f.name), std::move(fn));
  }
}

const Table* SchemaCache::table(std::string_view schema, std::string_view name) const {
  auto it = tables_.find(key_of(schema, name));
  return it == tables_.end() ? nullptr : it->second.get();
}

std::vector<const Function*> SchemaCache::functions(std::string_view schema,
                                                    std::string_view name) const {
  std::vector<const Function*> out;
  auto [first, last] = functions_.equal_range(key_of(schema, name));
  for (auto it = first; it != last; ++it) out.push_back(it->second.get());
  return out;
}

std::vector<const Table*> SchemaCache::tables_of(std::string_view schema) const {
  std::vector<const Table*> out;
  for (const auto& [key, table] : tables_) {
    if (table->schema.name() == schema) out.push_back(table.get());
  }
  return out;
}

std::optional<std::string> SchemaCache::closest_table(std::string_view schema,
                                                      std::string_view name) const {
  std::optional<std::string> best;
  // The comparison is strict, so at most two edits count as a typo. On a tie the first table in
  // key order wins.
  std::size_t best_distance = 3;  // farther than this is no typo
  for (const auto* t : tables_of(schema)) {
    const auto d = distance(t->name(), name);
    if (d < best_distance) {
      best_distance = d;
      best = t->name();
    }
  }
  return best;
}

}  // namespace tillora::rest
