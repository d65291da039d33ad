#include "memory/pipeline/chronicle_builder.h"

#include <gtest/gtest.h>

#include "llm/chat.h"
#include "memory/digest/digest_output.h"
#include "memory/memory_errors.h"
#include "memory/pipeline/pipeline_test_support.h"
#include "store/automations/tasks.h"
#include "store/memory/chronicle.h"
#include "store/memory/facts.h"
#include "store/memory/jobs.h"
#include "store/memory/ledger_shares.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using store::ChronicleRecord;
using store::ChronicleState;
using namespace store::memtest;
using pipelinetest::RouterRig;

using pipelinetest::kHr;
using pipelinetest::kMin;
using pipelinetest::kNow;
// The hour built is 09:00 UTC, 11:00 in Berlin.
constexpr int64_t kInHour = kNow - 3 * kHr - 30 * kMin;

struct BuilderFixture {
  FileStore file;
  RouterRig rig;
  PeriodCalendar berlin{"Europe/Berlin"};
  store::TavrelStore& db() { return *file; }

  ChronicleBuilder builder() {
    return ChronicleBuilder{db(), rig.client,
                            PromptLibrary{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"},
                            MemoryConfig::defaults(), berlin};
  }
  int64_t digested(int64_t start, int64_t end, const std::optional<std::string>& digest,
                   const std::string& app = "com.example.mail") {
    store::SessionRecord s;
    s.startedAt = start;
    s.appBundleID = app;
    s.key = app;
    int64_t id = store::openSession(db(), s);
    store::closeSession(db(), id, end);
    store::setSessionDigest(db(), id, digest, store::DigestState::done);
    return id;
  }
  int64_t row(ChronicleLevel level, int64_t at, const std::string& summary,
              const std::vector<int64_t>& sources, ChronicleState state = ChronicleState::fresh,
              store::Provenance provenance = store::Provenance::inferred,
              const std::string& topics = "[]") {
    Period p = berlin.period(level, at);
    return store::upsertChronicle(db(), ChronicleRecord{.level = level,
                                                        .periodStart = p.start,
                                                        .periodEnd = p.end,
                                                        .summaryMD = summary,
                                                        .topicsJSON = topics,
                                                        .sourceIDs = MemoryJSON::idArray(sources),
                                                        .model = "m",
                                                        .builtAt = 1,
                                                        .state = state,
                                                        .provenance = provenance});
  }
  void reply(const std::string& role, const std::string& summary,
             std::vector<std::string> topics = {"report"}) {
    llm::JSONValue::Array t;
    for (auto& topic : topics) t.emplace_back(topic);
    rig.replyJSON(role, llm::JSONValue::object(
                            {{"summary_md", summary}, {"topics", llm::JSONValue(std::move(t))}}));
  }
  int64_t fact(const std::string& snapshotText, int64_t at, store::FactState state) {
    int64_t snap = addSnapshot(db(), std::nullopt, snapshotText, at);
    auto snapshot = *store::snapshot(db(), snap);
    auto f = makeFact("k" + std::to_string(snap), std::nullopt, state, at);
    store::FactEvidenceRecord e;
    e.snapshotID = snap;
    e.textHash = snapshot.textHash;
    e.offset = 0;
    e.length = static_cast<int64_t>(snapshotText.size());
    e.addedAt = at;
    return store::insertFact(db(), f, {e});
  }
  void ledger(int64_t from, int64_t to, const std::string& app, std::optional<std::string> domain) {
    exec(db(),
         "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, app_name, domain) "
         "VALUES (?, ?, 'com.example.app', ?, ?)",
         {from, to, app, platform::dbValue(domain)});
  }
};

TEST(ChronicleBuilderTest, BuildsAnHourFromSessionsAndTasks) {
  BuilderFixture f;
  SessionDigest digest{.summary = "Drafted the Q3 report with Dana.",
                       .topics = {"report", "q3"},
                       .entities = {DigestEntity{.name = "Dana"}, DigestEntity{.name = "Q3"}},
                       .salience = 0.8};
  const int64_t hourStart = f.berlin.period(ChronicleLevel::hour, kInHour).start;
  int64_t s = f.digested(hourStart + 5 * kMin, hourStart + 20 * kMin, MemoryJSON::encode(digest));
  f.digested(hourStart + 25 * kMin, hourStart + 30 * kMin, std::string("{not a digest"));
  store::TaskRecord task;
  task.createdAt = hourStart;
  task.finishedAt = hourStart + 40 * kMin;
  task.utterance = "Book a table for Friday";
  task.state = store::TaskState::done;
  task.budgetsJSON = "{}";
  int64_t t = store::insertTask(f.db(), task);
  f.reply("rollup_short", "  Worked on the report [session:" + std::to_string(s) +
                              "] and lunch [session:999] [snap:5].\n");

  // A moment in the middle of the hour builds the whole hour.
  ChronicleBuilder::Outcome o = f.builder().build(ChronicleLevel::hour, kInHour, kNow);
  EXPECT_EQ(o, (ChronicleBuilder::Outcome{.written = true,
                                          .sourceCount = 2,
                                          .citationsStripped = 1,
                                          // the default catalogue batches this role
                                          .batchedRole = llm::ModelRole::rollupShort,
                                          .factCount = 0}));
  auto chats = f.rig.chats();
  ASSERT_EQ(chats.size(), 1u);
  ASSERT_EQ(chats[0].size(), 2u);
  EXPECT_NE(chats[0][0].find("one hour of their time,\n2024-06-10 11:00 (2024-06-10 11:00 to "
                             "2024-06-10 11:59)"),
            std::string::npos)
      << chats[0][0];
  const std::string material = "[session:" + std::to_string(s) +
                               " 11:05–11:20 com.example.mail]\nsalience: 0.80\ntopics: report, "
                               "q3\nentities: Dana, Q3\nDrafted the Q3 report with Dana.\n\nTask " +
                               std::to_string(t) + " at 11:40 done:\nBook a table for Friday";
  EXPECT_EQ(chats[0][1], llm::DataFrame::userTurn(
                             material, "Return the hour summary for 2024-06-10 11:00 as JSON."));

  auto row = store::chronicle(f.db(), ChronicleLevel::hour, hourStart);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->summaryMD,
            "Worked on the report [session:" + std::to_string(s) + "] and lunch [snap:5].");
  EXPECT_EQ(row->sourceIDs, "[" + std::to_string(s) + "]");
  EXPECT_EQ(row->topicsJSON, R"(["report"])");
  EXPECT_EQ(row->model, "stand-in-rollup");
  EXPECT_EQ(row->builtAt, kNow);
  EXPECT_EQ(row->periodEnd, hourStart + kHr - 1);
  EXPECT_EQ(f.rig.usage.taken().size(), 1u);
}

