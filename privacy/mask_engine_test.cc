#include "privacy/mask_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "privacy/masker.h"
#include "privacy/terminal_redaction.h"
#include "privacy/url_redaction.h"

namespace tavrel::privacy {
namespace {

MaskDetector detector(MaskKind kind, const char* pattern, MaskTransform t) {
  return MaskDetector{kind, platform::Regex::compile(pattern), std::move(t), "", {}, {}};
}

MaskTransform whole(const char16_t* replacement) {
  icu::UnicodeString r(replacement);
  return [r](const RegexMatch& m, const icu::UnicodeString&) -> std::optional<MaskReplacement> {
    return MaskReplacement{m.range(), r};
  };
}

TEST(MaskKind, RawValues) {
  std::vector<std::string> raws;
  for (MaskKind k : kAllMaskKinds) raws.emplace_back(rawValue(k));
  EXPECT_EQ(raws, (std::vector<std::string>{"card", "cvv", "ssn", "iban", "secret", "custom",
                                            "phone", "email", "otp"}));
  EXPECT_EQ(maskKindFromRaw("card"), MaskKind::card);
  EXPECT_EQ(maskKindFromRaw("Card"), std::nullopt);
  EXPECT_EQ(maskKindFromRaw(""), std::nullopt);
}

TEST(MaskEngineRun, EmptyInputs) {
  auto d = detector(MaskKind::custom, "x", whole(u"[X]"));
  EXPECT_EQ(MaskEngine::run({d}, ""), (MaskResult{"", {}, 0}));
  EXPECT_EQ(MaskEngine::run({}, "x"), (MaskResult{"x", {}, 0}));
}

TEST(MaskEngineRun, ReplacesBackToFrontAndCounts) {
  // Replacements of different lengths: later ranges must not shift earlier ones.
  auto d = detector(MaskKind::phone, "[0-9]+", whole(u"[LONG PLACEHOLDER]"));
  MaskResult r = MaskEngine::run({d}, "a 1 b 22 c 333");
  EXPECT_EQ(r.text, "a [LONG PLACEHOLDER] b [LONG PLACEHOLDER] c [LONG PLACEHOLDER]");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.kinds, std::set<MaskKind>{MaskKind::phone});
}

TEST(MaskEngineRun, ZeroLengthReplacementsAreDropped) {
  auto empty = detector(
      MaskKind::custom, "a",
      [](const RegexMatch& m, const icu::UnicodeString&) -> std::optional<MaskReplacement> {
        return MaskReplacement{{m.range().location, 0}, icu::UnicodeString(u"X")};
      });
  MaskResult r = MaskEngine::run({empty}, "banana");
  EXPECT_EQ(r, (MaskResult{"banana", {}, 0}));
}

TEST(MaskEngineRun, LaterDetectorsSeeEarlierOutputAndKindsAreASet) {
  auto first = detector(MaskKind::secret, "abc", whole(u"[S]"));
  auto second = detector(MaskKind::secret, "S", whole(u"T"));  // sees the placeholder
  auto third = detector(MaskKind::secret, "zz", whole(u"[Z]"));
  MaskResult r = MaskEngine::run({first, second, third}, "abc zz abc");
  EXPECT_EQ(r.text, "[T] [Z] [T]");
  EXPECT_EQ(r.kinds, std::set<MaskKind>{MaskKind::secret});
  EXPECT_EQ(r.count, 5);
}

TEST(MaskEngineRun, RangesAreUTF16Units) {
  // An emoji (two UTF-16 units) before the match.
  auto d = detector(MaskKind::custom, "42", whole(u"[N]"));
  EXPECT_EQ(MaskEngine::run({d}, "\xF0\x9F\x98\x80 42 \xC3\xA9").text,
            "\xF0\x9F\x98\x80 [N] \xC3\xA9");
}

TEST(Masker, CustomPatterns) {
  Masker m({{"ids", "EMP-[0-9]+", "$1"}, {"bad", "(unclosed", "x"}, {"empty", "q*", "[Q]"}}, false,
           false);
  // The invalid pattern is left out silently; "$1" is literal; empty matches replace nothing.
  EXPECT_EQ(m.detectors().size(), 1u + 7u + 4u + 2u);
  MaskResult r = m.mask("user EMP-1234 here");
  EXPECT_EQ(r.text, "user $1 here");
  EXPECT_EQ(r.kinds, std::set<MaskKind>{MaskKind::custom});
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(m.mask("qq").text, "[Q]");
  EXPECT_EQ(m.memoPatterns().size(), 3u);
}

TEST(Masker, CustomPatternOutOfTimeIsAnError) {
  Masker m({{"slow", "^(a+)+$", "x"}}, false, false);
  std::string text(40, 'a');
  text += "!";
  try {
    m.mask(text);
    FAIL() << "expected MaskError";
  } catch (const MaskError& e) {
    EXPECT_EQ(e.kind(), MaskError::Kind::timedOut);
    EXPECT_EQ(e.label(), "slow");
    EXPECT_EQ(e.description(), "mask pattern \"slow\" ran out of time");
  }
}

TEST(Masker, EmptyTextAndDefaults) {
  Masker m({}, true, true);
  EXPECT_EQ(m.mask(""), (MaskResult{"", {}, 0}));
  EXPECT_EQ(m.mask("nothing to see"), (MaskResult{"nothing to see", {}, 0}));
  bool before = MaskDefaults::maskEmail();
  MaskDefaults::setMaskEmail(true);
  EXPECT_TRUE(Masker::processDefault().memoMaskEmail());
  EXPECT_TRUE(Masker::processDefault().memoMaskSecrets());
  MaskDefaults::setMaskEmail(before);
}

// Masking masked text changes nothing: placeholders are never taken for values.
TEST(Masker, IdempotentOverAGeneratedCorpus) {
  const std::vector<std::string> pieces = {
      "Your verification code: 482913",
      "code is 123 456",
      "call +44 20 7946 0958",
      "8 (916) 555-12-34",
      "415-555-0123",
      "7 4 1 5 5 5 5 0 1 2 3",
      "Phone:\n4155550123",
      "IBAN GB82 WEST 1234 5698 7654 32 paid",
      "card 4111 1111 1111 1111",
      "CVV 123",
      "SSN 123-45-6789",
      "ana@example.com",
      "Authorization: Bearer abcDEF123456789xyz",
      "export OPENAI_API_KEY=abcd1234efgh",
      "password: hunter2",
      "the password is now Tr0ub4dor",
      "Password\nab12cd",
      "passwd bob s3cret",
      "sshpass -p 'x1' ssh h",
      "token=abc123&x=1",
      "Reset token: A1B2C3D4",
      "ghp_" + std::string(36, 'a'),
      "AKIAIOSFODNN7EXAMPLE",
      "Shared login: team seat (Xy9!pass).",
      "Enter the password\nhunter2",
      "$ cat .env\nA=1\nB=2\n$ ls",
      "plain words",
      "2024-05-01 10:42",
      "\n",
      "  ",
      "(",
      "[",
      "Security code is 4821",
      "https://a.example/cb?code=abcdef123&state=x",
      "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----",
      "ref EMP-1234"};
  Masker m({{"emp", "EMP-[0-9]{4}", "[EMP]"}}, true, true);
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> sep(0, 5);
  // Values are separated the way prose and logs separate them, or glued by one space or
  // nothing at all (a value that a neighbour's placeholder unmasks is taken in the same call).
  const char* seps[] = {"; ", "\n", ", ", ". ", " ", ""};
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    int n = 1 + round % 6;
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += seps[sep(rng)];
      text += pieces[pick(rng)];
    }
    MaskResult once = m.mask(text);
    MaskResult twice = m.mask(once.text);
    EXPECT_EQ(twice.text, once.text) << "input: " << text;
    EXPECT_EQ(twice.count, 0) << "input: " << text << "\nmasked: " << once.text;
  }
}

