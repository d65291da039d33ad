// The window exclusion rules: document errors with their texts, each kind of rule, and the
// default document.
#include "engine-mask/exclusion_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::engine {
namespace {

ExclusionRules parse(const std::string& text) { return ExclusionRules(PyJSON::parse(text)); }

TEST(ExclusionRules, DocumentFaults) {
  struct Row {
    const char* document;
    const char* description;
  } rows[] = {
      {R"([])", "ValueError('not a JSON object')"},
      {R"({"private_windows": null})", R"(ValueError("private_windows: not true or false"))"},
      {R"({"private_windows": 1})", R"(ValueError("private_windows: not true or false"))"},
      {R"({"titles": {}})", R"(ValueError("titles: not a list"))"},
      {R"({"bundles": ["a", "   "]})", R"(ValueError("bundles: not a list of non-empty strings"))"},
      {R"({"hosts": "x.io"})", R"(ValueError("hosts: not a list of non-empty strings"))"},
      {R"({"titles": [{"bundle": "a"}]})", R"(ValueError("title rule: no title regex"))"},
      {R"({"titles": [{"bundle": "", "title": "x"}]})",
       R"(ValueError("title rule: bundle is not a non-empty string"))"},
      {R"({"titles": [" "]})", R"(ValueError("title rule: no title regex"))"},
      {R"({"titles": [3]})", R"(ValueError("title rule: no title regex"))"},
      {R"({"titles": ["("]})",
       R"(ValueError("bad title regex (: missing ), unterminated subpattern at position 0"))"},
      {R"x({"titles": ["(a)(?(1)b|c)"]})x",
       R"x(unsupported("title regex (a)(?(1)b|c): conditional group (?(id)yes|no)"))x"},
      // The first fault in parsing order is the one reported.
      {R"({"titles": {}, "bundles": [1]})",
       R"(ValueError("bundles: not a list of non-empty strings"))"},
  };
  for (const Row& r : rows) {
    try {
      parse(r.document);
      ADD_FAILURE() << r.document << " was accepted";
    } catch (const ExclusionRulesError& e) {
      EXPECT_EQ(e.description(), r.description) << r.document;
    }
  }
}

TEST(ExclusionRules, EmptyDocument) {
  ExclusionRules rules = parse("{}");
  EXPECT_TRUE(rules.bundles.empty());
  EXPECT_TRUE(rules.hosts.empty());
  EXPECT_TRUE(rules.titles.empty());
  EXPECT_TRUE(rules.privateWindows);
  EXPECT_TRUE(rules.needsWebFirst());
  EXPECT_FALSE(parse(R"({"private_windows": false})").needsWebFirst());
}

TEST(ExclusionRules, BundlesAndHosts) {
  ExclusionRules rules = parse(
      R"({"bundles": ["Com.Vault.*"], "hosts": ["*.example.com", "plain.io", "www.bare.net"],)"
      R"( "private_windows": false})");
  EXPECT_EQ(rules.byBundle("COM.VAULT.app"), ExclusionReason::bundle);
  EXPECT_EQ(rules.byBundle("com.other"), std::nullopt);
  EXPECT_EQ(rules.byBundle(std::nullopt), std::nullopt);
  struct Row {
    std::optional<std::string> url;
    bool excluded;
  } rows[] = {
      {"https://example.com/a", true},
      {"https://a.b.example.com", true},
      {"http://www.example.com", true},
      {"https://notexample.com", false},
      {"https://plain.io/x", true},
      {"https://sub.plain.io/x", false},
      {"https://bare.net", true},
      {"https://WWW.BARE.NET/", true},
      {"http://[::1", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(rules.byHost(r.url).has_value(), r.excluded) << r.url.value_or("(none)");
  }
}

TEST(ExclusionRules, TitlesAndPrivateWindows) {
  ExclusionRules rules =
      parse(R"({"titles": [{"bundle": "com.editor*", "title": "secret"}, "^Vault$"]})");
  EXPECT_EQ(rules.byTitle("com.editor.app", "my SECRET notes", false), ExclusionReason::title);
  EXPECT_EQ(rules.byTitle("com.browser", "my secret notes", false), std::nullopt);
  EXPECT_EQ(rules.byTitle(std::nullopt, "my secret notes", false), std::nullopt);
  EXPECT_EQ(rules.byTitle(std::nullopt, "vault", false), ExclusionReason::title);
  EXPECT_EQ(rules.byTitle(std::nullopt, std::nullopt, true), std::nullopt);
  const std::string privateTitle = "Inbox \u2014 Private Browsing";
  EXPECT_EQ(rules.byTitle("com.browser", privateTitle, true), ExclusionReason::private_);
  EXPECT_EQ(rules.byTitle("com.browser", privateTitle, false), std::nullopt);
  EXPECT_EQ(parse(R"({"private_windows": false})").byTitle("b", privateTitle, true), std::nullopt);
  EXPECT_EQ(parse(R"({"titles": ["Inbox"]})").byTitle("b", privateTitle, true),
            ExclusionReason::title);
}

TEST(ExclusionRules, TitleRuleThatCannotFinishExcludes) {
  ExclusionRules rules = parse(R"({"titles": ["(a|b)*c"], "private_windows": false})");
  PyRegex::setStackLimitForTesting(8);
  auto reason = rules.byTitle(std::nullopt, std::string(2000, 'a') + "c", false);
  PyRegex::setStackLimitForTesting(PyRegex::kDefaultStackLimit);
  EXPECT_EQ(reason, ExclusionReason::title);
  EXPECT_EQ(rules.byTitle(std::nullopt, std::string(2000, 'a') + "d", false), std::nullopt);
}

TEST(ExclusionRules, PrivateMarksAndReasons) {
  EXPECT_TRUE(ExclusionRules::isPrivateMark("button", "  InPrivate "));
  EXPECT_TRUE(ExclusionRules::isPrivateMark("text", "режим инкогнито"));
  EXPECT_FALSE(ExclusionRules::isPrivateMark("window", "InPrivate"));
  EXPECT_FALSE(ExclusionRules::isPrivateMark("button", "InPrivate mode"));
  EXPECT_EQ(exclusionReason("private"), ExclusionReason::private_);
  EXPECT_EQ(exclusionReason("Private"), std::nullopt);
  EXPECT_EQ(exclusionReasonText(ExclusionReason::host), "host");
}

TEST(ExclusionRules, DefaultDocument) {
  const ExclusionRules& d = ExclusionRules::defaults();
  EXPECT_EQ(d.bundles.size(), 14u);
  EXPECT_EQ(d.hosts.size(), 12u);
  EXPECT_EQ(d.titles.size(), 7u);
  EXPECT_TRUE(d.privateWindows);
  const PyJSON& json = ExclusionRules::defaultsJSON();
  EXPECT_EQ((*json["_doc"]).arrayValue()->size(), 10u);
  EXPECT_EQ(*(*json["bundles"])[4]->stringValue(), "com.apple.Passwords");
  EXPECT_EQ(d.bundles[4], "com.apple.passwords");
  const std::string& file = ExclusionRules::defaultsFileText();
  EXPECT_EQ(file.back(), '\n');
  EXPECT_EQ(file.substr(0, 12), "{\n  \"_doc\": ");
  EXPECT_EQ(PyJSON::parse(file), json);
  EXPECT_EQ(d.byBundle("com.1password.1password"), ExclusionReason::bundle);
  EXPECT_EQ(d.byHost("https://my.1password.com/home"), ExclusionReason::host);
  EXPECT_EQ(d.byTitle("com.microsoft.VSCode", ".env \u2014 api", false), ExclusionReason::title);
  EXPECT_EQ(d.byTitle("com.apple.systempreferences", "Passwords", false), ExclusionReason::title);
  EXPECT_EQ(d.byTitle("com.apple.finder", "Passwords", false), ExclusionReason::title);
  EXPECT_EQ(d.byTitle("com.apple.finder", "Quarterly report", false), std::nullopt);
}

}  // namespace
}  // namespace tavrel::engine
