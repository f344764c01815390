/*
 * Turns the object name of a request into a checked relative name, and decides under which type
 * stored bytes go back to a browser. Decoding comes first and the checks run on its result, so an
 * escaped character is judged just like a plain one. The functions share no state, and a refused
 * name comes back as an Error that says why.
 */
#include "server/src/storage/object_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tillora::storage {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

Result<std::string> decode_object_name(std::string_view raw) {
  // At most three raw bytes make one decoded byte, so more than 3 * 1024 = 3072 can never fit the
  // limit. The exact check follows after decoding.
  if (raw.size() > 3 * kMaxObjectNameBytes) return Error{"The object name is too long"};
  std::string name;
  name.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      name += raw[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the sign is at index 1, and 1 + 2 >= 3
    // refuses it.
    if (i + 2 >= raw.size()) return Error{"Invalid key: " + std::string(raw)};
    const int hi = hex_value(raw[i + 1]);
    const int lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return Error{"Invalid key: " + std::string(raw)};
    // "%2F" gives 2 * 16 + 15 = 47, a '/', which then separates segments like a plain one.
    name += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (name.empty()) return Error{"The object name is empty"};
  if (name.size() > kMaxObjectNameBytes) return Error{"The object name is too long"};
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return Error{"The object name contains a control character"};
    if (c == '\\') return Error{"The object name contains a backslash"};
  }
  if (name.front() == '/') return Error{"The object name must be relative"};
  std::size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const std::string_view segment =
        std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos
                                                                        : slash - start);
    // A doubled slash or one at the end leaves an empty segment, as in "a//b" and "a/".
    if (segment.empty()) return Error{"The object name has an empty segment"};
    if (segment == "." || segment == "..") {
      return Error{"The object name may not contain '.' or '..' segments"};
    }
    if (segment.size() > kMaxSegmentBytes) return Error{"A segment of the object name is too long"};
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name;
}

bool is_bucket_id(std::string_view id) {
  if (id.empty() || id.size() > 63) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

ServedType served_type(std::string_view stored_type) {
  // Types a browser shows without running anything. SVG is an image here too:
  // every answer also carries a sandboxing Content-Security-Policy, so a
  // script inside one cannot run when the address is opened directly.
  static constexpr std::array<std::string_view, 9> kInline{
      "image/png",  "image/jpeg", "image/gif",       "image/webp",     "image/avif",
      "image/bmp",  "image/x-icon", "image/svg+xml", "text/plain"};
  // "Text/Plain; charset=x" becomes "text/plain"; without a ';' find() gives npos and the whole
  // text is kept.
  std::string base = lower(stored_type.substr(0, stored_type.find(';')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (std::find(kInline.begin(), kInline.end(), base) != kInline.end()) {
    return {base == "text/plain" ? "text/plain; charset=utf-8" : base, false};
  }
  return {"application/octet-stream", true};
}

}  // namespace tillora::storage
