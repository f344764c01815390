/*
 * Reads the packed blob in place and turns request paths into decompressed files. The constructor
 * checks the tables once; find and entry then read offsets without further checks, and serve joins
 * lookup, decompression and content type. Entries are views into the blob, while decompressed
 * bytes sit in a ByteBuffer that owns its memory.
 */
#include "shell/core/assets/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <memory>

namespace tillora::shell::assets {
namespace {

constexpr std::size_t kHeaderWords = 4;
constexpr std::size_t kEntryWords = 5;
// A damaged size field must not reserve gigabytes before decoding fails.
constexpr std::size_t kMaxInitialBuffer = 256u * 1024 * 1024;

// memcpy copes with offsets that are not aligned to four bytes. The value is taken in the host's
// byte order, so the host must be little-endian to match the packer.
std::uint32_t read_u32(std::span<const std::uint8_t> blob, std::size_t offset) {
  std::uint32_t v = 0;
  std::memcpy(&v, blob.data() + offset, sizeof v);
  return v;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

// The packer and find share this function, so a change makes existing blobs unreadable. Going
// through unsigned char keeps the hash of bytes above 127 the same whether char is signed or not.
std::uint32_t key_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

AssetStore::AssetStore(std::span<const std::uint8_t> blob) {
  // An empty blob is a valid empty store, with no load error.
  if (blob.empty()) return;
  // Resets all three members, since blob_ and the counts may already be set when a later check
  // fails. With slots_ at 0, find returns nothing.
  auto reject = [this](std::string why) {
    count_ = slots_ = 0;
    blob_ = {};
    load_error_ = "asset store: " + std::move(why);
  };
  if (blob.size() < kHeaderWords * 4 || std::memcmp(blob.data(), "TLAS", 4) != 0) {
    reject("bad header");
    return;
  }
  if (read_u32(blob, 4) != kBlobVersion) {
    reject("unknown version");
    return;
  }
  const std::size_t count = read_u32(blob, 8);
  const std::size_t slots = read_u32(blob, 12);
  const std::size_t table_end = kHeaderWords * 4 + slots * 4 + count * kEntryWords * 4;
  // The bit test accepts 0 and powers of two. Zero slots with entries present fails the second
  // test.
  if ((slots & (slots - 1)) != 0 || slots < count || table_end > blob.size()) {
    reject("bad table");
    return;
  }
  blob_ = blob;
  count_ = count;
  slots_ = slots;
  // Every entry must point inside the blob, so lookups need no checks later.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t base = kHeaderWords * 4 + slots * 4 + i * kEntryWords * 4;
    // Added in 64 bits, because the sum of two large 32-bit fields could wrap and pass the check.
    const std::uint64_t key_end = std::uint64_t{read_u32(blob, base)} + read_u32(blob, base + 4);
    const std::uint64_t data_end =
        std::uint64_t{read_u32(blob, base + 8)} + read_u32(blob, base + 12);
    if (key_end > blob.size() || data_end > blob.size()) {
      reject("entry out of range");
      return;
    }
  }
  // Slots hold index + 1, so a value equal to count is the last valid one. This keeps the slot - 1
  // in find within the entry table.
  for (std::size_t s = 0; s < slots; ++s)
    if (read_u32(blob, kHeaderWords * 4 + s * 4) > count) {
      reject("bad slot");
      return;
    }
}

// The index must be below size(); it is not checked. The key and data returned point into the
// blob.
AssetEntry AssetStore::entry(std::size_t index) const {
  const std::size_t base = kHeaderWords * 4 + slots_ * 4 + index * kEntryWords * 4;
  const auto* bytes = blob_.data();
  AssetEntry e;
  e.key = std::string_view(reinterpret_cast<const char*>(bytes + read_u32(blob_, base)),
                           read_u32(blob_, base + 4));
  e.compressed = blob_.subspan(read_u32(blob_, base + 8), read_u32(blob_, base + 12));
  e.raw_size = read_u32(blob_, base + 16);
  return e;
}

std::optional<AssetEntry> AssetStore::find(std::string_view key) const {
  if (slots_ == 0) return std::nullopt;
  const std::size_t mask = slots_ - 1;
  // Counting probes ends the search even in a table with no empty slot, which the constructor
  // allows when slots equals count.
  for (std::size_t probe = 0, s = key_hash(key) & mask; probe < slots_;
       ++probe, s = (s + 1) & mask) {
    const std::uint32_t slot = read_u32(blob_, kHeaderWords * 4 + s * 4);
    // The packer puts a key in the first free slot on its path, so an empty slot proves the key is
    // absent.
    if (slot == 0) return std::nullopt;
    AssetEntry e = entry(slot - 1);
    if (e.key == key) return e;
  }
  return std::nullopt;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

// Grows only. On failure realloc leaves the old block in place, so the buffer keeps its contents
// and still frees them.
bool ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_, capacity);
  if (!grown) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

std::uint8_t* ByteBuffer::release() {
  size_ = capacity_ = 0;
  return std::exchange(data_, nullptr);
}

// Alternates between feeding input and decoding one output block until the stream ends or fails.
// An empty input fails as truncated on the first pass.
std::optional<ByteBuffer> decompress(std::span<const std::uint8_t> compressed,
                                     std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  // One allocation of the stored size (plus a block, so the last block
  // never forces a move); the buffer doubles if the stream is longer. Growing
  // from the compressed size instead cost four times the decoding itself in
  // page faults and copies for a large script.
  ByteBuffer out;
  // A raw size of 10000 reserves 14096 bytes. The hint only affects allocation, so a wrong one
  // does not change the result.
  const std::size_t initial = std::max(compressed.size(), size_hint) + kDecompressBlock;
  if (!out.reserve(std::min(initial, kMaxInitialBuffer))) return std::nullopt;
  std::size_t consumed = 0;
  std::size_t in_avail = 0;
  const std::uint8_t* in_next = compressed.data();
  for (;;) {
    // Feed the input one block at a time.
    if (in_avail == 0 && consumed < compressed.size()) {
      in_next = compressed.data() + consumed;
      // Input is refilled only once used up; the decoder moves in_next and in_avail itself, so
      // leftovers carry over to the next pass.
      in_avail = std::min(kDecompressBlock, compressed.size() - consumed);
      consumed += in_avail;
    }
    // Decode at most one block of output straight into the buffer's tail.
    if (out.capacity() - out.size() < kDecompressBlock &&
        !out.reserve(std::max(out.capacity() * 2, out.size() + kDecompressBlock)))
      return std::nullopt;
    std::size_t out_avail = kDecompressBlock;
    std::uint8_t* out_next = out.data() + out.size();
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(
        state.get(), &in_avail, &in_next, &out_avail, &out_next, nullptr);
    // out_avail is now the unused part of the block: with 96 left, the size grows by 4000.
    out.set_size(out.size() + kDecompressBlock - out_avail);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the stream mean the entry is damaged.
        if (in_avail != 0 || consumed != compressed.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

std::optional<ServedAsset> serve(const AssetStore& store, std::string_view path) {
  const std::string p(path);
  // For "/reports" the order is "/reports", "/reports.html", "/reports/index.html", "/index.html".
  // An unknown path therefore gets the start page, and nothing is returned only if that entry is
  // absent or damaged too.
  const std::string candidates[] = {p, p + ".html", p + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    auto entry = store.find(key);
    if (!entry) continue;
    auto bytes = decompress(entry->compressed, entry->raw_size);
    if (!bytes) continue;
    // The type comes from the key that matched, not the path asked for, so "/reports" served from
    // "/reports.html" is sent as text/html.
    return ServedAsset{key, std::move(*bytes), mime_type_for(key)};
  }
  return std::nullopt;
}

}  // namespace tillora::shell::assets
