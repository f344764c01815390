#pragma once
// PNG decoding to 8-bit RGBA with libpng, refusing images too large to hold.

#include <cstdint>
#include <span>
#include <vector>

#include "shell/core/result.hpp"

namespace tillora::shell::printing {

// Largest decoded image accepted: 64 Mi pixels (256 MiB as RGBA). A receipt
// 576 dots wide and 100,000 rows long is well inside it.
inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// An 8-bit RGBA image, rows top to bottom, 4 bytes per pixel.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Width and height the PNG declares, read from its header only.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<PngSize> read_png_size(std::span<const std::uint8_t> png);

// Decodes any PNG colour type and bit depth to RGBA8 (16-bit samples are
// rounded to 8 bits, no gamma correction). Errors are libpng's own text.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace tillora::shell::printing
