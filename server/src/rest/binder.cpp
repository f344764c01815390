/*
 * Turns the names in a parsed query into pointers to cached tables and columns, and stops at the
 * first name that cannot be resolved with an ApiError holding an HTTP status and a code. bind_read
 * calls bind_selection, which merges the row range into limit and offset and then starts
 * bind_selection_at at depth 0. From there bind_selection_at and bind_embed call each other, one
 * depth further for each embedded table. The results borrow from the schema cache, so the cache
 * must outlive the plan. Embeds are owned by vectors kept apart from the select items that point
 * to them.
 */
#include "server/src/rest/binder.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tillora::rest {
namespace {

// Type names a select list may cast to, and what they are called in SQL.
struct CastName {
  std::string_view asked;
  std::string_view sql;
};
// Names are matched exactly, so int becomes integer while INT is refused. For a requested cast the
// plan receives the sql text from this table, not the text of the request. The array size has to
// grow with each added pair, or the initialiser no longer compiles.
constexpr std::array<CastName, 26> kCasts{{
    {"text", "text"},           {"varchar", "varchar"},     {"char", "char"},
    {"int", "integer"},         {"integer", "integer"},     {"int2", "smallint"},
    {"int4", "integer"},        {"int8", "bigint"},         {"smallint", "smallint"},
    {"bigint", "bigint"},       {"numeric", "numeric"},     {"decimal", "numeric"},
    {"real", "real"},           {"float", "double precision"}, {"float4", "real"},
    {"float8", "double precision"}, {"boolean", "boolean"}, {"bool", "boolean"},
    {"json", "json"},           {"jsonb", "jsonb"},         {"uuid", "uuid"},
    {"date", "date"},           {"time", "time"},           {"timestamp", "timestamp"},
    {"timestamptz", "timestamptz"}, {"interval", "interval"},
}};

const Column* column_in(const std::vector<Column>& columns, std::string_view name) {
  for (const auto& c : columns) {
    if (c.name() == name) return &c;
  }
  return nullptr;
}

// The result is built from a pointer into columns, so that vector must stay alive and unchanged
// while the binding is in use. Only the column name is looked up; the path inside the value is
// carried along as given, because the catalogue does not describe it.
Checked<BoundField> bind_field(const std::vector<Column>& columns, std::string_view relation,
                               const Field& field) {
  const Column* c = column_in(columns, field.name);
  if (c == nullptr) return unknown_column(relation, field.name);
  return BoundField{c, field.path};
}

// Serves several refusals alike: a child table that is not in the cache, two tables without a
// matching key, an embed nested too deep, and options for an embed that was not selected.
ApiError no_relationship(std::string_view schema, std::string_view parent, std::string_view child) {
  return {400, "PGRST200",
          "Could not find a relationship between '" + std::string(parent) + "' and '" +
              std::string(child) + "' in the schema cache",
          "Searched for a foreign key relationship between '" + std::string(parent) + "' and '" +
              std::string(child) + "' in the schema '" + std::string(schema) +
              "', but no matches were found.",
          std::nullopt};
}

// Paths must be equal in full, name by name from the top: options for items inside orders are
// found under {orders, items}, not under {items}. Null means the embed has no options of its own,
// which is not an error.
const EmbedOptions* options_for(const QueryParams& query, const std::vector<std::string>& path) {
  for (const auto& e : query.embeds) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

Checked<std::vector<BoundOrder>> bind_order(const std::vector<Column>& columns,
                                            std::string_view relation,
                                            const std::vector<OrderTerm>& terms) {
  std::vector<BoundOrder> out;
  for (const auto& t : terms) {
    auto f = bind_field(columns, relation, t.field);
    if (!f) return f.error();
    out.push_back(BoundOrder{std::move(*f), t.descending, t.nulls_first});
  }
  return out;
}

// A failed column lookup is reported before a failed cast, since the field is bound first.
Checked<BoundSelect> bind_select_item(const std::vector<Column>& columns, std::string_view relation,
                                      const SelectItem& item) {
  BoundSelect b;
  auto f = bind_field(columns, relation, item.field);
  if (!f) return f.error();
  b.field = std::move(*f);
  if (!item.cast.empty()) {
    const auto* cast = std::find_if(kCasts.begin(), kCasts.end(),
                                    [&](const CastName& c) { return c.asked == item.cast; });
    if (cast == kCasts.end()) {
      return ApiError{400, "42704", "type \"" + item.cast + "\" does not exist", std::nullopt,
                      std::nullopt};
    }
    b.cast = std::string(cast->sql);
  }
  // The output key is the alias if there is one, else the last key of the path, else the column
  // name. Column data with the path address, city and no alias comes out as city.
  if (!item.alias.empty()) {
    b.output = item.alias;
  } else if (!item.field.path.empty()) {
    b.output = item.field.path.back().key;
  } else {
    b.output = item.field.name;
  }
  return b;
}

// Holds references only, so it is valid just for the duration of the bind_selection call that
// creates it on its stack.
struct EmbedContext {
  const SchemaCache& cache;
  const QueryParams& query;
  const ReadOptions& options;
};

Checked<Selection> bind_selection_at(const EmbedContext& ctx, const Table* table,
                                     const std::vector<Column>& columns, std::string_view relation,
                                     const std::vector<SelectItem>* items,
                                     const std::vector<Condition>& filters,
                                     const std::vector<OrderTerm>& order,
                                     std::optional<std::int64_t> limit,
                                     std::optional<std::int64_t> offset,
                                     const std::vector<std::string>& path,
                                     std::vector<std::unique_ptr<BoundEmbed>>* embeds,
                                     std::size_t depth);

// Finds the foreign key between parent and child and binds the embedded
// table's own select list, filters and order.
Checked<std::unique_ptr<BoundEmbed>> bind_embed(const EmbedContext& ctx, const Table& parent,
                                                const SelectItem& item,
                                                const std::vector<std::string>& parent_path,
                                                std::size_t depth) {
  const std::string& schema = parent.schema.name();
  const Table* child = ctx.cache.table(schema, item.field.name);
  if (child == nullptr) return no_relationship(schema, parent.name(), item.field.name);

  auto embed = std::make_unique<BoundEmbed>();
  embed->table = child;
  embed->inner = item.inner;
  embed->spread = item.spread;
  int matches = 0;
  // Tests one foreign key and, if it links the two tables, counts it and stores its join. A later
  // match overwrites an earlier one, which does no harm because more than one match is refused
  // below.
  auto take = [&](const ForeignKey& fk, const Table& from, const Table& to, bool to_one) {
    // The hint may be the constraint name or one of the key's own columns. If orders has
    // billing_id and shipping_id, both pointing to addresses, matches would be 2; the hint
    // billing_id skips the other key and leaves 1.
    if (!item.hint.empty() && fk.name != item.hint &&
        std::find(fk.columns.begin(), fk.columns.end(), item.hint) == fk.columns.end()) {
      return;
    }
    if (fk.target_schema != to.schema.name() || fk.target_table != to.name()) return;
    std::vector<std::pair<const Column*, const Column*>> join;
    for (std::size_t i = 0; i < fk.columns.size() && i < fk.target_columns.size(); ++i) {
      const Column* from_col = from.column(fk.columns[i]);
      const Column* to_col = to.column(fk.target_columns[i]);
      // A key with a column that the cached table lacks is dropped whole and not counted, since a
      // join on only some of its columns would pair the wrong rows.
      if (from_col == nullptr || to_col == nullptr) return;
      // Pairs are (embedded column, parent column).
      join.emplace_back(to_one ? to_col : from_col, to_one ? from_col : to_col);
    }
    ++matches;
    embed->join = std::move(join);
    embed->to_one = to_one;
  };
  // Keys are tried in both directions. One held by the parent leads to a single child row, so
  // to_one is true; one held by the child can lead to many rows, so to_one is false.
  for (const auto& fk : parent.foreign_keys) take(fk, parent, *child, true);
  for (const auto& fk : child->foreign_keys) take(fk, *child, parent, false);
  if (matches == 0) return no_relationship(schema, parent.name(), child->name());
  if (matches > 1) {
    return ApiError{300, "PGRST201",
                    "Could not embed because more than one relationship was found for '" +
                        parent.name() + "' and '" + child->name() + "'",
                    std::nullopt,
                    "Try changing '" + child->name() +
                        "' to one of the foreign keys, for example '" + child->name() +
                        "!<foreign key name>'"};
  }
  // A spread puts the child's columns into the parent's row, which only works when there is at
  // most one child row.
  if (item.spread && !embed->to_one) {
    return ApiError{400, "PGRST119",
                    "A spread operation on '" + child->name() +
                        "' is not possible",
                    "'" + parent.name() + "' and '" + child->name() +
                        "' do not form a many-to-one or one-to-one relationship",
                    std::nullopt};
  }

  // The path uses the alias when there is one, so options for an aliased embed have to be given
  // under the alias. bind_selection applies the same naming rule when it checks the options, and
  // the two must stay in step.
  auto path = parent_path;
  path.push_back(item.alias.empty() ? item.field.name : item.alias);
  const EmbedOptions* opts = options_for(ctx.query, path);
  // These empty lists let both branches of the conditionals below yield a reference, so the option
  // lists are passed on without a copy.
  static const std::vector<Condition> kNoFilters;
  static const std::vector<OrderTerm> kNoOrder;
  auto selection = bind_selection_at(
      ctx, child, child->columns, child->name(), &item.children,
      opts != nullptr ? opts->filters : kNoFilters, opts != nullptr ? opts->order : kNoOrder,
      opts != nullptr ? opts->limit : std::nullopt, opts != nullptr ? opts->offset : std::nullopt,
      path, &embed->nested, depth + 1);
  if (!selection) return selection.error();
  embed->selection = std::move(*selection);
  return embed;
}

// Binds one level: the select list first, then filters and order, so an error in the select list
// is the one reported when several are wrong. Names are looked up only in this level's columns,
// which means a filter on an embed cannot name a column of its parent.
Checked<Selection> bind_selection_at(const EmbedContext& ctx, const Table* table,
                                     const std::vector<Column>& columns, std::string_view relation,
                                     const std::vector<SelectItem>* items,
                                     const std::vector<Condition>& filters,
                                     const std::vector<OrderTerm>& order,
                                     std::optional<std::int64_t> limit,
                                     std::optional<std::int64_t> offset,
                                     const std::vector<std::string>& path,
                                     std::vector<std::unique_ptr<BoundEmbed>>* embeds,
                                     std::size_t depth) {
  Selection s;
  // Without a select list, items stays empty, yet filters, order and paging are still bound.
  if (items != nullptr) {
    for (const auto& item : *items) {
      if (item.star) {
        BoundSelect b;
        b.star = true;
        s.items.push_back(std::move(b));
        continue;
      }
      if (item.embed) {
        // Embedding needs a table, because foreign keys hang on tables, and a place to own the
        // result. The depth limit bounds the recursion: the top select list has depth 0, so embeds
        // can be nested four levels, and a fifth is refused.
        if (table == nullptr || embeds == nullptr || depth >= 4) {
          return no_relationship(table != nullptr ? table->schema.name() : std::string("pos"),
                                 relation, item.field.name);
        }
        auto embed = bind_embed(ctx, *table, item, path, depth);
        if (!embed) return embed.error();
        BoundSelect b;
        b.output = item.alias.empty() ? item.field.name : item.alias;
        // The raw pointer is taken before ownership moves into embeds. It stays valid because
        // moving a unique_ptr, or growing the vector, does not move the BoundEmbed itself; embeds
        // must live as long as the selection.
        b.embed = embed->get();
        embeds->push_back(std::move(*embed));
        s.items.push_back(std::move(b));
        continue;
      }
      // `rel(count)`: the number of related rows, when the table has no such column.
      if (depth > 0 && item.field.name == "count" && item.field.path.empty() &&
          column_in(columns, "count") == nullptr) {
        BoundSelect b;
        b.output = item.alias.empty() ? "count" : item.alias;
        b.cast = "count";
        s.items.push_back(std::move(b));
        continue;
      }
      auto b = bind_select_item(columns, relation, item);
      if (!b) return b.error();
      s.items.push_back(std::move(*b));
    }
  }
  auto f = bind_conditions(columns, relation, filters);
  if (!f) return f.error();
  s.filters = std::move(*f);
  auto o = bind_order(columns, relation, order);
  if (!o) return o.error();
  s.order = std::move(*o);
  s.limit = limit;
  s.offset = offset.value_or(0);
  return s;
}

}  // namespace

ApiError unknown_column(std::string_view relation, std::string_view column) {
  return {400, "42703",
          "column " + std::string(relation) + "." + std::string(column) + " does not exist",
          std::nullopt, std::nullopt};
}

const Table* find_table(const SchemaCache& cache, std::string_view schema, std::string_view name) {
  return cache.table(schema, name);
}

ApiError unknown_table(const SchemaCache& cache, std::string_view schema, std::string_view name) {
  std::optional<std::string> hint;
  // The hint stays empty when the cache finds no similar name; the error itself is the same either
  // way.
  if (auto close = cache.closest_table(schema, name)) {
    hint = "Perhaps you meant the table '" + std::string(schema) + "." + *close + "'";
  }
  return {404, "PGRST205",
          "Could not find the table '" + std::string(schema) + "." + std::string(name) +
              "' in the schema cache",
          std::nullopt, hint};
}

// Calls itself for the children of a group, so nested and/or trees keep their shape. A group
// carries only its conjunction, negation and children, while a leaf carries the field, operator
// and value. One bad name anywhere in the tree fails the whole list.
Checked<std::vector<BoundCondition>> bind_conditions(const std::vector<Column>& columns,
                                                     std::string_view relation,
                                                     const std::vector<Condition>& conditions) {
  std::vector<BoundCondition> out;
  out.reserve(conditions.size());
  for (const auto& c : conditions) {
    BoundCondition b;
    b.group = c.group;
    b.negated = c.negated;
    if (c.group) {
      auto children = bind_conditions(columns, relation, c.children);
      if (!children) return children.error();
      b.conjunction = c.conjunction;
      b.children = std::move(*children);
    } else {
      auto f = bind_field(columns, relation, c.field);
      if (!f) return f.error();
      b.field = std::move(*f);
      b.op = c.op;
      b.quantifier = c.quantifier;
      b.value = c.value;
      b.list = c.list;
      if (!c.language.empty()) {
        // The text search configuration is a value (cast to regconfig), but
        // keep it to a plain name so nothing odd reaches the cast.
        for (char ch : c.language) {
          // The cast to unsigned char is needed because isalnum is undefined for negative char
          // values. The name english passes, while a name with a dot, a quote or a space is
          // refused.
          if (!(std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_')) {
            return ApiError{400, "22023",
                            "text search configuration \"" + c.language + "\" does not exist",
                            std::nullopt, std::nullopt};
          }
        }
        b.language = c.language;
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}

Checked<Selection> bind_selection(const SchemaCache& cache, const Table* table,
                                  const std::vector<Column>& columns, std::string_view relation,
                                  const QueryParams& query, const ReadOptions& options,
                                  std::vector<std::unique_ptr<BoundEmbed>>* embeds) {
  const EmbedContext ctx{cache, query, options};
  std::optional<std::int64_t> limit = query.limit;
  std::optional<std::int64_t> offset = query.offset;
  if (options.range) {
    // The Range header and limit/offset both apply: the narrower wins.
    const std::int64_t first = offset.value_or(0) + options.range->first;
    // Both ends of the range are inclusive, hence the + 1. With offset=10 and a range of 5 to 14,
    // reading starts at 15 and size is 10; limit=3 then stays 3, and limit=50 becomes 10. A range
    // without a last row moves the offset and leaves the limit alone.
    if (options.range->last) {
      const std::int64_t size = *options.range->last - options.range->first + 1;
      limit = limit ? std::min(*limit, size) : size;
    }
    offset = first;
  }
  auto s = bind_selection_at(ctx, table, columns, relation,
                             query.select ? &*query.select : nullptr, query.filters, query.order,
                             limit, offset, {}, embeds, 0);
  if (!s) return s;
  // Options for an embed that is not in the select list are a mistake.
  for (const auto& e : query.embeds) {
    bool found = false;
    // With no select list nothing can be embedded, so found stays false and embed options are
    // refused.
    if (query.select) {
      const std::vector<SelectItem>* level = &*query.select;
      found = true;
      // Walks down the select list one name at a time: {orders, items} needs an embed called
      // orders at the top and one called items among its children. A plain column with the same
      // name does not count.
      for (const auto& name : e.path) {
        const SelectItem* hit = nullptr;
        for (const auto& item : *level) {
          if (item.embed && (item.alias.empty() ? item.field.name : item.alias) == name) hit = &item;
        }
        if (hit == nullptr) {
          found = false;
          break;
        }
        level = &hit->children;
      }
    }
    if (!found) {
      return no_relationship(table != nullptr ? table->schema.name() : std::string("pos"), relation,
                             e.path.empty() ? std::string{} : e.path.front());
    }
  }
  return s;
}

// The plan keeps the address of table and, in plan.embeds, owns the embeds its select items point
// to, so selection and embeds must be kept together. A head request turns off the body but leaves
// the count as the preferences ask.
Checked<ReadPlan> bind_read(const SchemaCache& cache, const Table& table, const QueryParams& query,
                            const ReadOptions& options) {
  ReadPlan plan;
  plan.table = &table;
  auto s = bind_selection(cache, &table, table.columns, table.name(), query, options, &plan.embeds);
  if (!s) return s.error();
  plan.selection = std::move(*s);
  plan.envelope.count = options.prefer.count != Preferences::Count::none;
  plan.envelope.body = !options.head;
  plan.envelope.strip_nulls = options.accept.strip_nulls;
  return plan;
}

}  // namespace tillora::rest
