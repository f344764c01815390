#pragma once
// Raw printing: a payload of printer bytes or a receipt image becomes one raw
// job for a print queue, handed to `lp`.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace tillora::shell::printing {

// The argument of cmd_native_print, as the pages send it.
struct NativePrintPayload {
  std::string printer_name;
  std::vector<std::uint8_t> data;
  std::optional<std::string> data_b64;
  std::optional<std::string> png_b64;
  std::optional<std::string> kind;  // carried, not used on this build
};

// Turns the payload into the bytes to send (image first, then data_b64
// replaces whatever came before), or the error text for the page.
Result<std::vector<std::uint8_t>> print_bytes(const NativePrintPayload& payload);

// Prints the payload through `lp` as a raw job. `log` receives the "[Print]"
// lines (standard error when null).
Result<Unit> native_print_raw(const NativePrintPayload& payload, std::ostream* log = nullptr);

}  // namespace tillora::shell::printing
