#include "flow/review/tips.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

std::vector<TipFocusedSample> lengths(std::vector<int64_t> values, int64_t firstID = 1) {
  std::vector<TipFocusedSample> out;
  int64_t at = 1000;
  for (int64_t v : values) out.push_back({firstID++, at += 1000, v});
  return out;
}

TEST(TipRules, TypedReplies) {
  const std::vector<std::pair<std::vector<int64_t>, bool>> table = {
      {{50, 100, 150, 220}, true},
      {{10, 50, 120, 260}, false},     // a step of 140 is over half of 260
      {{300, 10, 20, 30, 40}, false},  // the longest run ends below 200
      {{100, 100, 200, 300}, false},   // a repeat ends a run: three samples
      {{100, 100, 150, 200, 250}, true},
      {{50, 100, 150}, false},
  };
  for (const auto& [values, typing] : table) {
    SCOPED_TRACE(::testing::PrintToString(values));
    EXPECT_EQ(TipRules::isTyping(lengths(values)), typing);
  }
  // Capture order decides, not input order.
  std::vector<TipFocusedSample> shuffled = lengths({50, 100, 150, 220});
  std::swap(shuffled[0], shuffled[3]);
  EXPECT_TRUE(TipRules::isTyping(shuffled));

  auto reply = [](std::string app, int64_t ms, int64_t id) {
    return TipTypingSession{id, app, app == "com.apple.mail" ? "Mail" : "",
                            0,  ms,  lengths({50, 100, 150, 220}, id * 10)};
  };
  TipInput input;
  input.typing = {reply("com.apple.mail", 200000, 1), reply("com.apple.mail", 200000, 2),
                  reply("com.apple.mail", 199999, 3)};
  EXPECT_FALSE(TipRules::wroteRepliesByHand(input));
  input.typing[2] = reply("com.apple.mail", 200000, 3);
  const std::optional<Tip> tip = TipRules::wroteRepliesByHand(input);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->headline,
            "You wrote 3 replies in Mail today, about 10 minutes. A tap of right Option drafts "
            "one in your voice.");
  EXPECT_EQ(tip->numbersJSON(), R"({"minutes":10,"replies":3})");
  EXPECT_EQ(tip->costMinutes, 10);
  EXPECT_EQ(tip->evidence.size(), 12u);
  // Four short replies in one app beat three long ones in another.
  TipInput two;
  two.typing = {reply("com.slack", 1000000, 1), reply("com.slack", 1000000, 2),
                reply("com.slack", 1000000, 3), reply("com.signal", 200000, 4),
                reply("com.signal", 200000, 5), reply("com.signal", 200000, 6),
                reply("com.signal", 200000, 7)};
  EXPECT_EQ(TipRules::wroteRepliesByHand(two)->numbers.at("minutes"), 13);
  // Equal counts: the longer total wins.
  two.typing.pop_back();
  EXPECT_EQ(TipRules::wroteRepliesByHand(two)->numbers.at("minutes"), 50);
}

TEST(TipRules, AgentsLeftWaiting) {
  FlowLane agent;
  agent.id = 1;
  agent.kind = FlowLaneKind::agent;
  FlowLane work;
  work.id = 2;
  work.kind = FlowLaneKind::work;
  TipInput input;
  input.session.lanes = {agent, work};
  auto wait = [](int64_t lane, int64_t since, std::optional<int64_t> look, int64_t decided,
                 std::string source, int64_t snapshot) {
    return FlowTurnPair{lane, 0, since, since, look, decided, std::move(source), {snapshot}};
  };
  input.pairs = {wait(1, 0, 299999, 3600000, "hook:Stop", 1),  // looked too soon
                 wait(2, 0, std::nullopt, 900000, "hook:Stop", 2)};
  EXPECT_FALSE(TipRules::agentIdle(input));
  input.pairs.push_back(wait(1, 0, std::nullopt, 600000, "hook:Stop", 3));
  std::optional<Tip> tip = TipRules::agentIdle(input);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->headline,
            "Claude Code waited 10 minutes for you once. Double-tap Option and Return tells you "
            "the moment it does.");
  EXPECT_EQ(tip->evidence, std::vector<int64_t>{3});
  input.pairs.push_back(wait(1, 0, 400000, 1200000, "hook:stop", 4));
  EXPECT_NE(TipRules::agentIdle(input)->headline.find("for you twice"), std::string::npos);
  input.pairs.push_back(wait(1, 0, 400000, 1200000, "hook:afterAgentResponse", 5));
  input.pairs.push_back(wait(1, 0, 400000, 1200000, "hook:Notification", 6));
  tip = TipRules::agentIdle(input);
  EXPECT_EQ(tip->headline.substr(0, 34), "Cursor waited 20 minutes for you 4");
  EXPECT_EQ(tip->numbersJSON(), R"({"minutes":20,"total_minutes":70,"waits":4})");

  EXPECT_EQ(TipRules::providerName(std::nullopt), "An agent");
  EXPECT_EQ(TipRules::providerName("detector:Stop"), "An agent");
  EXPECT_EQ(TipRules::providerName("hook:StopFailure"), "Claude Code");
  EXPECT_EQ(TipRules::providerName("hook:AfterAgent"), "An agent");
  EXPECT_EQ(TipRules::providerName("Stop"), "An agent");
}