TEST(ChronicleBuilderTest, HeldRowsAndEmptySummaries) {
  for (auto [state, provenance] :
       {std::pair{ChronicleState::fresh, store::Provenance::confirmed},
        std::pair{ChronicleState::deleted, store::Provenance::inferred}}) {
    BuilderFixture f;
    f.digested(kInHour, kInHour + kMin, MemoryJSON::encode(SessionDigest{.summary = "s"}));
    f.row(ChronicleLevel::hour, kInHour, "Mine.", {}, state, provenance);
    EXPECT_EQ(f.builder().build(ChronicleLevel::hour, kInHour, kNow), ChronicleBuilder::Outcome{});
    EXPECT_TRUE(f.rig.chats().empty());
    EXPECT_EQ(store::chronicle(f.db(), ChronicleLevel::hour,
                               f.berlin.period(ChronicleLevel::hour, kInHour).start)
                  ->summaryMD,
              "Mine.");
  }
  BuilderFixture f;
  f.digested(kInHour, kInHour + kMin, MemoryJSON::encode(SessionDigest{.summary = "s"}));
  f.reply("rollup_short", " [session:42] \n");
  const int64_t start = f.berlin.period(ChronicleLevel::hour, kInHour).start;
  try {
    f.builder().build(ChronicleLevel::hour, kInHour, kNow);
    ADD_FAILURE() << "no error";
  } catch (const MemoryError& e) {
    EXPECT_EQ(e.kind(), MemoryError::Kind::badDigest);
    EXPECT_EQ(describe(e), "digest: empty hour summary for " + std::to_string(start));
  }
  EXPECT_FALSE(store::chronicle(f.db(), ChronicleLevel::hour, start));
}

