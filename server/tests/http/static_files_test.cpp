/*
 * Tests how request paths turn into files and how requests find their handler. The path table
 * covers decoding alone, the fixture serves real files from a temporary folder, and the router
 * test dispatches requests built in memory, so no socket is opened.
 */
#include "server/src/http/static_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/src/http/router.hpp"

namespace tillora::http {
namespace {
namespace fs = std::filesystem;

struct PathCase {
  const char* raw;
  // No value means the path is refused; an empty string is a valid result and stands for the root.
  std::optional<std::string> expected;
};

class SafeRelativePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafeRelativePath, Decodes) {
  EXPECT_EQ(safe_relative_path(GetParam().raw), GetParam().expected) << GetParam().raw;
}

// Dot segments have to be looked for after decoding, since "%2e%2e" is "..". Encoded NUL and
// backslash are refused too, as are escapes that are not hex or are cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeRelativePath,
    ::testing::Values(PathCase{"/", ""}, PathCase{"/index.html", "index.html"},
                      PathCase{"/assets//app.js", "assets/app.js"},
                      PathCase{"/a/./b%20c.png", "a/b c.png"},
                      PathCase{"/../etc/passwd", std::nullopt},
                      PathCase{"/assets/%2e%2e/%2e%2e/secret", std::nullopt},
                      PathCase{"/a%00.js", std::nullopt}, PathCase{"/a%5cb", std::nullopt},
                      PathCase{"/bad%zz", std::nullopt}, PathCase{"/cut%2", std::nullopt}));

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    root_ = fs::temp_directory_path() / ("tillora-static-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "assets");
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // test reads it.
    std::ofstream(root_ / "index.html") << "<html>start</html>";
    std::ofstream(root_ / "assets" / "app-1a2b.js") << "console.log(1)";
  }
  void TearDown() override { fs::remove_all(root_); }

  Response get(const std::string& target, bhttp::verb verb = bhttp::verb::get) {
    Request req{verb, target, 11};
    return StaticFiles(root_).serve(req);
  }
  fs::path root_;
};

TEST_F(StaticFilesTest, ServesFilesWithTypesAndCacheRules) {
  auto js = get("/assets/app-1a2b.js");
  EXPECT_EQ(js.result(), Status::ok);
  EXPECT_EQ(js[bhttp::field::content_type], "text/javascript; charset=utf-8");
  // 31536000 seconds is 365 days. The start page gets "no-cache" instead, so browsers revalidate
  // it and can learn of new asset names.
  EXPECT_EQ(js[bhttp::field::cache_control], "public, max-age=31536000, immutable");
  auto start = get("/");
  EXPECT_EQ(start.body(), "<html>start</html>");
  EXPECT_EQ(start[bhttp::field::cache_control], "no-cache");
}

TEST_F(StaticFilesTest, ClientRoutesFallBackToStartPageButMissingFilesDoNot) {
  // No such file exists, so the client's own routing gets the start page; the query plays no part
  // in the lookup.
  auto route = get("/repairs/42?tab=notes");
  EXPECT_EQ(route.result(), Status::ok);
  EXPECT_EQ(route.body(), "<html>start</html>");
  // A missing script must be a 404, because HTML sent in its place would be run as JavaScript.
  EXPECT_EQ(get("/assets/missing.js").result(), Status::not_found);
  EXPECT_EQ(get("/../../etc/passwd").result(), Status::bad_request);
  EXPECT_EQ(get("/index.html", bhttp::verb::post).result(), Status::method_not_allowed);
}

TEST(Router, ExactAndPrefixRoutesAndMethods) {
  Router router;
  router.add({"a", "GET", "/rest/v1/", [](const Request& r) {
                return text_response(r, Status::ok, "prefix");
              }});
  router.add({"b", "POST", "/rest/v1/rpc/", [](const Request& r) {
                return text_response(r, Status::ok, "rpc");
              }});
  EXPECT_EQ(router.dispatch(Request{bhttp::verb::get, "/rest/v1/items?a=eq.1", 11}).body(), "prefix");
  // Both prefixes cover this path; the POST must reach the rpc route although the shorter prefix
  // was added first.
  EXPECT_EQ(router.dispatch(Request{bhttp::verb::post, "/rest/v1/rpc/f", 11}).body(), "rpc");
  // A known path with an unsupported method gives 405, while a path that no route covers gives
  // 404.
  EXPECT_EQ(router.dispatch(Request{bhttp::verb::delete_, "/rest/v1/rpc/f", 11}).result(),
            Status::method_not_allowed);
  EXPECT_EQ(router.dispatch(Request{bhttp::verb::get, "/elsewhere", 11}).result(), Status::not_found);
  // Repeats the name "a" with a new method and path and a null handler; add must throw.
  EXPECT_THROW(router.add({"a", "PUT", "/x", nullptr}), std::logic_error);
}

}  // namespace
}  // namespace tillora::http
