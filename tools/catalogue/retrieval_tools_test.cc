// The snapshot, activity, search and call tools over real stores and small in-memory readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "store/calls/calls.h"
#include "store/snapshots/snapshots.h"
#include "tools/catalogue/activity_tools.h"
#include "tools/catalogue/call_tools.h"
#include "tools/catalogue/catalogue_test_support.h"
#include "tools/catalogue/result_rows.h"
#include "tools/catalogue/search_memory_tool.h"
#include "tools/catalogue/snapshot_tools.h"
#include "tools/search_terms.h"
#include "tools/tool_registry.h"

namespace tavrel::tools {
namespace {

using store::SearchHit;
using store::SnapshotRecord;

constexpr int64_t kRetrievalNow = 1'790'000'000'000;  // 2026-09-21

ToolContext retrievalContext(int maxTextChars, bool fullText = false) {
  return ToolContext::make(ToolCaller::cli, kRetrievalNow, fullText, maxTextChars, true, false,
                           false);
}

std::string textOf(const ToolJSON& v, const char* key) { return v.find(key)->asString(); }
int64_t intOf(const ToolJSON& v, const char* key) { return v.find(key)->asInteger(); }

int64_t addRetrievalSession(store::TavrelStore& s, const std::string& app = "com.apple.mail") {
  store::SessionRecord r;
  r.startedAt = kRetrievalNow - 3'600'000;
  r.appBundleID = app;
  r.key = app + "|inbox";
  return store::openSession(s, r);
}

int64_t addRetrievalMoment(store::TavrelStore& s, std::optional<int64_t> session,
                           const std::string& text, int64_t at,
                           std::optional<std::string> title = "Inbox") {
  return store::insertSnapshot(s, SnapshotRecord::make({.sessionID = session,
                                                        .capturedAt = at,
                                                        .appBundleID = "com.apple.mail",
                                                        .appName = "Mail",
                                                        .windowTitle = std::move(title),
                                                        .text = text}));
}

TEST(RetrievalDescriptions, HaveTheirPublishedLengths) {
  auto store = store::TavrelStore::inMemory();
  auto activity = std::shared_ptr<RecentActivityReading>();
  struct Case {
    std::shared_ptr<MemoryTool> tool;
    size_t length;
  } cases[] = {{std::make_shared<SearchMemoryTool>(*store), 849},
               {std::make_shared<GetSnapshotsTool>(*store), 897},
               {std::make_shared<ReadSessionTool>(*store), 698},
               {std::make_shared<RecentActivityTool>(activity), 584},
               {std::make_shared<WorkingMemoryTool>(activity), 938}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::graphemeCount(c.tool->definition().description), c.length)
        << c.tool->name();
    EXPECT_TRUE(c.tool->definition().mcpDescription.has_value());
  }
}

// ---- Rows ------------------------------------------------------------------------------

TEST(ResultRows, HitRepeatKeysOnlyForRepeats) {
  cattest::ScopedTZ tz("UTC");
  SearchHit h;
  h.snapshotID = 9;
  h.capturedAt = 0;
  h.appName = "Safari";
  h.excerpt = "a «b»";
  h.rank = -2;
  ToolJSON one = Rows::hit(h, std::nullopt, 1, 0, 10, {1, 2}, false, false);
  for (const char* key : {"repeat_count", "repeat_ids", "repeats_from_id", "repeats_from",
                          "repeat_count_complete", "newest_match", "agent_output", "matched"}) {
    EXPECT_EQ(one.find(key), nullptr) << key;
  }
  EXPECT_EQ(textOf(one, "time"), "1970-01-01T00:00:00Z");
  EXPECT_TRUE(one.find("session_id")->isNull());
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 25; ++i) ids.push_back(i);
  ToolJSON many = Rows::hit(h, "b", 3, 0, 1000, ids, false, true);
  EXPECT_EQ(intOf(many, "repeat_count"), 3);
  EXPECT_FALSE(many.find("repeat_count_complete")->asBool());
  EXPECT_EQ(many.find("repeat_ids")->asArray().size(), 20u);
  EXPECT_EQ(intOf(many, "repeats_from_id"), 25);
  EXPECT_EQ(intOf(many, "repeats_to_ms"), 1000);
  EXPECT_TRUE(many.find("newest_match")->asBool());
  EXPECT_EQ(textOf(many, "matched"), "b");
}

