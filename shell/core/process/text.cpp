/*
 * Cleans and cuts up text that may not be valid UTF-8. utf8_sequence is the base: utf8_lossy uses
 * its signed result to copy or replace bytes, and decode_at uses it before assembling a code point
 * for the trimming functions. Trimming and line splitting return views into the caller's text,
 * which must outlive them, while utf8_lossy and to_lower return new strings.
 */
#include "shell/core/process/text.hpp"

#include <cstdint>

namespace tillora::shell::process {
namespace {

// Length of the valid UTF-8 sequence at s[i], or the length of the maximal
// invalid prefix (at least 1) negated.
int utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would exceed U+10FFFF, so
  // they fall through to -1 along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Only the first continuation byte has a narrowed range. 0xE0 and 0xF0 raise the lower bound
    // to exclude overlong forms, 0xED lowers the upper one to exclude surrogates, and 0xF4 lowers
    // it to stop at U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const unsigned char b = byte(i + k);
    // The offending byte is not counted, so the caller examines it again as a possible start. E2
    // 82 41 gives -2, and utf8_lossy then writes one U+FFFD followed by "A".
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -k;
  }
  return need + 1;
}

// Decodes the code point at s[i] (valid UTF-8 assumed) and its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, int& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (utf8_sequence(s, i) <= 0) {  // not valid here: never white space
    // U+FFFD is not in is_white_space's set, so trim stops here.
    len = 1;
    return 0xFFFD;
  }
  const unsigned char c = b(i);
  if (c < 0x80) { len = 1; return c; }
  // For example, C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
  if (c < 0xE0) { len = 2; return ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu); }
  if (c < 0xF0) {
    len = 3;
    return ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
  }
  len = 4;
  return ((c & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) |
         (b(i + 3) & 0x3Fu);
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Start of the code point that ends just before `end` (valid UTF-8 assumed).
std::size_t previous_start(std::string_view s, std::size_t end) {
  // end must be at least 1; trim_end's loop condition ensures it.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = utf8_sequence(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      // These three bytes are U+FFFD in UTF-8. Valid input comes back unchanged, which
      // is_valid_utf8 in raw_print.cpp relies on.
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    int len = 0;
    if (!is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    int len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += static_cast<std::size_t>(len);
  }
  // If everything was white space, begin equals the size and the result is an empty view.
  return trim_end(text.substr(begin));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Just one "\r" is dropped, and empty lines are kept: "a\r\n\nb" gives "a", "" and "b". Empty
    // text gives no lines at all.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  // Bytes outside A to Z stay as they are, so multi-byte UTF-8 sequences are not broken.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // An empty needle is found in any haystack.
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace tillora::shell::process
