// libFuzzer target for the REST dialect's query-string parser, followed by
// binding and rendering against a fixture catalogue: no input may crash,
// hang or read out of bounds, and whatever binds must render.
//
// Input: the query string; a first line starting with '!' is read as the
// Prefer, Accept and Range header values (separated by '|').
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/src/rest/binder.hpp"
#include "server/src/rest/query_parser.hpp"
#include "server/src/rest/sql_render.hpp"
#include "server/tests/rest/fixture_catalogue.hpp"

namespace {

using namespace tillora::rest;

std::string_view field(std::string_view& headers) {
  const auto bar = headers.find('|');
  auto value = headers.substr(0, bar);
  headers = bar == std::string_view::npos ? std::string_view{} : headers.substr(bar + 1);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SchemaCache cache = testing::fixture_catalogue();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ReadOptions options;
  if (!input.empty() && input.front() == '!') {
    const auto newline = input.find('\n');
    auto headers = input.substr(1, newline == std::string_view::npos ? input.size() : newline - 1);
    input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    options.prefer = parse_prefer(field(headers));
    options.accept = parse_accept(field(headers));
    options.range = parse_range(field(headers));
  }
  auto query = parse_query(input, size % 2 == 1);
  if (!query) return 0;
  for (const auto& [key, value] : query->plain) (void)parse_filter(key, value);
  for (const char* name : {"inventory", "shops"}) {
    const Table* table = cache.table("pos", name);
    auto plan = bind_read(cache, *table, *query, options);
    if (plan) (void)render_read(*plan);
  }
  return 0;
}
