/*
 * Converts between bytes and base64 in groups of three bytes and four symbols. The decoder is
 * strict: it wants full padding, takes no spaces or line breaks and refuses non-zero leftover
 * bits, so each byte sequence has exactly one accepted text. Its lookup table is built at compile
 * time from the encoder's alphabet, which keeps the two in step.
 */
#include "shell/core/printing/base64.hpp"

#include <array>
#include <cstdio>

namespace tillora::shell::printing {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // Marks bytes outside the alphabet, "=" among them.
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string describe(unsigned char c) {
  char buf[32];
  // A space falls outside this range and is shown as "byte 0x20", since it would be hard to see
  // between quotes.
  if (c >= 0x21 && c < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
  return buf;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0)
    return fail("invalid length " + std::to_string(text.size()) + " (not a multiple of 4)");
  std::size_t pad = 0;
  // At most two signs count as padding. In "A===" the data part is "A=", so the loop reports
  // misplaced padding at offset 1.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_len = text.size() - pad;
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int v = kTable[c];
    if (v < 0) {
      if (c == '=') return fail("misplaced padding at offset " + std::to_string(i));
      return fail("invalid character " + describe(c) + " at offset " + std::to_string(i));
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
    }
  }
  if (pad == 2) {
    // Two symbols carry one byte; the last symbol's low 4 bits must be zero.
    if (acc & 0xF) return fail("non-zero trailing bits at offset " + std::to_string(data_len - 1));
    // "TQ==" has the values 19 and 16, so acc is 1232 and the shift by 4 gives 77, the letter M.
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (pad == 1) {
    // Three symbols hold 18 bits for two bytes, so the lowest 2 must be zero. "TWE=" passes and
    // gives 77 and 97, "Ma".
    if (acc & 0x3) return fail("non-zero trailing bits at offset " + std::to_string(data_len - 1));
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap round for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 0x3F]);
  }
  // One or two bytes may be left over; with none, as for empty input, no padding is added.
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += kAlphabet[(v >> 6) & 0x3F];
    out += '=';
  }
  return out;
}

}  // namespace tillora::shell::printing
