/*
 * Checks how printers are found, from the text parsers up to the merged list. The parser tests
 * feed recorded and hand-written command output to one parser at a time. The list_printers() tests
 * put a FakeSystem behind DiscoveryEnv, so its answers, recorded calls and log show which steps
 * ran and what became of their errors. run_cmd() is tested with real child processes. Printer
 * lists are compared as text made by describe(), so order and duplicates count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "shell/core/printers/printer_discovery.hpp"

namespace tillora::shell::printers {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, in binary mode. A recording that cannot be opened is a non-fatal
// failure that names the file; the test then goes on with an empty string.
std::string recorded(const std::string& name) {
  std::ifstream in(fs::path(TILLORA_SHELL_TEST_DIR) / "printers" / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// One line per printer in list order, so a failed comparison shows both lists in readable form,
// and a printer that is repeated or out of place makes the texts differ.
std::string describe(const std::vector<PrinterInfo>& list) {
  std::string s;
  for (const auto& p : list) s += "{" + p.name + " | " + p.status + " | " + p.kind + "}\n";
  return s;
}

// Each parser on a recorded output of its command.
TEST(PrinterParsers, RecordedOutputs) {
  // Shared by the first two expectations, since the queue states and the acceptance list both
  // report this queue.
  const PrinterInfo ready{"Office_Laser", "Ready", "spooler"};
  EXPECT_EQ(describe(parse_queue_states(recorded("lpstat_p.txt"))),
            describe({ready,
                      {"Star_TSP143", "Printing", "spooler"},
                      {"Label_Writer", "Stopped", "spooler"},
                      {"Kitchen", "Stopped", "spooler"},
                      {"Back Office", "Connected", "spooler"},
                      ready}));  // listed twice: this step keeps duplicates
  EXPECT_EQ(describe(parse_queue_acceptance(recorded("lpstat_a.txt"))),
            describe({ready,
                      {"Spare_Receipt", "Not accepting jobs", "spooler"},
                      {"New_Queue", "Ready", "spooler"}}));
  EXPECT_EQ(describe(parse_cups_devices(recorded("lpinfo_v.txt"))),
            describe({{"Star TSP143IIIU%20(STR_T-001)", "USB Detected", "usb"},
                      {"STAR TSP650", "USB Detected", "usb"},
                      {"usb://?serial=star", "USB Detected", "usb"},
                      {"Star TSP143IIIU%20(STR_T-001)", "USB Detected", "usb"}}));
  EXPECT_EQ(describe(parse_usb_registry(recorded("ioreg.txt"))),
            describe({{"Star TSP143IIIU", "USB Connected", "usb"},
                      {"mC-Print3", "USB Connected", "usb"}}));
  EXPECT_EQ(describe(parse_usb_report(recorded("sp_usb.txt"))),
            describe({{"Star TSP143IIIU", "USB Connected", "usb"},
                      {"Receipt TSP100IV", "USB Connected", "usb"}}));
  // The report's own word is kept: Idle stays Idle here, whereas parse_queue_states() turns idle
  // into Ready.
  EXPECT_EQ(describe(parse_printer_report(recorded("sp_printers.txt"))),
            describe({{"Star TSP143IIIU", "Idle", "spooler"}, {"Back_Office", "Stopped", "spooler"}}));
}

// One hand-written output and the list its parser must make of it. The parsers share one
// signature, so a plain function pointer lets a single table cover them.
struct ParseCase {
  const char* why;
  std::vector<PrinterInfo> (*parse)(std::string_view);
  std::string output;
  std::vector<PrinterInfo> expected;
};

TEST(PrinterParsers, EdgeCases) {
  // How some rows come out: `printer  is idle` has nothing before ' is ', so it yields an empty
  // name and Ready. In `printer A is B is idle` the name stops at A, and the state text `B is
  // idle` still contains idle. `Idle` with a capital matches no state word and falls to Connected.
  // The vendor id is taken in decimal and in hex, 1305 being 0x0519. Under P4, `Statu: x` neither
  // sets a status nor replaces the name, so the next line still belongs to P4.
  const ParseCase cases[] = {
      {"a line without ' is ' after the name is skipped", parse_queue_states,
       "printer receipt disabled since Mon\nprinter \nprinter  is idle\n",
       {{"", "Ready", "spooler"}}},
      {"only the first ' is ' splits; the state text decides", parse_queue_states,
       "  printer A is B is idle  \nprinter C is now printing\n",
       {{"A", "Ready", "spooler"}, {"C", "Printing", "spooler"}}},
      {"the state words are case-sensitive", parse_queue_states, "printer Q is Idle\n",
       {{"Q", "Connected", "spooler"}}},
      {"lpinfo lines need usb:// and star in any case", parse_cups_devices,
       "direct usb://sTaR/SP742\nnetwork socket://star.local\ndirect usb:///?x\n",
       {{"sTaR SP742", "USB Detected", "usb"}}},
      {"an empty lpinfo name keeps the address with its trailing text", parse_cups_devices,
       "direct usb:// ?star \n", {{"usb:// ?star ", "USB Detected", "usb"}}},
      {"a vendor line before any device line gives the generic name", parse_usb_registry,
       "  \"idVendor\" = 1305\n+-o Later@1\n  \"idVendor\" = 0x0519\n",
       {{"Star USB Printer", "USB Connected", "usb"}, {"Later", "USB Connected", "usb"}}},
      {"the same device name twice in ioreg is kept once", parse_usb_registry,
       "|-o TSP@1 <x>\n idVendor 1305\n|-o TSP@2\n idVendor 1305\n",
       {{"TSP", "USB Connected", "usb"}}},
      {"a heading with '(' or '=' is ignored, Fax and Printers never name", parse_printer_report,
       "Printers:\n  Status: Idle\nA (1):\n Status: Idle\nFaxes:\n Status: x\nB=C:\n status: y\n",
       {}},
      // "Status:" alone ends with a colon, so it reads as a heading and P2
      // never gets a status.
      {"status without a value is Ready, spelled values are kept", parse_printer_report,
       "P1::\n  Status\nP2:\n  Status:   \nP3:\n  STATUS: Idle\nP4:\n  Statu: x\n  Status: Out of paper\n",
       {{"P1", "Ready", "spooler"}, {"P3", "Idle", "spooler"}, {"P4", "Out of paper", "spooler"}}},
      {"trailing colons go from usb report names; a bare colon line is skipped", parse_usb_report,
       "  STAR mC-Print3:::\n  ::\n  my tsp143 box\n",
       {{"STAR mC-Print3", "USB Connected", "usb"}, {"my tsp143 box", "USB Connected", "usb"}}},
  };
  // `why` names the failing row, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(describe(c.parse(c.output)), describe(c.expected)) << c.why;
}

// A fake set of system commands answering from recorded outputs or errors.
struct FakeSystem {
  // A command without an entry succeeds with empty output, so a test lists just the answers it
  // cares about.
  std::map<std::string, Result<std::string>> answers;  // "program arg…" → answer
  // Commands in the order they were asked for, including those without an entry in `answers`.
  std::vector<std::string> calls;
  std::ostringstream log;
  std::vector<PrinterInfo> usb;
  // Tells whether the direct USB scan was reached, which should happen when the commands found no
  // printer.
  int usb_scans = 0;

  // The callbacks hold `this` and the log is passed by address, so the FakeSystem must outlive the
  // returned environment and must not be moved meanwhile.
  DiscoveryEnv env() {
    DiscoveryEnv e;
    e.run = [this](const std::string& program, const std::vector<std::string>& args) {
      // Program and arguments are joined with single spaces, so `lpstat` with `-p` looks up
      // `lpstat -p`. A different argument order is a different key and gets the empty answer.
      std::string key = program;
      for (const auto& a : args) key += " " + a;
      calls.push_back(key);
      const auto it = answers.find(key);
      return it == answers.end() ? Result<std::string>(std::string()) : it->second;
    };
    e.usb_scan = [this] {
      ++usb_scans;
      return usb;
    };
    e.diagnostics = &log;
    return e;
  }
};

TEST(ListPrinters, MergesStepsInOrderWithoutDuplicates) {
  FakeSystem sys;
  sys.answers.emplace("lpstat -p", recorded("lpstat_p.txt"));
  sys.answers.emplace("lpstat -a", recorded("lpstat_a.txt"));
  sys.answers.emplace("lpinfo -v", recorded("lpinfo_v.txt"));
  sys.answers.emplace("ioreg -p IOUSB -w0 -l", recorded("ioreg.txt"));
  sys.answers.emplace("system_profiler SPUSBDataType", recorded("sp_usb.txt"));
  sys.answers.emplace("system_profiler SPPrintersDataType", recorded("sp_printers.txt"));
  auto list = list_printers(sys.env());
  ASSERT_TRUE(list) << list.error();
  // The first step is taken as it comes, so Office_Laser stays in twice. Later steps add a printer
  // when its name is new. Star TSP143IIIU from the printer report is dropped although its status
  // and kind differ from the USB entry, so the name decides; Back_Office and Back Office are
  // different names. That makes 6 + 2 + 3 + 2 + 1 + 1 = 15 entries.
  EXPECT_EQ(describe(list.value()), describe({
                                        {"Office_Laser", "Ready", "spooler"},
                                        {"Star_TSP143", "Printing", "spooler"},
                                        {"Label_Writer", "Stopped", "spooler"},
                                        {"Kitchen", "Stopped", "spooler"},
                                        {"Back Office", "Connected", "spooler"},
                                        {"Office_Laser", "Ready", "spooler"},
                                        {"Spare_Receipt", "Not accepting jobs", "spooler"},
                                        {"New_Queue", "Ready", "spooler"},
                                        {"Star TSP143IIIU%20(STR_T-001)", "USB Detected", "usb"},
                                        {"STAR TSP650", "USB Detected", "usb"},
                                        {"usb://?serial=star", "USB Detected", "usb"},
                                        {"Star TSP143IIIU", "USB Connected", "usb"},
                                        {"mC-Print3", "USB Connected", "usb"},
                                        {"Receipt TSP100IV", "USB Connected", "usb"},
                                        {"Back_Office", "Stopped", "spooler"},
                                    }));
  // All six commands run, in this order, although the first one already found printers. The order
  // also decides which step's entry wins when a name comes up again.
  EXPECT_EQ(sys.calls, (std::vector<std::string>{"lpstat -p", "lpstat -a", "lpinfo -v",
                                                 "ioreg -p IOUSB -w0 -l",
                                                 "system_profiler SPUSBDataType",
                                                 "system_profiler SPPrintersDataType"}));
  EXPECT_EQ(sys.usb_scans, 0);  // something was found: no direct scan
}

TEST(ListPrinters, ErrorsAndHelpTextWhenNothingFound) {
  // Returned as the error when the commands ran without failing but neither they nor the direct
  // scan found a printer.
  const std::string help =
      "No printers found. If using macOS: (1) Make sure the Star printer is plugged in via USB, "
      "(2) Open System Settings > Printers & Scanners and add it, (3) Then retry. If using "
      "Linux: ensure CUPS is running (sudo systemctl start cups).";
  {
    FakeSystem sys;  // every command succeeds with nothing to say
    EXPECT_EQ(list_printers(sys.env()).error(), help);
    EXPECT_EQ(sys.usb_scans, 1);
    EXPECT_EQ(sys.log.str(), "");
  }
  {
    // Failures of lpstat and lpinfo end up in the returned error, joined with '; ' in step order,
    // repeats included. Failures of ioreg and system_profiler go to the diagnostics log, one line
    // each, and do not show in the error.
    FakeSystem sys;
    sys.answers.emplace("lpstat -p", fail("lpstat exited 1: lpstat: No destinations added."));
    sys.answers.emplace("lpstat -a", fail("lpstat exited 1: lpstat: No destinations added."));
    sys.answers.emplace("lpinfo -v", fail("'lpinfo' not found or failed to run: No such file or directory"));
    sys.answers.emplace("ioreg -p IOUSB -w0 -l", fail("'ioreg' not found or failed to run: E"));
    sys.answers.emplace("system_profiler SPUSBDataType", fail("'system_profiler' not found or failed to run: E"));
    sys.answers.emplace("system_profiler SPPrintersDataType", fail("'system_profiler' not found or failed to run: E"));
    EXPECT_EQ(list_printers(sys.env()).error(),
              "No printers found. Errors: lpstat exited 1: lpstat: No destinations added.; "
              "lpstat exited 1: lpstat: No destinations added.; "
              "'lpinfo' not found or failed to run: No such file or directory");
    EXPECT_EQ(sys.log.str(),
              "[Print] ioreg failed: 'ioreg' not found or failed to run: E\n"
              "[Print] system_profiler SPUSBDataType failed: 'system_profiler' not found or failed to run: E\n"
              "[Print] system_profiler SPPrintersDataType failed: 'system_profiler' not found or failed to run: E\n");
  }
  {
    // Errors are dropped once anything is found, the direct scan included.
    FakeSystem sys;
    sys.answers.emplace("lpstat -p", fail("lpstat exited 1: x"));
    // Two identical devices from the scan give one entry, so duplicates are dropped here too,
    // unlike those of `lpstat -p`.
    sys.usb = {{"Star USB 0003", "USB libusb", "usb"}, {"Star USB 0003", "USB libusb", "usb"}};
    auto list = list_printers(sys.env());
    ASSERT_TRUE(list);
    EXPECT_EQ(describe(list.value()), describe({{"Star USB 0003", "USB libusb", "usb"}}));
  }
}

TEST(RunCmd, AnswersAndErrors) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool ok;
    // Standard output when `ok` is true, otherwise the error text.
    std::string text;
  };
  // The exit code alone does not decide: exit 3 with `partial` on standard output is an answer and
  // keeps its newline, while exit 1 with nothing but standard error is a failure whose text is
  // trimmed. A child killed by a signal has no exit code and is reported as -1. In the last row
  // printf receives `\377`, the octal escape for byte 0xFF; that byte cannot occur in UTF-8 and
  // comes back as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"sh", {"-c", "printf 'a\\nb'"}, true, "a\nb"},
      // A failing command that printed something still answers.
      {"sh", {"-c", "echo partial; echo oops >&2; exit 3"}, true, "partial\n"},
      {"sh", {"-c", "echo '  lpstat: No destinations added.  ' >&2; exit 1"}, false,
       "sh exited 1: lpstat: No destinations added."},
      {"sh", {"-c", "kill -9 $$"}, false, "sh exited -1: "},
      {"tillora-no-such-program", {"-p"}, false,
       "'tillora-no-such-program' not found or failed to run: No such file or directory"},
      // Invalid UTF-8 is replaced, not rejected.
      {"sh", {"-c", "printf 'printer \\377 is idle'"}, true, "printer \xEF\xBF\xBD is idle"},
  };
  for (const auto& c : cases) {
    auto r = run_cmd(c.program, c.args);
    // The last argument labels a failure, so a row needs at least one argument.
    ASSERT_EQ(r.ok(), c.ok) << c.args.back();
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.text) << c.args.back();
  }
}

// The number is padded with zeros and written in upper case, so 0x2a becomes 002A and ids up to
// 0xFFFF give names of equal length.
TEST(UsbScan, FallbackNameIsFourHexDigits) {
  EXPECT_EQ(fallback_usb_name(3), "Star USB 0003");
  EXPECT_EQ(fallback_usb_name(0xBEEF), "Star USB BEEF");
  EXPECT_EQ(fallback_usb_name(0x2a), "Star USB 002A");
}

}  // namespace
}  // namespace tillora::shell::printers
