#include <gtest/gtest.h>

#include "memory/digest/digest_output.h"
#include "memory/period_calendar.h"
#include "memory/pipeline/chronicle_reader.h"
#include "memory/pipeline/followup_reader.h"
#include "memory/pipeline/pipeline_test_support.h"
#include "store/entities/entities.h"
#include "store/memory/chronicle.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using store::ChronicleRecord;
using store::ChronicleState;
using store::FollowupStatus;
using store::Provenance;
using namespace store::memtest;

// 2024-06-10 12:30 UTC: 14:30 in Berlin, 08:30 in New York.
constexpr int64_t kNoon = pipelinetest::kNow;
constexpr int64_t kHour = pipelinetest::kHr;
const std::string kBerlin = "Europe/Berlin";

struct ReadersFixture {
  FileStore file;
  PeriodCalendar berlin{kBerlin};
  store::TavrelStore& db() { return *file; }

  int64_t row(ChronicleLevel level, int64_t at, const std::string& summary,
              const std::vector<int64_t>& sources, ChronicleState state = ChronicleState::fresh,
              const std::string& sourceText = "") {
    Period p = berlin.period(level, at);
    return store::upsertChronicle(
        db(),
        ChronicleRecord{.level = level,
                        .periodStart = p.start,
                        .periodEnd = p.end,
                        .summaryMD = summary,
                        .topicsJSON = R"(["work","travel"])",
                        .sourceIDs = sourceText.empty() ? MemoryJSON::idArray(sources) : sourceText,
                        .model = "m",
                        .builtAt = at,
                        .state = state,
                        .provenance = Provenance::inferred});
  }
};

TEST(ChronicleReaderTest, GetFindsThePeriodAndHidesUnwrittenRows) {
  ReadersFixture f;
  f.row(ChronicleLevel::day, kNoon, "A day of planning.", {});
  ChronicleReader reader(f.db());

  // Any moment of the Berlin day finds the row stored under its start.
  auto view = reader.get(ChronicleLevel::day, kNoon + 5 * kHour, kBerlin);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->summaryMD, "A day of planning.");
  EXPECT_EQ(view->topics, (std::vector<std::string>{"work", "travel"}));
  EXPECT_EQ(view->periodStart, f.berlin.period(ChronicleLevel::day, kNoon).start);
  // 23:30 UTC is already the next day in Berlin but still this day in New York, whose day
  // starts at another instant: neither finds the row.
  EXPECT_FALSE(reader.get(ChronicleLevel::day, kNoon + 11 * kHour, kBerlin));
  EXPECT_FALSE(reader.get(ChronicleLevel::day, kNoon, "America/New_York"));
  EXPECT_FALSE(reader.get(ChronicleLevel::hour, kNoon, kBerlin));

  struct Case {
    const char* name;
    std::string summary;
    ChronicleState state;
  };
  for (const Case& c : {Case{"deleted", "", ChronicleState::deleted},
                        Case{"deleted with text", "kept", ChronicleState::deleted},
                        Case{"empty summary", "", ChronicleState::fresh}}) {
    SCOPED_TRACE(c.name);
    ReadersFixture g;
    g.row(ChronicleLevel::week, kNoon, c.summary, {}, c.state);
    ChronicleReader r(g.db());
    EXPECT_FALSE(r.get(ChronicleLevel::week, kNoon, kBerlin));
    auto unwritten = r.get(ChronicleLevel::week, kNoon, kBerlin, true);
    ASSERT_TRUE(unwritten);
    EXPECT_EQ(unwritten->state, c.state);
    EXPECT_TRUE(r.list(ChronicleLevel::week, 0, kNoon * 2).empty());
  }
}

