/*
 * Creates and loads the installation's three keys, each resting on the one before. The random JWT
 * secret signs the service key, and the service key's issue time fixes the claims of the anonymous
 * key. ensure_keys must therefore go through them in that order, and a restart arrives at the same
 * claims. read_keys only loads the three files and doesn't check that they belong together.
 */
#include "server/src/config/keys.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>

#include "server/src/auth/jwt.hpp"

namespace tillora::config {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSecretBytes = 48;
// Keys outlive many releases; ten years matches what shops expect of an install.
constexpr std::int64_t kKeyLifetimeSeconds = 10LL * 365 * 24 * 3600;

// Trailing line ends are removed because write_new_file adds one; left in place, the newline would
// become part of the secret and change every signature.
Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Writes a file readable by its owner only, refusing to replace one.
Status write_new_file(const fs::path& path, const std::string& content, mode_t mode) {
  // O_EXCL makes the call fail if the path exists, so two processes starting together can't
  // overwrite each other's secret. The umask may cut `mode`, which is why fchmod sets it again:
  // under umask 077, 0644 would end up as 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Error{"cannot create " + path.string()};
  const std::string line = content + "\n";
  // A short write counts as a failure too.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::fchmod(fd, mode);
  ::close(fd);
  if (!written) return Error{"cannot write " + path.string()};
  return Ok{};
}

// Each byte becomes two digits, so the 48 secret bytes give 96 characters.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The issue time is passed in, not read from the clock, so equal arguments give equal claims.
std::string role_key(const std::string& role, std::int64_t iat, const std::string& secret) {
  boost::json::object claims{{"iss", "tillora"}, {"role", role}, {"iat", iat},
                             {"exp", iat + kKeyLifetimeSeconds}};
  return auth::sign_jwt(claims, secret);
}

}  // namespace

// The first file that can't be read ends the call, so the result never holds a partial set.
Result<Keys> read_keys(const fs::path& data_dir) {
  const fs::path dir = data_dir / "secrets";
  auto secret = read_file(dir / "jwt_secret");
  if (!secret) return Error{secret.error()};
  auto service = read_file(dir / "service_key");
  if (!service) return Error{service.error()};
  auto anon = read_file(data_dir / "anon_key");
  if (!anon) return Error{anon.error()};
  return Keys{*secret, *service, *anon};
}

Result<Keys> ensure_keys(const fs::path& data_dir) {
  const fs::path dir = data_dir / "secrets";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error{"cannot create " + dir.string() + ": " + ec.message()};
  ::chmod(dir.c_str(), 0700);

  if (!fs::exists(dir / "jwt_secret")) {
    if (auto s = write_new_file(dir / "jwt_secret", random_hex(kSecretBytes), 0600); !s) {
      return Error{s.error()};
    }
  }
  // The secret is read back even when it was just created, so first and later starts use the value
  // in the same form.
  auto secret = read_file(dir / "jwt_secret");
  if (!secret) return Error{secret.error()};
  // A generated secret has 96 characters, so this catches one that was cut short or put there by
  // hand.
  if (secret->size() < 32) return Error{"the JWT secret in " + dir.string() + " is too short"};

  if (!fs::exists(dir / "service_key")) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (auto s = write_new_file(dir / "service_key", role_key("service_role", now, *secret), 0600);
        !s) {
      return Error{s.error()};
    }
  }
  auto service = read_file(dir / "service_key");
  if (!service) return Error{service.error()};
  // This fails when one of the two files was replaced without the other. Startup then stops; the
  // service key isn't silently issued anew.
  auto claims = auth::verify_jwt(*service, *secret, std::chrono::system_clock::now());
  if (!claims) return Error{"the service key does not match the JWT secret: " + claims.error()};

  // The anonymous key is derived: same issue time as the service key, role anon.
  const auto* iat = claims->if_contains("iat");
  // Without an integer issue time, 0 is used, which still gives the same value at every start.
  const std::int64_t issued = iat != nullptr && iat->is_int64() ? iat->as_int64() : 0;
  const std::string anon = role_key("anon", issued, *secret);
  const fs::path anon_path = data_dir / "anon_key";
  auto existing = read_file(anon_path);
  // An unreadable file is handled like an outdated one. Replacing this key is acceptable because
  // it can be derived again.
  if (!existing || *existing != anon) {
    // write_new_file refuses an existing path, so the old file has to go first. A failed removal
    // shows up as a failed create.
    fs::remove(anon_path, ec);
    if (auto s = write_new_file(anon_path, anon, 0644); !s) return Error{s.error()};
  }
  return Keys{*secret, *service, anon};
}

}  // namespace tillora::config
