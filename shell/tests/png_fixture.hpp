/*
 * Encodes pixels in memory with libpng. make_png() asks a callback for each pixel as 8-bit Rgba,
 * packs the samples for the chosen colour type and depth into row buffers, and lets libpng append
 * the encoded stream to a vector. solid() supplies opaque grey pixels for such callbacks.
 */
#pragma once
// Makes small PNG files for the printing tests.

#include <png.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tillora::shell::testing {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Encodes a W × H image whose pixels come from `at(x, y)`, in the given
// PNG colour type and bit depth (8 or 16).
inline std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h,
                                          const std::function<Rgba(std::uint32_t, std::uint32_t)>& at,
                                          int color_type = PNG_COLOR_TYPE_RGBA, int depth = 8,
                                          bool interlaced = false) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png write failed");
  }
  // libpng hands the stream over in pieces. The vector's address travels as its I/O pointer, so
  // the captureless lambda can append to `out`.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = color_type == PNG_COLOR_TYPE_RGBA ? 4
                       : color_type == PNG_COLOR_TYPE_RGB ? 3
                       : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  const int bytes = depth / 8;
  std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(std::size_t{w} * channels * bytes));
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba p = at(x, y);
      std::uint8_t v[4];
      if (channels >= 3) {
        v[0] = p.r, v[1] = p.g, v[2] = p.b, v[3] = p.a;
      } else {
        v[0] = p.r, v[1] = p.a;  // grey from the red channel
      }
      // Sample c of pixel x starts at (x·channels + c)·bytes: in 16-bit RGBA, green of pixel 2 is
      // at (2·4 + 1)·2 = 18. Bytes 18 and 19 get the same value, so byte order does not matter.
      for (int c = 0; c < channels; ++c)
        for (int b = 0; b < bytes; ++b)
          rows[y][(std::size_t{x} * channels + c) * bytes + b] = v[c];  // 16-bit: v·257
    }
  }
  // png_write_image() wants pointers to all rows at once, because Adam7 goes over the picture in
  // several passes.
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Equal channels keep the brightness at v in colour and grey formats alike.
inline Rgba solid(std::uint8_t v) { return {v, v, v, 255}; }

}  // namespace tillora::shell::testing
