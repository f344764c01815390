#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/tests/desktop_binary.hpp"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;
using testing::run_desktop;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DesktopCli, VersionHelpAndBadOptions) {
  auto v = run_desktop({"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "Tillora POS 3.11.423\n");
  auto h = run_desktop({"--help"});
  EXPECT_EQ(h.code, 0);
  EXPECT_NE(h.out.find("--invoke COMMAND [JSON]"), std::string::npos);
  EXPECT_NE(h.out.find("--dump-asset PATH"), std::string::npos);
  EXPECT_EQ(run_desktop({"--frobnicate"}).code, 2);
  EXPECT_EQ(run_desktop({"--invoke"}).code, 2);
}

TEST(DesktopCli, InvokePrintsReplyOrError) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--invoke", "cmd_get_platform"}, 0, "\"linux\"\n", ""},
      {{"--invoke", "cmd_get_platform", "{}"}, 0, "\"linux\"\n", ""},
      {{"--invoke", "cmd_usb_printing_status"},
       0,
       "{\"usbdk_installed\":true,\"installer_available\":false}\n",
       ""},
      {{"--invoke", "cmd_reset_native_print"}, 0, "null\n", ""},
      {{"--invoke", "cmd_install_usb_printing_support"}, 1, "",
       "USB driver install is only required on Windows.\n"},
      {{"--invoke", "cmd_native_print", R"({"payload":{"printer_name":"r","data":[],"png_b64":"  "}})"},
       1, "", "Empty print data\n"},
      {{"--invoke", "cmd_native_print", R"({"payload":{"printer_name":"r","data":[],"data_b64":"G0A"}})"},
       1, "", "Invalid print data (base64): invalid length 3 (not a multiple of 4)\n"},
      {{"--invoke", "cmd_native_print", "{not json"}, 1, "", ""},
      {{"--invoke", "cmd_missing"}, 1, "", "Command cmd_missing not found\n"},
  };
  for (const auto& c : cases) {
    auto r = run_desktop(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args[1];
    }
  }
}

TEST(DesktopCli, DumpAssetServesEveryDistFileExactly) {
  const fs::path dist = TILLORA_DIST_DIR;
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "no client build in " << dist;
  const std::string start = read_file(dist / "index.html");
  int files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    auto r = run_desktop({"--dump-asset", key});
    ASSERT_EQ(r.code, 0) << key << ": " << r.err;
    EXPECT_TRUE(r.out == read_file(item.path())) << key << " differs";
    ++files;
  }
  EXPECT_GT(files, 0);
  // Routes without a file get the start page, whatever their query.
  for (const char* route : {"/no/such/route", "/pos?tab=1", "tillora://localhost/customers#x"}) {
    auto r = run_desktop({"--dump-asset", route});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out == start) << route;
  }
}

}  // namespace
}  // namespace tillora::shell
