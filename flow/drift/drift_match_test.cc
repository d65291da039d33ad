#include "flow/drift/drift_match.h"

#include <gtest/gtest.h>

#include "flow/flow_errors.h"
#include "platform/json.h"
#include "platform/platform_errors.h"

namespace tavrel::flow {
namespace {

DriftRule rule(DriftRuleKind kind, std::string_view pattern, DriftRuleSource source,
               std::optional<int64_t> id = std::nullopt) {
  return DriftRule(id, kind, pattern, source);
}

DriftForeground window(std::string app, std::optional<std::string> domain = std::nullopt) {
  DriftForeground f;
  f.appBundleID = std::move(app);
  f.domain = std::move(domain);
  return f;
}

TEST(DriftMatch, KeysAndCoveringRules) {
  using K = DriftRuleKind;
  using S = DriftRuleSource;
  const std::vector<DriftRule> rules = {
      rule(K::domain, "example.org", S::builtin, 1),
      rule(K::domain, "work.example.org", S::exception, 2),
      rule(K::app, "apple.tv", S::user, 3),
      rule(K::domain, "video.net", S::learned, 4),
      rule(K::app, "com.browser", S::builtin, 5),
  };
  struct Case {
    const char* name;
    DriftForeground foreground;
    std::optional<DriftKey> key;
    std::vector<int64_t> ruleIDs;
  };
  const std::vector<Case> cases = {
      {"own host", window("x.app", "example.org"), DriftKey::domain("example.org"), {1}},
      {"host below keyed by itself",
       window("x.app", "News.Example.ORG"),
       DriftKey::domain("news.example.org"),
       {1}},
      {"letters without a dot", window("x.app", "badexample.org"), std::nullopt, {}},
      {"excepted host", window("x.app", "work.example.org"), std::nullopt, {}},
      {"below the excepted host", window("x.app", "a.work.example.org"), std::nullopt, {}},
      {"app tail", window("Com.Apple.TV"), DriftKey::app("com.apple.tv"), {3}},
      {"app equal", window("apple.tv"), DriftKey::app("apple.tv"), {3}},
      {"no domain, no domain rule", window("x.app"), std::nullopt, {}},
      {"first rule decides the kind",
       window("com.browser", "video.net"),
       DriftKey::domain("video.net"),
       {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = DriftEngine::match(c.foreground, rules);
    ASSERT_EQ(found.has_value(), c.key.has_value());
    if (!found) continue;
    EXPECT_EQ(found->key, *c.key);
    std::vector<int64_t> ids;
    for (const DriftRule& r : found->rules) ids.push_back(r.id.value_or(-1));
    EXPECT_EQ(ids, c.ruleIDs);
  }
  // Rule order decides the key: the app rule first now.
  const std::vector<DriftRule> appFirst = {rules[4], rules[3]};
  EXPECT_EQ(DriftEngine::match(window("com.browser", "video.net"), appFirst)->key,
            DriftKey::app("com.browser"));
}

FlowLane lane(int64_t id, LaneAnchor anchor, FlowLaneKind kind = FlowLaneKind::agent,
              FlowLifetime lifetime = FlowLifetime::open) {
  FlowLane l;
  l.id = id;
  l.kind = kind;
  l.anchor = std::move(anchor);
  l.lifetime = lifetime;
  return l;
}

TEST(DriftClaim, AnchorsClaimWindows) {
  DriftForeground terminal = window("com.term");
  terminal.windowTitle = "Claude Code — Fix Login in brave-otter";
  DriftForeground doc = window("com.editor");
  doc.documentPath = "/home/u/notes/./plan.md";
  doc.windowTitle = "plan.md";
  DriftForeground page = window("com.browser", "github.com");
  page.url = "HTTPS://GitHub.com/o/r/pull/7";
  page.windowTitle = "PR 7";

  struct Case {
    const char* name;
    std::vector<FlowLane> lanes;
    DriftForeground foreground;
    std::optional<int64_t> claimed;
  };
  const std::vector<Case> cases = {
      {"title pattern", {lane(1, {.app = "COM.TERM", .titlePattern = "fix login"})}, terminal, 1},
      {"other app", {lane(1, {.app = "com.other", .titlePattern = "fix login"})}, terminal, {}},
      {"app alone", {lane(1, {.app = "com.term"})}, terminal, 1},
      {"closed lane never claims",
       {lane(1, {.app = "com.term"}, FlowLaneKind::agent, FlowLifetime::closed)},
       terminal,
       {}},
      {"two claims are nobody's",
       {lane(1, {.app = "com.term"}), lane(2, {.titlePattern = "brave-otter"})},
       terminal,
       {}},
      {"window number wants the cleaned title",
       {lane(1, {.app = "com.term", .titlePattern = "fix login", .windowNumber = 4})},
       terminal,
       {}},
      {"folder name in the title (window number)",
       {lane(1, {.app = "com.term", .cwd = "/src/brave-otter/", .windowNumber = 4})},
       terminal,
       1},
      {"folder name alone", {lane(1, {.cwd = "/src/brave-otter"})}, terminal, 1},
      {"folder name not in the title", {lane(1, {.cwd = "/src/calm-fox"})}, terminal, {}},
      {"work document, standardized",
       {lane(1, {.app = "com.other", .documentPath = "/home/u/notes/plan.md"}, FlowLaneKind::work)},
       doc,
       1},
      {"work document is case-sensitive",
       {lane(1, {.documentPath = "/home/u/Notes/plan.md"}, FlowLaneKind::work)},
       doc,
       {}},
      {"relative work document",
       {lane(1, {.documentPath = "plan.md"}, FlowLaneKind::work)},
       doc,
       {}},
      {"work URL", {lane(1, {.workURL = "https://github.com/o/r/pull/7"})}, page, 1},
      {"URL pattern is final",
       {lane(1, {.app = "com.browser", .titlePattern = "PR", .urlPattern = "/issues/"})},
       page,
       {}},
      {"work title", {lane(1, {.workTitle = "pr 7"})}, page, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DriftEngine::claim(c.foreground, c.lanes), c.claimed);
  }
}

TEST(DriftClaim, MessagingFallsBackToTheAppsLane) {
  DriftForeground slack = window("com.tinyspeck.slackmacgap");
  slack.windowTitle = "general";
  const std::vector<FlowLane> lanes = {
      lane(1, {.app = "com.tinyspeck.slackmacgap", .workTitle = "design"}),
      lane(2, {.app = "com.tinyspeck.slackmacgap", .titlePattern = "release"}),
      lane(3, {.app = "COM.TINYSPECK.SLACKMACGAP", .titlePattern = "other"}),
  };
  EXPECT_EQ(DriftEngine::claim(slack, lanes), 2);
  // A browser in the same situation goes nowhere.
  DriftForeground browser = window("com.google.chrome", "example.org");
  browser.windowTitle = "general";
  EXPECT_EQ(DriftEngine::claim(browser,
                               {lane(1, {.app = "com.google.chrome", .titlePattern = "release"})}),
            std::nullopt);
}

TEST(DriftBuiltinList, ReadsOnlyBuiltinRows) {
  const auto rules = DriftEngine::builtinRules(
      R"({"rules":[{"kind":"domain","pattern":" YouTube.com ","source":"builtin"},)"
      R"({"kind":"app","pattern":"com.apple.tv","source":"builtin","hits":2}],"v":1})");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0], DriftRule(std::nullopt, DriftRuleKind::domain, "youtube.com",
                                DriftRuleSource::builtin));
  EXPECT_EQ(rules[1].hits, 2);
  EXPECT_TRUE(DriftEngine::builtinRules(R"({"rules":[]})").empty());

  struct Refused {
    const char* text;
    std::optional<DriftBuiltinError> error;
  };
  const std::vector<Refused> refused = {
      {R"({"rules":[{"kind":"app","pattern":"a.b","source":"builtin"},)"
       R"({"kind":"app","pattern":"Mine.App","source":"user"}]})",
       DriftBuiltinError::notBuiltin("mine.app")},
      {R"({"rules":[{"kind":"app","pattern":"","source":"learned"}]})",
       DriftBuiltinError::notBuiltin("")},
      {R"({"rules":[{"kind":"app","pattern":" \n ","source":"builtin"}]})",
       DriftBuiltinError::emptyPattern()},
      {R"({"rules":[{"kind":"app","pattern":" \n ","source":"builtin"},)"
       R"({"kind":"app","pattern":"x","source":"user"}]})",
       DriftBuiltinError::emptyPattern()},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.text);
    try {
      DriftEngine::builtinRules(r.text);
      ADD_FAILURE() << "read";
    } catch (const DriftBuiltinError& e) {
      EXPECT_EQ(e, *r.error);
    }
  }
  for (const char* shape : {R"({"rules":{}})", R"({})", R"([])",
                            R"({"rules":[{"kind":"web","pattern":"a.b","source":"builtin"}]})"}) {
    SCOPED_TRACE(shape);
    EXPECT_THROW(DriftEngine::builtinRules(shape), DecodingError);
  }
  EXPECT_THROW(DriftEngine::builtinRules("{\"rules\":["), json::ParseError);
}

}  // namespace
}  // namespace tavrel::flow
