#include "time/time_rules.h"

#include <gtest/gtest.h>

namespace tavrel::time {
namespace {

store::TimeLedgerRecord entry(std::string app, std::optional<std::string> domain = std::nullopt,
                              std::optional<std::string> title = std::nullopt,
                              std::optional<std::string> url = std::nullopt) {
  store::TimeLedgerRecord e;
  e.startedAt = 0;
  e.endedAt = 1000;
  e.appBundleID = std::move(app);
  e.domain = std::move(domain);
  e.windowTitle = std::move(title);
  e.url = std::move(url);
  return e;
}

TEST(RuleMatching, Glob) {
  struct Case {
    const char* pattern;
    const char* value;
    bool want;
  };
  const Case cases[] = {
      {"*", "com.apple.mail", true},
      {"*", "", true},
      {"com.jetbrains.*", "com.jetbrains.PyCharm", true},
      {"com.jetbrains.*", "org.jetbrains.pycharm", false},
      {"*Slack*", "com.tinyspeck.slackmacgap", true},
      {"*slack*", "com.tinyspeck.SLACK", true},
      {"*.mail", "com.apple.mail", true},
      {"*.mail", "com.apple.mailer", false},
      {"com.*.mail", "com.apple.mail", true},
      {"com.*.mail", "com.mail", false},  // the suffix may not reuse the prefix
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"a*b*c", "a-c-b-c", true},
      {"a*b*c", "acb", false},
      {"a**c", "ac", true},
      {"com.apple.?", "com.apple.?", true},  // "?" is an ordinary character
      {"com.apple.?", "com.apple.x", false},
      {"[ab]*", "a.app", false},  // so are brackets
      {"", "", true},
      {"", "com.apple.mail", false},
      {"COM.APPLE.MAIL", "com.apple.mail", true},
      {"ÉCOLE.*", "école.app", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuleMatching::glob(c.pattern, c.value), c.want) << c.pattern << " ~ " << c.value;
  }
}

TEST(RuleMatching, FieldsOfOneMatcher) {
  struct Case {
    const char* name;
    TimeRuleMatch match;
    store::TimeLedgerRecord entry;
    bool want;
  };
  const Case cases[] = {
      {"empty matcher", {}, entry("com.apple.mail"), false},
      {"app ignores case", {.appBundleID = "COM.apple.Mail"}, entry("com.apple.mail"), true},
      {"app differs", {.appBundleID = "com.apple.mai"}, entry("com.apple.mail"), false},
      {"domain equal", {.domain = "b.c"}, entry("x", "b.c"), true},
      {"domain subdomain", {.domain = "b.c"}, entry("x", "x.B.c"), true},
      {"domain not a label boundary", {.domain = "b.c"}, entry("x", "xb.c"), false},
      {"rule domain cleaned", {.domain = " ..B.C.. "}, entry("x", "b.c"), true},
      {"rule domain only dots", {.domain = " . . "}, entry("x", "b.c"), false},
      {"entry domain trailing dot", {.domain = "b.c"}, entry("x", "b.c."), false},
      {"entry without domain", {.domain = "b.c"}, entry("x"), false},
      {"empty title with title", {.titleContains = ""}, entry("x", {}, "Inbox"), true},
      {"empty title without title", {.titleContains = ""}, entry("x"), false},
      {"title ignores case", {.titleContains = "STRASSE"}, entry("x", {}, "Hauptstraße 1"), true},
      {"title missing text", {.titleContains = "plan"}, entry("x", {}, "Inbox"), false},
      {"url by address",
       {.urlContains = "/acme/"},
       entry("x", "github.com", {}, "https://github.com/Acme/x"),
       true},
      {"url falls back to domain", {.urlContains = "GITHUB"}, entry("x", "github.com"), true},
      {"url without address or domain", {.urlContains = ""}, entry("x"), false},
      {"address searched, not domain",
       {.urlContains = "github"},
       entry("x", "github.com", {}, "https://gitlab.com"),
       false},
      {"app and domain both hold", {.appBundleID = "a", .domain = "b.c"}, entry("A", "b.c"), true},
      {"app holds, domain does not",
       {.appBundleID = "a", .domain = "b.c"},
       entry("a", "d.c"),
       false},
      {"glob and title", {.appGlob = "com.*", .titleContains = "x"}, entry("com.a", {}, "X"), true},
      // ASCII texts are compared in place, others after folding: both give the same answers.
      {"app beyond ASCII ignores case", {.appBundleID = "ÉCOLE.app"}, entry("école.APP"), true},
      {"domain beyond ASCII", {.domain = "bücher.de"}, entry("x", "www.BÜCHER.de"), true},
      {"rule title folded to ASCII", {.titleContains = "STRAßE"}, entry("x", {}, "Strasse"), true},
      {"title ends with the text", {.titleContains = "BOX"}, entry("x", {}, "Inbox"), true},
      {"title shorter than the text", {.titleContains = "inboxes"}, entry("x", {}, "Inbox"), false},
      {"address beyond ASCII",
       {.urlContains = "ÜBER"},
       entry("x", "x.de", {}, "https://x.de/über"),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuleMatching::matches(c.match, c.entry), c.want) << c.name;
  }
}

TEST(TimeClassifier, ProjectPrefersPriorityThenSmallerIdThenListOrder) {
  const store::TimeLedgerRecord e = entry("com.apple.mail", "github.com", "Inbox");
  const TimeRule low{7, "low", {.appBundleID = "com.apple.mail"}, 5};
  const TimeRule high{9, "high", {.domain = "github.com"}, 10};
  const TimeRule miss{1, "miss", {.domain = "gitlab.com"}, 99};
  EXPECT_EQ(TimeClassifier::project(e, {low, high, miss}), "high");
  EXPECT_EQ(TimeClassifier::project(e, {high, low}), "high");

  const TimeRule seven{7, "seven", {.titleContains = "inbox"}, 5};
  const TimeRule three{3, "three", {.titleContains = ""}, 5};
  EXPECT_EQ(TimeClassifier::project(e, {seven, three}), "three");
  EXPECT_EQ(TimeClassifier::project(e, {three, seven}), "three");

  const TimeRule unsaved{std::nullopt, "unsaved", {.appGlob = "*"}, 5};
  EXPECT_EQ(TimeClassifier::project(e, {unsaved, seven}), "seven");
  const TimeRule unsavedToo{std::nullopt, "unsaved too", {.appGlob = "*"}, 5};
  EXPECT_EQ(TimeClassifier::project(e, {unsaved, unsavedToo}), "unsaved");

  EXPECT_EQ(TimeClassifier::project(e, {miss}), std::nullopt);
  EXPECT_EQ(TimeClassifier::project(e, {}), std::nullopt);
}

TEST(TimeRuleMatch, EncodesCompactSortedWithSlashesEscapedAndReadsBack) {
  const TimeRuleMatch all{.appBundleID = "com.apple.safari",
                          .appGlob = "com.*",
                          .domain = "github.com",
                          .titleContains = "Grüße \"x\"",
                          .urlContains = "https://github.com/acme"};
  EXPECT_EQ(all.encoded(),
            "{\"app\":\"com.apple.safari\",\"app_glob\":\"com.*\",\"domain\":\"github.com\","
            "\"title_contains\":\"Grüße \\\"x\\\"\",\"url_contains\":\"https:\\/\\/github.com\\/"
            "acme\"}");
  const TimeRuleMatch someEmpty{.domain = "", .urlContains = "a/b"};
  EXPECT_EQ(someEmpty.encoded(), "{\"domain\":\"\",\"url_contains\":\"a\\/b\"}");
  EXPECT_EQ(TimeRuleMatch{}.encoded(), "{}");
  for (const TimeRuleMatch& m : {all, someEmpty, TimeRuleMatch{}}) {
    EXPECT_EQ(TimeRuleMatch::decode(m.encoded()), m) << m.encoded();
  }
}

TEST(TimeRuleMatch, DecodeAcceptsNullAndUnknownKeysAndRefusesTheRest) {
  const std::optional<TimeRuleMatch> empty = TimeRuleMatch::decode("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_FALSE(RuleMatching::matches(*empty, entry("any")));

  EXPECT_EQ(TimeRuleMatch::decode(R"({"app":null,"domain":"a.b","extra":[1,{}]})"),
            (TimeRuleMatch{.domain = "a.b"}));
  EXPECT_EQ(TimeRuleMatch::decode(R"( { "url_contains" : "x\/y" } )"),
            (TimeRuleMatch{.urlContains = "x/y"}));
  for (const char* bad : {R"({"domain":5})", R"({"app":true})", R"({"title_contains":["a"]})", "[]",
                          "\"app\"", "null", "", "{", "{\"app\":\"a\"} x"}) {
    EXPECT_FALSE(TimeRuleMatch::decode(bad).has_value()) << bad;
  }
}

TEST(TimeRule, RecordRoundTrip) {
  const TimeRule rule{42, "Acme", {.domain = "acme.example/x"}, 3};
  const store::TimeRuleRecord record = rule.record();
  EXPECT_EQ(record.id, 42);
  EXPECT_EQ(record.project, "Acme");
  EXPECT_EQ(record.match, "{\"domain\":\"acme.example\\/x\"}");
  EXPECT_EQ(record.priority, 3);
  EXPECT_EQ(TimeRule::fromRecord(record), rule);
  EXPECT_FALSE(TimeRule::fromRecord(store::TimeRuleRecord{1, "p", "{\"domain\":1}", 0}));
  EXPECT_FALSE(TimeRule::fromRecord(store::TimeRuleRecord{1, "p", "not json", 0}));
}

}  // namespace
}  // namespace tavrel::time