// Texts on which one pass of the rules was not its own fixed point: a replacement showed a
// value to a rule that had already run. One call masks them completely.
TEST(Masker, ReplacementsThatUncoverValuesAreFollowedUp) {
  const std::string key = "AIzaSy" + std::string(33, 'b');
  struct Case {
    const char* name;
    std::string in, out;
    int count;
  } cases[] = {
      // The card's placeholder gives the key glued to it its word boundary.
      {"card glued to a key", "id 4111111111111111" + key,
       "id [CARD \u2022\u2022\u2022\u20221111][SECRET]", 2},
      // The password holds a trigger word: once it is masked, its line no longer stops the
      // redaction that the line above started.
      {"masked trigger line", "$ cat .env\nA=1\nsshpass -p 'printenv' ssh h\nB=2\n$ ls",
       "$ cat .env\n[SECRET]\n[SECRET]\n[SECRET]\n$ ls", 4},
  };
  Masker m({}, true, true);
  for (const auto& c : cases) {
    MaskResult once = m.mask(c.in);
    EXPECT_EQ(once.text, c.out) << c.name;
    EXPECT_EQ(once.count, c.count) << c.name;
    EXPECT_EQ(m.mask(once.text), (MaskResult{once.text, {}, 0})) << c.name;
  }
}

// Ill-formed UTF-8 comes out as U+FFFD from every masking entry, whether or not anything was
// replaced, so a second pass sees the same text.
TEST(Masker, IllFormedUTF8BecomesReplacementCharacters) {
  Masker m({}, true, true);
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(m.mask("a\xFF b"), (MaskResult{"a" + r + " b", {}, 0}));
  EXPECT_EQ(m.mask("a\xFF card 4111 1111 1111 1111").text,
            "a" + r + " card [CARD \u2022\u2022\u2022\u20221111]");
  EXPECT_EQ(m.mask("\xC3").text, r);
  EXPECT_EQ(MaskEngine::run({}, "x\xE2\x82").text, "x" + r);
  EXPECT_EQ(URLRedaction::redact("http://x.com/\xFF?a=1").url, "http://x.com/" + r + "?a=1");
  EXPECT_EQ(URLRedaction::redact("http://x.com/\xFF?token=abc1").url,
            "http://x.com/" + r + "?token=REDACTED");
  EXPECT_EQ(URLRedaction::redactURLs("see http://x.com/\xFF?a=1 \xFF").text,
            "see http://x.com/" + r + "?a=1 " + r);
  EXPECT_EQ(TerminalRedaction::redact("\xFF").first, r);
}

// One masker used from several threads at once gives each thread the single-threaded
// answer (built-in detectors are shared process-wide).
TEST(Masker, ConcurrentUse) {
  Masker m({{"emp", "EMP-[0-9]{4}", "[EMP]"}}, true, true);
  const std::vector<std::string> texts = {
      "call 415-555-0123 or mail a@example.com", "$ printenv\nA=1\n$ ls",
      "card 4111 1111 1111 1111, EMP-1234", "password: hunter2 https://x.com/?token=abc1"};
  std::vector<MaskResult> expected;
  for (const auto& t : texts) expected.push_back(m.mask(t));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        size_t k = static_cast<size_t>(i + t) % texts.size();
        if (!(m.mask(texts[k]) == expected[k])) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tavrel::privacy
