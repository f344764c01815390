#pragma once
// The file that holds an object's bytes, written under a temporary name while
// the bytes arrive and put in place only once they are all on the disk.
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "server/src/error/result.hpp"

namespace tillora::storage {

// The object's bytes as stored: how many, and their quoted MD5 for the ETag.
struct StoredBytes {
  std::uint64_t size = 0;
  std::string etag;
};

// One object file being written. Bytes go to "<path>.part" as they come (the
// disk starts writing them back at once, so the final flush has little left
// to do); finish() flushes the file and renames it to its path. Destroyed
// before that, or after a failed write, it removes what it wrote.
class ObjectFile {
 public:
  // Creates the file's folder and its temporary file.
  static Result<ObjectFile> create(std::filesystem::path path);

  ObjectFile(ObjectFile&& other) noexcept;
  ObjectFile& operator=(ObjectFile&&) = delete;
  ObjectFile(const ObjectFile&) = delete;
  ~ObjectFile();

  // Appends bytes; false once a write failed (the file is then useless).
  bool write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Flushes the bytes to the disk and gives the file its name.
  Result<StoredBytes> finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  ObjectFile(std::filesystem::path path, int fd);
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t written_back_ = 0;  // bytes handed to the disk's write-back so far
  bool failed_ = false;
  bool finished_ = false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5_;
};

}  // namespace tillora::storage
