/*
 * Turns a raw query string and the Prefer, Accept and Range headers into the typed structs that
 * the binders work on. parse_query cuts the string into pairs, decodes them, splits each key at
 * its dots into an embed scope and a last word, and picks a grammar by that word. The grammars are
 * recursive descent functions that share one Cursor per text; each moves it forward and returns at
 * the first failure, so the error column shows where reading stopped. The header parsers work on
 * the text directly and report no syntax errors.
 */
#include "server/src/rest/query_parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>

namespace tillora::rest {
namespace {

// Characters that end a bare name in select lists, filters and orders.
bool is_name_char(char c) {
  switch (c) {
    // The '\0' is what peek() returns past the end, so a name also stops there. A '-' is allowed,
    // and name() itself looks out for "->".
    case ',': case '.': case ':': case '(': case ')': case '!': case '"': case '\0':
    case '*': case '=': case '&': case '>': case ' ': case '\t': case '\n': case '\r':
      return false;
    default:
      return true;
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::int64_t> parse_count(std::string_view text) {
  std::int64_t n = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, n);
  // from_chars stops at the first character it can't use, so comparing p with end is what rejects
  // "10x". A number too large for 64 bits sets ec, and a leading '+' or space is not accepted
  // either.
  if (ec != std::errc{} || p != end || n < 0 || text.empty()) return std::nullopt;
  return n;
}

// A cursor over one parameter's text, with PostgREST-like error messages.
class Cursor {
 public:
  // Both views are borrowed, so the text must outlive the cursor; the parsers copy what they keep
  // into strings.
  Cursor(std::string_view text, std::string_view what) : text_(text), what_(what) {}

  bool done() const { return pos_ >= text_.size(); }
  // Returns '\0' past the end, so callers can compare characters without a bounds check. Loops
  // that take whatever peek() returns must test done() first, or '\0' would match itself and push
  // pos_ beyond the text.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool take(std::string_view word) {
    // substr throws when pos_ is greater than the size, so pos_ may reach the end but must not
    // pass it. On a mismatch nothing is consumed, which lets callers try one word after another.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::string_view rest() {
    auto r = text_.substr(std::min(pos_, text_.size()));
    pos_ = text_.size();
    return r;
  }
  std::size_t pos() const { return pos_; }

  // The column is the 1-based byte position of the cursor, so call this before moving on from the
  // offending character.
  ApiError fail(std::string_view expecting) const {
    std::string found = done() ? "end of input" : "\"" + std::string(1, peek()) + "\"";
    return parse_error("\"failed to parse " + std::string(what_) + " (" + std::string(text_) +
                           ")\" (line 1, column " + std::to_string(pos_ + 1) + ")",
                       "unexpected " + found + " expecting " + std::string(expecting));
  }

  // A bare name, or a double-quoted one ("with, commas").
  std::optional<std::string> name() {
    if (peek() == '"') return quoted();
    std::string out;
    while (!done()) {
      const char c = peek();
      // A single '-' belongs to the name, while "->" starts a JSON path: my-col->key gives the
      // name my-col.
      if (c == '-' && peek(1) == '>') break;
      if (!is_name_char(c)) break;
      out.push_back(c);
      ++pos_;
    }
    // An empty bare name counts as no name, whereas the quoted form "" returns an empty string.
    if (out.empty()) return std::nullopt;
    return out;
  }

  // "…" with \" and \\ escapes.
  std::optional<std::string> quoted() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (!done()) {
      char c = text_[pos_++];
      // A backslash keeps the next character whatever it is, so an escaped quote does not end the
      // string.
      if (c == '\\' && !done()) {
        out.push_back(text_[pos_++]);
      } else if (c == '"') {
        return out;
      } else {
        out.push_back(c);
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::string_view what_;
  std::size_t pos_ = 0;
};

// A column with an optional JSON path: name(->key|->>key)*.
std::optional<Field> parse_field(Cursor& in) {
  auto name = in.name();
  if (!name) return std::nullopt;
  Field f{*name, {}};
  while (in.peek() == '-' && in.peek(1) == '>') {
    in.take("->");
    // A third character '>' marks the text form. data->a->>b becomes the name data with the steps
    // a (as_text false) and b (as_text true).
    const bool as_text = in.take('>');
    auto key = in.name();
    if (!key) return std::nullopt;
    f.path.push_back({*key, as_text});
  }
  return f;
}

struct OpName {
  std::string_view text;
  Op op;
};
// parse_operation tries the entries in order by prefix, so a name must stand before any shorter
// name it starts with, as isdistinct does before is. Keep the array size equal to the number of
// entries: a spare slot would have an empty text, which take() matches on every input.
constexpr std::array<OpName, 25> kOps{{
    {"eq", Op::eq},         {"neq", Op::neq},     {"gte", Op::gte},       {"gt", Op::gt},
    {"lte", Op::lte},       {"lt", Op::lt},       {"like", Op::like},     {"ilike", Op::ilike},
    {"match", Op::match},   {"imatch", Op::imatch}, {"isdistinct", Op::isdistinct},
    {"is", Op::is},         {"in", Op::in},       {"cs", Op::cs},         {"cd", Op::cd},
    {"ov", Op::ov},         {"sr", Op::sr},       {"nxl", Op::nxl},       {"sl", Op::sl},
    {"nxr", Op::nxr},       {"adj", Op::adj},     {"fts", Op::fts},       {"plfts", Op::plfts},
    {"phfts", Op::phfts},   {"wfts", Op::wfts},
}};

// Operators that accept (any) or (all) before the operand. For others, apart from the text search
// ones, parse_operation rejects every modifier.
bool takes_quantifier(Op op) {
  switch (op) {
    case Op::eq: case Op::neq: case Op::gt: case Op::gte: case Op::lt: case Op::lte:
    case Op::like: case Op::ilike: case Op::match: case Op::imatch:
      return true;
    default:
      return false;
  }
}

bool is_fts(Op op) { return op == Op::fts || op == Op::plfts || op == Op::phfts || op == Op::wfts; }

// `(a,b,"c,d")` → its items; quotes keep commas and parentheses.
std::optional<std::vector<std::string>> parse_list(std::string_view text, char open, char close) {
  // The size check comes first so that a lone bracket can't serve as both the opening and the
  // closing one.
  if (text.size() < 2 || text.front() != open || text.back() != close) return std::nullopt;
  Cursor in(text.substr(1, text.size() - 2), "list");
  std::vector<std::string> items;
  // "()" is a list without items, but "(,)" holds two empty strings, since a comma always
  // announces another item.
  if (in.done()) return items;
  for (;;) {
    std::string item;
    if (in.peek() == '"') {
      auto q = in.quoted();
      if (!q) return std::nullopt;
      item = *q;
    } else {
      // The outer brackets are gone by now, so an unquoted item ends only at a comma and may
      // contain brackets: (f(x),b) gives f(x) and b.
      while (!in.done() && in.peek() != ',') {
        item.push_back(in.peek());
        in.take(in.peek());
      }
    }
    items.push_back(std::move(item));
    if (in.done()) return items;
    // Reached with something other than a comma only after a quoted item, as in ("a"b).
    if (!in.take(',')) return std::nullopt;
  }
}

// After the field: `[not.]op[(modifier)].operand`, where the operand is
// everything left (top-level filters) or was cut out already (logic trees).
Checked<Condition> parse_operation(Cursor& in, Field field) {
  // Example: not.eq(any).{1,2} sets negated, op eq and quantifier any, keeps {1,2} as value and
  // fills list with 1 and 2.
  Condition c;
  c.field = std::move(field);
  if (in.take("not.")) c.negated = true;
  const OpName* found = nullptr;
  for (const auto& op : kOps) {
    // Longest names first in the table, so "gte" wins over "gt".
    if (in.take(op.text)) {
      if (in.peek() == '.' || in.peek() == '(') {
        found = &op;
        break;
      }
      // The name has already been consumed, so later entries can't be tried any more: eqx.1 stops
      // here with the error at column 3.
      return in.fail("an operator (eq, gt, in, is, …)");
    }
  }
  if (found == nullptr) return in.fail("an operator (eq, gt, in, is, …)");
  c.op = found->op;
  if (in.take('(')) {
    auto modifier = in.name();
    if (!modifier || !in.take(')')) return in.fail("a modifier and \")\"");
    // The same brackets carry a language for text search operators and a quantifier for
    // comparisons, so the operator must be known before the modifier can be read.
    if (is_fts(c.op)) {
      c.language = *modifier;
    } else if (takes_quantifier(c.op) && (*modifier == "any" || *modifier == "all")) {
      c.quantifier = *modifier == "any" ? Quantifier::any : Quantifier::all;
    } else {
      return in.fail("(any) or (all)");
    }
  }
  if (!in.take('.')) return in.fail("\".\"");
  // Dots in the operand are data: eq.a.b compares with a.b.
  c.value = std::string(in.rest());
  // in lists use round brackets and quantified operands use braces. The raw text stays in value
  // next to the parsed list.
  if (c.op == Op::in || c.quantifier != Quantifier::none) {
    auto list = parse_list(c.value, c.op == Op::in ? '(' : '{', c.op == Op::in ? ')' : '}');
    if (!list) {
      return parse_error("\"failed to parse filter (" + std::string(c.value) + ")\"",
                         "a list of values like (a,b,\"c,d\") was expected");
    }
    c.list = std::move(*list);
  }
  // The operand is matched without regard to case and stored in lower case, so is.NULL ends up as
  // null. Operator names themselves are case-sensitive.
  if (c.op == Op::is) {
    const auto v = lower(c.value);
    if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown") {
      return parse_error("\"failed to parse filter (is." + c.value + ")\"",
                         "is. takes null, not_null, true, false or unknown");
    }
    c.value = v;
  }
  return c;
}

// The operand of a filter inside a logic tree: quoted, a {…} literal, an
// in-list (…), or text up to the next ',' or ')'.
std::optional<std::string> tree_operand(Cursor& in, Op op) {
  std::string out;
  // Quotes are removed here, so the value may hold commas and brackets. Whatever follows the
  // closing quote is left for parse_tree, which accepts only ',' or ')'.
  if (in.peek() == '"') return in.quoted();
  if (op == Op::in || in.peek() == '{') {
    const char open = in.peek();
    const char close = open == '(' ? ')' : '}';
    if (open != '(' && open != '{') return std::nullopt;
    // Counting depth finds the bracket that matches the first one: {{1,2},{3,4}} returns at the
    // last brace, not at the one after 2.
    int depth = 0;
    bool in_quotes = false;
    while (!in.done()) {
      const char c = in.peek();
      out.push_back(c);
      in.take(c);
      // Brackets inside quotes don't count towards depth. Quotes and backslashes are copied
      // unchanged because parse_list reads them again later.
      if (in_quotes) {
        if (c == '\\' && !in.done()) {
          out.push_back(in.peek());
          in.take(in.peek());
        } else if (c == '"') {
          in_quotes = false;
        }
        continue;
      }
      if (c == '"') in_quotes = true;
      if (c == open) ++depth;
      if (c == close && --depth == 0) return out;
    }
    return std::nullopt;
  }
  // An empty operand is valid here and gives an empty string.
  while (!in.done() && in.peek() != ',' && in.peek() != ')') {
    out.push_back(in.peek());
    in.take(in.peek());
  }
  return out;
}

// Declared ahead because groups and members call each other recursively.
Checked<Condition> parse_tree(Cursor& in, bool conjunction, bool negated, std::size_t depth);

// One member of a logic tree: a nested group or `field.[not.]op.operand`.
Checked<Condition> parse_tree_member(Cursor& in, std::size_t depth) {
  bool negated = false;
  if (in.take("not.")) negated = true;
  // The bracket is part of the match, so a column named and or or can still be used in a filter
  // such as or.eq.1.
  if (in.take("and(")) return parse_tree(in, true, negated, depth + 1);
  if (in.take("or(")) return parse_tree(in, false, negated, depth + 1);
  // Negation of a single filter is written after the column: col.not.eq.1.
  if (negated) return in.fail("and( or or(");
  auto field = parse_field(in);
  if (!field) return in.fail("a column name");
  if (!in.take('.')) return in.fail("\".\"");
  // Cut the operand out of the tree, then parse the operation on its own.
  bool not_prefix = in.take("not.");
  std::string name;
  while (!in.done() && std::isalpha(static_cast<unsigned char>(in.peek())) != 0) {
    name.push_back(in.peek());
    in.take(in.peek());
  }
  std::string modifier;
  if (in.peek() == '(') {
    modifier.push_back('(');
    in.take('(');
    while (!in.done() && in.peek() != ')') {
      modifier.push_back(in.peek());
      in.take(in.peek());
    }
    if (!in.take(')')) return in.fail("\")\"");
    modifier.push_back(')');
  }
  if (!in.take('.')) return in.fail("\".\"");
  // An unknown name stays on eq just to choose how the operand is cut; parse_operation looks the
  // name up again and reports the error.
  Op op = Op::eq;
  for (const auto& o : kOps) {
    if (o.text == name) op = o.op;
  }
  // tree_operand treats only in specially, so cs stands here for an ordinary operator. A brace
  // list after (any) or (all) is then cut as a whole, commas included.
  auto operand = tree_operand(in, modifier == "(any)" || modifier == "(all)" ? Op::cs : op);
  if (!operand) return in.fail("a value");
  // Example: in the tree member age.not.gte.18 the field is age and the rebuilt text is
  // not.gte.18. Errors from parse_operation therefore give columns within this text, not within
  // the whole parameter.
  std::string whole = (not_prefix ? "not." : "") + name + modifier + "." + *operand;
  Cursor op_in(whole, "logic tree");
  return parse_operation(op_in, std::move(*field));
}

// Expects the opening bracket to be consumed already and consumes the closing one itself. At least
// one member is required, so an empty group is an error.
Checked<Condition> parse_tree(Cursor& in, bool conjunction, bool negated, std::size_t depth) {
  // Each nested group adds one to depth, which bounds the recursion and with it the stack that
  // request text can use.
  if (depth > kMaxNesting) return in.fail("less nesting");
  Condition group;
  group.group = true;
  group.conjunction = conjunction;
  group.negated = negated;
  for (;;) {
    auto member = parse_tree_member(in, depth);
    if (!member) return member;
    group.children.push_back(std::move(member.value()));
    if (in.take(',')) continue;
    if (in.take(')')) return group;
    return in.fail("\",\" or \")\"");
  }
}

// select=alias:col->path::cast,rel!hint(…),*
Checked<std::vector<SelectItem>> parse_select_list(Cursor& in, std::size_t depth, bool nested);

// Reads one entry up to its ',' or ')', which the list parser consumes. boss:people!fk(name) gives
// alias boss, field people, hint fk and one child, name.
Checked<SelectItem> parse_select_item(Cursor& in, std::size_t depth) {
  SelectItem item;
  if (in.take('*')) {
    item.star = true;
    return item;
  }
  if (in.take("...")) item.spread = true;
  auto first = parse_field(in);
  if (!first) return in.fail("a column name or \"*\"");
  // `alias:` comes first when a single ':' follows a bare name.
  if (in.peek() == ':' && in.peek(1) != ':' && first->path.empty()) {
    // What was read first turns out to be the alias, so the real field is read next. A double
    // colon is left alone, since age::text is a cast.
    in.take(':');
    item.alias = first->name;
    if (in.take("...")) item.spread = true;
    first = parse_field(in);
    if (!first) return in.fail("a column name");
  }
  item.field = std::move(*first);
  // Either character means the name is a related table, which can't have a JSON path.
  if (in.peek() == '!' || in.peek() == '(') {
    if (!item.field.path.empty()) return in.fail("\",\"");
    item.embed = true;
    // Hints and join words may come in any order. left changes nothing, and of several other hints
    // the last one stays.
    while (in.take('!')) {
      auto hint = in.name();
      if (!hint) return in.fail("a hint after \"!\"");
      if (*hint == "inner") {
        item.inner = true;
      } else if (*hint != "left") {
        item.hint = *hint;
      }
    }
    if (!in.take('(')) return in.fail("\"(\"");
    auto children = parse_select_list(in, depth + 1, true);
    if (!children) return children.error();
    item.children = std::move(children.value());
    return item;
  }
  // Only an embed can be spread, and embeds have returned above.
  if (item.spread) return in.fail("\"(\" after a spread table");
  if (in.peek() == '.' ) return in.fail("\",\" (aggregates are not supported)");
  if (in.take("::")) {
    auto cast = in.name();
    if (!cast) return in.fail("a type name");
    item.cast = *cast;
  }
  return item;
}

// The nested flag decides what ends the list: a ')' for an embed, the end of the text at the top
// level. In id,author(name) the inner call consumes the bracket and the outer loop then sees the
// end.
Checked<std::vector<SelectItem>> parse_select_list(Cursor& in, std::size_t depth, bool nested) {
  if (depth > kMaxNesting) return in.fail("less nesting");
  std::vector<SelectItem> items;
  if (nested && in.take(')')) return items;  // rel() embeds nothing but filters
  for (;;) {
    auto item = parse_select_item(in, depth);
    if (!item) return item.error();
    items.push_back(std::move(item.value()));
    if (in.take(',')) continue;
    if (nested) {
      if (in.take(')')) return items;
      return in.fail("\",\" or \")\"");
    }
    if (in.done()) return items;
    return in.fail("\",\" or end of input");
  }
}

// age.desc.nullslast gives descending true and nulls_first false. Without a nulls word nulls_first
// stays unset, which is distinct from false. If words conflict, the last one wins.
Checked<std::vector<OrderTerm>> parse_order(std::string_view text) {
  Cursor in(text, "order");
  std::vector<OrderTerm> terms;
  for (;;) {
    auto field = parse_field(in);
    if (!field) return in.fail("a column name");
    OrderTerm t{std::move(*field), false, std::nullopt};
    while (in.take('.')) {
      if (in.take("asc")) {
        t.descending = false;
      } else if (in.take("desc")) {
        t.descending = true;
      } else if (in.take("nullsfirst")) {
        t.nulls_first = true;
      } else if (in.take("nullslast")) {
        t.nulls_first = false;
      } else {
        return in.fail("asc, desc, nullsfirst or nullslast");
      }
    }
    terms.push_back(std::move(t));
    if (in.done()) return terms;
    if (!in.take(',')) return in.fail("\",\" or end of input");
  }
}

// on_conflict=a,b and columns="a","b" (quotes optional).
Checked<std::vector<std::string>> parse_names(std::string_view text, std::string_view what) {
  // Keeps the names in the order given, duplicates included; an empty text is an error rather than
  // an empty list.
  Cursor in(text, what);
  std::vector<std::string> names;
  for (;;) {
    auto n = in.name();
    if (!n) return in.fail("a column name");
    names.push_back(std::move(*n));
    if (in.done()) return names;
    if (!in.take(',')) return in.fail("\",\" or end of input");
  }
}

Checked<std::int64_t> parse_row_count(std::string_view text, std::string_view what) {
  auto n = parse_count(text);
  if (!n) {
    return parse_error("\"failed to parse " + std::string(what) + " (" + std::string(text) + ")\"",
                       "a non-negative whole number was expected");
  }
  return *n;
}

// Splits `a.b.order` into ({"a","b"}, "order") for embedded options.
std::pair<std::vector<std::string>, std::string> split_scope(std::string_view key) {
  std::vector<std::string> path;
  std::size_t start = 0;
  for (;;) {
    // A key without dots leaves the path empty, which parse_query takes to mean the top-level
    // table.
    const auto dot = key.find('.', start);
    if (dot == std::string_view::npos) break;
    path.emplace_back(key.substr(start, dot - start));
    start = dot + 1;
  }
  return {std::move(path), std::string(key.substr(start))};
}

// Finds or creates the entry for a path, so author.order and author.limit land in the same one
// whichever comes first. Use the reference at once: the next new entry may move the vector's
// elements.
EmbedOptions& embed_options(QueryParams& q, const std::vector<std::string>& path) {
  for (auto& e : q.embeds) {
    if (e.path == path) return e;
  }
  q.embeds.push_back(EmbedOptions{path, {}, {}, {}, {}});
  return q.embeds.back();
}

}  // namespace

// Key and value get a cursor each, so an error quotes the half that failed. The whole key must be
// one field: data->>age with gt.5 is fine, while a leftover character after the name is not.
Checked<Condition> parse_filter(std::string_view key, std::string_view value) {
  Cursor key_in(key, "filter");
  auto field = parse_field(key_in);
  if (!field || !key_in.done()) return key_in.fail("a column name");
  Cursor in(value, "filter");
  return parse_operation(in, std::move(*field));
}

// With keep_plain, unscoped keys that aren't reserved words go to plain undecided, and prepare
// later sorts them into arguments and filters. Without it they are parsed as filters right away.
Checked<QueryParams> parse_query(std::string_view query, bool keep_plain) {
  QueryParams q;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto pair = query.substr(start, end - start);
    // Moves on before the empty pair check, so "a&&b" and a trailing '&' are skipped without
    // looping forever.
    start = end + 1;
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Splitting happens before decoding, so %26 and %3D inside a value stay data. Only the first
    // '=' separates key and value.
    const std::string key = percent_decode(pair.substr(0, eq));
    const std::string value =
        eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1));

