/*
 * Pins down how the storage routes read a request: method and path give an operation and a raw
 * name, the raw name is decoded and checked, a declared content type is turned into what is
 * served, and a form body is split into parts. The tests call these functions directly with
 * literal input and share no state apart from the constant form body.
 */
#include <gtest/gtest.h>

#include "server/src/storage/multipart.hpp"
#include "server/src/storage/object_path.hpp"
#include "server/src/storage/storage_routes.hpp"

namespace tillora::storage {
namespace {

struct NameCase {
  const char* raw;
  const char* decoded;  // nullptr: refused
};

class ObjectNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ObjectNames, DecodeAndCheck) {
  const auto& c = GetParam();
  auto name = decode_object_name(c.raw);
  if (c.decoded == nullptr) {
    EXPECT_FALSE(name.ok()) << c.raw;
  } else {
    // ASSERT leaves the test on failure, so the next line never reads a value from a failed
    // result.
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(*name, c.decoded);
  }
}

// The rules apply to the decoded text: "%2e%2e/b" becomes "../b" and is refused like "..", and
// "%2Fetc" becomes an absolute path. Empty segments, backslashes, control bytes and escapes that
// are cut short or not hexadecimal are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectNames,
    ::testing::Values(NameCase{"repair/1700000000000-abc.png", "repair/1700000000000-abc.png"},
                      NameCase{"a%20b/c.png", "a b/c.png"},
                      NameCase{"caf%C3%A9.png", "caf\xC3\xA9.png"},
                      NameCase{"..", nullptr}, NameCase{"a/../b", nullptr},
                      NameCase{"%2e%2e/b", nullptr}, NameCase{"./b", nullptr},
                      NameCase{"/etc/passwd", nullptr}, NameCase{"%2Fetc", nullptr},
                      NameCase{"a//b", nullptr}, NameCase{"a/", nullptr},
                      NameCase{"a\\b", nullptr}, NameCase{"a%0d%0ab", nullptr},
                      NameCase{"a%00", nullptr}, NameCase{"a%7f", nullptr},
                      NameCase{"a%2", nullptr}, NameCase{"a%g1", nullptr}, NameCase{"", nullptr}));

TEST(ObjectNames, Bounds) {
  EXPECT_TRUE(decode_object_name(std::string(kMaxSegmentBytes, 'x')).ok());
  EXPECT_FALSE(decode_object_name(std::string(kMaxSegmentBytes + 1, 'x')).ok());
  // One-byte segments leave the total length as the only reason to refuse. The loop stops once the
  // size passes the limit: with a limit of 10 it would end at 12 bytes.
  std::string deep;
  while (deep.size() + 2 <= kMaxObjectNameBytes + 2) deep += "a/";
  // Without this byte the name would end in a slash, which is refused at any length.
  deep += "a";
  EXPECT_FALSE(decode_object_name(deep).ok());
}

TEST(ServedTypes, OnlyHarmlessTypesShowInline) {
  EXPECT_EQ(served_type("image/png").content_type, "image/png");
  // Neither upper case nor a parameter after the semicolon stops a JPEG from showing inline.
  EXPECT_FALSE(served_type("IMAGE/JPEG; x=1").attachment);
  for (const char* t : {"text/html", "application/javascript", "text/javascript", "application/xhtml+xml",
                        "text/xml", "", "application/octet-stream"}) {
    EXPECT_TRUE(served_type(t).attachment) << t;
    EXPECT_EQ(served_type(t).content_type, "application/octet-stream") << t;
  }
}

TEST(Targets, MethodAndPathNameTheOperation) {
  EXPECT_EQ(parse_target("POST", "/object/repair-photos/a/b.png").operation, Operation::upload);
  EXPECT_EQ(parse_target("POST", "/object/repair-photos/a/b.png").raw_name, "a/b.png");
  EXPECT_EQ(parse_target("GET", "/object/public/shop-assets/logo/1.png").operation,
            Operation::download_public);
  EXPECT_EQ(parse_target("DELETE", "/object/shop-assets").operation, Operation::remove);
  // "list" is matched as a keyword here, not taken as the place to upload "shop-assets" to.
  EXPECT_EQ(parse_target("POST", "/object/list/shop-assets").operation, Operation::list);
  EXPECT_EQ(parse_target("GET", "/object/info/public/shop-assets/x").operation, Operation::info);
  EXPECT_EQ(parse_target("PATCH", "/object/shop-assets/x").operation, Operation::unknown);
  EXPECT_EQ(parse_target("POST", "/object/shop-assets").operation, Operation::unknown);
}

// A FormData upload as a browser sends it.
constexpr std::string_view kForm =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
    "3600\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n"
    "Content-Type: image/png\r\n\r\n"
    "\x89PNG\r\n--X\r\n"
    "--XyZ--\r\n";

TEST(Multipart, ReadsFieldsAndTheFile) {
  auto boundary = multipart_boundary("multipart/form-data; boundary=XyZ");
  ASSERT_TRUE(boundary.ok());
  auto parts = parse_multipart(kForm, *boundary);
  ASSERT_TRUE(parts.ok()) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "cacheControl");
  EXPECT_EQ((*parts)[0].body, "3600");
  EXPECT_TRUE((*parts)[1].is_file);
  EXPECT_EQ((*parts)[1].content_type, "image/png");
  // The file holds CRLF and "--X", the start of a delimiter that never completes, which must stay
  // in the body; the CRLF before the real delimiter must not.
  EXPECT_EQ((*parts)[1].body, "\x89PNG\r\n--X");
}

TEST(Multipart, EveryTruncationIsAnErrorNotACrash) {
  // The closing line is nine bytes, "--XyZ--" and CRLF. The longest prefix tried is size - 9, so
  // each one lacks that whole line.
  for (std::size_t cut = 0; cut + 8 < kForm.size(); ++cut) {
    auto parts = parse_multipart(kForm.substr(0, cut), "XyZ");
    EXPECT_FALSE(parts.ok()) << "cut at " << cut;
  }
  EXPECT_FALSE(multipart_boundary("application/json").ok());
  EXPECT_FALSE(multipart_boundary("multipart/form-data").ok());
}

}  // namespace
}  // namespace tillora::storage
