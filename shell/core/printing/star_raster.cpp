/*
 * Turns a PNG receipt into the byte stream a Star printer takes in raster mode. png_to_star_raster
 * checks the declared and scaled sizes, decodes, then hands the pixels to star_raster, which
 * scales and thresholds in one pass without building a scaled copy. Both steps take their
 * dimensions from raster_size, so the size that was checked is the size that is printed.
 */
#include "shell/core/printing/star_raster.hpp"

#include <cmath>
#include <string>

namespace tillora::shell::printing {
namespace {

constexpr std::uint8_t kEnterRaster[] = {0x1B, 0x2A, 0x72, 0x41};
constexpr std::uint8_t kContinuousPage[] = {0x1B, 0x2A, 0x72, 0x50, 0x30, 0x00};
constexpr std::uint8_t kQuitRaster[] = {0x1B, 0x2A, 0x72, 0x42};

// Source index sampled for destination index `d`: the pixel under the
// destination pixel's centre, in single precision.
std::vector<std::uint32_t> nearest_map(std::uint32_t src, std::uint32_t dst) {
  std::vector<std::uint32_t> map(dst);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  for (std::uint32_t d = 0; d < dst; ++d) {
    const float at = std::floor((static_cast<float>(d) + 0.5f) * ratio);
    const auto s = at < 0.0f ? 0u : static_cast<std::uint32_t>(at);
    // Single-precision rounding can land on src itself for large sizes, so the index is held to
    // the last pixel; src must not be 0, or src - 1 wraps. From 800 to 576 the ratio is about
    // 1.389, so d = 1 samples floor(2.08) = 2 and source pixel 1 is skipped.
    map[d] = s >= src ? src - 1 : s;
  }
  return map;
}

}  // namespace

RasterSize raster_size(std::uint32_t width, std::uint32_t height) {
  // An 800 x 1000 image becomes 576 x 720, and a 300 x 100 one is enlarged to 384 x 128.
  const std::uint32_t dots = width <= kNarrowMaxWidth ? kNarrowDots : kWideDots;
  // Rounds halves away from zero; never below one row.
  const double rows = std::round(static_cast<double>(height) * dots / static_cast<double>(width));
  return {dots, rows < 1.0 ? 1u : static_cast<std::uint32_t>(rows)};
}

std::vector<std::uint8_t> star_raster(const RgbaImage& image) {
  const RasterSize size = raster_size(image.width, image.height);
  const std::uint32_t n = size.width / 8;
  std::vector<std::uint8_t> out;
  out.reserve(16 + std::size_t{size.height} * (n + 3));
  out.insert(out.end(), std::begin(kEnterRaster), std::end(kEnterRaster));
  out.insert(out.end(), std::begin(kContinuousPage), std::end(kContinuousPage));

  const auto xs = nearest_map(image.width, size.width);
  const auto ys = nearest_map(image.height, size.height);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{ys[y]} * image.width * 4;
    out.push_back('b');
    // n is 48 or 72, so it fits in one byte.
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(0);
    for (std::uint32_t byte = 0; byte < n; ++byte) {
      std::uint8_t bits = 0;
      for (std::uint32_t bit = 0; bit < 8; ++bit) {
        const std::uint8_t* px = row + std::size_t{xs[byte * 8 + bit]} * 4;
        // Alpha is ignored: the client draws receipts on a white ground.
        const float lum = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
        // The leftmost pixel of each group of eight takes the highest bit. Pure red has a
        // luminance of about 76 and prints; pure yellow, about 226, stays blank.
        if (lum < kDarkBelow) bits |= static_cast<std::uint8_t>(0x80u >> bit);
      }
      out.push_back(bits);
    }
  }
  out.insert(out.end(), std::begin(kQuitRaster), std::end(kQuitRaster));
  return out;
}

Result<std::vector<std::uint8_t>> png_to_star_raster(std::span<const std::uint8_t> png) {
  // Check the scaled size first: a one-pixel-wide image of many rows would
  // otherwise scale up to gigabytes.
  auto declared = read_png_size(png);
  if (!declared) return fail(declared.error());
  // raster_size divides by the width, and nearest_map needs at least one source pixel in each
  // direction.
  if (declared.value().width == 0 || declared.value().height == 0)
    return fail("image has no pixels");
  const RasterSize size = raster_size(declared.value().width, declared.value().height);
  if (std::uint64_t{size.width} * size.height > kMaxScaledDots)
    return fail("image of " + std::to_string(declared.value().width) + " x " +
                std::to_string(declared.value().height) + " pixels is too large to print");
  // decode_png applies its own limit to the source pixels: 10,000 x 10,000 scales to just 576 x
  // 576 but is still refused there.
  auto image = decode_png(png);
  if (!image) return fail(image.error());
  return star_raster(image.value());
}

}  // namespace tillora::shell::printing