TEST(ChronicleBuilderTest, RollsUpFreshChildrenOnly) {
  BuilderFixture f;
  const int64_t day = f.berlin.period(ChronicleLevel::day, kNow - 24 * kHr).start;
  int64_t h1 = f.row(ChronicleLevel::hour, day + 9 * kHr,
                     "Morning on mail [session:7].\n\n<!-- facts -->\nx\n<!-- /facts -->", {7},
                     ChronicleState::fresh, store::Provenance::inferred, R"(["mail","inbox"])");
  int64_t h2 =
      f.row(ChronicleLevel::hour, day + 10 * kHr, "Stale hour.", {8}, ChronicleState::stale);
  int64_t h3 = f.row(ChronicleLevel::hour, day + 11 * kHr,
                     "<!-- facts -->\nonly facts\n<!-- /facts -->", {9});
  f.row(ChronicleLevel::week, day, "A week.", {});
  ChronicleBuilder b = f.builder();
  ChronicleBuilder::Sources daySources =
      b.sources(ChronicleLevel::day, f.berlin.period(ChronicleLevel::day, day));
  EXPECT_EQ(daySources.ids, (std::vector<int64_t>{h1, h3}));
  EXPECT_EQ(daySources.text,
            "[chronicle:" + std::to_string(h1) +
                " 2024-06-09 09:00]\ntopics: mail, inbox\nMorning on mail [session:7].");
  EXPECT_EQ(daySources.sessionIDs, std::set<int64_t>{7});
  EXPECT_EQ(daySources.chronicleIDs, (std::set<int64_t>{h1, h3}));
  (void)h2;

  // A month reads its days, never its weeks.
  int64_t d = f.row(ChronicleLevel::day, day, "Sunday.", {h1});
  auto monthSources = b.sources(ChronicleLevel::month, f.berlin.period(ChronicleLevel::month, day));
  EXPECT_EQ(monthSources.ids, std::vector<int64_t>{d});
  EXPECT_EQ(monthSources.text,
            "[chronicle:" + std::to_string(d) + " 2024-06-09 (Sunday)]\nSunday.");

  f.reply("rollup_long", "A month of mail [chronicle:" + std::to_string(d) + "] [chronicle:1234].");
  auto o = b.build(ChronicleLevel::month, day, kNow);
  EXPECT_TRUE(o.written);
  EXPECT_EQ(o.citationsStripped, 1);
  EXPECT_EQ(o.factCount, 0);
  auto chats = f.rig.chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_NE(chats[0][1].find("Return the month summary for 2024-06 as JSON."), std::string::npos);
}

TEST(ChronicleBuilderTest, RemovesARowWithNothingUnderItAndRequeuesParents) {
  BuilderFixture f;
  // A day two weeks back: its week and month are over; only the week has a row.
  const int64_t day = f.berlin.period(ChronicleLevel::day, kNow - 14 * 24 * kHr).start;
  // The hour under the day was deleted by the person; a stale one would still count.
  f.row(ChronicleLevel::hour, day + 9 * kHr, "", {8}, ChronicleState::deleted);
  f.row(ChronicleLevel::day, day, "Old day.", {});
  f.row(ChronicleLevel::week, day, "Old week.", {});
  ChronicleBuilder b = f.builder();
  EXPECT_EQ(b.build(ChronicleLevel::day, day, kNow), ChronicleBuilder::Outcome{});
  EXPECT_FALSE(store::chronicle(f.db(), ChronicleLevel::day, day));
  auto jobs = store::jobs(f.db(), std::nullopt, store::JobState::queued, -1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].kind, store::JobKind::chronicleWeek);
  EXPECT_EQ(jobs[0].targetID, f.berlin.period(ChronicleLevel::week, day).start);
  // Nothing under it and no row: nothing happens.
  EXPECT_EQ(b.build(ChronicleLevel::day, day, kNow), ChronicleBuilder::Outcome{});
  EXPECT_TRUE(f.rig.chats().empty());
}