TEST(ChronicleReaderTest, ChildrenAreOneLevelDown) {
  ReadersFixture f;
  f.row(ChronicleLevel::hour, kNoon, "hour", {1});
  f.row(ChronicleLevel::day, kNoon, "day", {});
  f.row(ChronicleLevel::day, kNoon + 24 * kHour, "next day", {});
  f.row(ChronicleLevel::day, kNoon + 24 * kHour * 30, "July", {});
  f.row(ChronicleLevel::week, kNoon, "week", {});
  f.row(ChronicleLevel::month, kNoon, "June", {});
  f.row(ChronicleLevel::month, kNoon - 24 * kHour * 40, "April", {});
  ChronicleReader reader(f.db());

  auto summaries = [](const std::vector<ChronicleView>& views) {
    std::vector<std::string> out;
    for (const ChronicleView& v : views) out.push_back(v.summaryMD);
    return out;
  };
  EXPECT_TRUE(reader.children(ChronicleLevel::hour, kNoon, kBerlin).empty());
  EXPECT_EQ(summaries(reader.children(ChronicleLevel::day, kNoon, kBerlin)),
            std::vector<std::string>{"hour"});
  EXPECT_EQ(summaries(reader.children(ChronicleLevel::week, kNoon, kBerlin)),
            (std::vector<std::string>{"day", "next day"}));
  // A month's children are its days, never its weeks.
  EXPECT_EQ(summaries(reader.children(ChronicleLevel::month, kNoon, kBerlin)),
            (std::vector<std::string>{"day", "next day"}));
  EXPECT_EQ(summaries(reader.children(ChronicleLevel::year, kNoon, kBerlin)),
            (std::vector<std::string>{"April", "June"}));
}

TEST(ChronicleReaderTest, SourceSessionsWalkDownToTheHours) {
  ReadersFixture f;
  int64_t h1 = f.row(ChronicleLevel::hour, kNoon, "h1", {7, 3});
  int64_t h2 = f.row(ChronicleLevel::hour, kNoon + kHour, "h2", {3, 5});
  int64_t d1 = f.row(ChronicleLevel::day, kNoon, "d1", {h1, h2, 999});
  f.row(ChronicleLevel::month, kNoon, "m", {d1});
  f.row(ChronicleLevel::year, kNoon, "y", {}, ChronicleState::fresh, "[1, \"x\"]");
  // A day whose hours were removed.
  f.row(ChronicleLevel::day, kNoon + 48 * kHour, "gone", {123456});
  ChronicleReader reader(f.db());

  auto hour = reader.get(ChronicleLevel::hour, kNoon, kBerlin);
  ASSERT_TRUE(hour);
  EXPECT_EQ(hour->sourceIDs, (std::vector<int64_t>{7, 3}));
  EXPECT_EQ(hour->sourceSessionIDs, (std::vector<int64_t>{3, 7}));
  auto day = reader.get(ChronicleLevel::day, kNoon, kBerlin);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->sourceIDs, (std::vector<int64_t>{h1, h2, 999}));
  EXPECT_EQ(day->sourceSessionIDs, (std::vector<int64_t>{3, 5, 7}));
  auto month = reader.get(ChronicleLevel::month, kNoon, kBerlin);
  ASSERT_TRUE(month);
  EXPECT_EQ(month->sourceSessionIDs, (std::vector<int64_t>{3, 5, 7}));
  auto year = reader.get(ChronicleLevel::year, kNoon, kBerlin);
  ASSERT_TRUE(year);
  EXPECT_TRUE(year->sourceIDs.empty());
  EXPECT_TRUE(year->sourceSessionIDs.empty());
  auto gone = reader.get(ChronicleLevel::day, kNoon + 48 * kHour, kBerlin);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->sourceSessionIDs.empty());
}

