/*
 * Finds the content type for an asset key by a binary search on its lower-cased extension. The
 * result views string literals in a constant table, so it stays valid for the whole run.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <array>
#include <utility>

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::assets {
namespace {

// Extension (lower case) → content type. Module scripts are refused by the
// web view unless they come with a JavaScript type, so this list matters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kTypes{{
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Only the part after the last dot counts: "/app.min.JS" gives "JS", then "js", and so
  // text/javascript. The cast to unsigned char matters because tolower is undefined for negative
  // values.
  std::string ext(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Needs kTypes sorted by extension, so a new row must go in its alphabetical place. The array
  // length must match too, as spare empty rows at the end would break the order.
  const auto it = std::lower_bound(kTypes.begin(), kTypes.end(), ext,
                                   [](const auto& p, const std::string& e) { return p.first < e; });
  // lower_bound gives the first row not less than ext, which may be a different one: "tar" lands
  // on "ttf". Hence the equality test.
  if (it != kTypes.end() && it->first == ext) return it->second;
  return "application/octet-stream";
}

}  // namespace tillora::shell::assets
