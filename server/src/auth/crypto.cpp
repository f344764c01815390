/*
 * Cryptographic helpers for authentication: random tokens and digits, keyed and plain hashes,
 * sealed secrets, bcrypt passwords, base32 and one-time codes. Nothing here keeps state between
 * calls; keys come in as arguments and results go out as strings, some raw bytes and some text.
 * Sealing and opening share one derived key and one byte layout, so they must change together.
 * Malformed input comes back as an Error or false, but a failure of the random source throws, even
 * out of functions that return a Result.
 */
#include "server/src/auth/crypto.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "server/src/auth/jwt.hpp"

namespace tillora::auth {
namespace {

// Bcrypt work factor as a power of two: 10 means 1024 rounds. The cost is stored inside each hash,
// so raising it affects new hashes only and old ones still verify.
constexpr int kBcryptCost = 10;
// Twelve bytes is OpenSSL's default nonce length for GCM, which is why no call sets it. Another
// value would need that call and would make values already sealed unreadable.
constexpr std::size_t kGcmNonceBytes = 12;
constexpr std::size_t kGcmTagBytes = 16;
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Returns the raw digest, not hex: 32 bytes for SHA-256, 20 for SHA-1.
std::string hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// The sealing key: a hash of the installation secret with a purpose label,
// so that it is never the JWT signing key itself.
std::string sealing_key(std::string_view key) {
  // The 32-byte result is exactly an AES-256 key, whatever the length of the input key. Changing
  // the label makes every value sealed before unreadable.
  return hmac(EVP_sha256(), key, "tillora auth secret sealing v1");
}

struct CipherCtx {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free};
};

}  // namespace

// Iterating as unsigned char keeps the shift from giving a negative index for bytes above 127;
// 0xAF becomes "af".
std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // Without randomness no token can be made safely; this never happens on a
    // working system and must not be papered over.
    throw std::runtime_error("no random bytes available");
  }
  return out;
}

// The argument counts random bytes, not characters; the encoded text is longer.
std::string random_token(std::size_t bytes) { return base64url_encode(random_bytes(bytes)); }

std::string random_digits(int digits) {
  std::string out;
  while (static_cast<int>(out.size()) < digits) {
    // Rejection sampling keeps every digit equally likely.
    const auto byte = static_cast<unsigned char>(random_bytes(1)[0]);
    // 250 is the largest multiple of 10 that fits in a byte, so 0 to 249 give each digit 25 times.
    // For example 237 yields '7', while 250 to 255 are dropped and drawn again.
    if (byte < 250) out += static_cast<char>('0' + byte % 10);
  }
  return out;
}

std::string keyed_hash(std::string_view key, std::string_view text) {
  return to_hex(hmac(EVP_sha256(), key, text));
}

