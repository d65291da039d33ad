// Work cards and the reads around them, on a migrated file.
#include "store/work/work_cards.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/work/work_keys.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

WorkCardRecord card(int64_t item, std::vector<WorkCardCite> cites, int64_t at = 100) {
  WorkCardRecord c;
  c.workItemID = item;
  c.title = "Contract";
  c.text = "Dana waits for the signed contract.";
  c.evidenceRev = "rev1";
  c.policy = "card-1";
  c.writtenAt = at;
  c.cites = std::move(cites);
  return c;
}

std::vector<std::string> citeRows(TavrelStore& store) {
  std::vector<std::string> out;
  for (const WorkCardCiteRow& r : exportWorkCardCites(store)) {
    out.push_back(std::to_string(r.workItemID) + "/" + std::to_string(r.ordinal) + "/" +
                  (r.snapshotID ? std::to_string(*r.snapshotID) : "NULL") + "/" +
                  (r.origin ? "1" : "0"));
  }
  return out;
}

TEST(WorkCards, WriteReplaceAndCascade) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t s5 = addSnapshot(*store, session, "five");
  const int64_t s7 = addSnapshot(*store, session, "seven");
  const int64_t s9 = addSnapshot(*store, session, "nine");
  const int64_t item = addItem(*store, {.key = "manual:a"});
  const int64_t other = addItem(*store, {.key = "manual:b"});
  const std::string i = std::to_string(item);

  const WorkCardRecord first =
      card(item, {WorkCardCite::origin(), WorkCardCite::moment(s5), WorkCardCite::moment(s7)});
  writeWorkCard(*store, first);
  EXPECT_EQ(citeRows(*store),
            (std::vector<std::string>{i + "/1/NULL/1", i + "/2/" + std::to_string(s5) + "/0",
                                      i + "/3/" + std::to_string(s7) + "/0"}));
  EXPECT_EQ(workCards(*store, {item, other, item}).at(item), first);
  EXPECT_EQ(workCards(*store, {other}).size(), 0u);

  // Replaced whole; a cite of a missing moment fails and leaves the card as it was.
  const WorkCardRecord second =
      card(item, {WorkCardCite::moment(s9), WorkCardCite::moment(s5)}, 200);
  writeWorkCard(*store, second);
  EXPECT_EQ(citeRows(*store).size(), 2u);
  EXPECT_THROW(writeWorkCard(*store, card(item, {WorkCardCite::moment(4242)}, 300)),
               platform::DatabaseError);
  EXPECT_EQ(exportWorkCards(*store), std::vector<WorkCardRecord>{second});
  EXPECT_EQ(workCardsWritten(*store, 200), 1);
  EXPECT_EQ(workCardsWritten(*store, 201), 0);

  // Deleting a moment no card cites leaves cards; deleting a cited one takes the card.
  writeWorkCard(*store, card(other, {WorkCardCite::origin()}));
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {s7});
  EXPECT_EQ(exportWorkCards(*store).size(), 2u);
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {s9});
  EXPECT_EQ(workCards(*store, {item}).size(), 0u);
  EXPECT_EQ(citeRows(*store).size(), 1u);
  exec(*store, "DELETE FROM work_items WHERE id = ?", {other});
  EXPECT_TRUE(exportWorkCards(*store).empty());
  EXPECT_TRUE(citeRows(*store).empty());
}

TEST(WorkCards, ManyIdsReadAsInSlices) {
  FileStore store;
  std::vector<int64_t> ids;
  for (int n = 0; n < 1000; ++n) {
    ids.push_back(addItem(*store, {.key = "manual:" + std::to_string(n)}));
    if (n % 3 == 0) writeWorkCard(*store, card(ids.back(), {WorkCardCite::origin()}, n));
  }
  const std::map<int64_t, WorkCardRecord> all = workCards(*store, ids);
  std::map<int64_t, WorkCardRecord> pieces;
  for (size_t at = 0; at < ids.size(); at += 400) {
    const std::vector<int64_t> part(ids.begin() + at, ids.begin() + std::min(ids.size(), at + 400));
    pieces.merge(workCards(*store, part));
  }
  EXPECT_EQ(all.size(), 334u);
  EXPECT_EQ(all, pieces);
}

