#pragma once
// Parses the REST dialect's query string and headers into plain structs.
// Pure functions over text: no database, no I/O, safe to feed anything.
#include <optional>
#include <string>
#include <string_view>

#include "server/src/http/query.hpp"
#include "server/src/rest/api_error.hpp"
#include "server/src/rest/request.hpp"

namespace tillora::rest {

// How deep select lists and logic trees may nest; deeper input is refused
// rather than recursed into.
constexpr std::size_t kMaxNesting = 16;

using http::percent_decode;

// Parses the whole query string (without '?'). With `keep_plain`, keys that
// are not reserved words go to `plain` unparsed (function calls by GET).
Checked<QueryParams> parse_query(std::string_view query, bool keep_plain);

// Parses one filter: `key` is the column (maybe with a JSON path), `value`
// is `[not.]op[(modifier)].operand`.
Checked<Condition> parse_filter(std::string_view key, std::string_view value);

// `Prefer` may come several times; the values are joined with ", ".
Preferences parse_prefer(std::string_view header);
MediaType parse_accept(std::string_view header);
// `Range: 0-9` (items); nullopt when absent or not a row range.
std::optional<RowRange> parse_range(std::string_view header);

}  // namespace tillora::rest