// Gives 32 raw bytes, unlike keyed_hash, which gives 64 hex characters.
std::string sha256(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The sealed form is nonce, ciphertext, tag, then base64url over all of it: 5 plain bytes make 12
// + 5 + 16 = 33 bytes, or 44 characters. The fresh nonce makes two seals of the same text differ,
// so sealed values can't be compared for equality.
std::string seal_secret(std::string_view key, std::string_view plain) {
  const std::string k = sealing_key(key);
  const std::string nonce = random_bytes(kGcmNonceBytes);
  std::string cipher(plain.size(), '\0');
  std::array<unsigned char, kGcmTagBytes> tag{};
  CipherCtx c;
  int len = 0;
  EVP_EncryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(k.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  EVP_EncryptUpdate(c.ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                    reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c.ctx.get(), nullptr, &len);
  // The tag exists only once the final step has run, so this order is fixed.
  EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, tag.data());
  return base64url_encode(nonce + cipher +
                          std::string(reinterpret_cast<const char*>(tag.data()), tag.size()));
}

Result<std::string> open_secret(std::string_view key, std::string_view sealed) {
  auto raw = base64url_decode(sealed);
  // This length check keeps the subtraction below from wrapping round. Exactly 28 bytes is valid
  // and opens to an empty string.
  if (!raw || raw->size() < kGcmNonceBytes + kGcmTagBytes) return Error{"sealed secret is damaged"};
  const std::string k = sealing_key(key);
  const std::string_view all = *raw;
  const auto nonce = all.substr(0, kGcmNonceBytes);
  const auto cipher = all.substr(kGcmNonceBytes, all.size() - kGcmNonceBytes - kGcmTagBytes);
  // A copy, because the control call takes a non-const pointer.
  std::string tag(all.substr(all.size() - kGcmTagBytes));
  std::string plain(cipher.size(), '\0');
  CipherCtx c;
  int len = 0;
  EVP_DecryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(k.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  EVP_DecryptUpdate(c.ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                    reinterpret_cast<const unsigned char*>(cipher.data()),
                    static_cast<int>(cipher.size()));
  EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data());
  // The final step compares the tag, so it must be set before. Until this succeeds the decrypted
  // bytes are unverified and must not leave the function; a wrong key ends here too.
  if (EVP_DecryptFinal_ex(c.ctx.get(), nullptr, &len) != 1) {
    return Error{"sealed secret is damaged"};
  }
  return plain;
}

Result<std::string> hash_password(std::string_view password) {
  const std::string entropy = random_bytes(16);
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
  if (crypt_gensalt_rn("$2b$", kBcryptCost, entropy.data(), static_cast<int>(entropy.size()),
                       salt.data(), static_cast<int>(salt.size())) == nullptr) {
    return Error{"cannot make a password salt"};
  }
  // crypt_data is large, so it lives on the heap; make_unique also zeroes it, as crypt_r expects
  // before first use.
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  const char* hashed = crypt_r(phrase.c_str(), salt.data(), data.get());
  // Depending on the library, failure shows as null or as a string starting with '*', so both are
  // tested.
  if (hashed == nullptr || hashed[0] == '*') return Error{"cannot hash the password"};
  return std::string(hashed);
}

// Hashes the password again with the stored hash as the setting, from which crypt_r takes the
// variant, cost and salt, then compares the full strings. A failure string starting with '*' can't
// match, since the stored hash must start with '$'.
bool password_matches(std::string_view password, std::string_view hash) {
  const auto prefix = hash.substr(0, 4);
  if (hash.size() < 7 || (prefix != "$2b$" && prefix != "$2a$" && prefix != "$2y$")) {
    return false;
  }
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  const std::string setting(hash);
  const char* hashed = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  if (hashed == nullptr) return false;
  const std::string_view got(hashed);
  // The sizes are compared first so that the constant-time comparison stays inside both strings.
  return got.size() == hash.size() && CRYPTO_memcmp(got.data(), hash.data(), hash.size()) == 0;
}

// Emits 5 bits at a time, high bits first, without '=' padding. The byte 0x66 gives 01100, 'M',
// then the leftover 110 filled up to 11000, 'Y'. Old bits shifted out of the buffer have already
// been written.
std::string base32_encode(std::string_view bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kBase32Alphabet[(buffer >> bits) & 31];
    }
  }
  if (bits > 0) out += kBase32Alphabet[(buffer << (5 - bits)) & 31];
  return out;
}

// Accepts lower case and stops at the first '='; spaces or other characters are errors. Leftover
// bits short of a byte are dropped, so "MY" gives 10 bits and the single byte 0x66.
Result<std::string> base32_decode(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto pos = kBase32Alphabet.find(c);
    if (pos == std::string_view::npos) return Error{"invalid base32"};
    buffer = (buffer << 5) | static_cast<unsigned>(pos);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string totp_code(std::string_view secret, std::int64_t time_step) {
  std::string counter(8, '\0');
  auto value = static_cast<std::uint64_t>(time_step);
  // Writes the counter big-endian, as the one-time code standard requires: step 1 becomes seven
  // zero bytes and then 0x01.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  const std::string mac = hmac(EVP_sha1(), secret, counter);
  // The low four bits give 0 to 15, so the four bytes read below end at index 18 at most, inside
  // the 20-byte SHA-1 result.
  const auto offset = static_cast<std::size_t>(mac.back() & 0x0F);
  // Masking the top bit keeps the number within 31 bits, and the unsigned char casts stop bytes
  // above 127 from sign-extending over their neighbours.
  const std::uint32_t binary =
      (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 1])) << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 2])) << 8) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 3]));
  std::string code = std::to_string(binary % 1'000'000);
  // Restores leading zeros lost in the number: 1234005678 leaves 5678, which becomes "005678".
  return std::string(6 - code.size(), '0') + code;
}

}  // namespace tillora::auth
