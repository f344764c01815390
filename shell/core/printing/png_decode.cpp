#include "shell/core/printing/png_decode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace tillora::shell::printing {
namespace {

// Reads from memory; a short read is a libpng error.
struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t offset = 0;
};

struct ErrorSink {
  std::string message;
};

void read_data(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->offset) png_error(png, "unexpected end of data");
  std::memcpy(out, r->data.data() + r->offset, length);
  r->offset += length;
}

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  sink->message = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Owns the libpng read structures.
class PngReader {
 public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink_, on_error, on_warning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  bool ready() const { return png_ && info_; }
  png_structp png() { return png_; }
  png_infop info() { return info_; }
  ErrorSink& sink() { return sink_; }

 private:
  ErrorSink sink_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

constexpr std::size_t kSignatureSize = 8;

}  // namespace

Result<PngSize> read_png_size(std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureSize || png_sig_cmp(png.data(), 0, kSignatureSize) != 0)
    return fail("not a PNG file (bad signature)");
  PngReader r;
  if (!r.ready()) return fail("out of memory");
  MemoryReader src{png};
  png_set_read_fn(r.png(), &src, read_data);
  png_set_user_limits(r.png(), 0x7fffffff, 0x7fffffff);
  if (setjmp(png_jmpbuf(r.png()))) return fail(r.sink().message);
  png_read_info(r.png(), r.info());
  return PngSize{png_get_image_width(r.png(), r.info()), png_get_image_height(r.png(), r.info())};
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureSize || png_sig_cmp(png.data(), 0, kSignatureSize) != 0)
    return fail("not a PNG file (bad signature)");
  PngReader r;
  if (!r.ready()) return fail("out of memory");
  MemoryReader src{png};
  RgbaImage image;
  std::vector<png_bytep> rows;
  std::vector<png_byte> wide;  // 16-bit samples before rounding
  png_set_read_fn(r.png(), &src, read_data);
  png_set_user_limits(r.png(), 0x7fffffff, 0x7fffffff);
  // libpng refuses by default chunks larger than 8 MB; compressed image
  // data arrives in IDAT chunks which are not limited by this.
  if (setjmp(png_jmpbuf(r.png()))) return fail(r.sink().message);

  png_read_info(r.png(), r.info());
  const png_uint_32 width = png_get_image_width(r.png(), r.info());
  const png_uint_32 height = png_get_image_height(r.png(), r.info());
  // Refuse before allocating: the header alone may claim gigapixels.
  if (std::uint64_t{width} * height > kMaxImagePixels)
    return fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large");

  // Expand everything to 8-bit RGBA without touching the colour values.
  const int color = png_get_color_type(r.png(), r.info());
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png());
  if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r.png(), r.info()) < 8)
    png_set_expand_gray_1_2_4_to_8(r.png());
  if (png_get_valid(r.png(), r.info(), PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png());
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r.png());
  const bool sixteen = png_get_bit_depth(r.png(), r.info()) == 16;
  png_set_add_alpha(r.png(), sixteen ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(r.png());
  png_read_update_info(r.png(), r.info());
  const std::size_t row_samples = std::size_t{width} * 4;
  if (png_get_rowbytes(r.png(), r.info()) != row_samples * (sixteen ? 2 : 1))
    png_error(r.png(), "unexpected row layout");

  image.width = width;
  image.height = height;
  image.pixels.resize(row_samples * height);
  // The trailing chunks after the image data are not needed; a file cut
  // off after its last row still prints.
  if (!sixteen) {
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * row_samples;
    png_read_image(r.png(), rows.data());
    return image;
  }
  // 16-bit samples (big-endian) are rounded to the nearest 8-bit value.
  auto narrow = [&](const png_byte* in, std::uint8_t* out) {
    for (std::size_t i = 0; i < row_samples; ++i)
      out[i] = static_cast<std::uint8_t>((((in[2 * i] << 8) | in[2 * i + 1]) + 128) / 257);
  };
  if (passes == 1) {
    wide.resize(row_samples * 2);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(r.png(), wide.data(), nullptr);
      narrow(wide.data(), image.pixels.data() + y * row_samples);
    }
    return image;
  }
  // Interlaced: every pass touches every row, so hold the whole image.
  if (std::uint64_t{width} * height > kMaxImagePixels / 2)
    png_error(r.png(), "interlaced 16-bit image too large");
  wide.resize(row_samples * 2 * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = wide.data() + y * row_samples * 2;
  png_read_image(r.png(), rows.data());
  for (png_uint_32 y = 0; y < height; ++y) narrow(rows[y], image.pixels.data() + y * row_samples);
  return image;
}

}  // namespace tillora::shell::printing