    auto [scope, word] = split_scope(key);
    const bool logic = word == "or" || word == "and";
    bool negated_logic = false;
    // author.not.or splits into the scope author, not and the word or; the not belongs to the
    // logic, so it is dropped from the embed path.
    if (!scope.empty() && scope.back() == "not" && logic) {
      scope.pop_back();
      negated_logic = true;
    }

    if (scope.empty() && word == "select") {
      Cursor in(value, "select");
      auto items = parse_select_list(in, 0, false);
      if (!items) return items.error();
      // A repeated select replaces the earlier one, as do columns, on_conflict, order, limit and
      // offset, whereas filters add up.
      q.select = std::move(items.value());
    } else if (scope.empty() && word == "columns") {
      auto names = parse_names(value, "columns");
      if (!names) return names.error();
      q.columns = std::move(names.value());
    } else if (scope.empty() && word == "on_conflict") {
      auto names = parse_names(value, "on_conflict");
      if (!names) return names.error();
      q.on_conflict = std::move(names.value());
    } else if (word == "order") {
      auto terms = parse_order(value);
      if (!terms) return terms.error();
      if (scope.empty()) {
        q.order = std::move(terms.value());
      } else {
        embed_options(q, scope).order = std::move(terms.value());
      }
    } else if (word == "limit" || word == "offset") {
      auto n = parse_row_count(value, word);
      if (!n) return n.error();
      auto& target = scope.empty() ? (word == "limit" ? q.limit : q.offset)
                                   : (word == "limit" ? embed_options(q, scope).limit
                                                      : embed_options(q, scope).offset);
      target = *n;
    } else if (logic) {
      Cursor in(value, "logic tree");
      // parse_tree starts after the bracket, so it is taken here: or=(age.lt.18,age.gt.65) becomes
      // one group with two children.
      if (!in.take('(')) return in.fail("\"(\"");
      auto tree = parse_tree(in, word == "and", negated_logic, 0);
      if (!tree) return tree.error();
      if (!in.done()) return in.fail("end of input");
      (scope.empty() ? q.filters : embed_options(q, scope).filters).push_back(std::move(*tree));
    } else if (keep_plain && scope.empty()) {
      // Reserved words were handled above, so a function argument called order or limit does not
      // get here.
      q.plain.emplace_back(key, value);
    } else {
      // A filter; `rel.col=…` filters an embedded table.
      auto f = parse_filter(scope.empty() ? std::string_view(key) : std::string_view(word), value);
      if (!f) return f.error();
      (scope.empty() ? q.filters : embed_options(q, scope).filters).push_back(std::move(*f));
    }
    if (end == query.size()) break;
  }
  return q;
}

