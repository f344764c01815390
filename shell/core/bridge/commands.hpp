#pragma once
// The application's eight native commands.

#include <boost/json/value.hpp>

#include <functional>
#include <vector>

#include "shell/core/bridge/command_table.hpp"
#include "shell/core/printers/printer_discovery.hpp"
#include "shell/core/printing/raw_print.hpp"

namespace tillora::shell::bridge {

// The work behind the printing commands; tests swap these.
struct PrintServices {
  std::function<Result<std::vector<printers::PrinterInfo>>()> list_printers = [] {
    return printers::list_printers();
  };
  std::function<Result<Unit>(const printing::NativePrintPayload&)> print =
      [](const printing::NativePrintPayload& p) { return printing::native_print_raw(p); };
};

// Fixed error sentences of this (Linux) build.
inline constexpr std::string_view kDiagnoseOnlyWindows =
    "Windows print diagnose is only available on the Windows desktop app.";
inline constexpr std::string_view kRemoveQueueOnlyWindows =
    "Removing the Tillora Star queue is only available on the Windows desktop app.";
inline constexpr std::string_view kUsbInstallOnlyWindows =
    "USB driver install is only required on Windows.";

CommandTable make_command_table(PrintServices services = {});

// Reads a NativePrintPayload; the error names the offending field.
Result<printing::NativePrintPayload> parse_payload(const boost::json::value& value);

boost::json::value printers_to_json(const std::vector<printers::PrinterInfo>& list);

}  // namespace tillora::shell::bridge
