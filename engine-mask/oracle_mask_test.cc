// The mask's rules case by case: each row is one behaviour of the entry points, the shape
// tests, the pass order, the URL redaction and the key-value and credential rules. The
// generated corpus (oracle_mask_oracle_test.cc) covers the combinations; these rows name
// the behaviours, so a failure says which rule broke.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine-core/py_regex.h"
#include "engine-mask/mask_detectors.h"
#include "engine-mask/mask_pass.h"
#include "engine-mask/mask_rules.h"
#include "engine-mask/oracle_mask.h"
#include "engine-mask/url_parameters.h"

namespace tavrel::engine {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

void expectAll(const std::vector<Case>& cases, std::string (*fn)(const std::string&)) {
  for (const Case& c : cases) EXPECT_EQ(fn(c.input), c.expected) << c.name;
}

std::string maskText(const std::string& t) { return OracleMask().mask(t); }

const std::string kGhKey = "ghp_" + std::string("Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St0Uv");

TEST(OracleMask, EntryPoints) {
  OracleMask m;
  EXPECT_EQ(m.mask(""), "");
  EXPECT_EQ(m.scrub("", 80), "");
  EXPECT_EQ(m.scrub("a  b\n\tc ", 80), "a b c");
  EXPECT_EQ(m.scrub("mail bob@example.com about order 123456789", 80),
            "mail [email] about order [num]");
  EXPECT_EQ(m.scrub("abcdefgh", 5), "abcd…");
  EXPECT_EQ(m.maskShort("abcdefgh", 5), "abcd…");
  EXPECT_EQ(m.maskShort("key " + kGhKey, 80), "key " + kGhKey);
  EXPECT_EQ(m.mask("key " + kGhKey), "key [masked:key]");
  EXPECT_EQ(m.masked("key " + kGhKey).string(), "key [masked:key]");
  EXPECT_EQ(m.maskedScrubbing("a  b", 80).string(), "a b");
}

TEST(OracleMask, FieldLabelRule) {
  OracleMask m;
  const std::string long129(129, 'a');
  struct Row {
    std::optional<std::string> label;
    std::string value, expected;
  } rows[] = {
      {"Password", "abc123def4", "[masked:field]"},
      // A secret label masks a value of any length (a long secret is still a secret).
      {"Password", long129, "[masked:field]"},
      {std::nullopt, "12 34", "[masked:otp]"},
      {"ZIP code", "12345", "12345"},
      {"PIN", "1234", "[masked:field]"},
      {"Codex", "1234", "[masked:otp]"},
      {"Name", "Alice", "Alice"},
      {"Password", "", ""},
      {"", "123456", "[masked:otp]"},
      {"Промокод", "4321", "4321"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(m.maskInput(r.value, r.label), r.expected) << r.label.value_or("(none)");
  }
  EXPECT_EQ(m.maskAll("token=" + kGhKey, "Comment"), "token=[masked:key]");
  EXPECT_EQ(m.maskedInput("1234", "PIN").string(), "[masked:field]");
}

TEST(OracleMask, JSONWalks) {
  OracleMask m;
  const std::string hex = "0123456789abcdef0123456789abcdef01234567";
  PyJSON doc = PyJSON::parse(R"({"threadId": ")" + hex + R"(", "note": ")" + hex +
                             R"(", "n": 1, "list": ["abcdefghijk"], "ok": true})");
  PyJSON raw = m.maskRaw(doc, 10);
  EXPECT_EQ(*raw["threadId"]->stringValue(), hex);
  EXPECT_EQ(*raw["note"]->stringValue(), "[masked:he…[cut]");
  EXPECT_EQ(*(*raw["list"])[0]->stringValue(), "abcdefghij…[cut]");
  EXPECT_EQ(raw["n"], PyJSON(1));
  EXPECT_EQ(raw.objectValue()->keys(), doc.objectValue()->keys());
  EXPECT_EQ(*m.maskQuestions(doc)["note"]->stringValue(), "[masked:hex]");
  EXPECT_EQ(*m.sanitize(PyJSON::parse(R"(["a  b\nc"])"))[0]->stringValue(), "a b c");
}