// Tokens are compared exactly and later ones override earlier ones. Unknown tokens are skipped
// even with handling=strict, which is only recorded. A max-affected that isn't a valid count
// leaves the limit unset.
Preferences parse_prefer(std::string_view header) {
  Preferences p;
  std::size_t start = 0;
  while (start < header.size()) {
    auto end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    auto token = header.substr(start, end - start);
    start = end + 1;
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token == "return=minimal") p.returning = Preferences::Return::minimal;
    else if (token == "return=representation") p.returning = Preferences::Return::representation;
    else if (token == "return=headers-only") p.returning = Preferences::Return::headers_only;
    else if (token == "count=exact") p.count = Preferences::Count::exact;
    else if (token == "count=planned") p.count = Preferences::Count::planned;
    else if (token == "count=estimated") p.count = Preferences::Count::estimated;
    else if (token == "resolution=merge-duplicates") p.resolution = Preferences::Resolution::merge_duplicates;
    else if (token == "resolution=ignore-duplicates") p.resolution = Preferences::Resolution::ignore_duplicates;
    else if (token == "missing=default") p.missing_default = true;
    else if (token == "missing=null") p.missing_default = false;
    else if (token == "tx=rollback") p.rollback = true;
    else if (token == "tx=commit") p.rollback = false;
    else if (token == "handling=strict") p.strict = true;
    else if (token == "handling=lenient") p.strict = false;
    else if (token.substr(0, 13) == "max-affected=") p.max_affected = parse_count(token.substr(13));
  }
  return p;
}

