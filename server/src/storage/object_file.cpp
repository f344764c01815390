#include "server/src/storage/object_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "server/src/auth/crypto.hpp"

namespace tillora::storage {
namespace fs = std::filesystem;

namespace {

// Written bytes are handed to the disk's write-back in steps of this size while
// an upload is still arriving, so that finish() waits for little more than the
// last step and the file's metadata.
constexpr std::uint64_t kWritebackStep = 256 * 1024;

fs::path part_path(const fs::path& path) { return fs::path(path.string() + ".part"); }

}  // namespace

Result<ObjectFile> ObjectFile::create(fs::path path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const int fd = ::open(part_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"The object could not be written"};
  ObjectFile file(std::move(path), fd);
  if (!file.md5_ || EVP_DigestInit_ex(file.md5_.get(), EVP_md5(), nullptr) != 1) {
    return Error{"The object could not be written"};
  }
  return file;
}

ObjectFile::ObjectFile(fs::path path, int fd)
    : path_(std::move(path)), fd_(fd), md5_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {}

ObjectFile::ObjectFile(ObjectFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      size_(other.size_),
      written_back_(other.written_back_),
      failed_(other.failed_),
      finished_(other.finished_),
      md5_(std::move(other.md5_)) {
  other.fd_ = -1;
  other.finished_ = true;  // nothing left for the moved-from object to undo
}

ObjectFile::~ObjectFile() {
  if (!finished_) discard();
}

void ObjectFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  fs::remove(part_path(path_), ignored);
  finished_ = true;
}

bool ObjectFile::write(std::string_view bytes) {
  if (failed_ || finished_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  EVP_DigestUpdate(md5_.get(), bytes.data(), bytes.size());
  size_ += bytes.size();
  if (size_ - written_back_ >= kWritebackStep) {
    // Start writing what has arrived; finish() then waits for the rest only.
    ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                      static_cast<off_t>(size_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = size_;
  }
  return true;
}

Result<StoredBytes> ObjectFile::finish() {
  if (failed_ || finished_) {
    discard();
    return Error{"The object could not be written"};
  }
  // The bytes reach the disk before the upload is answered: the page drops its
  // offline copy as soon as it hears success.
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  std::error_code ec;
  if (synced && closed) fs::rename(part_path(path_), path_, ec);
  if (!synced || !closed || ec) {
    discard();
    return Error{"The object could not be written"};
  }
  finished_ = true;
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(md5_.get(), md.data(), &len);
  return StoredBytes{size_,
                     "\"" + auth::to_hex({reinterpret_cast<const char*>(md.data()), len}) + "\""};
}

}  // namespace tillora::storage
