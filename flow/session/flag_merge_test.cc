#include "flow/session/flag_merge.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

using FlowLaneFlagMerge::mergeAnchor;
using FlowLaneFlagMerge::publish;
using FlowLaneFlagMerge::Value;
using FlowLaneFlagMerge::write;

Value titled(std::string title, std::optional<FlowTitleSource> source, LaneAnchor anchor = {}) {
  anchor.titleSource = source;
  return {std::move(anchor), std::move(title)};
}

TEST(FlowLaneFlagMerge, AnchorGroups) {
  const LaneAnchor base{.app = "A", .workTitle = "old"};
  struct Case {
    const char* name;
    LaneAnchor incoming, onto, expected;
  } cases[] = {
      {"the writer changed nothing: the stored anchor stays, however it changed",
       base,
       {.app = "B", .cwd = "/c", .windowNumber = 3},
       {.app = "B", .cwd = "/c", .windowNumber = 3}},
      {"nothing changed underneath: the proposal",
       {.app = "A", .workURL = "u"},
       base,
       {.app = "A", .workURL = "u"}},
      {"the writer adds a page while another added a folder: both",
       {.app = "A", .workURL = "https://x.org", .workTitle = "old"},
       {.app = "A", .workTitle = "old", .cwd = "/src"},
       {.app = "A", .workURL = "https://x.org", .workTitle = "old", .cwd = "/src"}},
      {"both set the page: the stored page stays",
       {.app = "A", .workURL = "https://mine.org", .workTitle = "old"},
       {.app = "A", .workURL = "https://theirs.org", .workTitle = "old", .cwd = "/c"},
       {.app = "A", .workURL = "https://theirs.org", .workTitle = "old", .cwd = "/c"}},
      {"the writer removes the work title the store still has",
       {.app = "A"},
       {.app = "A", .workTitle = "old", .cwd = "/c"},
       {.app = "A", .cwd = "/c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mergeAnchor(base, c.incoming, c.onto, true), c.expected) << c.name;
  }
  // The agent's process id and start time move together.
  const LaneAnchor agentBase{.agentPID = 1, .agentStartedAt = 10};
  const LaneAnchor merged =
      mergeAnchor(agentBase, {.cwd = "/c", .agentPID = 2, .agentStartedAt = 10},
                  {.agentPID = 1, .agentStartedAt = 20}, true);
  EXPECT_EQ(merged, (LaneAnchor{.cwd = "/c", .agentPID = 1, .agentStartedAt = 20}));
}

TEST(FlowLaneFlagMerge, TargetListsCompareAsCanonicalJSON) {
  LaneTarget t{.kind = LaneTarget::Kind::window,
               .value = "w",
               .provenance = LaneTarget::Provenance::read,
               .at = 1};
  LaneAnchor base;
  base.setTargets({t});
  // Key order inside the stored objects does not count.
  const LaneAnchor onto = LaneAnchor::decode(
      R"({"cwd":"/c","targets":[{"value":"w","at":1,"provenance":"read","kind":"window"}]})");
  LaneAnchor incoming = base;
  incoming.app = "A";
  LaneAnchor expected = onto;
  expected.app = "A";
  EXPECT_EQ(mergeAnchor(base, incoming, onto, true), expected);
  // Element order does.
  LaneTarget u = t;
  u.kind = LaneTarget::Kind::deepLink;
  LaneAnchor b2;
  b2.setTargets({t, u});
  LaneAnchor o2;
  o2.setTargets({u, t});
  o2.cwd = "/c";
  LaneAnchor i2 = b2;
  i2.setTargets({t});
  EXPECT_EQ(mergeAnchor(b2, i2, o2, true).targets(), o2.targets()) << "both changed the list";
}

TEST(FlowLaneFlagMerge, TitlesByPrecedence) {
  using S = FlowTitleSource;
  const Value base = titled("Fix login", S::window);
  // Nothing changed underneath: the proposal, title and all.
  EXPECT_EQ(write(base, titled("New", S::provider), true, base), titled("New", S::provider));
  EXPECT_EQ(write(base, titled("", S::provider), true, base), titled("", S::provider));
  // Without a proposed title the stored title text stays.
  EXPECT_EQ(write(base, titled("Ignored", S::window, {.cwd = "/c"}), false, base).title,
            "Fix login");

  const Value changed = titled("Stored meanwhile", S::window);
  EXPECT_EQ(write(base, titled("Mine", S::user), true, changed), titled("Mine", S::user));
  const Value userStored = titled("User's", S::user);
  EXPECT_EQ(write(base, titled("Agent", S::provider), true, userStored), userStored);
  EXPECT_EQ(write(base, titled("\u280B stored MEANWHILE", S::user), true, changed).title,
            "\u280B stored MEANWHILE")
      << "a user's title is taken as given";
  EXPECT_EQ(write(base, titled("\u280B stored MEANWHILE", S::window), true, changed), changed)
      << "the same title apart from spinners and case";
  EXPECT_EQ(write(base, titled("Better", S::window), true, changed), titled("Better", S::window));
  EXPECT_EQ(write(base, titled("Lower", S::session), true, changed), changed);
  EXPECT_EQ(write(base, titled("brave-otter", S::window), true, changed), changed)
      << "a machine name never replaces a title";

  // Without a proposed title, a change of the title source merges like any other key.
  const Value noSource = titled("T", std::nullopt);
  const Value sourced = write(noSource, titled("ignored", S::session), false,
                              titled("T", std::nullopt, {.cwd = "/c"}));
  EXPECT_EQ(sourced.anchor.titleSource, S::session);
  EXPECT_EQ(sourced.anchor.cwd, "/c");
  EXPECT_EQ(sourced.title, "T");
}

TEST(FlowLaneFlagMerge, PublishKeepsALocalTitle) {
  using S = FlowTitleSource;
  const Value base = titled("Base", S::window, {.app = "A"});
  const Value committed = titled("Committed", S::window, {.app = "A", .cwd = "/c"});
  const Value local = titled("Local edit", S::user, {.app = "A", .workURL = "https://x.org"});
  const Value result = publish(base, committed, local);
  EXPECT_EQ(result.title, "Local edit");
  EXPECT_EQ(result.anchor.titleSource, S::user);
  EXPECT_EQ(result.anchor.cwd, "/c");
  EXPECT_EQ(result.anchor.workURL, "https://x.org");
  EXPECT_EQ(publish(base, committed, base).title, "Committed");
}

}  // namespace
}  // namespace tavrel::flow
