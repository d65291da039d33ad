#include "privacy/privacy_gate.h"

#include <gtest/gtest.h>

namespace tavrel::privacy {
namespace {

using Opt = std::optional<std::string>;

std::optional<std::string> reason(const ExclusionPolicy& p, const std::string& bundle, Opt appName,
                                  Opt url, Opt domain, Opt title) {
  auto m = p.evaluate(bundle, appName, url, domain, title);
  if (!m) return std::nullopt;
  return m->reason;
}

TEST(Exclusions, BuiltinLists) {
  EXPECT_EQ(BuiltinExclusions::appRules().size(), 18u);
  EXPECT_EQ(BuiltinExclusions::domainRules().size(), 59u);
  EXPECT_EQ(BuiltinExclusions::titleRules().size(), 7u);
  EXPECT_EQ(BuiltinExclusions::allRules().size(), 84u);
  for (const auto& r : BuiltinExclusions::allRules()) {
    EXPECT_TRUE(r.builtin);
    EXPECT_FALSE(r.id);
  }
  for (const auto& r : BuiltinExclusions::compiledTitleRules()) EXPECT_NE(r.regex, nullptr);
  EXPECT_EQ(rawValue(ExclusionKind::titlePattern), "title_pattern");
  EXPECT_EQ(exclusionKindFromRaw("title_pattern"), ExclusionKind::titlePattern);
  EXPECT_EQ(exclusionKindFromRaw("Title_pattern"), std::nullopt);
  EXPECT_EQ(exclusionKindFromRaw("title"), std::nullopt);
}

TEST(Exclusions, EvaluationOrderAndReasons) {
  ExclusionPolicy policy({{7, ExclusionKind::app, "com.example.*", false},
                          {8, ExclusionKind::domain, "*.Corp.example", false},
                          {9, ExclusionKind::titlePattern, "Quarterly (Report|Plan)", false},
                          {10, ExclusionKind::domain, "*.", false}});
  struct Case {
    const char* name;
    std::string bundle;
    Opt appName, url, domain, title;
    Opt expected;
  };
  const Case cases[] = {
      {"builtin app, any case",
       "COM.APPLE.PASSWORDS",
       {},
       {},
       {},
       {},
       "builtin app rule: com.apple.Passwords"},
      {"builtin app not by name", "org.other", "com.apple.Passwords", {}, {}, {}, std::nullopt},
      {"builtin domain, subdomain",
       "com.apple.safari",
       {},
       {},
       "secure.Chase.com.",
       {},
       "builtin domain rule: chase.com"},
      {"domain falls back to the url",
       "com.apple.safari",
       {},
       "https://www.paypal.com/x",
       "",
       {},
       "builtin domain rule: paypal.com"},
      {"auth host prefix",
       "b",
       {},
       "https://login.example.org/",
       {},
       {},
       "builtin url rule: auth host prefix login."},
      {"www before the prefix", "b", {}, "https://www.login.example.org/", {}, {}, std::nullopt},
      {"auth path",
       "b",
       {},
       "https://example.org/account/2FA/setup",
       {},
       {},
       "builtin url rule: auth path /2fa"},
      {"auth path needs a web url",
       "b",
       {},
       "ftp://example.org/account/2FA/setup",
       {},
       {},
       std::nullopt},
      {"title sign in", "b", {}, {}, {}, "Please Sign In", "builtin title rule: \\bsign in\\b"},
      {"title signing", "b", {}, {}, {}, "Signing", std::nullopt},
      {"title incognito",
       "b",
       {},
       {},
       {},
       "New Tab (Incognito)",
       "builtin title rule: \\(incognito\\)"},
      {"builtin before user",
       "com.example.editor",
       {},
       {},
       {},
       "password reset",
       "builtin title rule: \\bpassword\\b"},
      {"user app glob", "com.example.Editor", {}, {}, {}, {}, "user app rule: com.example.*"},
      {"user app by name", "org.x", "COM.EXAMPLE.tool", {}, {}, {}, "user app rule: com.example.*"},
      {"user domain itself", "b", {}, {}, "corp.example", {}, "user domain rule: *.Corp.example"},
      {"user domain subdomain",
       "b",
       {},
       {},
       "wiki.corp.example",
       {},
       "user domain rule: *.Corp.example"},
      {"user domain suffix only", "b", {}, {}, "notcorp.example", {}, std::nullopt},
      {"user title",
       "b",
       {},
       {},
       {},
       "the quarterly plan",
       "user title rule: Quarterly (Report|Plan)"},
      {"nothing", "org.x", "Editor", "https://example.org/docs", {}, "Notes", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason(policy, c.bundle, c.appName, c.url, c.domain, c.title), c.expected) << c.name;
  }
  auto m = ExclusionEngine::authURLMatch("https://sso.example.org/");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rule, (ExclusionRule{std::nullopt, ExclusionKind::domain, "sso.", true}));
}

TEST(Exclusions, InvalidAndSlowTitleRules) {
  ExclusionPolicy invalid({{1, ExclusionKind::titlePattern, "(unclosed", false}});
  EXPECT_EQ(reason(invalid, "b", {}, {}, {}, "(unclosed"), std::nullopt);
  // A rule that runs out of time drops the window, naming the rule.
  ExclusionPolicy slow({{2, ExclusionKind::titlePattern, "^(a+)+$", false}});
  EXPECT_EQ(reason(slow, "b", {}, {}, {}, std::string(40, 'a') + "!"),
            "user title rule timed out: ^(a+)+$");
  EXPECT_EQ(reason(slow, "b", {}, {}, {}, "aaa"), "user title rule: ^(a+)+$");
}

TEST(Exclusions, NormalizedDomainAndGlob) {
  EXPECT_EQ(ExclusionEngine::normalizedDomain(Opt("WWW.Example.COM.."), std::nullopt),
            "example.com");
  EXPECT_EQ(ExclusionEngine::normalizedDomain(Opt(""), Opt("https://www.x.org")), "x.org");
  EXPECT_EQ(ExclusionEngine::normalizedDomain(std::nullopt, Opt("ftp://x.org")), std::nullopt);
  EXPECT_EQ(ExclusionEngine::normalizedDomain(Opt("www."), std::nullopt), std::nullopt);
  EXPECT_TRUE(ExclusionEngine::globMatches("a*b?", "axxbc"));
  EXPECT_TRUE(ExclusionEngine::globMatches("a*b", "ab"));
  EXPECT_TRUE(ExclusionEngine::globMatches("*", ""));
  EXPECT_FALSE(ExclusionEngine::globMatches("a?", "a"));
  EXPECT_TRUE(ExclusionEngine::globMatches("abc", "abc"));
  EXPECT_FALSE(ExclusionEngine::globMatches("abc", "abd"));
  EXPECT_TRUE(ExclusionEngine::globMatches("*a*a", "banana"));
  // "?" is one user-perceived character.
  EXPECT_TRUE(ExclusionEngine::globMatches("caf?", "cafe\xCC\x81"));
}

TEST(PrivateBrowsing, Markers) {
  EXPECT_TRUE(PrivateBrowsing::isPrivate("COM.GOOGLE.CHROME", Opt("Docs (Incognito)")));
  EXPECT_FALSE(PrivateBrowsing::isPrivate("com.apple.Safari", Opt("Docs (Incognito)")));
  EXPECT_TRUE(PrivateBrowsing::isPrivate("com.apple.Safari", Opt("Private Browsing")));
  EXPECT_TRUE(PrivateBrowsing::isPrivate("company.thebrowser.Browser", Opt("my incognito space")));
  EXPECT_TRUE(PrivateBrowsing::isPrivate("org.unknown", Opt("Page [InPrivate]")));
  EXPECT_FALSE(PrivateBrowsing::isPrivate("org.unknown", Opt("Page (Private)")));
  EXPECT_FALSE(PrivateBrowsing::isPrivate("com.google.chrome", Opt("")));
  EXPECT_FALSE(PrivateBrowsing::isPrivate("com.google.chrome", std::nullopt));
}

CaptureCandidate candidate() {
  CaptureCandidate c;
  c.appBundleID = "com.google.Chrome";
  c.appName = "Chrome";
  c.text = "hello";
  return c;
}

TEST(PrivacyGate, DropOrder) {
  PrivacyGate gate(Masker({}, true, false),
                   ExclusionPolicy({{1, ExclusionKind::app, "com.google.*", false}}));
  CaptureCandidate c = candidate();
  c.appBundleID = "com.1password.1password";
  c.windowTitle = "Vault (Incognito)";
  c.focusedIsSecure = true;
  EXPECT_EQ(gate.process(c).dropReason(), "secure field focused");
  c.focusedIsSecure = false;
  c.appBundleID = "com.google.chrome";
  EXPECT_EQ(gate.process(c).dropReason(), "private browsing window");
  c.appBundleID = "com.apple.Safari";  // not private for Safari; the title rule drops it
  EXPECT_EQ(gate.process(c).dropReason(), "builtin title rule: \\(incognito\\)");
  c.windowTitle = "Notes";
  c.appBundleID = "com.1password.1password";
  EXPECT_EQ(gate.process(c).dropReason(), "builtin app rule: com.1password.1password");
  c.appBundleID = "com.google.chrome";
  EXPECT_EQ(gate.process(c).dropReason(), "user app rule: com.google.*");
  GateVerdict drop = GateVerdict::drop("x");
  EXPECT_FALSE(drop.allowed());
  EXPECT_EQ(drop.dropReason(), "x");
}

TEST(PrivacyGate, AllowedStateIsNormalisedRedactedAndMasked) {
  PrivacyGate gate(Masker({}, true, false), ExclusionPolicy());
  CaptureCandidate c = candidate();
  c.url = "https://www.Example.com/cb?session=abc&q=1";
  c.windowTitle = "Report  for  ana  call 415-555-0123";
  c.documentPath = "/Users/ana/notes.txt";
  c.text = "  Hello   world\r\n\r\n\r\nsee https://x.com/?token=abc  \n9:05 PM\n";
  c.focusedValue = "password: hunter2";
  GateVerdict v = gate.process(c);
  ASSERT_TRUE(v.allowed()) << v.dropReason().value_or("");
  const AllowedState& s = *v.allowed();
  EXPECT_EQ(s.text, "Hello world\n\nsee https://x.com/?token=REDACTED");
  EXPECT_EQ(s.domain, "example.com");
  EXPECT_EQ(s.url, "https://www.Example.com/cb?session=REDACTED&q=1");
  EXPECT_EQ(s.windowTitle, "Report  for  ana  call [PHONE]");
  EXPECT_EQ(s.documentPath, "/Users/ana/notes.txt");
  EXPECT_EQ(s.focusedValue, "password: [SECRET]");
  EXPECT_EQ(s.selectedText, std::nullopt);
  EXPECT_EQ(s.maskedKinds, (std::set<MaskKind>{MaskKind::secret, MaskKind::phone}));
}

TEST(PrivacyGate, CustomPatternOutOfTimeDropsTheWindow) {
  PrivacyGate gate(Masker({{"runaway", "^(a+)+$", "x"}}, true, false), ExclusionPolicy());
  CaptureCandidate c = candidate();
  c.text = std::string(40, 'a') + "!";
  EXPECT_EQ(gate.process(c).dropReason(), "user mask pattern timed out: runaway");
  EXPECT_THROW(gate.remaskText(c.text), MaskError);
}

TEST(PrivacyGate, Remask) {
  PrivacyGate gate(Masker({}, true, false), ExclusionPolicy());
  MaskResult r = gate.remaskText("ping https://x.com/?sid=1 or 415-555-0123");
  EXPECT_EQ(r.text, "ping https://x.com/?sid=REDACTED or [PHONE]");
  EXPECT_EQ(r.kinds, (std::set<MaskKind>{MaskKind::secret, MaskKind::phone}));
  EXPECT_EQ(r.count, 1);
  MaskResult again = gate.remaskText(r.text);
  EXPECT_EQ(again, (MaskResult{r.text, {}, 0}));
  MaskResult url = gate.remaskURL("https://u:p@x.com/a");
  EXPECT_EQ(url.text, "https://REDACTED@x.com/a");
  EXPECT_EQ(url.count, 1);
  // Text is not normalised by re-masking.
  EXPECT_EQ(gate.remaskText("a  b").text, "a  b");
}

// URL redaction and masking uncover work for each other; re-masking finishes it in one call,
// so a second call changes nothing.
TEST(PrivacyGate, RemaskReachesAFixedPoint) {
  PrivacyGate gate(Masker({}, true, true), ExclusionPolicy());
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      // The masked code ends the digits glued to the scheme, which uncovers the URL and its
      // password.
      {"CVV 737postgres://app:S3cret@db:5432/payments",
       "CVV [CVV]postgres://REDACTED@db:5432/payments"},
      // The masked key value, read as a URL parameter, is redacted.
      {"see e.ev?key=ID://n", "see e.ev?key=REDACTED]"},
  };
  for (const Case& c : cases) {
    MaskResult once = gate.remaskText(c.text);
    EXPECT_EQ(once.text, c.masked) << c.text;
    EXPECT_EQ(gate.remaskText(once.text), (MaskResult{once.text, {}, 0})) << c.text;
  }
}

