/*
 * Checks that a token is accepted only with the right secret, signature and time window, and that
 * base64url survives a round trip. Tokens are either signed by sign_jwt or assembled by hand
 * through with_header, for shapes that sign_jwt isn't asked to make here. All of them are verified
 * against one fixed time, so the outcome doesn't change with the clock.
 */
#include "server/src/auth/jwt.hpp"

#include <gtest/gtest.h>

namespace tillora::auth {
namespace {

using Clock = std::chrono::system_clock;
const std::string kSecret = "a-secret-that-is-long-enough-for-hs256-use";
// Expiry claims below are chosen around this value: 1'800'000'100 is 100 seconds ahead,
// 1'799'999'999 one second past.
const auto kNow = Clock::time_point{std::chrono::seconds{1'800'000'000}};

TEST(Jwt, SignedTokenRoundTrips) {
  boost::json::object claims{{"sub", "u1"}, {"role", "authenticated"}, {"exp", 1'800'000'100}};
  auto verified = verify_jwt(sign_jwt(claims, kSecret), kSecret, kNow);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->at("sub").as_string(), "u1");
}

struct BadToken {
  const char* why;
  std::string token;
};

class JwtRefuses : public ::testing::TestWithParam<BadToken> {};

TEST_P(JwtRefuses, Token) { EXPECT_FALSE(verify_jwt(GetParam().token, kSecret, kNow)); }

// Encodes the two JSON parts but takes the signature as given; an empty one leaves a token ending
// in a dot.
std::string with_header(const std::string& header_json, const std::string& payload_json,
                        const std::string& signature) {
  return base64url_encode(header_json) + "." + base64url_encode(payload_json) + "." + signature;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JwtRefuses,
    ::testing::Values(
        BadToken{"expired", sign_jwt({{"exp", 1'799'999'999}}, kSecret)},
        BadToken{"not yet valid", sign_jwt({{"nbf", 1'800'000'100}}, kSecret)},
        BadToken{"other secret", sign_jwt({{"sub", "x"}}, "another-secret-of-enough-length!!")},
        BadToken{"alg none", with_header(R"({"alg":"none"})", R"({"role":"service_role"})", "")},
        BadToken{"alg none with dot", with_header(R"({"alg":"none"})", R"({"sub":"x"})", "") + "."},
        BadToken{"HS512 header", with_header(R"({"alg":"HS512"})", R"({"sub":"x"})", "AAAA")},
        BadToken{"two parts", "abc.def"},
        BadToken{"not base64", "a*b.c*d.e*f"},
        BadToken{"payload not json", with_header(R"({"alg":"HS256"})", "nope", "AAAA")},
        BadToken{"empty", ""}),
    [](const auto& info) {
      std::string name = info.param.why;
      // Test names may hold only letters, digits and underscores, so "alg none" becomes
      // "alg_none". The cast is needed because isalnum is undefined for negative char values.
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Jwt, TamperedPayloadIsRefused) {
  const std::string token = sign_jwt({{"role", "anon"}}, kSecret);
  const auto dot1 = token.find('.');
  const auto dot2 = token.find('.', dot1 + 1);
  // Keeps the header and its dot, swaps the payload, then reuses the old signature with the dot
  // before it.
  const std::string forged = token.substr(0, dot1 + 1) +
                             base64url_encode(R"({"role":"service_role"})") + token.substr(dot2);
  EXPECT_FALSE(verify_jwt(forged, kSecret, kNow));
}

TEST(Base64Url, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    auto decoded = base64url_decode(base64url_encode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
    // Appended after the check, so the first round tests empty input and the last 39 bytes,
    // covering each remainder of three. Values wrap past 255, as in 274 to 18.
    bytes += static_cast<char>(n * 37 + 200);
  }
}

}  // namespace
}  // namespace tillora::auth
