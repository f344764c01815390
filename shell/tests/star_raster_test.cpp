/*
 * Follows a receipt image from PNG bytes to the printer's raster stream, and checks the payload
 * rules around it. make_png() and gray16_png() build inputs, raster_of() converts them, and row()
 * cuts one line out of the stream for comparison with the line() a test expects. The expected
 * shape is kHeader, then for each row a 3-byte command with 48 or 72 data bytes, then kTrailer.
 * Other tests go through print_bytes(), which chooses between raw bytes, base64 data and the
 * image, or use the base64 codec by itself.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/core/printing/base64.hpp"
#include "shell/core/printing/raw_print.hpp"
#include "shell/core/printing/star_raster.hpp"
#include "shell/tests/png_fixture.hpp"

namespace tillora::shell::printing {
namespace {

using testing::make_png;
using testing::Rgba;
using testing::solid;
using Bytes = std::vector<std::uint8_t>;

// row() relies on this length, 10 bytes, to find the first line of a stream.
const Bytes kHeader = {0x1B, 0x2A, 0x72, 0x41, 0x1B, 0x2A, 0x72, 0x50, 0x30, 0x00};
const Bytes kTrailer = {0x1B, 0x2A, 0x72, 0x42};

Bytes raster_of(const Bytes& png) {
  // A failed conversion shows its error text here, and the caller gets an empty stream.
  auto r = png_to_star_raster(png);
  EXPECT_TRUE(r) << r.error();
  return r ? r.value() : Bytes{};
}

// Row `y` of a raster stream: its 3-byte line command and data bytes.
Bytes row(const Bytes& stream, std::size_t y, std::size_t n) {
  const auto start = stream.begin() + static_cast<std::ptrdiff_t>(kHeader.size() + y * (n + 3));
  return Bytes(start, start + static_cast<std::ptrdiff_t>(n + 3));
}

// The command is 'b', the byte count and 0. Missing data bytes are filled with zeros, which are
// white dots, so a test names just the start of a row. The count fits its byte up to 255; the
// tests use 48 and 72.
Bytes line(std::size_t n, std::vector<std::uint8_t> data) {
  Bytes l = {'b', static_cast<std::uint8_t>(n), 0};
  data.resize(n, 0);
  l.insert(l.end(), data.begin(), data.end());
  return l;
}

// Each byte gives two digits and a space, the last one too, which is why the expected texts end in
// a space.
std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    s += buf;
    s += ' ';
  }
  return s;
}

TEST(StarRaster, WidthRuleAndStreamShape) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t dots, rows;
  };
  // Images up to 400 pixels wide are printed on 384 dots and wider ones on 576. The height is
  // h·dots/w, rounded: 400 × 10 gives 9.6 and so 10 rows.
  const Case cases[] = {
      {576, 1, 576, 1},    {400, 10, 384, 10},  {401, 10, 576, 14},  // 14.36 → 14
      {800, 1000, 576, 720}, {384, 3, 384, 3},   {1, 1, 384, 384},
      {2000, 1, 576, 1},   // 0.288 rows → at least one
      {768, 3, 576, 2},    // 2.25
      {1152, 5, 576, 3},   // 2.5 rounds away from zero
  };
  for (const auto& c : cases) {
    const RasterSize size = raster_size(c.w, c.h);
    EXPECT_EQ(size.width, c.dots) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.rows) << c.w << "x" << c.h;
  }
  // 576 dots are 72 bytes, so one row makes 10 + (3 + 72) + 4 = 89 bytes. A white row is sent with
  // all its zero bytes, neither shortened nor left out.
  const Bytes s = raster_of(make_png(576, 1, [](auto, auto) { return solid(255); }));
  ASSERT_EQ(s.size(), 89u);
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 10), kHeader);
  EXPECT_EQ(Bytes(s.end() - 4, s.end()), kTrailer);
  EXPECT_EQ(row(s, 0, 72), line(72, {}));
  EXPECT_EQ(raster_of(make_png(800, 1000, [](auto, auto) { return solid(0); })).size(),
            10 + 720 * 75 + 4u);
}

TEST(StarRaster, ThresholdIgnoresAlpha) {
  // Columns of 8 pixels: 164 grey, 165 grey, transparent black, white,
  // pure red (L = 76), pure green (L = 150), pure blue (L = 29), yellow.
  const Rgba columns[] = {solid(164), solid(165), {0, 0, 0, 0}, solid(255),
                          {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  // At 384 pixels nothing is scaled, so each 8-pixel column becomes one data byte: 0xFF for a
  // brightness up to 164, 0x00 from 165 on.
  const Bytes s = raster_of(make_png(384, 1, [&](std::uint32_t x, auto) {
    return x < 64 ? columns[x / 8] : solid(255);
  }));
  EXPECT_EQ(row(s, 0, 48), line(48, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(StarRaster, NearestNeighbourScaling) {
  // 3 pixels wide, black-white-black, scaled to 384 dots: each source pixel
  // covers 128 dots, i.e. 16 bytes.
  Bytes expected(48, 0);
  // Bytes 0 to 15 and 32 to 47 are black; the 16 between them stay white.
  for (int i = 0; i < 16; ++i) expected[static_cast<std::size_t>(i)] = expected[32u + i] = 0xFF;
  const Bytes s = raster_of(make_png(3, 1, [](std::uint32_t x, auto) { return solid(x == 1 ? 255 : 0); }));
  ASSERT_EQ(s.size(), 10 + 128 * 51 + 4u);  // 1 × 3 → 128 rows
  for (std::size_t y = 0; y < 128; ++y) ASSERT_EQ(row(s, y, 48), line(48, expected)) << y;

  // Downscaling 1152 → 576 keeps every other column and row, starting with
  // the second (the pixel under each destination pixel's centre).
  const Bytes d = raster_of(make_png(1152, 4, [](std::uint32_t x, std::uint32_t y) {
    // Black sits just where x and y are both odd, a quarter of the pixels. Solid black rows
    // therefore prove which pixel was picked: an even column or row would give white, and
    // averaging would give 191, which is above the threshold.
    return solid(((x % 2 == 1) && (y % 2 == 1)) ? 0 : 255);
  }));
  ASSERT_EQ(d.size(), 10 + 2 * 75 + 4u);
  EXPECT_EQ(row(d, 0, 72), line(72, Bytes(72, 0xFF)));
  EXPECT_EQ(row(d, 1, 72), line(72, Bytes(72, 0xFF)));
}

TEST(StarRaster, EveryPngFormatDecodesAlike) {
  // The same picture in each colour type and bit depth gives the same bytes.
  auto pixel = [](std::uint32_t x, std::uint32_t y) {
    // The two levels lie on either side of the threshold and have equal channels, so storing them
    // as grey or as 16-bit samples must not change a dot.
    return solid((x * 7 + y * 13) % 3 == 0 ? 0 : 200);
  };
  const Bytes reference = raster_of(make_png(50, 20, pixel));
  struct Format {
    int type, depth;
    bool interlaced;
  };
  const Format formats[] = {{PNG_COLOR_TYPE_RGB, 8, false},  {PNG_COLOR_TYPE_GRAY, 8, false},
                            {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {PNG_COLOR_TYPE_RGBA, 16, false},
                            {PNG_COLOR_TYPE_GRAY, 16, false}, {PNG_COLOR_TYPE_RGB, 8, true}};
  for (const auto& f : formats)
    EXPECT_EQ(raster_of(make_png(50, 20, pixel, f.type, f.depth, f.interlaced)), reference)
        << f.type << "/" << f.depth << (f.interlaced ? " interlaced" : "");
}

// A 16-bit grey PNG, one row of the given samples.
Bytes gray16_png(const std::vector<std::uint16_t>& samples) {
  // make_png() repeats an 8-bit value in both bytes and so reaches just the multiples of 257.
  // Testing the rounding needs samples in between, hence this second writer.
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(samples.size()), 1, 16, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes row;
  for (auto v : samples) {
    // PNG stores 16-bit samples high byte first.
    row.push_back(static_cast<std::uint8_t>(v >> 8));
    row.push_back(static_cast<std::uint8_t>(v));
  }
  png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(StarRaster, SixteenBitSamplesRoundToNearest) {
  // 164·257 + 128 rounds down to 164 (prints), one more rounds up to 165
  // (does not); taking the high byte or biased rounding gets one wrong.
  std::vector<std::uint16_t> samples(16, 164 * 257 + 129);
  for (int i = 0; i < 8; ++i) samples[static_cast<std::size_t>(i)] = 164 * 257 + 128;
  // Each of the 16 samples covers 384/16 = 24 dots, or 3 bytes, so the first eight fill 24 bytes.
  // line() adds the white half.
  Bytes expected(24, 0xFF);
  const Bytes s = raster_of(gray16_png(samples));
  EXPECT_EQ(row(s, 0, 48), line(48, expected));
  // 0xA500: its high byte is 165 (no dot), but it is nearest 164 (a dot).
  EXPECT_EQ(row(raster_of(gray16_png(std::vector<std::uint16_t>(16, 0xA500))), 0, 48),
            line(48, Bytes(48, 0xFF)));
}

TEST(StarRaster, GoldenReceiptStrip) {
  // A reviewed stream: a 100 × 12 strip with a border, a diagonal and a
  // grey ramp, printed 384 dots wide.
  const Bytes png = make_png(100, 12, [](std::uint32_t x, std::uint32_t y) {
    if (y == 0 || y == 11 || x == 0 || x == 99) return solid(0);
    if (x / 8 == y) return solid(0);
    // The ramp crosses the threshold between x = 64, where 16320/99 gives 164, and x = 65, which
    // gives 167. The strip thus holds a grey edge as well as sharp ones.
    return solid(static_cast<std::uint8_t>(x * 255 / 99));
  });
  const Bytes stream = raster_of(png);
  const std::filesystem::path golden =
      std::filesystem::path(TILLORA_SHELL_TEST_DIR) / "printing" / "strip_100x12.bin";
  // With the variable set, the current output becomes the expected file and the comparison below
  // passes by design. A run without it does the checking.
  if (std::getenv("TILLORA_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing " << golden << " (TILLORA_UPDATE_GOLDEN=1 writes it)";
  const Bytes expected{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(stream, expected) << "got:\n" << hex(stream) << "\nexpected:\n" << hex(expected);
}

TEST(StarRaster, BrokenAndOversizedImagesFailWithDecodeText) {
  const Bytes good = make_png(10, 10, [](auto, auto) { return solid(0); });
  // A header claiming 100000 × 100000 pixels, with a valid checksum.
  Bytes huge = make_png(1, 1, [](auto, auto) { return solid(0); });
  const std::uint8_t dims[] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
  // The image size starts at offset 16, after 8 bytes of signature, 4 of chunk length and 4 of
  // chunk type. Each number is stored high byte first, and 0x000186A0 is 100000.
  std::copy(std::begin(dims), std::end(dims), huge.begin() + 16);
  // The checksum has to match the changed size; otherwise the image could be refused for the
  // checksum and the size would never be looked at. It covers 4 + 13 bytes from offset 12 and is
  // stored from offset 29, high byte first.
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, huge.data() + 12, 17));  // chunk type + IHDR data
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  // A 1 × 300000 strip would scale up to 384 × 115 million dots.
  Bytes tall = make_png(1, 300000, [](auto, auto) { return solid(255); });

  struct Case {
    const char* why;
    Bytes png;
  };
  // Forty bytes hold the signature and the complete 25-byte header chunk, 33 in all, and end
  // inside the chunk that follows.
  const Case cases[] = {
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"cut short", Bytes(good.begin(), good.begin() + 40)},
      {"huge header", huge},
      {"huge when scaled", tall},
  };
  for (const auto& c : cases) {
    // Going through print_bytes() checks that each failure comes back as an error with the same
    // prefix. The text after the prefix is left open.
    NativePrintPayload p{"receipt", {}, std::nullopt, encode_base64(c.png), std::nullopt};
    auto r = print_bytes(p);
    ASSERT_FALSE(r) << c.why;
    EXPECT_TRUE(r.error().starts_with("Receipt PNG decode failed: ")) << c.why << ": " << r.error();
  }
}

TEST(PrintBytes, PayloadRules) {
  const Bytes png = make_png(576, 1, [](auto, auto) { return solid(0); });
  const std::string png64 = encode_base64(png);
  struct Case {
    const char* why;
    NativePrintPayload payload;
    std::string expected;  // hex of the bytes, or the error text
  };
  const Case cases[] = {
      {"data only", {"r", {0x1B, 0x40}, {}, {}, {}}, "1b 40 "},
      {"data_b64 replaces data", {"r", {1}, "G0AK", {}, {}}, "1b 40 0a "},
      {"blank image and no bytes", {"r", {}, {}, std::string(" \n\t "), {}}, "Empty print data"},
      {"white-space data_b64 decodes to nothing", {"r", {7}, std::string("  "), {}, {}},
       "Empty print data"},
      {"empty data_b64 is absent", {"r", {7}, std::string(""), {}, {}}, "07 "},
      {"data_b64 wins over the image", {"r", {}, "AQI=", png64, {}}, "01 02 "},
      {"the image is trimmed", {"r", {}, {}, "\n " + png64 + " \n", std::string("serial")},
       hex(kHeader) + hex(line(72, Bytes(72, 0xFF))) + hex(kTrailer)},
      {"bad image base64", {"r", {}, {}, std::string("iVB Rw=="), {}},
       "Invalid receipt PNG (base64): invalid character byte 0x20 at offset 3"},
      {"bad data base64", {"r", {}, "AQI", {}, {}},
       "Invalid print data (base64): invalid length 3 (not a multiple of 4)"},
      {"non-canonical padding", {"r", {}, "AQJ=", {}, {}},
       "Invalid print data (base64): non-zero trailing bits at offset 2"},
      {"a bad image fails even when data_b64 is good", {"r", {}, "AQI=", std::string("AAAA"), {}},
       "Receipt PNG decode failed: not a PNG file (bad signature)"},
  };
  for (const auto& c : cases) {
    auto r = print_bytes(c.payload);
    EXPECT_EQ(r ? hex(r.value()) : r.error(), c.expected) << c.why;
  }
}

TEST(Base64, StrictDecoding) {
  struct Case {
    const char* text;
    const char* result;  // hex, or the error
  };
  // In `TR==` the R stands for 010001. One byte needs just its top two bits, so the other four
  // must be zero, as in the Q of `TQ==`. The URL alphabet's '-' and '_' are refused, and so are
  // line breaks.
  const Case cases[] = {
      {"", ""},
      {"TWFu", "4d 61 6e "},
      {"TWE=", "4d 61 "},
      {"TQ==", "4d "},
      {"+/+/", "fb ff bf "},
      {"TQ=", "invalid length 3 (not a multiple of 4)"},
      {"TQ=A", "misplaced padding at offset 2"},
      {"====", "misplaced padding at offset 0"},
      {"TR==", "non-zero trailing bits at offset 1"},
      {"TW-u", "invalid character '-' at offset 2"},
      {"TW_u", "invalid character '_' at offset 2"},
      {"TW\nu", "invalid character byte 0x0A at offset 2"},
  };
  for (const auto& c : cases) {
    auto r = decode_base64(c.text);
    EXPECT_EQ(r ? hex(r.value()) : r.error(), c.result) << c.text;
  }
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  // Lengths 256 down to 252 leave the remainders 1, 0, 2, 1 and 0 when divided by 3, so each form
  // of padding makes the round trip.
  for (std::size_t n = 0; n < 5; ++n) {
    const Bytes part(all.begin(), all.end() - static_cast<std::ptrdiff_t>(n));
    auto back = decode_base64(encode_base64(part));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), part);
  }
}

}  // namespace
}  // namespace tillora::shell::printing
