#pragma once
// A request after binding: every name resolved to a catalogue entry of the
// schema cache, every value still a plain value (it becomes a parameter).
// The renderer turns a Plan into SQL; it never sees request text as SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/src/rest/request.hpp"
#include "server/src/rest/schema_cache.hpp"

namespace tillora::rest {

struct BoundField {
  const Column* column = nullptr;
  std::vector<JsonStep> path;  // keys are values, bound as parameters
};

struct BoundEmbed;

struct BoundSelect {
  bool star = false;
  BoundField field;
  std::string cast;    // one of the known type names, or empty
  std::string output;  // the JSON key: alias, last JSON key or column name
  const BoundEmbed* embed = nullptr;
};

struct BoundCondition {
  bool group = false;
  bool negated = false;
  BoundField field;
  Op op = Op::eq;
  Quantifier quantifier = Quantifier::none;
  std::string language;
  std::string value;
  std::vector<std::string> list;
  bool conjunction = true;
  std::vector<BoundCondition> children;
};

struct BoundOrder {
  BoundField field;
  bool descending = false;
  std::optional<bool> nulls_first;
};

// What to read from a relation (a table, a view or a function's rows).
struct Selection {
  std::vector<BoundSelect> items;  // empty: every column
  std::vector<BoundCondition> filters;
  std::vector<BoundOrder> order;
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;
};

// A related table read inside each row, by a foreign key.
struct BoundEmbed {
  const Table* table = nullptr;
  // Pairs of (column of the embedded table, column of the parent).
  std::vector<std::pair<const Column*, const Column*>> join;
  bool to_one = false;  // the parent points at one row (many-to-one)
  bool inner = false;
  bool spread = false;
  Selection selection;
  std::vector<std::unique_ptr<BoundEmbed>> nested;
};

struct Envelope {
  bool count = false;        // also count every matching row
  bool body = true;          // false for HEAD
  bool strip_nulls = false;
};

struct ReadPlan {
  const Table* table = nullptr;
  Selection selection;
  std::vector<std::unique_ptr<BoundEmbed>> embeds;
  Envelope envelope;
};

struct WritePlan {
  enum class Kind { insert, update, remove };
  Kind kind = Kind::insert;
  const Table* table = nullptr;
  // insert/update: the columns taken from the body, and the body itself as a
  // JSON array of objects (a parameter). With missing=default, rows are
  // grouped by the keys they carry: one group per set of keys.
  struct Group {
    std::vector<const Column*> columns;
    std::string rows;  // JSON array text
  };
  std::vector<Group> groups;
  // upsert
  bool upsert = false;
  bool ignore_duplicates = false;
  std::vector<const Column*> conflict;
  // update/delete
  std::vector<BoundCondition> filters;
  // What to answer with: nothing (count only), or these columns.
  bool representation = false;
  Selection returning;
  std::vector<std::unique_ptr<BoundEmbed>> embeds;
  Envelope envelope;
};

struct CallPlan {
  const Function* function = nullptr;
  // Arguments by name; nullopt is SQL NULL.
  std::vector<std::pair<const Parameter*, std::optional<std::string>>> args;
  Selection selection;  // for functions returning rows
  bool single_row = false;  // a composite that is not a set: answer an object
  Envelope envelope;
};

// One statement and its parameters ($1 …).
struct Statement {
  std::string sql;
  std::vector<std::optional<std::string>> params;
  // true: one row (total, page count, body); false: a command whose
  // affected-row count is all that is answered.
  bool envelope = true;
};

}  // namespace tillora::rest
