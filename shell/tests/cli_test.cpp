/*
 * Runs the built desktop program as a child process and checks its exit code, stdout and stderr,
 * the way a script calling it would see them. Exit code 0 goes with a reply on stdout, 1 with a
 * command that failed and 2 with options that cannot be used. The printer tests put a directory of
 * generated shell scripts first on PATH, so the program reads known command output instead of the
 * machine's own printers. The asset test compares against the client build on disk and skips
 * without one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "shell/tests/desktop_binary.hpp"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;
using testing::run_desktop;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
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
  // Without a command name this is a usage error (2), unlike an unknown command name, which exits
  // with 1 in the next test.
  EXPECT_EQ(run_desktop({"--invoke"}).code, 2);
}

TEST(DesktopCli, InvokePrintsReplyOrError) {
  struct Case {
    std::vector<std::string> args;
    int code;
    // An empty err switches the stderr check off, so the "{not json" row checks just the exit code
    // and the empty stdout.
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
  // Failure messages use args[1], the command name, so each row needs at least two arguments.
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
    // The key is the path below dist with a leading slash: dist/assets/a.js is asked for as
    // "/assets/a.js".
    const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    auto r = run_desktop({"--dump-asset", key});
    ASSERT_EQ(r.code, 0) << key << ": " << r.err;
    // Comparing inside EXPECT_TRUE keeps whole, possibly binary, files out of the failure message.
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

// A directory of crafted system commands, put first on PATH.
class FakeCommands {
 public:
  FakeCommands() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tillora-fake-cmds-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~FakeCommands() { fs::remove_all(dir_); }
  // `program` prints `output` when called with exactly `args`, else fails.
  void add(const std::string& program, const std::string& args, const std::string& output) {
    // The counter gives each answer its own file: two adds for lpstat make lpstat-0.out and
    // lpstat-1.out. The script prints it with cat, so quotes or newlines in the output never pass
    // through shell quoting.
    const fs::path data = dir_ / (program + "-" + std::to_string(count_++) + ".out");
    std::ofstream(data, std::ios::binary) << output;
    std::string& script = scripts_[program];
    if (script.empty()) script = "#!/bin/sh\n";
    // "$*" joins the arguments with spaces, so args is the whole argument list written as one
    // string. Each further add for a program appends another such branch.
    script += "if [ \"$*\" = \"" + args + "\" ]; then cat '" + data.string() + "'; exit 0; fi\n";
    write(program);
  }
  void add_failing(const std::string& program, const std::string& message, int code) {
    // Replaces any branches added earlier for this program. The message sits in single quotes and
    // so must not contain one.
    scripts_[program] = "#!/bin/sh\necho '" + message + "' >&2\nexit " + std::to_string(code) + "\n";
    write(program);
  }
  std::string path() const { return dir_.string(); }

 private:
  void write(const std::string& program) {
    const fs::path p = dir_ / program;
    // The fallback is written to the file but not stored in scripts_, so a later add still places
    // its branch ahead of it.
    std::ofstream(p) << scripts_[program] << "echo \"unexpected: $*\" >&2; exit 9\n";
    // Without the execute bit the script could not be run as a command.
    fs::permissions(p, fs::perms::owner_all);
  }
  fs::path dir_;
  int count_ = 0;
  std::map<std::string, std::string> scripts_;
};

TEST(DesktopCli, ListPrintersFromCraftedCommands) {
  FakeCommands cmds;
  cmds.add("lpstat", "-p", "printer receipt is idle.  enabled since Tue\nprinter kitchen is stopped\n");
  cmds.add("lpstat", "-a", "printer spare is not accepting requests since Mon\n");
  cmds.add("lpinfo", "-v", "direct usb://Star/TSP143IIIU%20(STR_T-001)?serial=1\n");
  cmds.add("system_profiler", "SPPrintersDataType", "Printers:\n\n    Back_Office:\n\n      Status: Idle\n");
  auto r = run_desktop({"--invoke", "cmd_list_printers"}, cmds.path());
  EXPECT_EQ(r.code, 0) << r.err;
  // The USB name drops the "?serial=1" query and keeps "%20" undecoded. Its line uses the
  // delimiter j because the text contains )", which would end a plain raw string.
  EXPECT_EQ(r.out,
            R"([{"name":"receipt","status":"Ready","kind":"spooler"},)"
            R"({"name":"kitchen","status":"Stopped","kind":"spooler"},)"
            R"({"name":"spare","status":"Not accepting jobs","kind":"spooler"},)"
            R"j({"name":"Star TSP143IIIU%20(STR_T-001)","status":"USB Detected","kind":"usb"},)j"
            R"({"name":"Back_Office","status":"Idle","kind":"spooler"}])"
            "\n");
  // No ioreg on Linux; system_profiler fails for the data type it was not given.
  EXPECT_NE(r.err.find("[Print] ioreg failed: 'ioreg' not found or failed to run: No such file or directory\n"),
            std::string::npos) << r.err;
  // Exit code 9 and the "unexpected:" text come from the fallback in FakeCommands::write.
  EXPECT_NE(r.err.find("[Print] system_profiler SPUSBDataType failed: system_profiler exited 9: unexpected: SPUSBDataType\n"),
            std::string::npos) << r.err;
}

TEST(DesktopCli, ListPrintersReportsCupsErrors) {
  FakeCommands cmds;
  cmds.add_failing("lpstat", "lpstat: Unable to connect to server: Connection refused", 1);
  cmds.add_failing("lpinfo", "lpinfo: Unable to connect to server", 2);
  cmds.add_failing("system_profiler", "", 1);
  auto r = run_desktop({"--invoke", "cmd_list_printers"}, cmds.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The direct USB scan may find a real device on this machine; only check
  // the error text when it did not.
  if (r.err.find("No printers found") != std::string::npos) {
    // The lpstat error is expected twice, matching the -p and -a calls answered in the previous
    // test. The text ends after lpinfo, so the failed system_profiler adds nothing to it.
    EXPECT_NE(r.err.find("No printers found. Errors: lpstat exited 1: lpstat: Unable to connect to "
                         "server: Connection refused; lpstat exited 1: lpstat: Unable to connect "
                         "to server: Connection refused; lpinfo exited 2: lpinfo: Unable to "
                         "connect to server\n"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tillora::shell
