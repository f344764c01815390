#pragma once
// Query strings: pure text functions, no request types, so that parsers and
// their fuzz target can use them alone.
#include <optional>
#include <string>
#include <string_view>

namespace tillora::http {

// Decodes %XX escapes, and '+' as a space (form encoding, which
// URLSearchParams uses). A broken escape stays as it was sent.
std::string percent_decode(std::string_view text);

// The decoded value of the first `key=` parameter of a query string (without
// the '?'), or nullopt when there is none.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

}  // namespace tillora::http