TEST(ChronicleFactsTest, BlocksAndLines) {
  const std::string longText = std::string(150, 'a') + "  \n\t" + std::string(10, 'b');  // 161
  struct Case {
    const char* name;
    bool fact;
    std::vector<std::pair<int64_t, std::optional<std::string>>> shares;  // seconds, domain
    std::optional<std::string> expected;
  };
  const std::string hourStamp = "2024-06-10 14:30";
  const std::vector<Case> cases = {
      {"nothing", false, {{59, std::nullopt}}, std::nullopt},
      {"time only",
       false,
       {{179, "example.org"}, {61, std::nullopt}},
       "<!-- facts -->\n## Facts and time\n_Where the hour went, off the time ledger; no fact was "
       "first seen in it. Rebuilt " +
           hourStamp +
           "._\n\nTime:\n- 2 min · Mail · example.org\n- 1 min · Notes\n<!-- /facts -->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuilderFixture f;
    const Period hour = f.berlin.period(ChronicleLevel::hour, kInHour);
    int64_t at = hour.start;
    const char* apps[] = {"Mail", "Notes"};
    for (size_t i = 0; i < c.shares.size(); ++i) {
      f.ledger(at, at + c.shares[i].first * 1000, apps[i], c.shares[i].second);
      at += c.shares[i].first * 1000 + 1000;
    }
    EXPECT_EQ((ChronicleFacts{f.db(), f.berlin}.block(hour, kNow)), c.expected);
  }

  BuilderFixture f;
  const Period hour = f.berlin.period(ChronicleLevel::hour, kInHour);
  int64_t hot = f.fact(longText, hour.start + 5 * kMin, store::FactState::hot);
  f.fact("cold fact", hour.start + 6 * kMin, store::FactState::cold);
  std::optional<std::string> block = ChronicleFacts{f.db(), f.berlin}.block(hour, kNow);
  ASSERT_TRUE(block);
  auto facts = store::factsFirstSeen(f.db(), hour.start, hour.end + 1, {store::FactState::hot}, 1);
  ASSERT_EQ(facts.size(), 1u);
  const std::string line = "- 11:05 · fact · " + std::string(150, 'a') + " " + std::string(9, 'b') +
                           "… [fact:" + std::to_string(hot) +
                           "] [snap:" + std::to_string(facts[0].evidence[0].snapshotID) + "]";
  EXPECT_EQ(*block,
            "<!-- facts -->\n## Facts and time\n_1 fact first seen in this hour. Written "
            "from the memory's own rows, no model; each line is a citation. Rebuilt " +
                hourStamp + "._\n\nFacts:\n" + line + "\n<!-- /facts -->");

  // The hour view and the hour build carry the same block.
  f.digested(hour.start, hour.start + kMin, MemoryJSON::encode(SessionDigest{.summary = "s"}));
  f.reply("rollup_short", "An hour.");
  EXPECT_EQ(f.builder().build(ChronicleLevel::hour, hour.start, kNow).factCount, 1);
  ChronicleHour::View view = ChronicleHour::block(f.db(), kInHour, "Europe/Berlin", kNow);
  EXPECT_EQ(view.periodStart, hour.start);
  EXPECT_EQ(view.block, block);
  EXPECT_EQ(view.stored, "An hour.\n\n" + *block);
}

TEST(ChronicleFactsTest, StripsTheFactsBlock) {
  EXPECT_EQ(withoutFactsBlock("Summary.\n\n<!-- facts -->\n- x\n<!-- /facts -->\n"), "Summary.");
  EXPECT_EQ(withoutFactsBlock("  plain \n"), "plain");
  EXPECT_EQ(withoutFactsBlock("a <!-- facts --> unclosed"), "a");
}

}  // namespace
}  // namespace tavrel::memory
