/*
 * Signs and checks compact HS256 tokens and supplies the base64url conversions they are built
 * from. sign_jwt joins the encoded header and claims and appends the HMAC over that text.
 * verify_jwt splits the text again, recomputes the HMAC over the same characters and only then
 * parses the claims and looks at their times.
 */
#include "server/src/auth/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace tillora::auth {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A token longer than this is refused before any decoding work.
constexpr std::size_t kMaxTokenLength = 16 * 1024;

// The buffer has room for the largest digest OpenSSL knows; HMAC reports the real length in len,
// 32 bytes for SHA-256. The result is raw bytes, not hexadecimal.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and two give three, with zero bits filling the last one
  // and no '=' after it: "M" (0x4D) becomes "TQ" and "Ma" becomes "TWE".
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::string> base64url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) return Error{"invalid base64url"};
    // At most six unread bits wait between characters, so what the shift pushes out of the top has
    // already been written.
    buffer = (buffer << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // A proper ending leaves 0, 2 or 4 bits. Six mean a lone last character: five characters carry
  // 30 bits, which give three bytes and a rest of 6.
  if (bits >= 6) return Error{"invalid base64url"};
  return out;
}

std::string sign_jwt(const boost::json::object& claims, std::string_view secret) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string signing_input = header + "." + base64url_encode(boost::json::serialize(claims));
  const std::string signature = base64url_encode(hmac_sha256(secret, signing_input));
  return signing_input + "." + signature;
}

Result<boost::json::object> verify_jwt(std::string_view token, std::string_view secret,
                                       std::chrono::system_clock::time_point now) {
  if (token.size() > kMaxTokenLength) return Error{"token too long"};
  const auto dot1 = token.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return Error{"malformed token"};
  }
  auto header_text = base64url_decode(token.substr(0, dot1));
  auto payload_text = base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!header_text || !payload_text || !signature) return Error{"malformed token"};

  boost::system::error_code ec;
  auto header = boost::json::parse(*header_text, ec);
  if (ec || !header.is_object()) return Error{"malformed token"};
  const auto* alg = header.as_object().if_contains("alg");
  // Only HS256: accepting the header's word for the algorithm is how "none"
  // tokens get through.
  if (alg == nullptr || !alg->is_string() || alg->as_string() != "HS256") {
    return Error{"unsupported algorithm"};
  }
  // The HMAC runs over the received text up to the second dot. Serialising the parsed JSON again
  // could change spacing or key order and so break the signature.
  const std::string expected = hmac_sha256(secret, token.substr(0, dot2));
  // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
  // sides. Its running time does not show where the first difference lies.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return Error{"invalid signature"};
  }
  auto payload = boost::json::parse(*payload_text, ec);
  if (ec || !payload.is_object()) return Error{"malformed token"};
  auto claims = std::move(payload.as_object());

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  auto number = [&](std::string_view key) -> std::optional<double> {
    const auto* v = claims.if_contains(key);
    if (v == nullptr) return std::nullopt;
    if (v->is_int64()) return static_cast<double>(v->as_int64());
    if (v->is_uint64()) return static_cast<double>(v->as_uint64());
    if (v->is_double()) return v->as_double();
    return std::nullopt;
  };
  // exp is the first second at which the token no longer counts, nbf the first at which it does:
  // at second 1000, exp 1000 is refused and nbf 1000 accepted. A token that carries neither is not
  // held to these bounds.
  if (auto exp = number("exp"); exp && *exp <= static_cast<double>(seconds)) {
    return Error{"token is expired"};
  }
  if (auto nbf = number("nbf"); nbf && *nbf > static_cast<double>(seconds)) {
    return Error{"token is not valid yet"};
  }
  return claims;
}

}  // namespace tillora::auth