TEST(OracleMask, CrossBlockCredentials) {
  OracleMask m;
  EXPECT_EQ(m.maskBlocks({"Password:"}), std::vector<std::string>{"Password:"});
  EXPECT_EQ(m.maskBlocks({"Login and password:", "Xy12ab34"}),
            (std::vector<std::string>{"Login and password:", "[masked:password]"}));
  EXPECT_EQ(m.maskBlocks({"Password:\n\n", "hunter22\nrest stays hunter22"}),
            (std::vector<std::string>{"Password:\n\n", "[masked:password]\nrest stays hunter22"}));
  auto optional = m.maskBlocksOptional({"Password:", std::nullopt, "Xy12ab34"});
  EXPECT_FALSE(optional[1]);
  EXPECT_EQ(*optional[2], "Xy12ab34");
}

TEST(OracleMask, ShapeRules) {
  expectAll(
      {
          {"card, plain", "pay 4111111111111111 now", "pay [masked:card] now"},
          {"card, spaced", "4111 1111 1111 1111", "[masked:card]"},
          {"card, hyphens", "4111-1111-1111-1111", "[masked:card]"},
          {"card, bad Luhn", "4111111111111112", "4111111111111112"},
          {"UUID with a digit run", "id 12345678-1234-1234-1234-123456789012",
           "id 12345678-1234-1234-1234-123456789012"},
          {"IBAN", "IBAN GB82 WEST 1234 5698 7654 32", "IBAN [masked:iban]"},
          {"phone 3-3-4", "call 555-123-4567", "call [masked:phone]"},
          {"ten plain digits", "ref 5551234567", "ref 5551234567"},
          {"eleven digits from 8", "89123456789", "[masked:phone]"},
          {"eleven digits from 1", "19123456789", "19123456789"},
          {"plus and eleven digits", "+19123456789", "[masked:phone]"},
          {"IP address", "host 192.168.100.200", "host 192.168.100.200"},
          {"date and time", "at 2024-05-06 10:30", "at 2024-05-06 10:30"},
          {"40 characters without / or +", "x " + std::string(20, 'a') + "B1c2D3e4F5g6H7i8J9k0",
           "x " + std::string(20, 'a') + "B1c2D3e4F5g6H7i8J9k0"},
          {"40 characters with / and +", "x Ab3/Cd4+Ef5Gh6Ij7Kl8Mn9Op0Qr1St2Uv3Wx4YZ",
           "x [masked:token]"},
          {"camel-case words", "see getUserNameFromSessionID now",
           "see getUserNameFromSessionID now"},
          {"random token", "tok Qx7Zr2Wm9Kp4Vt8Ny3Lb", "tok [masked:token]"},
          {"hex run", "sha 0123456789abcdef0123456789abcdef", "sha [masked:hex]"},
      },
      maskText);
}

// The IBAN test alone: a valid IBAN in groups of four is replaced; a changed digit or 14
// characters leave the match to the later rules.
TEST(OracleMask, IBANCheck) {
  auto iban = [](const std::string& t) {
    return MaskWork::sub(MaskOracle::patterns().RE_IBAN, PyRegexInput(t), Mask::ibanSub).string();
  };
  EXPECT_EQ(iban("GB82 WEST 1234 5698 7654 32"), "[masked:iban]");
  EXPECT_EQ(iban("GB82 WEST 1234 5698 7654 33"), "GB82 WEST 1234 5698 7654 33");
  EXPECT_EQ(iban("NO93 8601 1117 94"), "NO93 8601 1117 94");
  EXPECT_EQ(iban("NO9386011117947"), "[masked:iban]");
}

TEST(OracleMask, SeedPhrases) {
  const std::string twelve =
      "abandon ability able about above absent absorb abstract absurd abuse access accident";
  EXPECT_EQ(maskText(twelve), "[masked:seed]");
  EXPECT_EQ(maskText(twelve.substr(0, twelve.rfind(' '))), twelve.substr(0, twelve.rfind(' ')));
  std::string numbered;
  const char* words[] = {"abandon", "ability",  "able",   "about", "above",  "absent",
                         "absorb",  "abstract", "absurd", "abuse", "access", "accident"};
  for (int i = 0; i < 12; ++i) numbered += (i ? " " : "") + std::to_string(i + 1) + ". " + words[i];
  EXPECT_EQ(maskText(numbered), "1. [masked:seed]");
}

