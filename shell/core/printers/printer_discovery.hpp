#pragma once
// Printer discovery: the system's print queues and Star receipt printers on
// USB, found through the print system's commands, USB inventory reports and,
// as a last resort, a direct USB scan.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace tillora::shell::printers {

// One entry of the printer list; an empty kind is left out of the reply.
struct PrinterInfo {
  std::string name;
  std::string status;
  std::string kind;
  bool operator==(const PrinterInfo&) const = default;
};

// Star Micronics' USB vendor id.
inline constexpr int kStarVendorId = 0x0519;

// Runs a system command: its standard output, or the error sentence.
Result<std::string> run_cmd(const std::string& program, const std::vector<std::string>& args);

// Parsers, one per system command, over the command's (decoded) output.
std::vector<PrinterInfo> parse_queue_states(std::string_view out);      // lpstat -p
std::vector<PrinterInfo> parse_queue_acceptance(std::string_view out);  // lpstat -a
std::vector<PrinterInfo> parse_cups_devices(std::string_view out);      // lpinfo -v
std::vector<PrinterInfo> parse_usb_registry(std::string_view out);      // ioreg -p IOUSB -w0 -l
std::vector<PrinterInfo> parse_usb_report(std::string_view out);        // system_profiler SPUSBDataType
std::vector<PrinterInfo> parse_printer_report(std::string_view out);    // system_profiler SPPrintersDataType

// What the discovery runs against; tests replace the parts.
struct DiscoveryEnv {
  std::function<Result<std::string>(const std::string&, const std::vector<std::string>&)> run = run_cmd;
  std::function<std::vector<PrinterInfo>()> usb_scan;
  std::ostream* diagnostics = nullptr;  // standard error when null
};

// The de-duplicated printer list, or one of the "No printers found" texts.
Result<std::vector<PrinterInfo>> list_printers(const DiscoveryEnv& env);
Result<std::vector<PrinterInfo>> list_printers();

// Direct USB scan for Star devices with libusb; empty when libusb fails.
std::vector<PrinterInfo> scan_usb_star_printers();

// "Star USB " + product id as four upper-case hex digits.
std::string fallback_usb_name(unsigned product_id);

}  // namespace tillora::shell::printers
