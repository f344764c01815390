#pragma once
// Small cryptographic pieces of the auth service: random tokens, keyed hashes
// of stored tokens, sealed secrets and bcrypt password hashes.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/src/error/result.hpp"

namespace tillora::auth {

// Lower-case hexadecimal digits of the bytes.
std::string to_hex(std::string_view bytes);

// `n` bytes from the operating system's random source.
std::string random_bytes(std::size_t n);

// A random base64url text carrying `bytes` bytes of randomness.
std::string random_token(std::size_t bytes = 32);

// A random code of `digits` decimal digits, leading zeros kept.
std::string random_digits(int digits);

// The lower-case hexadecimal HMAC-SHA256 of `text` under `key`: how tokens and
// codes are stored, so that a copy of the database does not hand them out.
std::string keyed_hash(std::string_view key, std::string_view text);

// SHA-256 of `text`, raw bytes.
std::string sha256(std::string_view text);

// Seals a secret with AES-256-GCM under a key derived from `key`; the result
// is base64url text (nonce, cipher text, tag). open_secret reverses it and
// fails on any tampering.
std::string seal_secret(std::string_view key, std::string_view plain);
Result<std::string> open_secret(std::string_view key, std::string_view sealed);

// bcrypt ("$2b$", cost 10). Passwords longer than 72 bytes are refused by
// the caller: bcrypt ignores what follows them.
Result<std::string> hash_password(std::string_view password);
bool password_matches(std::string_view password, std::string_view hash);

// Time-based one-time passwords (30-second steps, 6 digits, HMAC-SHA1).
std::string base32_encode(std::string_view bytes);
Result<std::string> base32_decode(std::string_view text);
std::string totp_code(std::string_view secret, std::int64_t time_step);

}  // namespace tillora::auth