TEST(OracleMask, PassOrderAndPlaceholders) {
  expectAll(
      {
          {"no trigger", "plain words here", "plain words here"},
          {"URL credentials and token", "https://bob:s3cretpw@x.io/a?access_token=abcdefgh123",
           "https://bob:[masked:password]@x.io/a?access_token=[masked:param]"},
          {"authorization header", "Authorization: Bearer abcdefghijklmnop1234",
           "Authorization: Bearer [masked:auth]"},
          {"bearer outside a header", "use bearer abcdefghijklmnop1234 here",
           "use bearer [masked:auth] here"},
          {"placeholders stay", "a [masked:card] b [masked:otp]", "a [masked:card] b [masked:otp]"},
          {"card after IBAN test", "pay 4111111111111111", "pay [masked:card]"},
          {"PEM block", "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY----- x",
           "[masked:pem] x"},
          {"data URI", "img data:image/png;base64,QUJDREVGR0hJSktMTU5PUA==",
           "img data:image/png;base64,[masked:data]"},
          {"one-time code", "Your verification code is 482913",
           "Your verification code is [masked:otp]"},
      },
      maskText);
  // Masking again changes nothing.
  for (const std::string t : {"https://bob:s3cretpw@x.io/a?token=abcdefgh123", "Password: hunter2!",
                              "4111 1111 1111 1111"}) {
    std::string once = maskText(t);
    EXPECT_EQ(maskText(once), once) << t;
  }
}

TEST(OracleMask, KeyValueAndCredentialLines) {
  expectAll(
      {
          {"quoted password", "password = \"Ab12cd34\"", "password = \"[masked:password]\""},
          {"env PASS", "DB_PASS=abc", "DB_PASS=[masked:password]"},
          {"lower-case pass with colon", "pass: abcdef", "pass: abcdef"},
          {"lower-case pass with =", "pass=abcdef", "pass=[masked:password]"},
          {"cache key", "cache_key=AbCdEfGh1234", "cache_key=AbCdEfGh1234"},
          {"api key", "api_key=AbCdEfGh1234", "api_key=[masked:secret]"},
          {"short secret", "secret_key=Abc12345678", "secret_key=Abc12345678"},
          {"template", "api_key=\"${API_KEY_VALUE}\"", "api_key=\"${API_KEY_VALUE}\""},
          {"angle placeholder", "token: <your-token-here>", "token: <your-token-here>"},
          {"stars", "password=********", "password=********"},
          {"placeholder word", "password: required", "password: required"},
          {"call", "password=getPassword(x)", "password=getPassword(x)"},
          {"dotted", "secret_key=settings.SECRET_KEY", "secret_key=settings.SECRET_KEY"},
          {"plain URL", "auth_url=https://example.com/login", "auth_url=https://example.com/login"},
          {"label, next line", "my password\nAb12cd34", "my password\n[masked:password]"},
          {"label, blank line between", "my password\n\nAb12cd34",
           "my password\n\n[masked:password]"},
          {"seven tokens stay", "password\na1b2c3d4 b c d e f g", "password\na1b2c3d4 b c d e f g"},
          {"version after label", "creds\nv1.2.3", "creds\nv1.2.3"},
          {"digits only on the next line", "creds\n123456789", "creds\n123456789"},
          {"digits on the label's line", "creds 123456789", "creds [masked:password]"},
          {"strong previous line", "Password:\nabc", "Password:\n[masked:password]"},
          {"quotes stay", "creds \"Ab12cd34!\"", "creds \"[masked:password]!\""},
      },
      maskText);
}

