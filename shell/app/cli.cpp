/*
 * Chooses between opening the window and doing one job in the terminal, judging by the first
 * argument. run_cli returns nullopt for the window and an exit status otherwise: 0 for success, 1
 * for a job that failed, 2 for wrong usage. Results go to stdout and errors to stderr, so output
 * can be piped. --invoke builds the same context and command table as the window but waits for the
 * answer on the calling thread.
 */
#include "shell/app/cli.hpp"

#include <boost/json.hpp>

#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "shell/app/app_context.hpp"
#include "shell/core/bridge/commands.hpp"
#include "shell/core/config/app_config.hpp"

namespace tillora::shell::app {
namespace {

constexpr std::string_view kUsage =
    "Usage: tillora_pos_desktop [OPTION]\n"
    "Open the Tillora POS window, or run one action in the terminal.\n"
    "\n"
    "  --invoke COMMAND [JSON]  run a native command without a window; JSON is an\n"
    "                           object of named arguments; prints the JSON reply\n"
    "                           (exit 0) or the error text on stderr (exit 1)\n"
    "  --dump-asset PATH        write the bytes the page scheme serves for PATH\n"
    "  --automation             open the window for WebKit's WebDriver\n"
    "  --version                print the version\n"
    "  --help                   show this help\n"
    "\n"
    "Commands: cmd_native_print, cmd_get_platform, cmd_list_printers,\n"
    "  cmd_reset_native_print, cmd_usb_printing_status, cmd_windows_print_diagnose,\n"
    "  cmd_remove_tillora_star_queue, cmd_install_usb_printing_support\n"
    "\n"
    "Example: tillora_pos_desktop --invoke cmd_native_print \\\n"
    "  '{\"payload\":{\"printer_name\":\"receipt\",\"data\":[],\"data_b64\":\"G0A=\"}}'\n";

int usage_error(std::string_view message) {
  std::cerr << "tillora_pos_desktop: " << message << "\n"
            << "Try 'tillora_pos_desktop --help'.\n";
  return 2;
}

int dump_asset(const assets::AssetStore& store, std::string_view request) {
  // The argument is normalized first, so a full address, a bare path and one with a query all find
  // the same asset.
  auto served = assets::serve(store, request_path(request));
  if (!served) {
    std::cerr << "Not found: " << request << "\n";
    return 1;
  }
  std::fwrite(served->bytes.data(), 1, served->bytes.size(), stdout);
  // Output is buffered, so a full disk or closed pipe may only show at the flush; its result
  // therefore decides the exit status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int invoke_command(const assets::AssetStore& store, const std::string& name, const char* args_text) {
  // Stays JSON null when no argument text is given.
  boost::json::value args;
  if (args_text) {
    boost::system::error_code ec;
    args = boost::json::parse(args_text, ec);
    if (ec) {
      std::cerr << "Invalid JSON arguments: " << ec.message() << "\n";
      return 1;
    }
  }
  auto ctx = build_context(store);
  // Only the pool is set, as no GTK main loop runs here to post answers to.
  bridge::Runtime rt{ctx->pool.get()};
  std::promise<bridge::Reply> answer;
  auto future = answer.get_future();
  // The callback may run on a pool thread. Capturing the promise by reference works because this
  // function waits in future.get() below until the answer is set.
  bridge::invoke(ctx->commands, name, args, rt,
                 [&answer](bridge::Reply r) { answer.set_value(std::move(r)); });
  const bridge::Reply reply = future.get();
  if (!reply) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  std::cout << boost::json::serialize(reply.value()) << "\n";
  return 0;
}

}  // namespace

// Strips the origin, cuts at the first "?" or "#" and makes sure of a leading slash:
// "a.js?v=1#top" becomes "/a.js", and an empty request becomes "/".
std::string request_path(std::string_view request) {
  const std::string origin(config::kAppOrigin);
  if (request.starts_with(origin)) request.remove_prefix(origin.size());
  request = request.substr(0, request.find_first_of("?#"));
  std::string path(request);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// Only argv[1] selects the action; anything after --help or --version is ignored.
std::optional<int> run_cli(int argc, char** argv, const assets::AssetStore& store) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  // The window, driven by WebKit's WebDriver, which passes this flag.
  if (first == "--automation") return std::nullopt;
  if (first == "--help" || first == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (first == "--version" || first == "-V") {
    std::cout << config::kProductName << " " << config::kVersion << "\n";
    return 0;
  }
  if (first == "--dump-asset") {
    // argc counts the program name and the option too, so one path makes 3.
    if (argc != 3) return usage_error("--dump-asset takes one request path");
    return dump_asset(store, argv[2]);
  }
  if (first == "--invoke") {
    if (argc != 3 && argc != 4) return usage_error("--invoke takes a command and optional JSON arguments");
    return invoke_command(store, argv[2], argc == 4 ? argv[3] : nullptr);
  }
  // An unknown first argument ends the program with status 2 and does not open the window.
  return usage_error("unknown option '" + first + "'");
}

}  // namespace tillora::shell::app
