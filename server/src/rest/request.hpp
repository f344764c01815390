#pragma once
// The REST dialect's request as plain data: what the query string and the
// headers ask for, before anything is checked against the database.
// Names here are still untrusted text; only the binder turns them into SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tillora::rest {

// One step of a JSON path: `->key` (as_text false) or `->>key`.
struct JsonStep {
  std::string key;
  bool as_text = false;
};

// A column, possibly followed by a JSON path (`data->a->>b`).
struct Field {
  std::string name;
  std::vector<JsonStep> path;
};

// One entry of `select=`: a column (with alias, JSON path and cast), `*`,
// or a related table embedded by a foreign key (`alias:table!hint(…)`).
struct SelectItem {
  bool star = false;
  std::string alias;
  Field field;
  std::string cast;
  // Embedding.
  bool embed = false;
  bool spread = false;  // `...table(…)`: the related columns join the parent row
  std::string hint;     // `!fk_name` or `!inner` / `!left`
  bool inner = false;
  std::vector<SelectItem> children;
};

enum class Op {
  eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, is, isdistinct, in,
  cs, cd, ov, sr, nxl, sl, nxr, adj, fts, plfts, phfts, wfts,
};

enum class Quantifier { none, any, all };

// A filter (`col=[not.]op[(mod)].value`) or an `and`/`or` group of them.
struct Condition {
  bool group = false;
  bool negated = false;
  // Filter.
  Field field;
  Op op = Op::eq;
  Quantifier quantifier = Quantifier::none;
  std::string language;             // fts(config)
  std::string value;                // the operand as sent
  std::vector<std::string> list;    // in.(…) and the (any)/(all) operands
  // Group.
  bool conjunction = true;          // and(…) vs or(…)
  std::vector<Condition> children;
};

struct OrderTerm {
  Field field;
  bool descending = false;
  std::optional<bool> nulls_first;
};

// Options addressed to an embedded table (`rel.order=…`, `rel.limit=…`,
// `rel.col=eq.…`), keyed by the embed path.
struct EmbedOptions {
  std::vector<std::string> path;
  std::vector<Condition> filters;
  std::vector<OrderTerm> order;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

// Everything the query string asks for.
struct QueryParams {
  std::optional<std::vector<SelectItem>> select;  // absent: every column
  std::vector<Condition> filters;                 // all must hold
  std::vector<OrderTerm> order;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::vector<std::string>> columns;      // writes: the body keys to use
  std::optional<std::vector<std::string>> on_conflict;  // upserts: the conflict target
  std::vector<EmbedOptions> embeds;
  // GET/HEAD calls of functions: the parameters that are neither reserved nor
  // recognised yet; the binder decides which are arguments and which filters.
  std::vector<std::pair<std::string, std::string>> plain;
};

// What the `Prefer` header asks for.
struct Preferences {
  enum class Return { unspecified, minimal, representation, headers_only };
  enum class Count { none, exact, planned, estimated };
  enum class Resolution { none, merge_duplicates, ignore_duplicates };
  Return returning = Return::unspecified;
  Count count = Count::none;
  Resolution resolution = Resolution::none;
  bool missing_default = false;
  bool rollback = false;
  bool strict = false;
  std::optional<std::int64_t> max_affected;
};

// What the `Accept` header asks for.
struct MediaType {
  enum class Kind { array, object, csv, unsupported };
  Kind kind = Kind::array;
  bool strip_nulls = false;
  std::string asked;  // as sent, for the refusal message
};

// An inclusive row range from the `Range` header (`0-9`, `10-`).
struct RowRange {
  std::int64_t first = 0;
  std::optional<std::int64_t> last;
};

}  // namespace tillora::rest