TEST(PrivacyGate, CacheIdentity) {
  auto make = [](std::vector<CustomMaskPattern> p, bool secrets, std::vector<ExclusionRule> rules) {
    return PrivacyGate(Masker(std::move(p), secrets, false), ExclusionPolicy(std::move(rules)));
  };
  std::vector<ExclusionRule> rules = {{1, ExclusionKind::domain, "a.com", false},
                                      {2, ExclusionKind::app, "b", false}};
  auto base = make({{"n", "x+", "[X]"}}, true, rules);
  EXPECT_EQ(base.cacheIdentity(), make({{"n", "x+", "[X]"}}, true, rules).cacheIdentity());
  EXPECT_EQ(base.cacheIdentity().rulesVersion, 4);
  EXPECT_NE(base.cacheIdentity(), make({{"n", "x*", "[X]"}}, true, rules).cacheIdentity());
  EXPECT_NE(base.cacheIdentity(), make({{"n", "x+", "[X]"}}, false, rules).cacheIdentity());
  auto swapped = rules;
  std::swap(swapped[0], swapped[1]);
  EXPECT_NE(base.cacheIdentity(), make({{"n", "x+", "[X]"}}, true, swapped).cacheIdentity());
  auto letter = rules;
  letter[0].pattern = "a.org";
  EXPECT_NE(base.cacheIdentity(), make({{"n", "x+", "[X]"}}, true, letter).cacheIdentity());
  // Canonically equivalent but differently encoded texts differ.
  auto nfd = rules;
  nfd[0].pattern = "e\xCC\x81.com";
  auto nfc = rules;
  nfc[0].pattern = "\xC3\xA9.com";
  EXPECT_NE(make({}, true, nfd).cacheIdentity(), make({}, true, nfc).cacheIdentity());
}

}  // namespace
}  // namespace tavrel::privacy
