#pragma once
// Receipt image → Star raster-mode commands for 58 mm and 80 mm printers.

#include <cstdint>
#include <span>
#include <vector>

#include "shell/core/printing/png_decode.hpp"
#include "shell/core/result.hpp"

namespace tillora::shell::printing {

inline constexpr std::uint32_t kNarrowDots = 384;      // 58 mm paper
inline constexpr std::uint32_t kWideDots = 576;        // 80 mm paper
inline constexpr std::uint32_t kNarrowMaxWidth = 400;  // images up to this print narrow
inline constexpr float kDarkBelow = 165.0f;            // luminance that prints a dot
// Largest scaled receipt accepted, in dots (about 116,000 rows at 80 mm).
inline constexpr std::uint64_t kMaxScaledDots = 64ull * 1024 * 1024;

// Print width (dots) and height (rows) for a W × H image.
struct RasterSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
RasterSize raster_size(std::uint32_t width, std::uint32_t height);

// Converts a decoded image: nearest-neighbour scaling to the print width,
// one raster line per row, header and trailer included.
std::vector<std::uint8_t> star_raster(const RgbaImage& image);

// Decodes a PNG and converts it; errors are the decoder's text.
Result<std::vector<std::uint8_t>> png_to_star_raster(std::span<const std::uint8_t> png);

}  // namespace tillora::shell::printing
