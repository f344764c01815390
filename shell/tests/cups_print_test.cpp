// Printing through a real CUPS: a private cupsd in a temporary directory
// with a raw queue whose device is a file, so the bytes that reach the
// "printer" can be compared.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "shell/core/printing/base64.hpp"
#include "shell/core/printing/star_raster.hpp"
#include "shell/tests/child_process.hpp"
#include "shell/tests/desktop_binary.hpp"
#include "shell/tests/png_fixture.hpp"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Some expected texts below spell this name out, so they must change with it.
constexpr const char* kQueue = "tillora_receipt";
// How long a job may take to reach the device file.
constexpr auto kJobTimeout = 30s;

// The cupsFilter line sends raw jobs through gziptoany at cost 0. Page sizes are in points: 80 mm
// / 25.4 * 72 is about 227, and 297 mm gives about 842. The ppd delimiter is needed because the
// Product line contains )", which would end a plain raw string.
constexpr const char* kPassThroughPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TILLORA.PPD"
*Manufacturer: "Tillora"
*Product: "(Test Receipt)"
*ModelName: "Tillora Test Receipt"
*ShortNickName: "Tillora Test Receipt"
*NickName: "Tillora Test Receipt"
*PSVersion: "(3010.000) 0"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Custom80
*PageSize Custom80/80x297mm: "<</PageSize[227 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Custom80
*ImageableArea Custom80/80x297mm: "0 0 227 842"
*DefaultPaperDimension: Custom80
*PaperDimension Custom80/80x297mm: "227 842"
)ppd";

// Gives an empty string for a file that cannot be opened, so it can also be used on logs that may
// not exist yet.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One cupsd serves the whole suite, as starting it is slow; SetUp then gives each test an empty
// device file. A test runs the desktop program, which finds this scheduler through CUPS_SERVER in
// the inherited environment, and then reads the device file back with printed().
class CupsPrintTest : public ::testing::Test {
 protected:
  // When the machine cannot run the suite, this stores a reason in skip_ and returns, and SetUp
  // skips each test with that reason.
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skip_ = "needs root to run cupsd";
      return;
    }
    if (!fs::exists("/usr/sbin/cupsd")) {
      skip_ = "cupsd is not installed";
      return;
    }
    char tmpl[] = "/tmp/tillora-cups-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // mkdtemp creates the directory for its owner only. The configuration below runs jobs as user
    // lp, who must be able to enter it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* d : {"spool", "tmp", "cache", "state", "log", "out", "serverbin/backend"})
      fs::create_directories(dir_ / d);
    // The device file lives here, and the lp user needs access to it.
    fs::permissions(dir_ / "out", fs::perms::all);
    fs::permissions(dir_ / "spool", fs::perms::all);
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // Only the usb backend, so device listing is quick.
    fs::create_symlink("/usr/lib/cups/backend/usb", dir_ / "serverbin/backend/usb");
    // ServerBin points at the private directory, so the other helper directories are linked in
    // from the system. Those that are not installed are passed over.
    for (const char* d : {"daemon", "filter", "cgi-bin", "notifier", "monitor", "driver"})
      if (fs::exists(fs::path("/usr/lib/cups") / d))
        fs::create_symlink(fs::path("/usr/lib/cups") / d, dir_ / "serverbin" / d);
    const std::string d = dir_.string();
    // Listens on a socket inside the temporary directory, apart from any CUPS already running on
    // the machine. The open policy lets lpadmin add a queue without a password prompt.
    std::ofstream(dir_ / "cupsd.conf") << "Listen " << d << "/cups.sock\n"
                                          "LogLevel warn\nBrowsing No\nWebInterface No\n"
                                          "DefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                          "  </Limit>\n</Policy>\n";
    // FileDevice Yes is what allows a queue with a file: device. Spool, cache, state and logs all
    // stay below the temporary directory, so removing it clears them away.
    std::ofstream(dir_ / "cups-files.conf")
        << "FileDevice Yes\nServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d
        << "/tmp\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nServerBin " << d
        << "/serverbin\nAccessLog " << d << "/log/access_log\nErrorLog " << d
        << "/log/error_log\nPageLog " << d << "/log/page_log\n"
        << "User lp\nGroup lp\nSystemGroup root\n";
    ::setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);

    // Start cupsd in the foreground as our child.
    cupsd_ = testing::spawn_server("/usr/sbin/cupsd",
                                   {"cupsd", "-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"},
                                   d + "/log/cupsd.out");
    // Catches only a failed fork. If cupsd cannot be executed, the child exits with 127 and the
    // wait below runs out instead.
    if (cupsd_ <= 0) {
      skip_ = "cannot start cupsd";
      return;
    }
    // Wait for the scheduler, then add the raw queue on a file device.
    bool up = false;
    // Up to 100 tries with 100 ms before each, so about 10 seconds plus the time lpstat itself
    // takes.
    for (int i = 0; i < 100 && !up; ++i) {
      std::this_thread::sleep_for(100ms);
      auto r = process::run_process("lpstat", {"-r"});
      up = r && r.value().out.find("scheduler is running") != std::string::npos;
    }
    // The daemon's output and error log go into the failure message, because the directory holding
    // them is deleted at teardown.
    ASSERT_TRUE(up) << slurp(dir_ / "log/cupsd.out") << slurp(dir_ / "log/error_log");
    // A queue without a driver runs no process at all for a raw job, so
    // nothing would reach a file device; this minimal driver passes the
    // bytes through unchanged (gziptoany only inflates compressed jobs).
    std::ofstream(dir_ / "receipt.ppd") << kPassThroughPpd;
    // -E has to follow -p: there it enables the queue and makes it accept jobs, while before -p it
    // would ask for encryption.
    auto add = process::run_process(
        "lpadmin", {"-p", kQueue, "-E", "-v", "file:" + device().string(), "-P",
                    (dir_ / "receipt.ppd").string()});
    // Two things can fail: lpadmin may not start at all, or it may start and exit with an error.
    ASSERT_TRUE(add && add.value().success()) << (add ? add.value().err : add.error());
  }

  static void TearDownTestSuite() {
    // Stops and waits for cupsd before its directory is removed, so it cannot write there during
    // the removal. With no server started the pid is 0 and the call does nothing.
    testing::stop_server(cupsd_);
    ::unsetenv("CUPS_SERVER");
    // dir_ is still empty when the suite was skipped before creating it.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // The scheduler writes into an existing device file and never creates
    // one; start each job on an empty file anyone may write.
    std::ofstream(device(), std::ios::trunc).close();
    // Read and write for everyone, because the file is created by root and written by the
    // scheduler's side as another user.
    fs::permissions(device(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
  }

  static fs::path device() { return dir_ / "out/receipt.bin"; }

  // The device file once the queue is idle again and the job has landed.
  static std::string printed(std::size_t expected_size) {
    const auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto jobs = process::run_process("lpstat", {"-o", kQueue});
      const bool idle = jobs && jobs.value().out.empty();
      // An empty job list alone is not enough, so the size must be reached too. Using >= also ends
      // the wait when too many bytes arrive, and the caller's comparison then fails.
      if (idle && fs::file_size(device()) >= expected_size) break;
      std::this_thread::sleep_for(100ms);
    }
    // After a timeout this returns whatever has arrived, so the test fails on the comparison
    // instead of hanging.
    return slurp(device());
  }

  // field selects the payload member that carries the data, "data_b64" or "png_b64". The values
  // are pasted in without JSON escaping, so they must not contain quotes or backslashes.
  static std::string print_json(const std::string& printer, const std::string& field,
                                const std::string& b64) {
    return R"({"payload":{"printer_name":")" + printer + R"(","data":[],")" + field + R"(":")" +
           b64 + R"(","kind":"spooler"}})";
  }

  static inline fs::path dir_;
  static inline pid_t cupsd_ = 0;
  // Empty means the tests may run.
  static inline std::string skip_;
};