TEST(ChronicleReaderTest, SourceListsReadOnlyWholeNumbers) {
  EXPECT_EQ(chronicleSourceIDs("[3,1,2]"), (std::vector<int64_t>{3, 1, 2}));
  for (const char* bad : {"", "[1.5]", "{\"a\":1}", "[1,null]", "[", "7"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(chronicleSourceIDs(bad).empty());
  }
}

struct FollowupFixture {
  FileStore file;
  store::TavrelStore& db() { return *file; }

  int64_t session(const std::vector<DigestFollowup>& followups) {
    int64_t id = addSession(db());
    SessionDigest digest{.summary = "s", .followups = followups};
    store::setSessionDigest(db(), id, MemoryJSON::encode(digest), store::DigestState::done);
    return id;
  }
  int64_t followup(const std::string& text, std::optional<int64_t> sessionID, int64_t at,
                   std::optional<int64_t> entityID = std::nullopt,
                   FollowupStatus status = FollowupStatus::open) {
    int64_t snapshot = addSnapshot(db(), sessionID, text, at);
    return store::stickFollowup(db(),
                                store::FollowupRecord::make({.kind = store::FollowupKind::todo,
                                                             .text = text,
                                                             .counterpartEntityID = entityID,
                                                             .status = status,
                                                             .snapshotID = snapshot,
                                                             .createdAt = at,
                                                             .updatedAt = at}))
        .id;
  }
};

DigestFollowup said(const std::string& text, std::optional<std::string> counterpart) {
  return DigestFollowup{.text = text, .counterpart = std::move(counterpart)};
}

TEST(FollowupReaderTest, NamesTheCounterpart) {
  FollowupFixture f;
  int64_t ana = store::upsertEntity(
      f.db(), store::EntityRecord{.canonicalName = "Ana Lima", .aliasesJSON = "[]"});
  int64_t s = f.session({said("Send Ana the draft", "Bruno"), said("  CALL THE BANK \n", "Bank"),
                         said("Review the Q3 plan", "Carla"), said("Ask about lunch", ""),
                         said("Book the room", std::nullopt)});
  int64_t linked = f.followup("Send Ana the draft", s, 1000, ana);
  int64_t entityGone = f.followup("call the bank", s, 1001, 99999);
  int64_t byKey = f.followup("Review the Q3 plan!!", s, 1002);
  int64_t unnamed = f.followup("Ask about lunch", s, 1003);
  int64_t noDigest = f.followup("Pay the rent", addSession(f.db()), 1004);
  int64_t noSession = f.followup("Water the plants", std::nullopt, 1005);
  int64_t badDigest = [&] {
    int64_t bad = addSession(f.db());
    store::setSessionDigest(f.db(), bad, std::string("{not json"), store::DigestState::done);
    return f.followup("Book the room", bad, 1006);
  }();

  std::map<int64_t, std::optional<std::string>> names;
  for (const FollowupView& v : FollowupReader(f.db()).list(std::nullopt, 50)) {
    names[v.id] = v.counterpart;
  }
  EXPECT_EQ(names[linked], "Ana Lima");  // the entity wins over the digest's "Bruno"
  EXPECT_EQ(names[entityGone], "Bank");
  EXPECT_EQ(names[byKey], "Carla");
  EXPECT_EQ(names[unnamed], std::nullopt);
  EXPECT_EQ(names[noDigest], std::nullopt);
  EXPECT_EQ(names[noSession], std::nullopt);
  EXPECT_EQ(names[badDigest], std::nullopt);
  EXPECT_EQ(names.size(), 7u);
}

TEST(FollowupReaderTest, PagesNewestFirstByStatus) {
  FollowupFixture f;
  int64_t s = f.session({});
  int64_t a = f.followup("first thing", s, 2000);
  int64_t b = f.followup("second thing", s, 2000);
  int64_t c = f.followup("third thing", s, 2000, std::nullopt, FollowupStatus::done);
  int64_t old = f.followup("old thing", s, 1000);
  int64_t newest = f.followup("new thing", s, 3000);
  FollowupReader reader(f.db());

  auto ids = [](const std::vector<FollowupView>& views) {
    std::vector<int64_t> out;
    for (const FollowupView& v : views) out.push_back(v.id);
    return out;
  };
  EXPECT_EQ(ids(reader.list(std::nullopt, 10)), (std::vector<int64_t>{newest, c, b, a, old}));
  EXPECT_EQ(ids(reader.list(FollowupStatus::open, 10)), (std::vector<int64_t>{newest, b, a, old}));
  EXPECT_EQ(ids(reader.list(FollowupStatus::done, 10)), std::vector<int64_t>{c});
  // A cursor at a time several rows share keeps those with a smaller id, then older ones.
  EXPECT_EQ(ids(reader.list(std::nullopt, 10, store::FollowupCursor{2000, c})),
            (std::vector<int64_t>{b, a, old}));
  auto page = reader.list(std::nullopt, 2);
  ASSERT_EQ(ids(page), (std::vector<int64_t>{newest, c}));
  EXPECT_EQ(ids(reader.list(std::nullopt, 2,
                            store::FollowupCursor{page.back().createdAt, page.back().id})),
            (std::vector<int64_t>{b, a}));
  auto view = reader.list(FollowupStatus::done, 1).at(0);
  EXPECT_EQ(view.text, "third thing");
  EXPECT_EQ(view.sessionID, s);
  EXPECT_EQ(view.status, FollowupStatus::done);
}

}  // namespace
}  // namespace tavrel::memory
