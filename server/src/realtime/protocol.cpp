/*
 * Turns the change feed's wire text into C++ values and back, and turns a subscription's filter
 * text into SQL. A filter goes through parse_filter once. Its RowFilter then feeds both
 * filter_sql, which yields the comparison, and filter_param, which yields the value to bind as $2.
 * The two must be given the same filter, since the operator decides whether $2 is a single value
 * or an array.
 */
#include "server/src/realtime/protocol.hpp"

#include <array>

namespace tillora::realtime {
namespace json = boost::json;

namespace {

// Integer refs become text, so 7 is echoed as "7"; types other than string, null and int64 become
// null.
json::value ref_value(const json::value& v) {
  if (v.is_string() || v.is_null()) return v;
  if (v.is_int64()) return json::string(std::to_string(v.as_int64()));
  return nullptr;
}

}  // namespace

Result<Message> parse_message(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = json::parse(text, ec);
  if (ec || !parsed.is_array() || parsed.as_array().size() != 5) {
    return Error{"a message is a JSON array of five elements"};
  }
  auto& a = parsed.as_array();
  if (!a[2].is_string() || !a[3].is_string()) return Error{"topic and event must be text"};
  return Message{ref_value(a[0]), ref_value(a[1]), std::string(a[2].as_string()),
                 std::string(a[3].as_string()), std::move(a[4])};
}

std::string encode(const json::value& join_ref, const json::value& ref, std::string_view topic,
                   std::string_view event, const json::value& payload) {
  return json::serialize(json::array{join_ref, ref, json::string(topic), json::string(event), payload});
}

Result<std::optional<RowFilter>> parse_filter(std::string_view text) {
  if (text.empty()) return std::optional<RowFilter>{};
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return Error{"invalid filter: " + std::string(text)};
  RowFilter f;
  f.column = std::string(text.substr(0, eq));
  // Only the first '=' and the first '.' after it split the text, so "price=gte.1.5" gives column
  // price, operator gte and value 1.5.
  const auto rest = text.substr(eq + 1);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return Error{"invalid filter: " + std::string(text)};
  f.op = std::string(rest.substr(0, dot));
  static constexpr std::array<std::string_view, 7> kOps{"eq", "neq", "lt", "lte", "gt", "gte", "in"};
  if (std::find(kOps.begin(), kOps.end(), f.op) == kOps.end()) {
    return Error{"filter operator not supported: " + f.op};
  }
  std::string_view value = rest.substr(dot + 1);
  auto unquote = [](std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
      std::string out;
      for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // The bound keeps a backslash that stands right before the closing quote as a plain
        // character, so the skip never lands on that quote.
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        out += v[i];
      }
      return out;
    }
    return std::string(v);
  };
  if (f.op == "in") {
    if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
      return Error{"invalid in filter: " + std::string(text)};
    }
    value = value.substr(1, value.size() - 2);
    std::string item;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') quoted = !quoted;
      // The escape pair is copied whole for unquote to resolve later. Skipping its second
      // character keeps an escaped quote from toggling quoted, so ("a,b",c) splits into a,b and c.
      if (c == '\\' && quoted && i + 1 < value.size()) {
        item += c;
        item += value[++i];
        continue;
      }
      if (c == ',' && !quoted) {
        f.values.push_back(unquote(item));
        item.clear();
      } else {
        item += c;
      }
    }
    f.values.push_back(unquote(item));
    if (f.values.size() > 100) return Error{"too many values in an in filter"};
  } else {
    f.values.push_back(unquote(value));
  }
  return std::optional<RowFilter>(std::move(f));
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string filter_sql(const RowFilter& f) {
  const std::string col = "r." + quote_ident(f.column);
  if (f.op == "in") return col + " = ANY($2)";
  static const std::array<std::pair<std::string_view, std::string_view>, 6> kSql{
      {{"eq", "="}, {"neq", "<>"}, {"lt", "<"}, {"lte", "<="}, {"gt", ">"}, {"gte", ">="}}};
  for (const auto& [op, sql] : kSql) {
    if (op == f.op) return col + " " + std::string(sql) + " $2";
  }
  // An operator outside the table matches no row.
  return "false";
}

// Needs at least one value, which parse_filter guarantees. For in, quoting each element keeps
// commas, empty strings and the word NULL literal: the values a,b and c"d become {"a,b","c\"d"}.
std::string filter_param(const RowFilter& f) {
  if (f.op != "in") return f.values.front();
  std::string out = "{";
  for (std::size_t i = 0; i < f.values.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : f.values[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

}  // namespace tillora::realtime
