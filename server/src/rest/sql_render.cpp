/*
 * Renders bound read, write and call plans into PostgreSQL text plus a parameter list. A
 * `Renderer` lives for one statement and hands out parameter numbers and table aliases, so its
 * pieces can be combined in any order as long as they come from the same instance. Request values
 * become `$n` parameters, while identifiers come from the catalogue and output labels are quoted.
 * Most statements are wrapped so that they answer one row of total, page count and JSON body; a
 * plain write is left bare and answers with its affected-row count. The parameters are moved out
 * last, once the text is complete.
 */
#include "server/src/rest/sql_render.hpp"

#include <algorithm>

namespace tillora::rest {
namespace {

// Output keys are labels chosen by the caller, not catalogue names: they are
// quoted (doubling any '"'), which is all a label needs.
std::string quote_label(std::string_view label) {
  std::string out = "\"";
  for (char c : label) {
    // PostgreSQL text cannot contain a zero byte, so it is dropped from the label.
    if (c == '\0') continue;
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A PostgreSQL array literal of the values, every element quoted.
std::string array_literal(const std::vector<std::string>& items) {
  // Quoting each element keeps commas and braces inside values, lets an empty string survive, and
  // makes the word NULL plain text. The values `a,b` and `c"d` give `{"a,b","c\"d"}`.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('}');
  return out;
}

// Decides whether a JSON path step addresses an array position: `0` and `-1` do, while `-`, `1a`
// and the empty key do not. Anything longer than ten characters is taken as an object key.
bool is_index(std::string_view key) {
  if (key.empty()) return false;
  std::size_t i = key[0] == '-' ? 1 : 0;
  if (i == key.size() || key.size() > 10) return false;
  for (; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
  }
  return true;
}

// Lets clients write `*` as the wildcard, which needs no escaping in a URL: `Jo*` becomes `Jo%`. A
// `%` or `_` already in the value keeps its LIKE meaning.
std::string like_pattern(std::string_view value) {
  std::string out(value);
  std::replace(out.begin(), out.end(), '*', '%');
  return out;
}

// State shared by all fragments of one statement: the parameters so far and the next alias number.
// Fragments from two renderers must not be mixed, since their `$n` and `tN` would clash.
class Renderer {
 public:
  // Returns the placeholder for the value just stored, numbered from 1 as PostgreSQL expects. The
  // text may be repeated in the statement without storing the value again. nullopt stands for SQL
  // NULL.
  std::string param(std::optional<std::string> value) {
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
  }

  std::string alias() { return "t" + std::to_string(next_alias_++); }

  // `data->a->>0` on alias `t0` becomes `t0."data" -> $1 ->> $2::integer`. Path keys are request
  // text, so they travel as parameters.
  std::string field(const BoundField& f, const std::string& rel) {
    std::string sql = rel + "." + f.column->ident.sql();
    for (const auto& step : f.path) {
      sql += step.as_text ? " ->> " : " -> ";
      sql += param(step.key);
      // PostgreSQL picks array access or key access by the operand's type, so a numeric step has
      // to be cast explicitly.
      if (is_index(step.key)) sql += "::integer";
    }
    return sql;
  }

  std::string condition(const BoundCondition& c, const std::string& rel) {
    std::string sql;
    if (c.group) {
      std::string joined;
      for (const auto& child : c.children) {
        if (!joined.empty()) joined += c.conjunction ? " AND " : " OR ";
        joined += condition(child, rel);
      }
      // The parentheses keep an OR group together next to AND and let a NOT cover the whole group.
      // An empty group takes the neutral value: TRUE for AND, FALSE for OR.
      sql = "(" + (joined.empty() ? std::string(c.conjunction ? "TRUE" : "FALSE") : joined) + ")";
    } else {
      sql = filter(c, rel);
    }
    // A single filter needs no parentheses, because NOT binds more loosely than the comparison:
    // `NOT t0."a" = $1` negates the comparison.
    return c.negated ? "NOT " + sql : sql;
  }

  // `extra` is taken by value and comes first, so join conditions precede the filters. With no
  // conditions the result is empty and the WHERE keyword disappears too.
  std::string where(const std::vector<BoundCondition>& filters, const std::string& rel,
                    std::vector<std::string> extra = {}) {
    for (const auto& f : filters) extra.push_back(condition(f, rel));
    if (extra.empty()) return {};
    std::string sql = " WHERE ";
    for (std::size_t i = 0; i < extra.size(); ++i) {
      if (i > 0) sql += " AND ";
      sql += extra[i];
    }
    return sql;
  }

  std::string order_limit(const Selection& s, const std::string& rel) {
    std::string sql;
    for (std::size_t i = 0; i < s.order.size(); ++i) {
      const auto& o = s.order[i];
      sql += i == 0 ? " ORDER BY " : ", ";
      sql += field(o.field, rel);
      sql += o.descending ? " DESC" : " ASC";
      // Without an explicit choice PostgreSQL's default holds: nulls last for ascending order,
      // first for descending.
      if (o.nulls_first) sql += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
    }
    if (s.limit) sql += " LIMIT " + param(std::to_string(*s.limit));
    if (s.offset > 0) sql += " OFFSET " + param(std::to_string(s.offset));
    return sql;
  }

  // The select list of one relation, embeds included.
  std::string items(const Selection& s, const std::string& rel) {
    // An empty selection means all columns, as when the request has no `select`.
    if (s.items.empty()) return rel + ".*";
    std::string sql;
    for (const auto& item : s.items) {
      if (item.embed != nullptr && item.embed->spread) {
        std::string spread = spread_items(*item.embed, rel);
        // A spread may yield no columns; skipping it before the comma is written avoids an empty
        // list entry.
        if (spread.empty()) continue;
        if (!sql.empty()) sql += ", ";
        sql += spread;
        continue;
      }
      if (!sql.empty()) sql += ", ";
      if (item.star) {
        sql += rel + ".*";
      } else if (item.embed != nullptr) {
        sql += embed(*item.embed, rel) + " AS " + quote_label(item.output);
      } else if (item.cast == "count") {
        // Here `count` is a marker for counting rows, not a type name, so it must be tested before
        // the ordinary cast below.
        sql += "pg_catalog.count(*) AS " + quote_label(item.output);
      } else {
        sql += field(item.field, rel);
        if (!item.cast.empty()) sql += "::" + item.cast;
        sql += " AS " + quote_label(item.output);
      }
    }
    return sql;
  }

  // Conditions an embedded table adds to its parent's rows (`!inner`).
  std::vector<std::string> inner_conditions(const Selection& s, const std::string& rel) {
    // Only items marked `inner` add a condition. Each gets an alias of its own, separate from the
    // one the select list later uses for the same table, and the embed's filters apply inside the
    // EXISTS, so a parent stays only if a matching child passes them.
    std::vector<std::string> out;
    for (const auto& item : s.items) {
      if (item.embed == nullptr || !item.embed->inner) continue;
      const auto& e = *item.embed;
      const std::string a = alias();
      out.push_back("EXISTS (SELECT 1 FROM " + e.table->qualified() + " AS " + a +
                    where(e.selection.filters, a, join(e, a, rel)) + ")");
    }
    return out;
  }

  // One equality per key column, so a composite key gives several conditions, which `where` joins
  // with AND.
  std::vector<std::string> join(const BoundEmbed& e, const std::string& child,
                                const std::string& parent) {
    std::vector<std::string> out;
    for (const auto& [c, p] : e.join) {
      out.push_back(child + "." + c->ident.sql() + " = " + parent + "." + p->ident.sql());
    }
    return out;
  }

  // A correlated subquery giving the embedded rows as JSON.
  std::string embed(const BoundEmbed& e, const std::string& parent) {
    const std::string a = alias();
    const Selection& s = e.selection;
    auto conditions = join(e, a, parent);
    // Inner embeds nested in this one restrict its rows in the same way that its own `inner` flag
    // restricts the parent's.
    for (const auto& i : inner_conditions(s, a)) conditions.push_back(i);
    const std::string inner = "SELECT " + items(s, a) + " FROM " + e.table->qualified() + " AS " +
                              a + where(s.filters, a, std::move(conditions));
    // When no row matches, the scalar subquery yields SQL NULL, so the parent shows `null` rather
    // than an empty object. LIMIT 1 guarantees that the subquery cannot return a second row.
    if (e.to_one) {
      return "(SELECT pg_catalog.row_to_json(_e) FROM (" + inner + " LIMIT 1) _e)";
    }
    // If all items are counts, the inner query returns exactly one row even when nothing matches.
    // It therefore needs no `[]` fallback, and ordering or paging would have nothing to work on.
    const bool aggregate = !s.items.empty() &&
                           std::all_of(s.items.begin(), s.items.end(),
                                       [](const BoundSelect& i) { return i.cast == "count"; });
    if (aggregate) return "(SELECT pg_catalog.json_agg(_e) FROM (" + inner + ") _e)";
    // `json_agg` over no rows gives NULL, and the COALESCE turns that into an empty list.
    return "COALESCE((SELECT pg_catalog.json_agg(_e) FROM (" + inner + order_limit(s, a) +
           ") _e), '[]')";
  }

  // `...rel(a,b)`: each column of the one related row as a column of the parent.
  std::string spread_items(const BoundEmbed& e, const std::string& parent) {
    std::string sql;
    // Each column becomes a scalar subquery with its own alias, so the join and filters are
    // rendered again for each, with new parameters. If no related row exists the column is simply
    // null.
    auto one = [&](const std::string& expr, const std::string& label) {
      const std::string a = alias();
      std::string from = " FROM " + e.table->qualified() + " AS " + a +
                         where(e.selection.filters, a, join(e, a, parent)) + " LIMIT 1";
      // The expression was built before this alias existed. It holds a control character where the
      // alias belongs; JSON path keys cannot be hit by the replacement, because they are
      // parameters and not part of the text.
      std::string rendered = expr;
      // Expressions were rendered against the placeholder alias; point them at this one.
      for (std::size_t pos = rendered.find("\x01"); pos != std::string::npos;
           pos = rendered.find("\x01")) {
        rendered.replace(pos, 1, a);
      }
      if (!sql.empty()) sql += ", ";
      sql += "(SELECT " + rendered + from + ") AS " + quote_label(label);
    };
    const std::string placeholder = "\x01";
    // With nothing selected, the related table's columns are listed one by one, because a scalar
    // subquery can return only a single column.
    if (e.selection.items.empty()) {
      for (const auto& c : e.table->columns) one(placeholder + "." + c.ident.sql(), c.name());
      return sql;
    }
    for (const auto& item : e.selection.items) {
      if (item.star) {
        for (const auto& c : e.table->columns) one(placeholder + "." + c.ident.sql(), c.name());
      } else if (item.embed == nullptr && item.cast != "count") {
        std::string expr = field(item.field, placeholder);
        if (!item.cast.empty()) expr += "::" + item.cast;
        one(expr, item.output);
      }
    }
    return sql;
  }

  // Empties the renderer's list, so it must be called after the last fragment has been rendered.
  std::vector<std::optional<std::string>> take_params() { return std::move(params_); }

 private:
  std::string filter(const BoundCondition& c, const std::string& rel) {
    const std::string f = field(c.field, rel);
    auto binary = [&](std::string_view op) { return f + " " + std::string(op) + " " + param(c.value); };
    auto quantified = [&](std::string_view op, bool text) {
      std::string lhs = text ? f + "::text" : f;
      // A copy, because the text operators rewrite wildcards in it. For the list 1 and 2,
      // `eq(any)` renders as `t0."id" = ANY($1)` with the parameter `{"1","2"}`.
      std::vector<std::string> items = c.list;
      if (text) {
        for (auto& i : items) i = like_pattern(i);
      }
      // Without a cast PostgreSQL infers the array type from the left side, so the elements are
      // compared as the column's own type.
      return lhs + " " + std::string(op) + (c.quantifier == Quantifier::any ? " ANY(" : " ALL(") +
             param(array_literal(items)) + (text ? "::text[])" : ")");
    };
    auto text_match = [&](std::string_view op, bool pattern) {
      if (c.quantifier != Quantifier::none) return quantified(op, true);
      // The cast to text lets pattern operators work on columns that are not text, such as numbers
      // or uuids. Regular expressions skip the wildcard change, since `*` has its own meaning
      // there.
      return f + "::text " + std::string(op) + " " + param(pattern ? like_pattern(c.value) : c.value);
    };
    switch (c.op) {
      case Op::eq: return c.quantifier != Quantifier::none ? quantified("=", false) : binary("=");
      case Op::neq: return c.quantifier != Quantifier::none ? quantified("<>", false) : binary("<>");
      case Op::gt: return c.quantifier != Quantifier::none ? quantified(">", false) : binary(">");
      case Op::gte: return c.quantifier != Quantifier::none ? quantified(">=", false) : binary(">=");
      case Op::lt: return c.quantifier != Quantifier::none ? quantified("<", false) : binary("<");
      case Op::lte: return c.quantifier != Quantifier::none ? quantified("<=", false) : binary("<=");
      case Op::like: return text_match("LIKE", true);
      case Op::ilike: return text_match("ILIKE", true);
      case Op::match: return text_match("~", false);
      case Op::imatch: return text_match("~*", false);
      case Op::is:
        // IS takes a keyword, not a parameter, so the value only selects among fixed texts and is
        // never copied into the SQL.
        if (c.value == "null") return f + " IS NULL";
        if (c.value == "not_null") return f + " IS NOT NULL";
        if (c.value == "true") return f + " IS TRUE";
        if (c.value == "false") return f + " IS FALSE";
        return f + " IS UNKNOWN";
      case Op::isdistinct: return binary("IS DISTINCT FROM");
      // A single array parameter replaces a list of placeholders, so an empty list is still valid
      // SQL and matches nothing.
      case Op::in: return f + " = ANY(" + param(array_literal(c.list)) + ")";
      case Op::cs: return binary("@>");
      case Op::cd: return binary("<@");
      case Op::ov: return binary("&&");
      case Op::sr: return binary(">>");
      case Op::nxl: return binary("&>");
      case Op::sl: return binary("<<");
      case Op::nxr: return binary("&<");
      case Op::adj: return binary("-|-");
      case Op::fts: case Op::plfts: case Op::phfts: case Op::wfts: {
        const char* fn = c.op == Op::fts     ? "pg_catalog.to_tsquery"
                         : c.op == Op::plfts ? "pg_catalog.plainto_tsquery"
                         : c.op == Op::phfts ? "pg_catalog.phraseto_tsquery"
                                             : "pg_catalog.websearch_to_tsquery";
        // The placeholder is used for both the document and the query, so they are parsed with the
        // same configuration. Without a language both fall back to the database's default.
        std::string config = c.language.empty() ? "" : param(c.language) + "::regconfig, ";
        // A tsvector column is already a document and is used directly, which lets an index on it
        // apply. Other columns, and JSON path results, are converted from text first.
        std::string doc = c.field.column->type == "tsvector" && c.field.path.empty()
                              ? f
                              : "pg_catalog.to_tsvector(" + config + f + "::text)";
        return doc + " @@ " + fn + "(" + config + param(c.value) + ")";
      }
    }
    return "FALSE";
  }

  std::vector<std::optional<std::string>> params_;
  int next_alias_ = 0;
};

// SELECT total, page count, body FROM (inner) _s.
std::string envelope(const Envelope& env, const std::string& total, const std::string& inner) {
  // The column stays in place as NULL when no body is wanted, because the reader addresses the
  // three columns by position.
  std::string body = "NULL::text";
  if (env.body) {
    body = env.strip_nulls
               ? "pg_catalog.json_strip_nulls(COALESCE(pg_catalog.json_agg(_s), '[]'))::text"
               : "COALESCE(pg_catalog.json_agg(_s), '[]')::text";
  }
  // `total` is evaluated beside the aggregates, so it must be a scalar subquery, an aggregate or a
  // constant. The second column counts the rows of `inner`, that is, after its LIMIT and OFFSET.
  return "SELECT " + (env.count ? total : std::string("NULL::bigint")) +
         ", pg_catalog.count(*), " + body + " FROM (" + inner + ") _s";
}

std::string insert_columns(const std::vector<const Column*>& columns, const std::string& prefix) {
  std::string sql;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += prefix + columns[i]->ident.sql();
  }
  return sql;
}

}  // namespace

// Joins the page and its total into one statement, so both are computed from the same snapshot.
Statement render_read(const ReadPlan& plan) {
  Renderer r;
  const std::string rel = r.alias();
  const Selection& s = plan.selection;
  const std::string from = " FROM " + plan.table->qualified() + " AS " + rel;
  // Rendered once and used in both the page query and the total, which share its parameters and
  // aliases. Rendering it twice would only send the values twice.
  const std::string where = r.where(s.filters, rel, r.inner_conditions(s, rel));
  // Without a body (HEAD) only the rows' number matters.
  const std::string items = plan.envelope.body ? r.items(s, rel) : "1";
  const std::string inner = "SELECT " + items + from + where + r.order_limit(s, rel);
  // No limit or offset here, so the total covers all matching rows. It enters the statement only
  // if a count was requested.
  const std::string total = "(SELECT pg_catalog.count(*)" + from + where + ")";
  return {envelope(plan.envelope, total, inner), r.take_params(), true};
}

Statement render_write(const WritePlan& plan) {
  // Nothing to write: answer an empty result without touching the table.
  if (plan.groups.empty() && plan.kind != WritePlan::Kind::remove) {
    // A fixed envelope row with no total, zero rows and an empty array, so the caller reads it
    // like any other result. Deletes never have groups and must not end up here.
    return {"SELECT NULL::bigint, 0::bigint, '[]'::text", {}, true};
  }
  Renderer r;
  const std::string rel = r.alias();
  const std::string table = plan.table->qualified();
  std::vector<std::string> modifications;
  // Without a representation the affected-row count of the command is all
  // the answer needs; several INSERTs (missing=default) are counted together.
  const bool returns = plan.representation || plan.groups.size() > 1;
  const std::string returning = plan.representation ? " RETURNING " + rel + ".*"
                                                    : (returns ? " RETURNING 1" : "");

  if (plan.kind == WritePlan::Kind::insert) {
    for (const auto& g : plan.groups) {
      std::string sql = "INSERT INTO " + table + " AS " + rel;
      // Without columns there is nothing to select from the body, so the row is made of defaults
      // alone.
      if (g.columns.empty()) {
        sql += " DEFAULT VALUES";
      } else {
        const std::string cols = insert_columns(g.columns, "");
        // The function types each JSON value by the table's own row type. Columns outside the list
        // are not mentioned in the INSERT, so the database fills in their defaults instead of
        // null.
        sql += " (" + cols + ") SELECT " + cols + " FROM pg_catalog.json_populate_recordset(NULL::" +
               table + ", " + r.param(g.rows) + "::json) _r";
      }
      if (plan.upsert) {
        sql += " ON CONFLICT";
        if (!plan.conflict.empty()) sql += " (" + insert_columns(plan.conflict, "") + ")";
        // With no columns there is nothing to set, so a conflict can only be skipped.
        if (plan.ignore_duplicates || g.columns.empty()) {
          sql += " DO NOTHING";
        } else {
          sql += " DO UPDATE SET ";
          for (std::size_t i = 0; i < g.columns.size(); ++i) {
            if (i > 0) sql += ", ";
            // EXCLUDED is the row that failed to insert, so the existing row takes over the sent
            // columns and keeps its others.
            sql += g.columns[i]->ident.sql() + " = EXCLUDED." + g.columns[i]->ident.sql();
          }
        }
      }
      modifications.push_back(sql + returning);
    }
  } else if (plan.kind == WritePlan::Kind::update) {
    // An update applies a single set of values to all matching rows, so only the first group is
    // used.
    const auto& g = plan.groups.front();
    std::string sql = "UPDATE " + table + " AS " + rel + " SET ";
    for (std::size_t i = 0; i < g.columns.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += g.columns[i]->ident.sql() + " = _r." + g.columns[i]->ident.sql();
    }
    // The new values arrive as a one-row source `_r`. The target has its own alias, so filters
    // refer to the stored values and not to the new ones.
    sql += " FROM pg_catalog.json_populate_record(NULL::" + table + ", " + r.param(g.rows) +
           "::json) _r" + r.where(plan.filters, rel);
    modifications.push_back(sql + returning);
  } else {
    modifications.push_back("DELETE FROM " + table + " AS " + rel + r.where(plan.filters, rel) +
                            returning);
  }

  // No envelope, so `execute` reads the affected-row count instead of a result row.
  if (!returns) return {modifications.front(), r.take_params(), false};

  std::string with = "WITH ";
  std::string source;
  for (std::size_t i = 0; i < modifications.size(); ++i) {
    const std::string name = "pgrst_w" + std::to_string(i);
    with += name + " AS (" + modifications[i] + "), ";
    // Two groups give `pgrst_w0` and `pgrst_w1` joined by UNION ALL, which keeps equal rows; a
    // plain UNION would merge them and make the count too low.
    source += (i > 0 ? " UNION ALL " : "") + std::string("SELECT * FROM ") + name;
  }
  with += "pgrst_source AS (" + source + ") ";
  Envelope env = plan.envelope;
  env.body = plan.representation && env.body;
  // Counting a write counts what it changed; there is nothing else to count.
  env.count = false;
  const std::string items = plan.representation ? r.items(plan.returning, rel) : "1";
  // The source takes over the alias the write target had, so select items and embeds rendered for
  // `rel` refer to the changed rows.
  const std::string inner = "SELECT " + items + " FROM pgrst_source AS " + rel;
  return {with + envelope(env, "NULL::bigint", inner), r.take_params(), true};
}

// Picks one of four forms by what the function returns: nothing, one value, a set of values, or
// rows. They all answer the same three columns, so the caller need not tell them apart.
Statement render_call(const CallPlan& plan) {
  Renderer r;
  const Function& fn = *plan.function;
  std::string call = fn.qualified() + "(";
  for (std::size_t i = 0; i < plan.args.size(); ++i) {
    const auto& [p, value] = plan.args[i];
    if (i > 0) call += ", ";
    // The type comes from the catalogue (format_type of the parameter).
    call += p->ident.sql() + " => " + r.param(value) + "::" + p->type;
  }
  call += ")";

  if (fn.returns_void) {
    return {"SELECT NULL::bigint, 1::bigint, 'null'::text FROM (SELECT " + call + ") _v",
            r.take_params(), true};
  }
  if (!fn.returns_rows()) {
    // A single value counts as one row, so a request for a single object passes the row check.
    if (!fn.returns_set) {
      return {"SELECT NULL::bigint, 1::bigint, pg_catalog.to_json(" + call + ")::text",
              r.take_params(), true};
    }
    // Naming the column `v` gives the aggregate something to address, so the result is an array of
    // bare values, `[1,2]`, and not of objects. Only limit and offset are passed on.
    const std::string inner = "SELECT _f.v FROM " + call + " AS _f(v)" +
                              r.order_limit(Selection{{}, {}, {}, plan.selection.limit,
                                                      plan.selection.offset},
                                            "_f");
    return {"SELECT NULL::bigint, pg_catalog.count(*), COALESCE(pg_catalog.json_agg(_s.v), "
            "'[]')::text FROM (" + inner + ") _s",
            r.take_params(), true};
  }
  const std::string rel = r.alias();
  const Selection& s = plan.selection;
  const std::string inner = "SELECT " + r.items(s, rel) + " FROM " + call + " AS " + rel +
                            r.where(s.filters, rel) + r.order_limit(s, rel);
  // A function runs once: the total is counted over its rows in the same pass.
  Envelope env = plan.envelope;
  return {envelope(env, "pg_catalog.count(*)", inner), r.take_params(), true};
}

}  // namespace tillora::rest
