/*
 * Runs native_print_raw() against a shell script named lp instead of CUPS. The fixture puts the
 * script first on PATH, and its print() helper sends a base64 payload and collects the messages in
 * log_. The script leaves its arguments, a copy of the job and a listing of the temporary
 * directory in files under dir_, which the tests read after the call. PATH and TMPDIR belong to
 * the whole process, so TearDown() puts them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "shell/core/printing/raw_print.hpp"

namespace tillora::shell::printing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Puts a crafted `lp` first on PATH and a private TMPDIR in place for one
// test. The fake lp records its arguments and copies the job file, then
// answers as told by the printer name.
class RawPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() overwrites the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tillora-lp-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
    const fs::path lp = dir_ / "bin" / "lp";
    // The temporary stream closes the script at the end of this statement; a file still open for
    // writing could not be executed. In the script `$2` is the printer name, as `-d` comes first,
    // and the loop leaves the last argument, the job file, in `last`. The listing has to be taken
    // while lp runs, because the job file is gone afterwards.
    std::ofstream(lp) << "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n"
                         "for last; do :; done\n"
                         "cp \"$last\" '" << (dir_ / "job.bin").string() << "'\n"
                         "ls '" << (dir_ / "tmp").string() << "' > '" << (dir_ / "tmp-during").string() << "'\n"
                         "case \"$2\" in\n"
                         "  missing) echo 'lp: The printer or class does not exist.' >&2; exit 1;;\n"
                         "  broken) echo 'partial'; echo ' lp: Unable to connect ' >&2; exit 4;;\n"
                         "  killed) kill -9 $$;;\n"
                         "esac\n"
                         "echo 'request id is receipt-42 (1 file(s))'\n";
    fs::permissions(lp, fs::perms::owner_all);
    // The old PATH stays behind the new entry, since the script itself needs cp and ls.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    saved_tmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    // An empty TMPDIR is not the same as none, so the variable is removed when SetUp() found
    // nothing to save.
    if (saved_tmp_.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", saved_tmp_.c_str(), 1);
    fs::remove_all(dir_);
  }
  Result<Unit> print(const std::string& printer, std::string b64) {
    NativePrintPayload p{printer, {}, std::move(b64), std::nullopt, std::nullopt};
    return native_print_raw(p, &log_);
  }
  fs::path dir_;
  std::ostringstream log_;
  std::string saved_path_, saved_tmp_;
};

TEST_F(RawPrintTest, HandsTheBytesToLpAsARawJob) {
  auto r = print("Star TSP143 (front)", "G0AbYQEK");
  ASSERT_TRUE(r) << r.error();
  // `G0AbYQEK` decodes to 1b 40 1b 61 01 0a, the six bytes of the log line. The literal is split
  // before `a` because a hex escape takes in every hex digit that follows.
  EXPECT_EQ(slurp(dir_ / "job.bin"), std::string("\x1b@\x1b" "a\x01\n"));
  const std::string args = slurp(dir_ / "args");
  const std::string during = slurp(dir_ / "tmp-during");
  // The file lives in TMPDIR with our prefix and extension while lp runs,
  // and is gone afterwards.
  ASSERT_TRUE(during.starts_with("tpos-print-") && during.ends_with(".bin\n")) << during;
  // ls ends the name with a newline, which substr() cuts off.
  const std::string file = (dir_ / "tmp").string() + "/" + during.substr(0, during.size() - 1);
  EXPECT_EQ(args, "-d\nStar TSP143 (front)\n-o\nraw\n-o\nmedia=Custom.80x297mm\n" + file + "\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(log_.str(),
            "[Print] CUPS print to 'Star TSP143 (front)' (6 bytes)\n"
            "[Print] CUPS: request id is receipt-42 (1 file(s))\n");
}

TEST_F(RawPrintTest, LpFailures) {
  struct Case {
    std::string printer;
    std::string error;
  };
  // The message joins trimmed standard output and trimmed standard error with a space. For
  // `killed` both are empty, so two spaces follow the colon.
  const Case cases[] = {
      {"missing",
       "Printer 'missing' not found in CUPS. On macOS, go to System Settings > Printers & "
       "Scanners, add your Star printer, then retry."},
      {"broken", "lp failed (exit 4): partial lp: Unable to connect"},
      {"killed", "lp failed (exit -1):  "},
  };
  for (const auto& c : cases) {
    auto r = print(c.printer, "AQID");
    ASSERT_FALSE(r) << c.printer;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "temporary file left after " << c.printer;
  }
}

TEST_F(RawPrintTest, SetupFailures) {
  // No lp at all.
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(print("receipt", "AQID").error(), "Failed to run 'lp': No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  // A temporary directory that does not exist.
  ::setenv("TMPDIR", (dir_ / "gone").c_str(), 1);
  EXPECT_EQ(print("receipt", "AQID").error(), "temp file create: No such file or directory");
  // Nothing is printed, logged or written for an empty payload.
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  EXPECT_EQ(print("receipt", "").error(), "Empty print data");
  // `AQID` is three bytes. The two lines belong to the two failed attempts above: a job is
  // announced before its temporary file is made, and an empty payload is refused before that.
  EXPECT_EQ(log_.str(), "[Print] CUPS print to 'receipt' (3 bytes)\n"
                        "[Print] CUPS print to 'receipt' (3 bytes)\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(RawPrintTest, TemporaryFilesArePrivateAndUnique) {
  // Two jobs in the same second get files of their own.
  ASSERT_TRUE(print("a", "AQID"));
  // The next job overwrites this listing, so the first name has to be read now.
  const std::string first = slurp(dir_ / "tmp-during");
  ASSERT_TRUE(print("b", "BAUG"));
  EXPECT_NE(slurp(dir_ / "tmp-during"), first);
  EXPECT_EQ(slurp(dir_ / "job.bin"), std::string("\x04\x05\x06"));
}

}  // namespace
}  // namespace tillora::shell::printing
