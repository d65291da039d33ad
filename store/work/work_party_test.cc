// Party sources and untouched promotions on a migrated file.
#include "store/work/work_party.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/work/work_items.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

TEST(WorkParty, SourcesOfPromotedItems) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t snap = addSnapshot(*store, session, "Dana: can you send the contract?");
  const int64_t dana = addEntity(*store, "person", "Dana", "dana");
  const int64_t bo = addEntity(*store, "person", "Bo", "bo");
  const int64_t f1 = addFollowupRow(*store, "Send Dana the contract", "send dana", snap);
  const int64_t f2 = addFollowupRow(*store, "Call Bo", "call bo", snap);
  const int64_t f3 = addFollowupRow(*store, "Ping", "ping", snap);
  exec(*store, "UPDATE followups SET counterpart_entity_id = ?, owner = 'me' WHERE id = ?",
       {dana, f1});
  const int64_t i1 =
      addItem(*store, {.key = "followup:send dana", .sourceID = f1, .sourceKind = "followup"});
  const int64_t i2 =
      addItem(*store, {.key = "followup:call bo", .sourceID = f2, .sourceKind = "followup"});
  const int64_t i3 =
      addItem(*store, {.key = "followup:ping", .sourceID = f3, .sourceKind = "followup"});
  const int64_t moved =
      addItem(*store, {.key = "followup:old key", .sourceID = f3, .sourceKind = "followup"});
  exec(*store, "UPDATE work_items SET counterpart_entity_id = ? WHERE id IN (?, ?)", {bo, i1, i2});
  exec(*store, "UPDATE followups SET snapshot_id = ? WHERE id = ?", {snap, f3});

  std::vector<int64_t> ids(400, 999);  // 401 ids: two statements
  ids.insert(ids.end(), {i1, i2, i3, moved});
  std::vector<WorkPartySource> sources = workPartySources(*store, ids);
  std::sort(sources.begin(), sources.end(),
            [](const auto& a, const auto& b) { return a.itemID < b.itemID; });
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].counterpart, "Dana");  // the follow-up's counterpart first
  EXPECT_EQ(sources[0].owner, "me");
  EXPECT_EQ(sources[0].kind, FollowupKind::commitment);
  EXPECT_EQ(sources[0].appBundleID, "com.example.mail");
  EXPECT_EQ(sources[0].snapshotSource, SnapshotSource::ax);
  EXPECT_EQ(sources[0].windowText, "Dana: can you send the contract?");
  EXPECT_EQ(sources[1].counterpart, "Bo");  // else the item's
  EXPECT_EQ(sources[2].counterpart, std::nullopt);
  EXPECT_TRUE(workPartySources(*store, {}).empty());
  exec(*store, "UPDATE followups SET kind = 'wish' WHERE id = ?", {f2});
  EXPECT_EQ(workPartySources(*store, {i2}).size(), 0u);
}

TEST(WorkParty, UntouchedPromotionsFollowTheirFollowup) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t snap = addSnapshot(*store, session, "x");
  std::vector<int64_t> items;
  for (const char* state : {"queued", "doing", "done", "queued", "queued"}) {
    const std::string key = "k" + std::to_string(items.size());
    const int64_t f = addFollowupRow(*store, "Words " + key, key, snap);
    items.push_back(addItem(*store, {.key = "followup:" + key,
                                     .title = "title " + key,
                                     .state = state,
                                     .sourceID = f,
                                     .sourceKind = "followup"}));
  }
  exec(*store, "UPDATE work_items SET title_edited = 1 WHERE id = ?", {items[3]});
  exec(*store, "UPDATE work_items SET key = 'followup:moved' WHERE id = ?", {items[4]});
  const std::vector<UntouchedPromotionTitle> titles = untouchedPromotionTitles(*store, 10);
  EXPECT_EQ(titles, (std::vector<UntouchedPromotionTitle>{{items[1], "title k1", "Words k1"},
                                                          {items[0], "title k0", "Words k0"}}));
  EXPECT_EQ(untouchedPromotionTitles(*store, 1).size(), 1u);
  EXPECT_TRUE(untouchedPromotionTitles(*store, -5).empty());

  EXPECT_FALSE(retitleUntouchedPromotion(*store, items[0], "stale title", "Words k0"));
  EXPECT_TRUE(retitleUntouchedPromotion(*store, items[0], "title k0", "Words k0"));
  EXPECT_FALSE(retitleUntouchedPromotion(*store, items[0], "title k0", "Words k0"));
  EXPECT_FALSE(retitleUntouchedPromotion(*store, items[3], "title k3", "Words k3"));  // edited
  EXPECT_FALSE(retitleUntouchedPromotion(*store, items[1], "title k1", ""));
  const WorkItemRecord retitled = *workItem(*store, items[0]);
  EXPECT_EQ(retitled.title, "Words k0");
  EXPECT_FALSE(retitled.titleEdited);
  EXPECT_EQ(retitled.updatedAt, 1000);
  EXPECT_EQ(retitled.touchedAt, 1000);
}

}  // namespace
}  // namespace tavrel::store