TEST(ResultRows, PaneNamesByDisplayNameForHitsAndBundleForSnapshots) {
  SearchHit h;
  h.appName = "iTerm2";
  h.windowTitle = "deploy-fix";
  EXPECT_EQ(textOf(Rows::hit(h, std::nullopt, 1, {}, {}, {}, true, false), "session_name"),
            "deploy-fix");
  TextBudget budget{100, 1000};
  SnapshotRecord s = SnapshotRecord::make({.capturedAt = 1,
                                           .appBundleID = "com.example.notes",
                                           .appName = "iTerm2",
                                           .windowTitle = "deploy-fix",
                                           .text = ""});
  ToolJSON row = Rows::snapshot(s, budget, {});
  EXPECT_EQ(row.find("session_name"), nullptr);
  EXPECT_TRUE(row.find("session_id")->isNull());
  EXPECT_EQ(textOf(row, "text"), "");
  EXPECT_EQ(intOf(row, "text_chars"), 0);
  EXPECT_FALSE(row.find("truncated")->asBool());
  EXPECT_EQ(textOf(row, "source"), "ax");
}

TEST(ResultRows, CutWorkingMemoryTextNeverCarriesUnsentInput) {
  sessions::WorkingMemoryItem item;
  item.appBundleID = "com.googlecode.iterm2";
  item.windowTitle = "zsh";
  item.text = "──── deploy-fix ────\n────\n❯ fix the tests\n────";
  TextBudget whole{1000, 1000};
  ToolJSON full = Rows::workingMemory(item, whole);
  EXPECT_EQ(textOf(full, "unsent_input"), "fix the tests");
  EXPECT_EQ(textOf(full, "session_name"), "deploy-fix");
  TextBudget small{10, 1000};
  ToolJSON cut = Rows::workingMemory(item, small);
  EXPECT_TRUE(cut.find("truncated")->asBool());
  EXPECT_EQ(cut.find("unsent_input"), nullptr);
  ToolJSON index = Rows::workingMemoryIndex(item);
  EXPECT_EQ(index.find("text"), nullptr);
  EXPECT_EQ(index.find("ended"), nullptr);
  EXPECT_TRUE(index.find("open")->asBool());
}

TEST(ResultRows, SecondsRoundHalvesAwayFromZero) {
  for (auto [ms, s] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {-500, -1}, {-499, 0}}) {
    EXPECT_EQ(Rows::seconds(ms), s) << ms;
  }
}

// ---- get_snapshots and read_session ----------------------------------------------------

