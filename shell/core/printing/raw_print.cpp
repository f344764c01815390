#include "shell/core/printing/raw_print.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "shell/core/printing/base64.hpp"
#include "shell/core/printing/star_raster.hpp"
#include "shell/core/process/run_process.hpp"
#include "shell/core/process/text.hpp"

namespace tillora::shell::printing {
namespace {

using process::trim;

// Media option sent with every job, whatever the paper width.
constexpr const char* kMedia = "media=Custom.80x297mm";
// Used when the temporary path is not valid UTF-8 text.
constexpr const char* kFallbackPath = "/tmp/tpos-print.bin";

bool is_valid_utf8(const std::string& s) { return process::utf8_lossy(s) == s; }

std::string temp_dir() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Creates a new file of its own for this job: "tpos-print-<seconds>-<unique>.bin".
// O_EXCL and mode 0600: the name is guessable, and the job's bytes are the
// shop's receipts, so nobody else may plant or read the file.
Result<std::string> create_temp_file(int& fd_out) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long secs = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = temp_dir() + "/tpos-print-" + std::to_string(secs) + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_out = fd;
      return path;
    }
    if (errno != EEXIST) return fail(std::string("temp file create: ") + std::strerror(errno));
  }
  return fail(std::string("temp file create: ") + std::strerror(EEXIST));
}

Result<Unit> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("temp file write: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return Unit{};
}

}  // namespace

Result<std::vector<std::uint8_t>> print_bytes(const NativePrintPayload& payload) {
  std::vector<std::uint8_t> buffer = payload.data;
  // 1. A receipt image becomes Star raster commands.
  if (payload.png_b64 && !trim(*payload.png_b64).empty()) {
    auto png = decode_base64(trim(*payload.png_b64));
    if (!png) return fail("Invalid receipt PNG (base64): " + png.error());
    auto raster = png_to_star_raster(png.value());
    if (!raster) return fail("Receipt PNG decode failed: " + raster.error());
    buffer = std::move(raster).value();
  }
  // 2. Ready-made bytes win over the image when both are sent.
  if (payload.data_b64 && !payload.data_b64->empty()) {
    auto bytes = decode_base64(trim(*payload.data_b64));
    if (!bytes) return fail("Invalid print data (base64): " + bytes.error());
    buffer = std::move(bytes).value();
  }
  // 3. Nothing to print.
  if (buffer.empty()) return fail("Empty print data");
  return buffer;
}

Result<Unit> native_print_raw(const NativePrintPayload& payload, std::ostream* log) {
  std::ostream& out = log ? *log : std::cerr;
  auto bytes = print_bytes(payload);
  if (!bytes) return fail(bytes.error());
  const std::string& printer = payload.printer_name;
  out << "[Print] CUPS print to '" << printer << "' (" << bytes.value().size() << " bytes)\n";

  // Write the job to a file of its own.
  int fd = -1;
  auto path = create_temp_file(fd);
  if (!path) return fail(path.error());
  auto written = write_all(fd, bytes.value());
  ::close(fd);
  if (!written) return fail(written.error());

  // Hand it to CUPS as a raw job; the queue name goes to lp unchanged.
  const std::string arg_path = is_valid_utf8(path.value()) ? path.value() : kFallbackPath;
  auto ran = process::run_process("lp", {"-d", printer, "-o", "raw", "-o", kMedia, arg_path});
  ::unlink(path.value().c_str());
  if (!ran) return fail("Failed to run 'lp': " + ran.error());

  const process::ProcessOutput& r = ran.value();
  const std::string stdout_text = process::utf8_lossy(r.out);
  if (!r.success()) {
    const std::string stderr_text = process::utf8_lossy(r.err);
    if (process::contains(stderr_text, "The printer or class does not exist") ||
        process::contains(stderr_text, "Unknown destination") ||
        process::contains(stderr_text, "does not exist"))
      return fail("Printer '" + printer +
                  "' not found in CUPS. On macOS, go to System Settings > Printers & Scanners, "
                  "add your Star printer, then retry.");
    return fail("lp failed (exit " + std::to_string(r.code ? *r.code : -1) +
                "): " + std::string(trim(stdout_text)) + " " + std::string(trim(stderr_text)));
  }
  out << "[Print] CUPS: " << trim(stdout_text) << "\n";
  return Unit{};
}

}  // namespace tillora::shell::printing