TEST(WorkCards, SourceMomentsProjectsWindowsOriginsAndStamp) {
  FileStore store;
  EXPECT_EQ(workListStamp(*store), "0|NULL|NULL|0|NULL|0|NULL|NULL");
  const int64_t session = addSession(*store);
  const int64_t snapA = addSnapshot(*store, session, "a");
  const int64_t snapB = addSnapshot(*store, session, "b");
  const int64_t fa = addFollowupRow(*store, "Send A", "send a", snapA);
  const int64_t fb = addFollowupRow(*store, "Send B", "send b", snapB);
  const int64_t fc = addFollowupRow(*store, "Send C", "send c", snapB);
  const int64_t a =
      addItem(*store, {.key = "followup:send a", .sourceID = fa, .sourceKind = "followup"});
  const int64_t b =
      addItem(*store, {.key = "followup:send b", .sourceID = fb, .sourceKind = "followup"});
  const int64_t stale =
      addItem(*store, {.key = "followup:old words", .sourceID = fc, .sourceKind = "followup"});
  const int64_t manual = addItem(*store, {.key = "manual:x", .sourceID = fa});
  const int64_t p1 = addEntity(*store, "project", "Atlas", "atlas");
  const int64_t p2 = addEntity(*store, "project", "Atlas", "atlas two");
  const int64_t p3 = addEntity(*store, "project", "Borealis", "borealis");
  const int64_t person = addEntity(*store, "person", "Dana", "dana");
  for (auto [entity, snap] : std::vector<std::pair<int64_t, int64_t>>{
           {p1, snapA}, {p2, snapA}, {person, snapA}, {p1, snapB}, {p3, snapB}}) {
    exec(*store, "INSERT INTO entity_mentions (entity_id, snapshot_id) VALUES (?, ?)",
         {entity, snap});
  }
  EXPECT_EQ(workSourceMoments(*store, {a, b, stale, manual}),
            (std::map<int64_t, int64_t>{{a, snapA}, {b, snapB}}));
  EXPECT_EQ(workTaskProjects(*store, {a, b, stale, manual}),
            (std::map<int64_t, std::string>{{a, "Atlas"}}));
  EXPECT_TRUE(workSourceMoments(*store, {}).empty());
  exec(*store, "DELETE FROM followups WHERE id = ?", {fa});
  EXPECT_EQ(workSourceMoments(*store, {a}).size(), 0u);

  // Windows: done in [from, to) and done or archived; created, not dropped or merged away.
  exec(*store, "UPDATE work_items SET state = 'done', done_at = 100 WHERE id = ?", {a});
  exec(*store, "UPDATE work_items SET state = 'archived', done_at = 150 WHERE id = ?", {b});
  exec(*store, "UPDATE work_items SET state = 'queued', done_at = 120 WHERE id = ?", {stale});
  exec(*store, "UPDATE work_items SET state = 'done', done_at = 200 WHERE id = ?", {manual});
  auto ids = [](const std::vector<WorkItemRecord>& rows) {
    std::vector<int64_t> out;
    for (const WorkItemRecord& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(workItemsDone(*store, 100, 200, 10)), (std::vector<int64_t>{b, a}));
  EXPECT_TRUE(workItemsDone(*store, 100, 200, 0).empty());
  EXPECT_TRUE(workItemsDone(*store, 100, 200, -1).empty());
  exec(*store, "UPDATE work_items SET merged_into = ? WHERE id = ?", {a, b});
  exec(*store, "UPDATE work_items SET state = 'archived' WHERE id = ?", {manual});
  exec(*store, "UPDATE work_items SET state = 'dropped' WHERE id = ?", {stale});
  std::vector<int64_t> created = ids(workItemsCreated(*store, 1000, 1001, 10));
  std::sort(created.begin(), created.end());  // equal creation times: no defined order
  EXPECT_EQ(created, (std::vector<int64_t>{a, manual}));

  // Origin quote and link: set, cleared, and nothing for an item without an origin.
  writeSweptWorkItem(*store, record("list:things:1", "T", 5, WorkSourceKind::list), "Things",
                     WorkOriginKind::asked, std::nullopt, 5);
  const int64_t listed = *workItemIDResolving(*store, "list:things:1");
  const std::string stamp = workListStamp(*store);
  setWorkOriginEvidence(*store, listed, "the quote", "https://x");
  EXPECT_EQ(workOrigins(*store, {listed}).at(listed).quote, "the quote");
  EXPECT_EQ(workListStamp(*store), stamp);  // the stamp does not cover quote and link
  setWorkOriginEvidence(*store, listed, std::nullopt, std::nullopt);
  EXPECT_EQ(workOrigins(*store, {listed}).at(listed).link, std::nullopt);
  setWorkOriginEvidence(*store, a, "q", "l");
  EXPECT_EQ(workOrigins(*store, {a}).size(), 0u);
  EXPECT_EQ(stamp, "5|1000|1000|0|NULL|1|NULL|NULL");
}

}  // namespace
}  // namespace tavrel::store