TEST(GetSnapshots, KeepsOrderAndListsMissingIDs) {
  auto store = store::TavrelStore::inMemory();
  int64_t session = addRetrievalSession(*store);
  int64_t a =
      addRetrievalMoment(*store, session, "Invoice 2231 is due on Friday", kRetrievalNow - 5000);
  int64_t b = addRetrievalMoment(*store, std::nullopt, "second", kRetrievalNow - 4000);
  StoreRecords records(*store);
  auto again = records.snapshots({b, a, b});
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(*again[0].id, b);
  EXPECT_EQ(*again[1].id, a);
  EXPECT_EQ(*again[2].id, b);

  GetSnapshotsTool tool(*store);
  ToolResult r =
      tool.invoke(decode("{\"ids\":[" + std::to_string(a) + ",999," + std::to_string(a) + "]}"),
                  retrievalContext(60'000));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.summary, "2 of 3 snapshot(s), 0 truncated, 1 missing");
  EXPECT_EQ(encoded(*r.payload.find("missing")), "[999]");
  EXPECT_EQ(r.payload.find("note"), nullptr);

  ToolResult none =
      tool.invoke(decode("{\"ids\":[" + std::to_string(a) + "]}"), retrievalContext(0));
  EXPECT_EQ(none.summary, "1 of 1 snapshot(s), 1 truncated, 0 missing");
  EXPECT_EQ(textOf(none.payload.find("snapshots")->asArray()[0], "text"), "");

  EXPECT_THROW(tool.invoke(decode(R"({"ids":["x"]})"), retrievalContext(10)), ToolArgumentError);
}

TEST(ReadSession, FoldsRepeatsAndCountsWhatIsLeftOut) {
  auto store = store::TavrelStore::inMemory();
  int64_t session = addRetrievalSession(*store);
  for (int i = 0; i < 30; ++i) {
    addRetrievalMoment(*store, session, "message " + std::to_string(i),
                       kRetrievalNow - 100'000 + i * 1000);
  }
  ReadSessionTool tool(*store);
  ToolResult r =
      tool.invoke(decode("{\"session_id\":" + std::to_string(session) + ",\"limit\":10}"),
                  retrievalContext(60'000));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(intOf(r.payload, "count"), 10);
  EXPECT_EQ(intOf(r.payload, "snapshot_count"), 30);
  EXPECT_TRUE(r.payload.find("truncated")->asBool());
  EXPECT_EQ(textOf(*r.payload.find("latest"), "text"), "message 29");
  EXPECT_EQ(r.summary, "session " + std::to_string(session) +
                           ": 10 of 30 snapshot(s) in com.apple.mail, 0 truncated");

  int64_t same = addRetrievalSession(*store);
  for (int i = 0; i < 3; ++i)
    addRetrievalMoment(*store, same, "unchanged screen", kRetrievalNow - 9000 + i);
  ToolResult folded = tool.invoke(decode("{\"session_id\":" + std::to_string(same) + "}"),
                                  retrievalContext(60'000));
  EXPECT_EQ(intOf(folded.payload, "count"), 1);
  const ToolJSON& row = folded.payload.find("snapshots")->asArray()[0];
  EXPECT_EQ(intOf(row, "repeat_count"), 3);
  EXPECT_EQ(row.find("repeat_ids")->asArray().size(), 3u);
  EXPECT_TRUE(folded.payload.find("truncated")->asBool());

  int64_t empty = addRetrievalSession(*store);
  ToolResult nothing =
      tool.invoke(decode("{\"session_id\":" + std::to_string(empty) + "}"), retrievalContext(100));
  EXPECT_TRUE(nothing.payload.find("latest")->isNull());
  EXPECT_FALSE(nothing.payload.find("truncated")->asBool());

  ToolResult missing = tool.invoke(decode(R"({"session_id":77})"), retrievalContext(100));
  EXPECT_EQ(missing,
            ToolResult::failure(ToolErrorCode::notFound, "read_session: no session with id 77"));
}

TEST(ReadSession, LatestTakesAtMostHalfOfAnOddBudget) {
  auto store = store::TavrelStore::inMemory();
  int64_t session = addRetrievalSession(*store);
  addRetrievalMoment(*store, session, "older text here", kRetrievalNow - 2000, "A");
  addRetrievalMoment(*store, session, "abcdefghij", kRetrievalNow - 1000, "B");
  ReadSessionTool tool(*store);
  ToolResult r = tool.invoke(decode("{\"session_id\":" + std::to_string(session) + "}"),
                             retrievalContext(9, true));
  EXPECT_EQ(textOf(*r.payload.find("latest"), "text"), "abcd");
  const auto& rows = r.payload.find("snapshots")->asArray();
  EXPECT_EQ(textOf(rows[1], "excerpt"), "abcde");  // newest first from what is left: 5
  EXPECT_EQ(textOf(rows[0], "excerpt"), "");
}

// A reader that marks every moment as read from the screen.
class ScreenReadRecords : public StoreRecords {
 public:
  using StoreRecords::StoreRecords;
  std::set<int64_t> screenRead(const std::vector<int64_t>& ids) override {
    return {ids.begin(), ids.end()};
  }
};

TEST(ReadSession, MarksScreenReadRowsWhenTheReaderKnowsThem) {
  auto store = store::TavrelStore::inMemory();
  int64_t session = addRetrievalSession(*store);
  int64_t id = addRetrievalMoment(*store, session, "pixels", kRetrievalNow - 1000);
  auto records = std::make_shared<ScreenReadRecords>(*store);
  ToolResult r = ReadSessionTool(records).invoke(
      decode("{\"session_id\":" + std::to_string(session) + "}"), retrievalContext(100));
  EXPECT_EQ(textOf(r.payload, "read_from"), "read from the screen");
  EXPECT_TRUE(r.payload.find("session")->find("read_from_screen")->asBool());
  EXPECT_TRUE(r.summary.ends_with(", read from the screen"));
  ToolResult g = GetSnapshotsTool(records).invoke(decode("{\"ids\":[" + std::to_string(id) + "]}"),
                                                  retrievalContext(100));
  EXPECT_EQ(textOf(g.payload, "note"), ScreenRead::note);
  EXPECT_TRUE(g.summary.ends_with(", 1 read from the screen"));
}

// ---- get_recent_activity and get_working_memory ---------------------------------------

class FixedActivity : public RecentActivityReading {
 public:
  std::vector<sessions::ActivityItem> items;
  std::vector<sessions::WorkingMemoryItem> sessions;
  std::vector<sessions::ActivityItem> recentActivity(int64_t, int64_t, int64_t, int64_t) override {
    return items;
  }
  std::vector<sessions::WorkingMemoryItem> workingMemory(int64_t, int64_t) override {
    return sessions;
  }
};

TEST(ActivityTools, EmptyWindowAndOmittedSessions) {
  auto reader = std::make_shared<FixedActivity>();
  ToolResult empty = RecentActivityTool(reader).invoke(object(), retrievalContext(100));
  EXPECT_EQ(empty.summary, "0 snapshot(s) in the last 30 min across 0 app(s)");
  EXPECT_EQ(intOf(empty.payload, "from_ms"), kRetrievalNow - 1'800'000);

  for (int i = 0; i < 60; ++i) {
    sessions::WorkingMemoryItem item;
    item.sessionID = 100 - i;
    item.appBundleID = "com.apple.mail";
    item.text = std::string(100, 'x');
    reader->sessions.push_back(item);
  }
  WorkingMemoryTool tool(reader);
  ToolResult r = tool.invoke(object(), retrievalContext(1'000'000));
  EXPECT_EQ(intOf(r.payload, "count"), 50);
  EXPECT_EQ(intOf(r.payload, "omitted_count"), 10);
  EXPECT_TRUE(r.summary.ends_with("10 omitted, text=true")) << r.summary;
  EXPECT_TRUE(
      textOf(r.payload, "next_step").starts_with("10 older session(s) in this window were"));

  ToolResult spent = tool.invoke(object(), retrievalContext(150));
  EXPECT_EQ(intOf(spent.payload, "count"), 2);
  EXPECT_EQ(intOf(spent.payload, "omitted_count"), 58);
  EXPECT_EQ(spent.summary, "2 session(s) in the last 3h, 1 truncated, 58 omitted, text=true");

  ToolResult index = tool.invoke(decode(R"({"text":false,"limit":55})"), retrievalContext(0));
  EXPECT_EQ(intOf(index.payload, "count"), 55);
  EXPECT_EQ(textOf(index.payload, "next_step"),
            "5 older session(s) in this window are past `limit`. Raise `limit`, or narrow "
            "`hours`.");
  ToolResult textual = tool.invoke(decode(R"({"text":"no"})"), retrievalContext(1'000'000));
  EXPECT_TRUE(textual.payload.find("text")->asBool());
}

// ---- search_memory ---------------------------------------------------------------------

// Hits kept in memory: a search keeps those in the window holding every word (or any word
// with the any-term fallback), best rank first, and records each query.
class MemoryRecords : public StoreRecords {
 public:
  explicit MemoryRecords(store::TavrelStore& s) : StoreRecords(s) {}
  std::vector<SearchHit> hits;
  std::vector<std::string> queries;
  std::vector<SearchHit> search(const std::string& query, std::optional<int64_t> from,
                                std::optional<int64_t> to, const std::optional<std::string>&,
                                const std::optional<std::string>&, int64_t limit,
                                store::SearchFallback fallback, bool) override {
    queries.push_back(query);
    std::vector<std::string> words;
    for (auto& w : SearchTerms::parse(query)) words.push_back(platform::lowercased(w));
    std::vector<SearchHit> out;
    for (const auto& h : hits) {
      if ((from && h.capturedAt < *from) || (to && h.capturedAt > *to)) continue;
      std::string text = platform::lowercased(h.excerpt);
      size_t found = 0;
      for (auto& w : words) found += text.find(w) != std::string::npos ? 1 : 0;
      bool ok =
          fallback == store::SearchFallback::none ? found == words.size() && found > 0 : found > 0;
      if (ok) out.push_back(h);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.rank < b.rank; });
    if (static_cast<int64_t>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
    return out;
  }
};

SearchHit retrievalHit(int64_t id, std::optional<int64_t> session, int64_t at, std::string excerpt,
                       double rank, bool agent = false) {
  SearchHit h;
  h.snapshotID = id;
  h.sessionID = session;
  h.capturedAt = at;
  h.appName = "Mail";
  h.excerpt = std::move(excerpt);
  h.rank = rank;
  h.agentAuthored = agent;
  return h;
}

TEST(SearchMemory, ReadsPhrasings) {
  using P = std::optional<std::vector<std::string>>;
  EXPECT_EQ(SearchQuery::phrasings("budget review | quarterly plan"),
            P({"budget review", "quarterly plan"}));
  EXPECT_EQ(SearchQuery::phrasings("cats or dogs"), std::nullopt);
  EXPECT_EQ(SearchQuery::phrasings("бланк OR docket"), P({"бланк", "docket"}));
  EXPECT_EQ(SearchQuery::phrasings("| OR |"), std::nullopt);
}

TEST(SearchMemory, FoldsRepeatsOfOneScreen) {
  std::vector<SearchMemoryTool::PhrasingHit> hits = {
      {retrievalHit(1, 5, 1000, "the «Budget» …", -3), "budget"},
      {retrievalHit(2, 5, 2000, "The budget", -1), "budget"},
      {retrievalHit(3, 6, 3000, "the budget", -2), "budget"},
      {retrievalHit(4, std::nullopt, 4000, "the budget", -2), "budget"}};
  auto page = SearchMemoryTool::fold(hits, 10, kRetrievalNow);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].repeats, 2);
  EXPECT_EQ(page[0].hit.snapshotID, 2);  // the newer moment stands for the group
  EXPECT_EQ(page[0].hit.rank, -3);       // with the better rank
  EXPECT_EQ(page[0].sourceIDs(), (std::vector<int64_t>{2, 1}));
}

TEST(SearchMemory, NewestMatchStaysOnAOneHitPage) {
  std::vector<SearchMemoryTool::PhrasingHit> hits = {
      {retrievalHit(1, 1, kRetrievalNow - 7'200'000, "plan a", -9), "plan"},
      {retrievalHit(2, 2, kRetrievalNow - 60'000, "plan b", -1), "plan"}};
  auto page = SearchMemoryTool::fold(hits, 1, kRetrievalNow);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].hit.snapshotID, 2);
  EXPECT_TRUE(page[0].isNewestMatch);
}

TEST(SearchMemory, MergesPhrasingsAndRanksAgentsLast) {
  std::vector<SearchMemoryTool::PhrasingHit> hits = {{retrievalHit(1, 1, 10, "x", -1), "a"},
                                                     {retrievalHit(1, 1, 10, "x", -5), "b"},
                                                     {retrievalHit(2, 2, 20, "y", -9, true), "a"},
                                                     {retrievalHit(3, 3, 30, "z", -2), "b"}};
  auto merged = SearchMemoryTool::merged(hits);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].second, "b");
  EXPECT_EQ(merged[0].first.snapshotID, 1);
  EXPECT_EQ(merged[2].first.snapshotID, 2);
}

TEST(SearchMemory, WidensAndCountsLaterMatches) {
  cattest::ScopedTZ tz("Europe/Berlin");
  auto store = store::TavrelStore::inMemory();
  auto records = std::make_shared<MemoryRecords>(*store);
  records->hits = {retrievalHit(1, 1, kRetrievalNow - 10 * 86'400'000LL, "budget only", -1),
                   retrievalHit(2, 2, kRetrievalNow - 60'000, "budget review done", -1)};
  SearchMemoryTool tool(records);
  ToolResult r =
      tool.invoke(decode(R"({"query":"budget review","to":"2026-09-15"})"), retrievalContext(100));
  ASSERT_TRUE(r.isSuccess()) << r.message;
  EXPECT_FALSE(r.payload.find("all_words")->asBool());
  EXPECT_EQ(intOf(r.payload, "count"), 1);
  const ToolJSON* later = r.payload.find("later_matches");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(intOf(*later, "count"), 1);
  EXPECT_TRUE(
      r.summary.starts_with("1 hit(s) for a 13-character query, holding some of the "
                            "query's words and not all of them, 1 record(s) written "
                            "after this window, between "))
      << r.summary;
  EXPECT_TRUE(r.payload.find("window")->find("to")->asString().ends_with("+02:00"));

  EXPECT_THROW(tool.invoke(decode(R"({"query":"x","from":"2d","to":"3d"})"), retrievalContext(1)),
               ToolArgumentError);
  ToolResult none = tool.invoke(decode(R"({"query":"nothing"})"), retrievalContext(1));
  EXPECT_EQ(encoded(*none.payload.find("window")), "{}");
  EXPECT_EQ(none.payload.find("later_matches"), nullptr);
}

TEST(SearchMemory, RunsFourPhrasingsAndNamesTheRest) {
  auto store = store::TavrelStore::inMemory();
  auto records = std::make_shared<MemoryRecords>(*store);
  records->hits = {retrievalHit(1, 1, kRetrievalNow - 1000, "alpha", -1)};
  ToolResult r = SearchMemoryTool(records).invoke(decode(R"({"query":"a | b | c | d | e"})"),
                                                  retrievalContext(10));
  EXPECT_TRUE(textOf(r.payload, "next_step")
                  .ends_with(" One call searches 4 phrasings, so «e» was not run — send it as "
                             "another call if the hits here are not enough."));
  EXPECT_EQ(r.payload.find("phrasings")->asArray().size(), 4u);
}

TEST(SearchMemory, ThroughTheRegistryOverTheStore) {
  auto store = store::TavrelStore::inMemory();
  int64_t session = addRetrievalSession(*store);
  addRetrievalMoment(*store, session, "Quarterly budget review with Dana",
                     kRetrievalNow - 3600'000);
  ToolRegistry registry({std::make_shared<SearchMemoryTool>(*store)});
  ToolResult r = registry.invoke(
      {"search_memory", decode(R"({"query":"budget"})"), ToolCaller::mcp, false},
      ToolContext::make(ToolCaller::mcp, kRetrievalNow, false, 100, {}, false, false));
  ASSERT_TRUE(r.isSuccess()) << r.message;
  EXPECT_EQ(r.summary, "1 hit(s) for a 6-character query");
  ToolResult limit = registry.invoke(
      {"search_memory", decode(R"({"query":"b","limit":101})"), ToolCaller::mcp, false},
      ToolContext::make(ToolCaller::mcp, kRetrievalNow, false, 100, {}, false, false));
  EXPECT_EQ(limit.message, "limit: must be at most 100, got 101");
}

// ---- search_calls and get_call ---------------------------------------------------------

TEST(CallTools, ListsSearchesAndReadsCalls) {
  cattest::ScopedTZ tz("UTC");
  auto store = store::TavrelStore::inMemory();
  auto makeCall = [&](int64_t at, store::CallState state) {
    return store::insertCall(*store, store::CallRecord::make({.startedAt = at,
                                                              .venue = store::CallVenue::zoom,
                                                              .appBundleID = "us.zoom.xos",
                                                              .title = "Weekly sync",
                                                              .state = state,
                                                              .createdAt = at,
                                                              .updatedAt = at}));
  };
  makeCall(kRetrievalNow - 7'200'000, store::CallState::ready);
  int64_t discarded = makeCall(kRetrievalNow - 3'600'000, store::CallState::discarded);
  SearchCallsTool search(*store);
  ToolResult listed = search.invoke(decode(R"({"query":"   "})"), retrievalContext(100));
  EXPECT_EQ(listed.summary, "2 recent call(s)");
  const ToolJSON& row = listed.payload.find("calls")->asArray()[0];
  EXPECT_EQ(intOf(row, "length_s"), 0);
  EXPECT_EQ(intOf(row, "turn_count"), 0);
  ToolResult searched = search.invoke(
      decode(R"({"query":"a sixty character query about the quarterly budget review"})"),
      retrievalContext(100));
  EXPECT_EQ(searched.summary, "0 call(s) mentioning a sixty character query about the quarte");

  GetCallTool get(*store);
  EXPECT_EQ(get.invoke(decode(R"({"call_id":4242})"), retrievalContext(100)),
            ToolResult::failure(ToolErrorCode::notFound, "no call with id 4242"));
  ToolResult read =
      get.invoke(decode("{\"call_id\":" + std::to_string(discarded) + "}"), retrievalContext(100));
  EXPECT_EQ(textOf(read.payload, "note"), "The transcript was deleted. The call still happened.");
  EXPECT_EQ(read.summary, "0 turn(s), 0 speaker(s), 0 truncated");
  EXPECT_THROW(get.invoke(object(), retrievalContext(100)), ToolArgumentError);
}

}  // namespace
}  // namespace tavrel::tools
