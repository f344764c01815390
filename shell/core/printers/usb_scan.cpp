/*
 * Lists attached devices with the Star vendor id through libusb, naming each by its product string
 * or, when that cannot be read, by its product id. Owning pointers release handle, list and
 * context on every return path. A device that fails to answer does not stop the scan.
 */
#include <libusb.h>

#include <cstdio>
#include <memory>

#include "shell/core/printers/printer_discovery.hpp"

namespace tillora::shell::printers {
namespace {

struct ContextDeleter {
  void operator()(libusb_context* c) const { libusb_exit(c); }
};
struct HandleDeleter {
  void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
// Frees the list and drops the references it holds.
struct ListDeleter {
  void operator()(libusb_device** l) const { libusb_free_device_list(l, 1); }
};

// Largest product string read from a device.
constexpr int kMaxProductString = 256;

}  // namespace

std::string fallback_usb_name(unsigned product_id) {
  char buf[16];
  // The mask keeps the number to four digits: 0x3 gives "Star USB 0003".
  std::snprintf(buf, sizeof buf, "%04X", product_id & 0xFFFFu);
  return std::string("Star USB ") + buf;
}

std::vector<PrinterInfo> scan_usb_star_printers() {
  std::vector<PrinterInfo> found;
  libusb_context* raw_ctx = nullptr;
  if (libusb_init(&raw_ctx) != 0) return found;
  std::unique_ptr<libusb_context, ContextDeleter> ctx(raw_ctx);
  libusb_device** raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx.get(), &raw_list);
  if (count < 0) return found;
  // Declared after ctx, so it is destroyed first: the device list must be freed before libusb_exit
  // ends the context.
  std::unique_ptr<libusb_device*, ListDeleter> list(raw_list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list.get()[i], &desc) != 0) continue;
    if (desc.idVendor != kStarVendorId) continue;
    std::string name;
    libusb_device_handle* raw_handle = nullptr;
    // Opening may fail, for instance for lack of permission; the device is then still listed,
    // under its fallback name.
    if (libusb_open(list.get()[i], &raw_handle) == 0) {
      std::unique_ptr<libusb_device_handle, HandleDeleter> handle(raw_handle);
      unsigned char text[kMaxProductString] = {};
      // Index 0 means the device has no product string.
      if (desc.iProduct != 0) {
        const int n = libusb_get_string_descriptor_ascii(handle.get(), desc.iProduct, text,
                                                         sizeof text);
        if (n > 0) name.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
      }
    }
    if (name.empty()) name = fallback_usb_name(desc.idProduct);
    // Two devices with the same name become one entry.
    bool seen = false;
    for (const auto& p : found) seen = seen || p.name == name;
    if (!seen) found.push_back({name, "USB libusb", "usb"});
  }
  return found;
}

}  // namespace tillora::shell::printers
