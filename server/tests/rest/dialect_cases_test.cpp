// The REST dialect from data files: each case is a request, then the SQL and
// parameters it must render to, or the error it must be refused with.
//
//   # why the case exists (one or more comment lines)
//   GET /inventory?select=id&shop_id=eq.1
//   Prefer: count=exact                     (optional header lines)
//   Body: {"item_name": "x"}                (optional)
//   SQL: SELECT …
//   PARAMS: ["1"]
// or
//   ERROR: 400 {"code":"42703","details":null,"hint":null,"message":"…"}
//
// Cases are separated by blank lines. TILLORA_PRINT_CASES=1 prints what each
// case renders, for writing new ones.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "server/src/rest/pipeline.hpp"
#include "server/src/rest/query_parser.hpp"
#include "server/tests/rest/fixture_catalogue.hpp"

namespace tillora::rest {
namespace {

// One block of a case file. A case expects either an error or the SQL with its parameters; a
// filled error field decides which is checked.
struct DialectCase {
  std::string file;
  // Counted from 1, the block's first line, which is the "#" line when the case opens with one. It
  // also makes the test name unique within its file.
  int line = 0;
  std::string why;
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string sql;
  // Compared as text, so it must be written as the serialiser writes it, without spaces:
  // ["1","2"].
  std::string params;
  std::string error;
};

// Trims the right end only; dropping "\r" lets files with Windows line endings load the same way.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Finds the cases beside this source file through __FILE__, so the source tree must be present
// when the tests run.
std::vector<DialectCase> load_cases() {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "cases";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the test order the same between runs.
  std::sort(files.begin(), files.end());
  std::vector<DialectCase> cases;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    DialectCase current;
    // Stores the block only if it had a request line, so repeated blank lines and blocks of pure
    // comment add no case. The reset keeps one case's headers out of the next.
    auto flush = [&] {
      if (!current.method.empty()) cases.push_back(current);
      current = DialectCase{};
    };
    while (std::getline(in, line)) {
      ++number;
      line = trim(line);
      if (line.empty()) {
        flush();
        continue;
      }
      if (current.file.empty()) {
        current.file = file.filename().string();
        current.line = number;
      }
      auto starts = [&](std::string_view p) { return line.rfind(p, 0) == 0; };
      if (starts("#")) {
        current.why += (current.why.empty() ? "" : " ") + line.substr(line.find_first_not_of("# "));
      } else if (current.method.empty()) {
        // The first line that isn't a comment is the request: "GET /inventory?select=id" splits at
        // its first space into method and target.
        const auto space = line.find(' ');
        current.method = line.substr(0, space);
        current.target = line.substr(space + 1);
      } else if (starts("SQL: ")) {
        current.sql = line.substr(5);
      } else if (starts("PARAMS: ")) {
        current.params = line.substr(8);
      } else if (starts("ERROR: ")) {
        current.error = line.substr(7);
      } else if (starts("Body: ")) {
        current.body = line.substr(6);
      } else {
        // Whatever has no known prefix is taken as a header, so a misspelt "Sql: " would end up
        // here and leave the expected SQL empty.
        const auto colon = line.find(": ");
        current.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      }
    }
    // The last block may end with the file instead of a blank line.
    flush();
  }
  return cases;
}

// Names are compared with exact case and the first match wins; an absent header gives an empty
// string, which run hands to the header parsers as it is.
std::string header(const DialectCase& c, std::string_view name) {
  for (const auto& [k, v] : c.headers) {
    if (k == name) return v;
  }
  return {};
}

// Yields the status, a space and the JSON body, the form used after "ERROR: ". Keys keep their
// insertion order, so case files must list code, details, hint and message in that order, with
// null for absent values.
std::string error_text(const ApiError& e) {
  auto nullable = [](const std::optional<std::string>& s) -> boost::json::value {
    if (!s) return nullptr;
    return boost::json::string(*s);
  };
  return std::to_string(e.status) + " " +
         boost::json::serialize(boost::json::object{{"code", e.code},
                                                    {"details", nullable(e.details)},
                                                    {"hint", nullable(e.hint)},
                                                    {"message", e.message}});
}

// Runs the request through parse → bind → render, as the route does.
std::pair<std::string, std::string> run(const DialectCase& c, std::string& error) {
  // Built once, on the first case, and shared by the rest; it is const, so no case can affect
  // another.
  static const SchemaCache cache = testing::fixture_catalogue();
  std::string path = c.target.substr(1);
  std::string query;
  if (auto q = path.find('?'); q != std::string::npos) {
    // Copy the query before the path is cut. "/rpc/f?x=1" gives the query "x=1" and the path
    // "rpc/f", which loses "rpc/" below.
    query = path.substr(q + 1);
    path.resize(q);
  }
  const bool rpc = path.rfind("rpc/", 0) == 0;
  if (rpc) path.erase(0, 4);
  const bool read = c.method == "GET" || c.method == "HEAD";
  // The rpc test comes first because a function call may arrive as GET or POST. Methods not named
  // here count as reads.
  Action action = rpc                    ? Action::call
                  : c.method == "POST"   ? Action::insert
                  : c.method == "PATCH"  ? Action::update
                  : c.method == "DELETE" ? Action::remove
                                         : Action::read;
  ReadOptions options;
  options.prefer = parse_prefer(header(c, "Prefer"));
  options.accept = parse_accept(header(c, "Accept"));
  options.range = parse_range(header(c, "Range"));
  options.head = c.method == "HEAD";
  // The flag is set only for functions called with GET or HEAD, where there is a query but
  // normally no body to carry arguments.
  auto parsed = parse_query(query, rpc && read);
  if (!parsed) {
    error = error_text(parsed.error());
    return {};
  }
  // A case without a body gets an empty object. Malformed JSON makes parse throw, which fails the
  // case instead of producing an error to compare.
  boost::json::value body = c.body.empty() ? boost::json::value(boost::json::object{})
                                           : boost::json::parse(c.body);
  auto prepared = prepare(cache, "pos", path, action, *parsed, options, body);
  if (!prepared) {
    error = error_text(prepared.error());
    return {};
  }
  boost::json::array params;
  for (const auto& p : prepared->statement.params) {
    // An absent parameter becomes JSON null, which stays distinct from the string "null".
    params.push_back(p ? boost::json::value(boost::json::string(*p)) : boost::json::value(nullptr));
  }
  return {prepared->statement.sql, boost::json::serialize(params)};
}

class DialectCases : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectCases, RendersOrRefuses) {
  const auto& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.why);
  std::string error;
  auto [sql, params] = run(c, error);
  // Prints before any check, so a new case shows its result even while its expected lines are
  // still empty.
  if (std::getenv("TILLORA_PRINT_CASES") != nullptr) {
    std::cout << c.method << ' ' << c.target << '\n';
    if (error.empty()) {
      std::cout << "SQL: " << sql << "\nPARAMS: " << params << "\n\n";
    } else {
      std::cout << "ERROR: " << error << "\n\n";
    }
  }
  if (!c.error.empty()) {
    // If the request unexpectedly succeeds, error is empty and this comparison fails.
    EXPECT_EQ(error, c.error);
    return;
  }
  // Stops here with the error text shown, since the SQL would be empty and its comparison would
  // tell nothing.
  ASSERT_EQ(error, "");
  EXPECT_EQ(sql, c.sql);
  EXPECT_EQ(params, c.params);
}

INSTANTIATE_TEST_SUITE_P(Files, DialectCases, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<DialectCase>& info) {
                           std::string name = info.param.file.substr(0, info.param.file.find('.')) +
                                              "_line" + std::to_string(info.param.line);
                           return name;
                         });

}  // namespace
}  // namespace tillora::rest
