/*
 * Pins down the small pieces that sign-in is built from: one-time codes, encodings, password
 * hashes, sealed secrets, keyed hashes, settings, redirect checks, address handling and mail
 * rendering. Each test calls the functions directly, with no server or database. Settings are
 * loaded through an injected environment lookup, so results don't depend on the machine's own
 * variables. The redirect and email rules are tables of cases, where a new rule needs just another
 * row.
 */
#include <gtest/gtest.h>

#include "server/src/auth/crypto.hpp"
#include "server/src/auth/mailer.hpp"
#include "server/src/auth/settings.hpp"
#include "server/src/auth/wire.hpp"

namespace tillora::auth {
namespace {

TEST(Totp, MatchesTheReferenceVectors) {
  // RFC 6238 appendix B, SHA-1 secret "12345678901234567890", last six digits.
  const std::string secret = "12345678901234567890";
  // The second argument is the number of 30-second steps, not seconds: 59 / 30 is step 1.
  EXPECT_EQ(totp_code(secret, 59 / 30), "287082");
  // The code is a string because leading zeros count; as a number, 081804 would lose a digit.
  EXPECT_EQ(totp_code(secret, 1111111109 / 30), "081804");
  EXPECT_EQ(totp_code(secret, 1234567890 / 30), "005924");
  EXPECT_EQ(totp_code(secret, 20000000000 / 30), "353130");
}

TEST(Base32, RoundTripsAndReadsLowerCase) {
  const std::string bytes = random_bytes(20);
  const std::string text = base32_encode(bytes);
  // 20 bytes are 160 bits, and at 5 bits a character that makes exactly 32 with no padding.
  EXPECT_EQ(text.size(), 32u);
  EXPECT_EQ(base32_decode(text).value(), bytes);
  // Six bytes need ten characters here; the input is accepted in lower case and without trailing
  // "=" padding.
  EXPECT_EQ(base32_decode("mzxw6ytboi").value(), "foobar");
  EXPECT_FALSE(base32_decode("not base32!"));
}

TEST(Password, BcryptHashMatchesOnlyItsPassword) {
  auto hash = hash_password("correct horse");
  ASSERT_TRUE(hash) << hash.error();
  // The prefix names the bcrypt variant (2b) and the cost (10), so changing the cost breaks this
  // line.
  EXPECT_EQ(hash->substr(0, 7), "$2b$10$");
  EXPECT_TRUE(password_matches("correct horse", *hash));
  EXPECT_FALSE(password_matches("correct horsf", *hash));
  // A stored value that is empty or not a bcrypt hash must count as no match, even against plain
  // text.
  EXPECT_FALSE(password_matches("correct horse", ""));
  EXPECT_FALSE(password_matches("correct horse", "plain-text"));
}

TEST(SealedSecret, OpensWithItsKeyAndRefusesTampering) {
  const std::string sealed = seal_secret("installation-secret", "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(open_secret("installation-secret", sealed).value(), "JBFHX9CSUMMI2IFV");
  EXPECT_FALSE(open_secret("another-secret", sealed));
  std::string bent = sealed;
  // Swaps one middle character for a different one: "A" becomes "B" and anything else becomes "A",
  // so the copy is sure to differ.
  bent[bent.size() / 2] = bent[bent.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open_secret("installation-secret", bent));
  EXPECT_FALSE(open_secret("installation-secret", "short"));
}

TEST(KeyedHash, DependsOnKeyAndText) {
  EXPECT_EQ(keyed_hash("k", "t"), keyed_hash("k", "t"));
  EXPECT_NE(keyed_hash("k", "t"), keyed_hash("k2", "t"));
  // 64 characters is the length of 32 bytes written in hex.
  EXPECT_EQ(keyed_hash("k", "t").size(), 64u);
  const std::string digits = random_digits(6);
  EXPECT_EQ(digits.size(), 6u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

struct RedirectCase {
  const char* why;
  const char* requested;
  const char* expected;
};

class SafeRedirect : public ::testing::TestWithParam<RedirectCase> {};

// The lookup returns null for each name, so the site address falls back to the local one on port
// 54321, which is also the expected answer for refused links.
TEST_P(SafeRedirect, KeepsLinksOnAllowedOrigins) {
  auto settings = load_settings(
      "/nonexistent", {"tillora://localhost", "http://127.0.0.1:54321", "https://shop.example"},
      54321, [](const char*) -> const char* { return nullptr; });
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(safe_redirect(*settings, GetParam().requested), GetParam().expected) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Auth, SafeRedirect,
    ::testing::Values(
        RedirectCase{"empty falls back to the site", "", "http://127.0.0.1:54321"},
        RedirectCase{"site page kept", "http://127.0.0.1:54321/login?x=1",
                     "http://127.0.0.1:54321/login?x=1"},
        RedirectCase{"CORS origin kept", "https://shop.example/auth/verify?type=recovery",
                     "https://shop.example/auth/verify?type=recovery"},
        RedirectCase{"desktop origin kept", "tillora://localhost/auth/callback",
                     "tillora://localhost/auth/callback"},
        RedirectCase{"stranger refused", "https://evil.example/steal", "http://127.0.0.1:54321"},
        RedirectCase{"look-alike host refused", "https://shop.example.evil.example/",
                     "http://127.0.0.1:54321"},
        RedirectCase{"user-info trick refused", "https://shop.example@evil.example/",
                     "http://127.0.0.1:54321"},
        RedirectCase{"other port refused", "http://127.0.0.1:9999/", "http://127.0.0.1:54321"},
        RedirectCase{"scheme-relative refused", "//evil.example/", "http://127.0.0.1:54321"},
        RedirectCase{"javascript refused", "javascript:alert(1)", "http://127.0.0.1:54321"}));

TEST(Settings, EnvironmentAndValidation) {
  auto env = [](const char* name) -> const char* {
    const std::string n = name;
    if (n == "TILLORA_SITE_URL") return "https://till.example/";
    if (n == "TILLORA_AUTH_CONFIRM_EMAIL") return "true";
    if (n == "TILLORA_SMTP_URL") return "smtps://mail.example:465";
    if (n == "TILLORA_SMTP_FROM") return "Till <till@example.com>";
    return nullptr;
  };
  auto s = load_settings("/nonexistent", {}, 54321, env);
  ASSERT_TRUE(s) << s.error();
  // The trailing slash is dropped from the site address.
  EXPECT_EQ(s->site_url, "https://till.example");
  EXPECT_TRUE(s->confirm_email);
  ASSERT_TRUE(s->smtp);
  EXPECT_EQ(s->smtp->url, "smtps://mail.example:465");

  // An SMTP address with an http scheme makes loading fail as a whole, rather than yield settings
  // without mail.
  auto bad = load_settings("/nonexistent", {}, 54321, [](const char* name) -> const char* {
    return std::string(name) == "TILLORA_SMTP_URL" ? "http://mail.example" : nullptr;
  });
  EXPECT_FALSE(bad);
}

struct EmailCase {
  const char* input;
  const char* expected;
};

// An empty result means the address was refused, so callers can tell it from a usable one.
class NormaliseEmail : public ::testing::TestWithParam<EmailCase> {};

TEST_P(NormaliseEmail, Case) { EXPECT_EQ(normalise_email(GetParam().input), GetParam().expected); }

// Good input is trimmed and lower-cased. A domain without a dot, a missing local part, a second
// "@", inner spaces and line breaks all give the empty string.
INSTANTIATE_TEST_SUITE_P(
    Auth, NormaliseEmail,
    ::testing::Values(EmailCase{"  Owner@Shop.Example ", "owner@shop.example"},
                      EmailCase{"owner@shop", ""}, EmailCase{"@shop.example", ""},
                      EmailCase{"a@b@shop.example", ""}, EmailCase{"a b@shop.example", ""},
                      EmailCase{"a@shop.example\r\nBcc: x@y.z", ""}, EmailCase{"", ""}));

TEST(Wire, AddressesCarryParameters) {
  // The query goes in before the fragment, with the space encoded as %20; an address that already
  // has a query is extended with "&" instead of "?".
  EXPECT_EQ(with_query("https://a.example/p#frag", {{"code", "x y"}}),
            "https://a.example/p?code=x%20y#frag");
  EXPECT_EQ(with_query("https://a.example/p?type=recovery", {{"code", "1"}}),
            "https://a.example/p?type=recovery&code=1");
  // Unlike the query, an existing fragment is replaced, so "#old" disappears.
  EXPECT_EQ(
      with_fragment("https://a.example/p#old", {{"access_token", "t"}, {"type", "magiclink"}}),
      "https://a.example/p#access_token=t&type=magiclink");
}

TEST(Mail, HeadersCannotBeInjected) {
  const std::string message = render_mail(
      {"victim@shop.example\r\nBcc: thief@evil.example", "Hi\r\nX-Evil: 1", "line\nnext", "test"},
      "Till <till@example.com>", "Tue, 15 Dec 2026 00:00:00 +0000", "<id@tillora>");
  // The checks look for a line break followed by the header name: the injected words may survive
  // inside a value, but must not start a line of their own.
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(message.find("\r\nX-Evil:"), std::string::npos);
  // The blank line ends the headers, and the bare "\n" in the text must leave as "\r\n".
  EXPECT_NE(message.find("\r\n\r\nline\r\nnext\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tillora::auth
