/*
 * Tests the command table and the page access rules inside the test process, without a window or a
 * printer. Commands get their printing and listing functions through PrintServices, so the tests
 * pass in lambdas that record, fail, throw or block. Invoker turns the callback-based invoke into
 * a blocking call: it parses the arguments, starts the command and waits on a promise that the
 * reply callback fills. The access rule tests need none of this and simply query a rule set with
 * window, URL and operation.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <future>
#include <stdexcept>
#include <thread>

#include "shell/core/bridge/access_rules.hpp"
#include "shell/core/bridge/commands.hpp"

namespace tillora::shell::bridge {
namespace {

namespace json = boost::json;

// Runs one command and waits for its answer.
struct Invoker {
  CommandTable table;
  // Declared after table, so it is destroyed before it.
  BlockingPool pool;
  // Set by each use of post. It keeps its default value, which matches no running thread, when a
  // command answers without post.
  std::thread::id answered_on;

  explicit Invoker(PrintServices services = {}) : table(make_command_table(std::move(services))) {}

  // Blocks until the reply callback has run, so a command that never answers hangs the test. The
  // wait also keeps rt and answer, both locals used by reference or address, alive while the
  // command runs. A second answer would make set_value throw.
  Reply call(std::string_view name, std::string_view args_json = "") {
    Runtime rt{&pool};
    std::promise<Reply> answer;
    // Runs the function at once on the calling thread instead of queueing it for another, which
    // lets a test see which thread posted the answer.
    rt.post = [this](std::function<void()> fn) {
      answered_on = std::this_thread::get_id();
      fn();
    };
    // Empty text becomes JSON null, which stands for a call without arguments. Text that is not
    // JSON makes json::parse throw here, before any command is reached.
    const json::value args = args_json.empty() ? json::value() : json::parse(args_json);
    invoke(table, name, args, rt, [&answer](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
};

// Puts both outcomes into one string, so a table row can expect either JSON or a text starting
// with "error: ".
std::string reply_text(const Reply& r) { return r ? json::serialize(r.value()) : "error: " + r.error(); }

TEST(Commands, FixedReplies) {
  Invoker inv;
  const std::pair<const char*, const char*> cases[] = {
      {"cmd_get_platform", R"("linux")"},
      {"cmd_reset_native_print", "null"},
      {"cmd_usb_printing_status", R"({"usbdk_installed":true,"installer_available":false})"},
      {"cmd_windows_print_diagnose",
       "error: Windows print diagnose is only available on the Windows desktop app."},
      {"cmd_remove_tillora_star_queue",
       "error: Removing the Tillora Star queue is only available on the Windows desktop app."},
      {"cmd_install_usb_printing_support", "error: USB driver install is only required on Windows."},
  };
  for (auto [name, expected] : cases) {
    EXPECT_EQ(reply_text(inv.call(name)), expected) << name;
    // Null arguments and an empty object must give the same reply.
    EXPECT_EQ(reply_text(inv.call(name, "{}")), expected) << name << " with {}";
  }
  // The six commands above plus cmd_native_print and cmd_list_printers. Adding a command means
  // raising this number.
  EXPECT_EQ(inv.table.size(), 8u);
  // printerName may be a string or null; the next test shows that a number is rejected.
  for (const char* args : {R"({"printerName":"Star TSP143"})", R"({"printerName":null})"})
    EXPECT_EQ(inv.call("cmd_windows_print_diagnose", args).error(),
              "Windows print diagnose is only available on the Windows desktop app.");
}

TEST(Commands, BadArgumentsRejectWithoutRunning) {
  int prints = 0;
  PrintServices services;
  services.print = [&](const printing::NativePrintPayload&) {
    ++prints;
    return Result<Unit>(Unit{});
  };
  Invoker inv(services);
  // Each row breaks one rule: the payload must be an object under the exact key "payload",
  // printer_name and data are required, and data must be an array of integers from 0 to 255. 256
  // and -1 lie just outside that range. Optional fields must still have the right type when given.
  const std::pair<const char*, const char*> cases[] = {
      {"cmd_native_print", ""},
      {"cmd_native_print", "{}"},
      {"cmd_native_print", "[1]"},
      {"cmd_native_print", R"({"Payload":{"printer_name":"a","data":[]}})"},
      {"cmd_native_print", R"({"payload":"x"})"},
      {"cmd_native_print", R"({"payload":{"data":[]}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a"}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":7,"data":[]}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":[256]}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":[-1]}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":[1.5]}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":"AA=="}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":[],"png_b64":5}})"},
      {"cmd_native_print", R"({"payload":{"printer_name":"a","data":[],"kind":false}})"},
      {"cmd_windows_print_diagnose", R"({"printerName":5})"},
      {"cmd_get_platform", "[]"},
      {"cmd_get_platform", R"("linux")"},
  };
  for (auto [name, args] : cases) {
    const Reply r = inv.call(name, args);
    // An assertion that ends the test, because the next line reads error(), which needs a failed
    // reply.
    ASSERT_FALSE(r) << name << " " << args;
    EXPECT_TRUE(r.error().starts_with("Invalid argument")) << r.error();
  }
  // Shows that the arguments were refused before the print function was called, not after.
  EXPECT_EQ(prints, 0);
}

TEST(Commands, UnknownNameRejects) {
  Invoker inv;
  EXPECT_EQ(inv.call("cmd_print_everything").error(), "Command cmd_print_everything not found");
  // Names match by exact case.
  EXPECT_FALSE(inv.call("CMD_GET_PLATFORM"));
}

TEST(Commands, NativePrintRunsOnPoolAndAnswersThroughPost) {
  std::thread::id printed_on;
  printing::NativePrintPayload seen;
  PrintServices services;
  services.print = [&](const printing::NativePrintPayload& p) {
    printed_on = std::this_thread::get_id();
    // Written on a pool thread and read by the test after call returns. The promise inside call
    // orders the two, so no lock is needed.
    seen = p;
    return Result<Unit>(Unit{});
  };
  Invoker inv(services);
  // The input mixes cases on purpose: data_b64 as null must arrive as absent, the unknown field
  // "extra" must be ignored, and the spaces around the printer name must be kept.
  const Reply r = inv.call("cmd_native_print",
                           R"({"payload":{"printer_name":" Star ","data":[27,64],"data_b64":null,
                               "png_b64":"iVBO","kind":"serial","extra":1}})");
  EXPECT_EQ(reply_text(r), "null");
  EXPECT_NE(printed_on, std::this_thread::get_id());
  EXPECT_EQ(inv.answered_on, printed_on);  // the pool hands the answer to post
  EXPECT_EQ(seen.printer_name, " Star ");
  EXPECT_EQ(seen.data, (std::vector<std::uint8_t>{27, 64}));
  EXPECT_FALSE(seen.data_b64);
  EXPECT_EQ(seen.png_b64, "iVBO");
  EXPECT_EQ(seen.kind, "serial");
}

TEST(Commands, PrintErrorsAndDeadTasks) {
  PrintServices services;
  services.print = [](const printing::NativePrintPayload& p) -> Result<Unit> {
    // An exception from the print function must come back as an error reply with the prefix "Print
    // thread failed: " and must not end the process.
    if (p.printer_name == "throws") throw std::runtime_error("decoder exploded");
    return fail("Printer '" + p.printer_name + "' not found in CUPS.");
  };
  Invoker inv(services);
  EXPECT_EQ(inv.call("cmd_native_print", R"({"payload":{"printer_name":"x","data":[1]}})").error(),
            "Printer 'x' not found in CUPS.");
  EXPECT_EQ(
      inv.call("cmd_native_print", R"({"payload":{"printer_name":"throws","data":[1]}})").error(),
      "Print thread failed: decoder exploded");
}

TEST(Commands, PrintsMayRunSideBySide) {
  // Two jobs that each wait for the other can only finish if they run at
  // the same time.
  std::promise<void> first_started, second_started;
  auto first = first_started.get_future().share();
  auto second = second_started.get_future().share();
  PrintServices services;
  // Job a signals its start and waits for b, and b does the reverse. If the pool ran one job at a
  // time, the first would wait forever and the test would hang instead of failing.
  services.print = [&](const printing::NativePrintPayload& p) -> Result<Unit> {
    if (p.printer_name == "a") {
      first_started.set_value();
      second.wait();
    } else {
      second_started.set_value();
      first.wait();
    }
    return Unit{};
  };
  auto table = make_command_table(services);
  BlockingPool pool;
  Runtime rt{&pool};
  std::promise<Reply> ra, rb;
  // This call has to return while job a is still waiting, because job b is only submitted by the
  // next one.
  invoke(table, "cmd_native_print", json::parse(R"({"payload":{"printer_name":"a","data":[1]}})"),
         rt, [&](Reply r) { ra.set_value(std::move(r)); });
  invoke(table, "cmd_native_print", json::parse(R"({"payload":{"printer_name":"b","data":[1]}})"),
         rt, [&](Reply r) { rb.set_value(std::move(r)); });
  EXPECT_TRUE(ra.get_future().get());
  EXPECT_TRUE(rb.get_future().get());
}

TEST(Commands, PrinterListKeepsFieldOrderAndErrors) {
  PrintServices services;
  services.list_printers = [] {
    return Result<std::vector<printers::PrinterInfo>>(std::vector<printers::PrinterInfo>{
        {"receipt", "Ready", "spooler"}, {"Star TSP143", "USB Detected", "usb"}, {"x", "Idle", ""}});
  };
  // The replies are compared as text, so the order name, status, kind counts. The third printer
  // has an empty kind, and that field is left out of its object.
  EXPECT_EQ(reply_text(Invoker(services).call("cmd_list_printers")),
            R"([{"name":"receipt","status":"Ready","kind":"spooler"},)"
            R"({"name":"Star TSP143","status":"USB Detected","kind":"usb"},)"
            R"({"name":"x","status":"Idle"}])");
  services.list_printers = [] { return Result<std::vector<printers::PrinterInfo>>(fail("No printers found. Errors: a")); };
  EXPECT_EQ(Invoker(services).call("cmd_list_printers").error(), "No printers found. Errors: a");
}

TEST(CommandTable, NamesAreUnique) {
  CommandTable table;
  // The null handler does not matter, since nothing is invoked; the second add must throw because
  // of the name alone.
  table.add({"cmd_a", nullptr});
  EXPECT_THROW(table.add({"cmd_a", nullptr}), std::logic_error);
}

TEST(AccessRules, GrantsByPageOrigin) {
  const auto rules = AccessRules::standard("tillora.cloud");
  struct Case {
    const char* window;
    const char* url;
    const char* op;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "tillora://localhost/index.html", "updater.check", true},
      {"main", "tillora://localhost/pos", "event.listen", true},
      {"main", "https://tillora.cloud/pos", "updater.check", true},
      {"main", "https://tillora.cloud/", "app.version", true},
      {"main", "https://tillora.cloud", "app.version", false},  // not "https://origin/*"
      {"main", "https://tillora.cloud.evil.example/", "updater.check", false},
      {"main", "https://tillora.cloud@evil.example/", "updater.check", false},
      {"main", "http://tillora.cloud/", "updater.check", false},
      {"main", "https://example.com/", "app.name", false},
      {"main", "tillora://localhost.evil/x", "app.name", false},
      {"main", "tillora://localhost/index.html", "process.exit", false},
      {"main", "tillora://localhost/index.html", "shell.spawn", false},
      {"other", "tillora://localhost/index.html", "app.name", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules.allows(c.window, c.url, c.op), c.allowed) << c.window << " " << c.url << " " << c.op;
  // Judges window and page alone, without an operation.
  EXPECT_TRUE(rules.is_trusted_page("main", "https://tillora.cloud/pos"));
  EXPECT_FALSE(rules.is_trusted_page("main", "https://example.com/"));
  EXPECT_FALSE(rules.is_trusted_page("main", "about:blank"));
}

}  // namespace
}  // namespace tillora::shell::bridge