TEST_F(CupsPrintTest, ListsTheQueueAsReadySpooler) {
  auto r = testing::run_desktop({"--invoke", "cmd_list_printers"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Only the start is compared, since the usb backend may add real devices after the queue.
  EXPECT_TRUE(r.out.starts_with(R"([{"name":"tillora_receipt","status":"Ready","kind":"spooler"})"))
      << r.out;
}

TEST_F(CupsPrintTest, RawBytesArriveExactly) {
  std::vector<std::uint8_t> bytes;
  // Sends 3 * 256 = 768 bytes, with each byte value once per round. The XOR changes the order:
  // round 0 starts 0, 1, 2, 3, round 1 starts 1, 0, 3, 2 and round 2 starts 2, 3, 0, 1. A byte
  // altered or dropped on the way would show up.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i ^ round));
  auto r = testing::run_desktop(
      {"--invoke", "cmd_native_print", print_json(kQueue, "data_b64", printing::encode_base64(bytes))});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  // The match stops after the dash because the job number is chosen by CUPS.
  EXPECT_NE(r.err.find("[Print] CUPS print to 'tillora_receipt' (768 bytes)\n[Print] CUPS: request id is tillora_receipt-"),
            std::string::npos) << r.err;
  EXPECT_TRUE(printed(bytes.size()) == std::string(bytes.begin(), bytes.end()));
}

TEST_F(CupsPrintTest, ReceiptImageArrivesAsStarRaster) {
  // An 80 mm receipt: text-like stripes on white.
  const auto png = testing::make_png(576, 120, [](std::uint32_t x, std::uint32_t y) {
    // Dark rows are the first 6 of every 18. Within them x = 24 gives 24 / 4 % 3 = 0 and stays
    // white, while x = 28 gives 1 and is dark.
    return testing::solid((y / 6) % 3 == 0 && x > 20 && x < 500 && (x / 4) % 3 != 0 ? 30 : 255);
  });
  // The expected bytes come from the project's own converter, so this test checks that they arrive
  // unchanged, not that the raster format itself is right.
  const auto expected = printing::png_to_star_raster(png);
  ASSERT_TRUE(expected);
  // 10 + 120 * 75 + 4 = 9014 bytes. The 576 dots of a row, at one bit each, fill 72 of its 75
  // bytes.
  ASSERT_EQ(expected.value().size(), 10 + 120 * 75 + 4u);
  auto r = testing::run_desktop(
      {"--invoke", "cmd_native_print", print_json(kQueue, "png_b64", printing::encode_base64(png))});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string got = printed(expected.value().size());
  EXPECT_TRUE(got == std::string(expected.value().begin(), expected.value().end()))
      << "printed " << got.size() << " bytes";
}

TEST_F(CupsPrintTest, UnknownQueueIsNamed) {
  // "G0A=" is valid base64 for the two bytes 27 and 64, so the command gets past decoding and
  // fails on the queue name.
  auto r = testing::run_desktop({"--invoke", "cmd_native_print", print_json("no_such_queue", "data_b64", "G0A=")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Printer 'no_such_queue' not found in CUPS. On macOS, go to System Settings > "
                       "Printers & Scanners, add your Star printer, then retry.\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tillora::shell
