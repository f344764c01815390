#pragma once
// The embedded asset store: a read-only exact-key table of Brotli-compressed
// files, and the page lookup the scheme handler answers with.
//
// Blob layout (little-endian u32 fields, offsets from the blob's start):
//   "TLAS" | version 1 | entry count | slot count (power of two or 0)
//   slots[slot count]: entry index + 1, 0 when empty (open addressing,
//                      FNV-1a hash of the key, linear probing)
//   entries[count]: key offset, key length, data offset, data length, raw length
//   then the key bytes and compressed bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tillora::shell::assets {

inline constexpr std::uint32_t kBlobVersion = 1;
// Decompression works through the stream in blocks of this size.
inline constexpr std::size_t kDecompressBlock = 4096;

std::uint32_t key_hash(std::string_view key);

// One stored file, still compressed.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  std::uint32_t raw_size = 0;
};

// Read-only view over a blob; the blob must outlive the store.
class AssetStore {
 public:
  AssetStore() = default;
  // An invalid blob gives an empty store and a message in load_error().
  explicit AssetStore(std::span<const std::uint8_t> blob);

  std::optional<AssetEntry> find(std::string_view key) const;
  std::size_t size() const { return count_; }
  AssetEntry entry(std::size_t index) const;
  const std::string& load_error() const { return load_error_; }

 private:
  std::span<const std::uint8_t> blob_;
  std::size_t count_ = 0;
  std::size_t slots_ = 0;
  std::string load_error_;
};

// A growable byte buffer on malloc/realloc: growing a large buffer moves
// pages instead of copying them, and the web view can take the memory over
// without another copy.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Makes room for at least `capacity` bytes; false when out of memory.
  bool reserve(std::size_t capacity);
  void set_size(std::size_t size) { size_ = size; }  // at most capacity()
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  // Hands the memory over; free() it when done.
  std::uint8_t* release();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Brotli-decompresses one entry; nullopt on a corrupt stream. `size_hint`
// (the stored size) sizes the buffer up front; it grows if that is short.
std::optional<ByteBuffer> decompress(std::span<const std::uint8_t> compressed,
                                     std::size_t size_hint = 0);

// What the scheme answers for a request path.
struct ServedAsset {
  std::string key;  // the entry actually served
  ByteBuffer bytes;
  std::string_view mime_type;
};

// Looks a request path up as written, then + ".html", then + "/index.html",
// then falls back to the start page; a corrupt entry counts as absent.
std::optional<ServedAsset> serve(const AssetStore& store, std::string_view path);

// Content type for a key, from its extension.
std::string_view mime_type_for(std::string_view key);

// Builds a blob (used by the build-time packer, tests and benchmarks).
struct PackInput {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
std::vector<std::uint8_t> pack(const std::vector<PackInput>& files, int quality);

}  // namespace tillora::shell::assets