TEST(MaskURLParameters, Redact) {
  const std::string t20 = "abcdefghijABCDEFGHIJ";
  expectAll(
      {
          {"token then page", "https://x.io/?token=" + t20 + "&page=2",
           "https://x.io/?token=[masked:param]&page=2"},
          {"encoded inside a redirect", "https://a.io/?next=%2Fcb%3Ftoken%3D" + t20 + "%26x%3D1 z",
           "https://a.io/?next=%2Fcb%3Ftoken%3D[masked:param] z"},
          {"encoded underscore", "?api%5Fkey=" + t20, "?api%5Fkey=[masked:param]"},
          {"placeholder any case", "?token=[MASKED:Token]", "?token=[MASKED:Token]"},
          {"REDACTED", "?token=REDACTED", "?token=REDACTED"},
          {"redacted lower case", "?token=redacted", "?token=[masked:param]"},
          {"no separator", "token=" + t20, "token=" + t20},
          {"two parameters", "?sig=a&code=b", "?sig=[masked:param]&code=[masked:param]"},
          {"empty value", "?sig=&page=1", "?sig=&page=1"},
          {"65-unit name", "?" + std::string(65, 'a') + "=x", "?" + std::string(65, 'a') + "=x"},
          {"upper-case names", "?SIG=a&Session=b&X-Amz-Signature=c",
           "?SIG=[masked:param]&Session=[masked:param]&X-Amz-Signature=[masked:param]"},
      },
      MaskURLParameters::redact);
}

// A one-pass scan against the pattern it stands for: random texts made of pieces the
// pattern cares about, and long runs of single pieces, where the pattern backtracks.
void expectScanEqualsPattern(const PyRegex& re,
                             const std::function<MaskOracle::Spans(std::u32string_view)>& scan,
                             const std::vector<std::u32string>& pieces) {
  uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  auto check = [&](const std::u32string& t) {
    MaskOracle::Spans want;
    for (const auto& m : re.finditer(PyUTF8::encode(t))) want.emplace_back(m.start(), m.end());
    EXPECT_EQ(scan(t), want) << re.pattern() << " on " << PyUTF8::encode(t);
  };
  for (int k = 0; k < 20000; ++k) {
    std::u32string t;
    const size_t n = next() % 16;
    for (size_t i = 0; i < n; ++i) t += pieces[next() % pieces.size()];
    check(t);
  }
  for (const auto& piece : pieces) {
    std::u32string t;
    while (t.size() < 3000) t += piece;
    check(t);
  }
}

TEST(OracleMask, OnePassScansEqualTheirPatterns) {
  expectScanEqualsPattern(MaskOracle::patterns().RE_EMAIL, Mask::emailSpans,
                          {U"a", U"b_", U"9", U".", U"+", U"-", U"@", U" ", U"x\u00e9", U"\u0663",
                           U"\u212a", U"\u2028", U",", U"a@b.c", U"a.", U"x+y@z.q-"});
  int scans = 0;
  for (const MaskOracle::KeyRule& rule : MaskOracle::patterns().RE_KEYS) {
    if (!rule.scan) continue;
    ++scans;
    expectScanEqualsPattern(
        rule.pattern, rule.scan,
        {U"sk-", U"eyJ", U"a", U"Z", U"7", U"-", U"_", U".", U" ", U"x", U"\u0663", U"\u00e9",
         U"abcde", U"12345", U"sk-abcdefghijklmnop1", U"eyJabcde.fghij.klmno", U"-sk-", U"-eyJ"});
  }
  EXPECT_EQ(scans, 2);
}

TEST(OracleMask, FailsClosedWhenTheEngineCannotFinish) {
  OracleMask m;
  const std::string secret = "pay 4111111111111111 with Password: hunter2!";
  PyRegex::setStackLimitForTesting(8);
  std::string masked = m.mask(secret);
  std::string scrubbed = m.scrub(secret, 80);
  std::vector<std::string> blocks = m.maskBlocks({"Password:", "hunter2!x"});
  PyRegex::setStackLimitForTesting(PyRegex::kDefaultStackLimit);
  EXPECT_EQ(masked, OracleMask::kUnscannedPlaceholder);
  EXPECT_EQ(scrubbed, OracleMask::kUnscannedPlaceholder);
  EXPECT_EQ(blocks[1], OracleMask::kUnscannedPlaceholder);
  EXPECT_EQ(m.mask(secret), "pay [masked:card] with Password: [masked:password]");
}

}  // namespace
}  // namespace tavrel::engine
