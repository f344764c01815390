/*
 * Builds the blob that AssetStore reads: a header, a hash table, an entry table, then keys and
 * compressed data. Files are sorted and checked for duplicate keys, compressed in parallel, and
 * then written by one thread. Sorting makes the layout independent of input order. Hashing,
 * probing and field offsets must stay in step with the reader.
 */
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::assets {
namespace {

// Overwrites four bytes that already exist in out, low byte first. The range check also catches
// offsets, so a blob that outgrows 32-bit fields throws instead of wrapping.
void put_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t value) {
  if (value > 0xFFFFFFFFu) throw std::length_error("asset store larger than 4 GiB");
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  // The bound is 0 when it does not fit in size_t, so a plain guess is used. The encoder reports
  // failure if the buffer is too small.
  if (size == 0) size = raw.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // A window no larger than the file: the decoder allocates its ring buffer
  // from the window size, and small files would otherwise pay for 4 MiB on
  // every request.
  int window = BROTLI_MIN_WINDOW_BITS;
  while (window < BROTLI_DEFAULT_WINDOW && (std::size_t{1} << window) < raw.size() + 16) ++window;
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, raw.size(),
                             raw.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> pack(const std::vector<PackInput>& files, int quality) {
  std::vector<const PackInput*> sorted;
  for (const auto& f : files) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const PackInput* a, const PackInput* b) { return a->key < b->key; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i]->key == sorted[i - 1]->key)
      throw std::invalid_argument("duplicate asset key " + sorted[i]->key);

  // Slots: a power of two at least twice the entry count keeps probes short.
  std::size_t slots = 0;
  // Three files need at least 6 slots and get 8. With no files there are no slots, and the result
  // is a bare 16-byte header that loads as an empty store.
  if (!sorted.empty()) {
    slots = 1;
    while (slots < sorted.size() * 2) slots <<= 1;
  }
  const std::size_t count = sorted.size();

  // Compress on every core: quality 11 over a whole client build is slow.
  std::vector<std::vector<std::uint8_t>> packed(count);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&] {
    // The atomic counter gives each index to one thread, which writes only its own element of
    // packed, so the results need no lock.
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        packed[i] = compress(sorted[i]->bytes, quality);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    }
  };
  // The calling thread works too, so one worker fewer is started. An unknown core count of 0 gives
  // no workers.
  std::vector<std::thread> workers(std::max(1u, std::thread::hardware_concurrency()) - 1);
  for (auto& w : workers) w = std::thread(work);
  work();
  for (auto& w : workers) w.join();
  // Rethrown only after all joins, as destroying a joinable thread ends the program.
  if (failure) std::rethrow_exception(failure);
  // For 3 files and 8 slots this is 16 + 32 + 60 = 108, the offset of the first key.
  const std::size_t table_end = 16 + slots * 4 + count * 20;
  std::vector<std::uint8_t> out(table_end);
  out[0] = 'T', out[1] = 'L', out[2] = 'A', out[3] = 'S';
  put_u32(out, 4, kBlobVersion);
  put_u32(out, 8, count);
  put_u32(out, 12, slots);

  for (std::size_t i = 0; i < count; ++i) {
    const PackInput& f = *sorted[i];
    const std::size_t key_offset = out.size();
    out.insert(out.end(), f.key.begin(), f.key.end());
    const std::size_t data_offset = out.size();
    out.insert(out.end(), packed[i].begin(), packed[i].end());
    const std::size_t base = 16 + slots * 4 + i * 20;
    put_u32(out, base, key_offset);
    put_u32(out, base + 4, f.key.size());
    put_u32(out, base + 8, data_offset);
    put_u32(out, base + 12, packed[i].size());
    put_u32(out, base + 16, f.bytes.size());

    // The mask works as a modulo because slots is a power of two. If slot 7 of 8 is taken, the
    // next is (7 + 1) & 7 = 0. At least half the slots stay free, so the search ends.
    std::size_t s = key_hash(f.key) & (slots - 1);
    while (out[16 + s * 4] | out[17 + s * 4] | out[18 + s * 4] | out[19 + s * 4])
      s = (s + 1) & (slots - 1);
    // Stored as index + 1 so that 0 can mean empty.
    put_u32(out, 16 + s * 4, i + 1);
  }
  return out;
}

}  // namespace tillora::shell::assets
