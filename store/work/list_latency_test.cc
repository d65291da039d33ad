// List latency: evidence stamps on a migrated file, samples, source groups and summaries.
#include "store/work/list_latency.h"

#include <gtest/gtest.h>

#include "store/snapshots/snapshots.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

TEST(ListLatency, StampsReachOnlyItemsCreatedSinceTheRunStarted) {
  FileStore store;
  const int64_t before = addItem(*store, {.key = "followup:a", .createdAt = 99});
  const int64_t atStart = addItem(*store, {.key = "followup:b", .createdAt = 100});
  const int64_t after = addItem(*store, {.key = "followup:c", .createdAt = 150});
  EXPECT_EQ(stampWorkEvidence(*store, {}, 100), 0);
  EXPECT_EQ(stampWorkEvidence(*store,
                              {{"followup:a", 10},
                               {"followup:b", 40},
                               {"followup:b", 20},
                               {"followup:c", 400},
                               {"followup:none", 1}},
                              100),
            2);
  auto evidence = [&](int64_t id) {
    return text(*store, "SELECT CAST(evidence_at AS TEXT) FROM work_items WHERE id = ?", {id});
  };
  EXPECT_EQ(evidence(before), std::nullopt);
  EXPECT_EQ(evidence(atStart), "40");  // the first stamp stays
  EXPECT_EQ(evidence(after), "150");   // never after the item's creation

  const int64_t l1 = addItem(*store, {.key = "list:things:1", .createdAt = 200});
  const int64_t l2 = addItem(*store, {.key = "LIST:things:2", .createdAt = 300});
  const int64_t l3 = addItem(*store, {.key = "list:things:3", .createdAt = 301});
  EXPECT_EQ(stampWorkEvidence(*store, "", 1, 0, 1000), 0);
  EXPECT_EQ(stampWorkEvidence(*store, "list:", 180, 200, 300), 1);  // case and range exact
  EXPECT_EQ(evidence(l1), "180");
  EXPECT_EQ(evidence(l2), std::nullopt);
  EXPECT_EQ(evidence(l3), std::nullopt);
}

TEST(ListLatency, SamplesAndTheirSourceGroups) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t snap = addSnapshot(*store, session, "promise");
  const int64_t f = addFollowupRow(*store, "Send", "send", snap);
  addItem(*store,
          {.key = "followup:send", .createdAt = 100, .sourceID = f, .sourceKind = "followup"});
  addItem(*store,
          {.key = "followup:gone", .createdAt = 101, .sourceID = 999, .sourceKind = "followup"});
  addItem(*store, {.key = "list:things:7", .createdAt = 102, .sourceKind = "list"});
  addItem(*store, {.key = "manual:x", .createdAt = 200});
  exec(*store, "UPDATE work_items SET evidence_at = created_at - 30 WHERE key = 'list:things:7'");
  const std::vector<ListLatencySample> samples = listLatencySamples(*store, 100, 200);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].source, "screen:com.example.mail");
  EXPECT_EQ(samples[1].source, "screen");
  EXPECT_EQ(samples[2].source, "list:things");
  EXPECT_EQ(samples[2].latencyMs(), 30);
  EXPECT_EQ(samples[0].latencyMs(), std::nullopt);

  struct Case {
    const char* key;
    const char* kind;
    std::optional<std::string> app;
    const char* group;
  } cases[] = {
      {"followup:x", "followup", "", "screen"},
      {"followup:x", "followup", "com.a", "screen:com.a"},
      {"list::7", "list", std::nullopt, "list"},
      {"mail:acct:9", "calendar", std::nullopt, "mail:acct"},
      {"mail:acct", "manual", std::nullopt, "manual"},
      {"list:a:b:c", "list", std::nullopt, "list:a"},
      {"screen:todo:x", "screen", std::nullopt, "screen"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListLatency::source(c.key, c.kind, c.app), c.group);
}

TEST(ListLatency, Summaries) {
  auto sample = [](const std::string& source, int64_t created, std::optional<int64_t> evidence) {
    return ListLatencySample{1, source, created, evidence};
  };
  EXPECT_TRUE(ListLatency::summarize({}).empty());
  const auto s =
      ListLatency::summarize({sample("a", 105, 100), sample("a", 101, 100), sample("a", 103, 100),
                              sample("b", 10, 0), sample("b", 20, 0), sample("c", 5, std::nullopt),
                              sample("c", 5, std::nullopt), sample("d", 0, 10)},
                             3);
  EXPECT_EQ(s.at("a"), (ListLatencySummary{3, 0, 3, 5, 5, 2}));
  EXPECT_EQ(s.at("b"), (ListLatencySummary{2, 0, 10, 20, 20, 0}));
  EXPECT_EQ(s.at("c"), (ListLatencySummary{0, 2, std::nullopt, std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(s.at("d"), (ListLatencySummary{1, 0, -10, -10, -10, 1}));
  EXPECT_EQ(ListLatency::summarize({sample("a", 61'000, 1'000)}).at("a").withinTarget, 1);
}

}  // namespace
}  // namespace tavrel::store
