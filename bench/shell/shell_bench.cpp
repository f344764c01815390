// Two questions, each answered as a ratio against a baseline run in the same
// process:
//   1. Serving every asset-store entry (lookup order, streamed Brotli in
//      4096-byte blocks, growing buffer) against one-shot Brotli decoding of
//      the same bytes into a buffer of the known size. Aim: at most 1.2×.
//   2. PNG → Star raster of an 80 mm receipt 3,000 rows long against libpng
//      decoding of the same PNG alone. Aim: at most 2×.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <iostream>
#include <map>

#include "shell/app/embedded_assets.hpp"
#include "shell/core/printing/png_decode.hpp"
#include "shell/core/printing/star_raster.hpp"
#include "shell/tests/png_fixture.hpp"

namespace {

using namespace tillora::shell;

// The store the program carries; a generated one when built without dist/.
const assets::AssetStore& store() {
  static std::vector<std::uint8_t> blob;
  static assets::AssetStore generated;
  const auto& embedded = app::embedded_asset_store();
  if (embedded.size() > 0) return embedded;
  if (blob.empty()) {
    std::vector<assets::PackInput> files;
    for (int i = 0; i < 50; ++i) {
      std::string text;
      for (int j = 0; j < 2000; ++j) text += "export const item" + std::to_string(i * j) + " = 'till';\n";
      files.push_back({"/assets/chunk-" + std::to_string(i) + ".js", {text.begin(), text.end()}});
    }
    blob = assets::pack(files, 9);
    generated = assets::AssetStore(blob);
  }
  return generated;
}

void BM_ServeEveryAsset(benchmark::State& state) {
  const auto& s = store();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      auto served = assets::serve(s, s.entry(i).key);
      benchmark::DoNotOptimize(served);
      bytes += served ? served->bytes.size() : 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The baseline: one-shot decoding of each entry into a new buffer of the
// known size, as any server must (the buffer is handed to the web view).
void BM_BareBrotliEveryAsset(benchmark::State& state) {
  const auto& s = store();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto e = s.entry(i);
      std::vector<std::uint8_t> out(e.raw_size);
      std::size_t size = out.size();
      BrotliDecoderDecompress(e.compressed.size(), e.compressed.data(), &size, out.data());
      benchmark::DoNotOptimize(out.data());
      bytes += size;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// For reference only: the same decoding into one reused, cache-warm buffer.
void BM_BareBrotliWarmBuffer(benchmark::State& state) {
  const auto& s = store();
  std::size_t bytes = 0;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto e = s.entry(i);
      out.resize(e.raw_size);
      std::size_t size = out.size();
      BrotliDecoderDecompress(e.compressed.size(), e.compressed.data(), &size, out.data());
      benchmark::DoNotOptimize(out.data());
      bytes += size;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// An 80 mm receipt image: 576 × 3000, lines of dark "text" on white.
const std::vector<std::uint8_t>& receipt_png() {
  static const auto png = testing::make_png(576, 3000, [](std::uint32_t x, std::uint32_t y) {
    const bool in_line = (y % 40) < 18 && x > 24 && x < 552;
    const bool ink = in_line && ((x * 7 + y * 3) % 11) < 5;
    return testing::solid(ink ? 20 : 255);
  }, PNG_COLOR_TYPE_RGBA);
  return png;
}

void BM_PngToStarRaster(benchmark::State& state) {
  const auto& png = receipt_png();
  for (auto _ : state) {
    auto raster = printing::png_to_star_raster(png);
    benchmark::DoNotOptimize(raster);
  }
}

void BM_PngDecodeOnly(benchmark::State& state) {
  const auto& png = receipt_png();
  for (auto _ : state) {
    auto image = printing::decode_png(png);
    benchmark::DoNotOptimize(image);
  }
}

BENCHMARK(BM_ServeEveryAsset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBrotliEveryAsset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBrotliWarmBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngToStarRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeOnly)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration for the ratios (other
// programs share the two cores, so wall time is noisy).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.iterations > 0) per_iteration[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  std::map<std::string, double> per_iteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* what, const char* name, const char* base, double aim) {
    const auto a = reporter.per_iteration.find(name), b = reporter.per_iteration.find(base);
    if (a == reporter.per_iteration.end() || b == reporter.per_iteration.end() || b->second <= 0) return;
    const double r = a->second / b->second;
    std::cout << what << ": " << r << "x (aim <= " << aim << "x) " << (r <= aim ? "ok" : "OVER") << "\n";
  };
  std::cout << "asset store: " << store().size() << " entries\n";
  ratio("serve every asset vs bare brotli", "BM_ServeEveryAsset", "BM_BareBrotliEveryAsset", 1.2);
  ratio("(reference) serve vs brotli into a warm buffer", "BM_ServeEveryAsset",
        "BM_BareBrotliWarmBuffer", 1.2);
  ratio("png -> star raster vs png decode", "BM_PngToStarRaster", "BM_PngDecodeOnly", 2.0);
  benchmark::Shutdown();
  return 0;
}
