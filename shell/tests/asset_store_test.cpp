/*
 * Tests the asset store by packing small sets of files into a blob in memory, loading it and
 * comparing what comes back. The fixture covers serve, with its lookup order and its fallback to
 * the start page; the plain tests build their own blobs for empty, damaged, large and truncated
 * data. Damage is tried at two levels: a bad entry offset empties the whole store at load time,
 * while bad compressed bytes make serve pass over one entry. MIME types are checked separately,
 * from the key alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::assets {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const ByteBuffer& b) { return {b.begin(), b.end()}; }

// A small export: a start page, a nested page, a script and a feed.
class AssetStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blob_ = pack({{"/index.html", bytes("<p>start</p>")},
                  {"/pos/index.html", bytes("<p>till</p>")},
                  {"/guide.html", bytes("<p>guide</p>")},
                  {"/assets/app-1.js", bytes("export const a = 1;")},
                  {"/updates.json", bytes(R"({"version":"3.11.423"})")}},
                 5);
    store_ = AssetStore(blob_);
  }
  // Declared before store_, so the blob is destroyed after the store that was loaded from it.
  std::vector<std::uint8_t> blob_;
  AssetStore store_;
};

TEST_F(AssetStoreTest, ServesByLookupOrderAndFallsBackToStartPage) {
  struct Case {
    std::string path, key, body, mime;
  };
  // The rows cover an exact key, a directory with its index page, a name without ".html", and
  // paths that match no key. The key column shows which form was chosen, which the body alone
  // would not say.
  const Case cases[] = {
      {"/index.html", "/index.html", "<p>start</p>", "text/html"},
      {"/pos", "/pos/index.html", "<p>till</p>", "text/html"},
      {"/guide", "/guide.html", "<p>guide</p>", "text/html"},
      {"/assets/app-1.js", "/assets/app-1.js", "export const a = 1;", "text/javascript"},
      {"/updates.json", "/updates.json", R"({"version":"3.11.423"})", "application/json"},
      // Routes without a file land on the start page.
      {"/", "/index.html", "<p>start</p>", "text/html"},
      {"/customers/42", "/index.html", "<p>start</p>", "text/html"},
      {"/POS", "/index.html", "<p>start</p>", "text/html"},  // keys are exact
  };
  for (const auto& c : cases) {
    auto served = serve(store_, c.path);
    // ASSERT ends the test here on failure, because the lines below dereference served.
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(text(served->bytes), c.body) << c.path;
    EXPECT_EQ(served->mime_type, c.mime) << c.path;
  }
}

TEST_F(AssetStoreTest, CorruptEntryCountsAsNotFound) {
  // Damage the compressed bytes of /guide.html: the lookup moves on to the
  // next form and finally to the start page.
  auto damaged = blob_;
  auto entry = AssetStore(damaged).find("/guide.html");
  ASSERT_TRUE(entry);
  // The entry's compressed bytes lie inside damaged itself, so subtracting the two pointers gives
  // their offset in the blob. damaged must not be resized between find and this line.
  const auto offset = static_cast<std::size_t>(entry->compressed.data() - damaged.data());
  // XOR with a non-zero value changes every byte, so no part of the compressed data survives
  // intact.
  for (std::size_t i = 0; i < entry->compressed.size(); ++i) damaged[offset + i] ^= 0xA5;
  AssetStore store(damaged);
  auto served = serve(store, "/guide");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
}

TEST(AssetStore, EmptyStoreServesNothing) {
  const auto blob = pack({}, 5);
  AssetStore store(blob);
  EXPECT_EQ(store.size(), 0u);
  // Even the start page is absent here, so the fallback has nothing to return.
  EXPECT_FALSE(serve(store, "/index.html"));
}

TEST(AssetStore, RejectsDamagedBlob) {
  auto blob = pack({{"/a", bytes("a")}}, 5);
  // Header 16 bytes, two slots, then the entry: its data offset is at 32.
  blob[35] = 0xFF;  // now points far past the end
  AssetStore store(blob);
  EXPECT_EQ(store.size(), 0u);
  // Loading does not throw on a bad blob: the store stays usable but empty, and load_error holds
  // the reason.
  EXPECT_FALSE(store.load_error().empty());
}

TEST(AssetStore, ManyEntriesAndLargeFilesRoundTrip) {
  // Enough keys for probe chains and files spanning many 4096-byte blocks
  // of both compressed and decompressed data.
  std::mt19937 rng(7);
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::vector<PackInput> files;
  for (int i = 0; i < 300; ++i) {
    // Sizes run from 0 to 299 * 97 = 29,003 bytes, so the first file also checks that empty
    // content survives the round trip.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(i) * 97);
    // Every third file draws from 4 values and compresses well; the others draw from all 256 and
    // hardly shrink, which makes their compressed data long too.
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % (i % 3 == 0 ? 4 : 256));
    files.push_back({"/chunks/c" + std::to_string(i) + ".js", std::move(data)});
  }
  const auto blob = pack(files, 1);
  AssetStore store(blob);
  ASSERT_EQ(store.size(), files.size());
  for (const auto& f : files) {
    auto entry = store.find(f.key);
    ASSERT_TRUE(entry) << f.key;
    EXPECT_EQ(entry->raw_size, f.bytes.size());
    auto raw = decompress(entry->compressed);
    ASSERT_TRUE(raw) << f.key;
    EXPECT_EQ(std::vector<std::uint8_t>(raw->begin(), raw->end()), f.bytes) << f.key;
  }
  // The loop stops at c299, so this is the first name that was not packed.
  EXPECT_FALSE(store.find("/chunks/c300.js"));
}

TEST(AssetStore, TruncatedStreamIsAnError) {
  const auto blob = pack({{"/big.txt", std::vector<std::uint8_t>(20000, 'x')}}, 5);
  AssetStore store(blob);
  auto entry = store.find("/big.txt");
  ASSERT_TRUE(entry);
  // Losing only the last byte must still be reported, so decompress has to insist on a complete
  // stream and not just return what it has produced so far.
  EXPECT_FALSE(decompress(entry->compressed.first(entry->compressed.size() - 1)));
  EXPECT_FALSE(decompress({}));
}

TEST(MimeTypes, ByExtension) {
  // "/s.CSS" shows that the extension's case is ignored, and "/dir.d/file" that a dot in a
  // directory name does not count as one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/index.html", "text/html"},      {"/x.mjs", "text/javascript"},
      {"/s.CSS", "text/css"},              {"/f.woff2", "font/woff2"},
      {"/i.svg", "image/svg+xml"},         {"/m.webmanifest", "application/manifest+json"},
      {"/w.wasm", "application/wasm"},     {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (auto [key, mime] : cases) EXPECT_EQ(mime_type_for(key), mime) << key;
}

}  // namespace
}  // namespace tillora::shell::assets