MediaType parse_accept(std::string_view header) {
  MediaType m;
  m.asked = std::string(header);
  // The first acceptable entry of the list wins; parameters may follow ';'.
  std::size_t start = 0;
  // The <= lets an empty header through once; its empty type then counts as a wish for the JSON
  // array.
  while (start <= header.size()) {
    auto end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    auto entry = header.substr(start, end - start);
    start = end + 1;
    const auto semi = entry.find(';');
    auto type = entry.substr(0, semi);
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    // Only the part after the semicolon is searched. Quality weights are not read, so the order of
    // the list decides: text/html, text/csv;q=0.9 gives csv.
    const bool stripped = semi != std::string_view::npos &&
                          entry.substr(semi).find("nulls=stripped") != std::string_view::npos;
    if (type.empty() || type == "*/*" || type == "application/json" || type == "application/*" ||
        type == "application/vnd.pgrst.array+json") {
      m.kind = MediaType::Kind::array;
      m.strip_nulls = stripped;
      return m;
    }
    if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object") {
      m.kind = MediaType::Kind::object;
      m.strip_nulls = stripped;
      return m;
    }
    if (type == "text/csv") {
      m.kind = MediaType::Kind::csv;
      return m;
    }
    if (end == header.size()) break;
  }
  // No entry matched; asked still holds the full header.
  m.kind = MediaType::Kind::unsupported;
  return m;
}

std::optional<RowRange> parse_range(std::string_view header) {
  if (header.substr(0, 6) == "items=") header.remove_prefix(6);
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // "-5" fails here because the text before the dash is empty and so not a count.
  auto first = parse_count(header.substr(0, dash));
  if (!first) return std::nullopt;
  RowRange r{*first, std::nullopt};
  const auto last_text = header.substr(dash + 1);
  // "10-" leaves last unset, an open end. "5-5" is accepted, but "5-2" gives no range at all.
  if (!last_text.empty()) {
    auto last = parse_count(last_text);
    if (!last || *last < *first) return std::nullopt;
    r.last = *last;
  }
  return r;
}

}  // namespace tillora::rest