TEST(TipRules, LongDriftAndEpisodes) {
  const std::vector<DriftRule> rules = {
      DriftRule(1, DriftRuleKind::domain, "video.net", DriftRuleSource::builtin),
      DriftRule(2, DriftRuleKind::app, "com.game", DriftRuleSource::user)};
  auto row = [](int64_t from, int64_t to, std::string app, std::optional<std::string> domain,
                std::optional<int64_t> snapshot) {
    store::TimeLedgerRecord r;
    r.startedAt = from;
    r.endedAt = to;
    r.appBundleID = std::move(app);
    r.appName = "Game";
    r.domain = std::move(domain);
    r.snapshotID = snapshot;
    return r;
  };
  const auto episodes = TipInput::driftEpisodesOf(
      {row(0, 100000, "com.browser", "video.net", 1),
       row(130000, 160000, "com.editor", std::nullopt, 9),  // other time does not split
       row(160000, 400000, "com.browser", "video.net", 2),
       row(460001, 500000, "com.browser", "video.net", 3),  // 60,001 ms later: new episode
       row(500000, 600000, "com.game", std::nullopt, std::nullopt)},
      {}, rules, 50000, 550000);
  ASSERT_EQ(episodes.size(), 3u);
  EXPECT_EQ(episodes[0],
            (TipDriftEpisode{DriftKey::domain("video.net"), "video.net", 50000, 400000, {1, 2}}));
  EXPECT_EQ(episodes[1].start, 460001);
  EXPECT_EQ(episodes[2], (TipDriftEpisode{DriftKey::app("com.game"), "Game", 500000, 550000, {}}));

  // 2026-03-29 10:00 in Berlin.
  const int64_t start = 1774771200000;
  TipInput input;
  input.driftEpisodes = {{DriftKey::domain("video.net"), "video.net", start, start + 899999, {1}},
                         {DriftKey::app("com.game"), "Game", start, start + 900000, {}}};
  EXPECT_FALSE(TipRules::longDrift(input, "Europe/Berlin"));
  input.driftEpisodes.push_back(
      {DriftKey::domain("news.net"), "news.net", start, start + 900000, {4, 4, 3}});
  std::optional<Tip> tip = TipRules::longDrift(input, "Europe/Berlin");
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->headline, "news.net took 15 minutes at 10:00. Queue puts it back on your terms.");
  EXPECT_EQ(tip->evidence, (std::vector<int64_t>{3, 4}));
  EXPECT_NE(TipRules::longDrift(input, "Asia/Tokyo")->headline.find(" at 17:00. "),
            std::string::npos);
  input.driftChoices = {{start + 900000, "queue"}};
  EXPECT_FALSE(TipRules::longDrift(input, "Europe/Berlin"));
}

TEST(TipRules, CooldownsAndPick) {
  const int64_t now = 10'000'000'000;
  const int64_t week = 604800000;
  using H = TipHistory;
  EXPECT_TRUE(TipRules::allowed(TipKind::agentIdle, {}, now));
  EXPECT_FALSE(
      TipRules::allowed(TipKind::agentIdle, {H{TipKind::agentIdle, now - week + 1, {}}}, now));
  EXPECT_TRUE(TipRules::allowed(TipKind::agentIdle, {H{TipKind::agentIdle, now - week, {}}}, now));
  EXPECT_TRUE(TipRules::allowed(TipKind::longDrift, {H{TipKind::agentIdle, now, {}}}, now));
  EXPECT_FALSE(TipRules::allowed(TipKind::agentIdle, {H{TipKind::agentIdle, now + 5, {}}}, now));
  EXPECT_FALSE(TipRules::allowed(TipKind::agentIdle, {H{TipKind::agentIdle, {}, now + 1}}, now));
  EXPECT_TRUE(TipRules::allowed(TipKind::agentIdle, {H{TipKind::agentIdle, {}, now}}, now));

  const Tip drift{TipKind::longDrift, "d", {}, {}, 20};
  const Tip replies{TipKind::wroteRepliesByHand, "r", {}, {}, 20};
  const Tip idle{TipKind::agentIdle, "i", {}, {}, 5};
  EXPECT_EQ(TipRules::pick({drift, idle, replies}, {}, now), replies);
  EXPECT_EQ(TipRules::pick({drift, idle, replies},
                           {H{TipKind::wroteRepliesByHand,
                              {},
                              TipRules::suppressedUntil(TipAction::notUseful, now)}},
                           now),
            drift);
  EXPECT_EQ(TipRules::pick({}, {}, now), std::nullopt);
  EXPECT_EQ(TipRules::suppressedUntil(TipAction::notUseful, 1), 1 + 2592000000);
  EXPECT_EQ(TipRules::suppressedUntil(TipAction::showMe, 1), std::nullopt);
}

}  // namespace
}  // namespace tavrel::flow
