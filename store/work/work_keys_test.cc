// Work keys, origins and admissions on a migrated file: the swept-task write's refuse and
// update cases, extra keys, slices of 400 ids, admissions and the pending question.
#include "store/work/work_keys.h"

#include <gtest/gtest.h>

#include "store/work/work_attention.h"
#include "store/work/work_items.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

WorkItemKey extraKey(const std::string& key, int64_t item, int64_t at = 1) {
  WorkItemKey k;
  k.key = key;
  k.workItemID = item;
  k.source = "list";
  k.app = "things";
  k.externalID = "T-" + key;
  k.link = "https://example.com/" + key;
  k.rule = "tool";
  k.addedAt = at;
  return k;
}

WorkItemRecord swept(const std::string& key, std::optional<int64_t> due = std::nullopt) {
  WorkItemRecord r = record(key, "Ship the release notes", 100, WorkSourceKind::list);
  r.dueAt = due;
  if (due) r.duePrecision = "day";
  return r;
}

TEST(WorkKeys, SweptTasksNeverReviveClosedItems) {
  FileStore store;
  for (const char* state : {"done", "dropped", "archived"}) {
    const std::string key = std::string("list:things:") + state;
    const int64_t id = addItem(*store, {.key = key, .state = state});
    const std::string before = memtest::sqliteDump(store.path());
    EXPECT_EQ(
        writeSweptWorkItem(*store, swept(key, 500), "Things", WorkOriginKind::assigned, "Ana", 200),
        SweptWorkWrite::refused(*enumFromText<WorkState>(state)));
    EXPECT_EQ(memtest::sqliteDump(store.path()), before);
    // Known only as an extra key of the closed item: refused as well.
    ASSERT_TRUE(attachWorkItemKey(*store, extraKey(key + ":alias", id)));
    EXPECT_EQ(writeSweptWorkItem(*store, swept(key + ":alias", 500), "Things",
                                 WorkOriginKind::assigned, std::nullopt, 200)
                  .kind,
              SweptWorkWrite::Kind::refused);
  }
  EXPECT_TRUE(exportWorkItemOrigins(*store).empty());
}

TEST(WorkKeys, SweptTasksAddUpdateAndKeepTheirOrigin) {
  FileStore store;
  // A new task: added, with its origin.
  const SweptWorkWrite added = writeSweptWorkItem(*store, swept("list:things:1", 500), "Things",
                                                  WorkOriginKind::assigned, "Ana", 200);
  ASSERT_EQ(added.kind, SweptWorkWrite::Kind::added);
  // Again with another due time and without who: due overwritten, who kept.
  WorkItemRecord again = swept("list:things:1", 900);
  again.duePrecision.reset();
  EXPECT_EQ(writeSweptWorkItem(*store, again, "Things 3", WorkOriginKind::asked, std::nullopt, 300),
            SweptWorkWrite::updated(added.id));
  WorkItemRecord item = *workItem(*store, added.id);
  EXPECT_EQ(item.dueAt, 900);
  EXPECT_EQ(item.duePrecision, std::nullopt);
  WorkItemOrigin origin = workOrigins(*store, {added.id}).at(added.id);
  EXPECT_EQ(origin.app, "Things 3");
  EXPECT_EQ(origin.kind, WorkOriginKind::asked);
  EXPECT_EQ(origin.who, "Ana");
  EXPECT_EQ(origin.addedAt, 200);
  writeSweptWorkItem(*store, again, "Things 3", WorkOriginKind::asked, "Bo", 400);
  EXPECT_EQ(workOrigins(*store, {added.id}).at(added.id).who, "Bo");

  // Known as an extra key of an open item: updated; the origin only when a due time is new.
  const int64_t open = addItem(*store, {.key = "manual:notes"});
  ASSERT_TRUE(attachWorkItemKey(*store, extraKey("list:things:2", open)));
  EXPECT_EQ(writeSweptWorkItem(*store, swept("list:things:2"), "Things", WorkOriginKind::prep,
                               std::nullopt, 500),
            SweptWorkWrite::updated(open));
  EXPECT_EQ(workOrigins(*store, {open}).count(open), 0u);
  EXPECT_EQ(writeSweptWorkItem(*store, swept("list:things:2", 700), "Things", WorkOriginKind::prep,
                               std::nullopt, 600),
            SweptWorkWrite::updated(open));
  EXPECT_EQ(workItem(*store, open)->dueAt, 700);
  EXPECT_EQ(workOrigins(*store, {open}).at(open).kind, WorkOriginKind::prep);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM work_items"), 2);
}

TEST(WorkKeys, AttachingResolvingAndLookingUpKeys) {
  FileStore store;
  const int64_t a = addItem(*store, {.key = "list:things:a"});
  const int64_t b = addItem(*store, {.key = "manual:b"});
  struct Case {
    WorkItemKey key;
    bool attached;
  } cases[] = {
      {extraKey("x", a, 5), true},
      {extraKey("x", a, 6), true},       // already this item's: true, nothing written
      {extraKey("x", b), false},         // another item's
      {extraKey("manual:b", a), false},  // some item's primary key
      {extraKey("list:things:a", a), false},
      {extraKey("y", 999), false},  // no such item
      {extraKey("w", a, 5), true},
  };
  for (const Case& c : cases) EXPECT_EQ(attachWorkItemKey(*store, c.key), c.attached) << c.key.key;
  const std::vector<WorkItemKey> keys = exportWorkItemKeys(*store);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], extraKey("w", a, 5));
  EXPECT_EQ(keys[1].addedAt, 5);

  EXPECT_EQ(workItemIDResolving(*store, "manual:b"), b);
  EXPECT_EQ(workItemIDResolving(*store, "x"), a);
  EXPECT_EQ(workItemIDResolving(*store, "nope"), std::nullopt);
  exec(*store, "UPDATE work_items SET external_id = 'T-x' WHERE id = ?", {b});
  exec(*store, "UPDATE work_items SET key = 'list:things:b' WHERE id = ?", {b});
  EXPECT_EQ(workItemIDsByExternalID(*store, "things", "T-x"), (std::vector<int64_t>{a, b}));
  EXPECT_EQ(workItemIDsByExternalID(*store, "thing", "T-x"), std::vector<int64_t>{});
  EXPECT_EQ(workItemIDsByExternalID(*store, "%", "T-x"), std::vector<int64_t>{});
  EXPECT_EQ(workItemIDsByLink(*store, "https://example.com/w"), std::vector<int64_t>{a});

  // 401 ids: two slices, one map.
  std::vector<int64_t> ids(400, 999);
  ids.push_back(a);
  EXPECT_EQ(workItemKeysOf(*store, ids).at(a).size(), 2u);
  EXPECT_TRUE(workItemKeysOf(*store, {}).empty());
  writeSweptWorkItem(*store, swept("list:things:c"), "Things", WorkOriginKind::asked, "Ana", 1);
  const int64_t c = *workItemIDResolving(*store, "list:things:c");
  ids.back() = c;
  EXPECT_EQ(workOrigins(*store, ids).size(), 1u);
}

TEST(WorkKeys, AdmissionsAndTheirQuestion) {
  FileStore store;
  const int64_t open = addItem(*store, {.key = "manual:open"});
  const int64_t done = addItem(*store, {.key = "manual:done", .state = "done"});
  auto admission = [](int64_t at, std::optional<int64_t> item, const std::string& outcome) {
    WorkAdmissionRecord a;
    a.at = at;
    a.source = "followup";
    a.candidateKey = "followup:x";
    a.title = "Candidate";
    a.outcome = outcome;
    a.reason = "r";
    a.direction = "mine";
    a.evidence = "e";
    a.policy = "p1";
    a.role = "followup_triage";
    a.workItemID = item;
    a.id = 12345;  // ignored
    return a;
  };
  EXPECT_TRUE(recordWorkAdmissions(*store, {}).empty());
  WorkAdmissionRecord longTitle = admission(10, open, "ask");
  longTitle.title = std::string(249, 'a') + "\u00E9";  // 250 characters, 251 bytes
  const std::vector<int64_t> ids = recordWorkAdmissions(
      *store, {longTitle, admission(20, done, "ask"), admission(30, open, "admit")});
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], 12345);
  EXPECT_EQ(workAdmissions(*store, 0, 100)[0].title, std::string(200, 'a'));
  EXPECT_EQ(workAdmissions(*store, 10, 30).size(), 2u);
  EXPECT_EQ(modelDecidedAdmissions(*store, 15), 2);

  // The done item's question is skipped; the open one is asked until an "admit" event.
  std::optional<WorkAdmissionQuestion> q = pendingAdmissionQuestion(*store, 0);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->admission.id, ids[0]);
  EXPECT_EQ(q->title, "Send the report");
  recordAttention(*store, AttentionKind::admit, 5, open, std::nullopt, std::nullopt);
  EXPECT_TRUE(pendingAdmissionQuestion(*store, 0));  // raised before the admission
  recordAttention(*store, AttentionKind::admit, 10, open, std::nullopt, std::nullopt);
  EXPECT_FALSE(pendingAdmissionQuestion(*store, 0));

  answerWorkAdmission(*store, ids[1], "yes", 50);
  answerWorkAdmission(*store, ids[1], "no", 60);
  EXPECT_EQ(exportWorkAdmissions(*store)[1].answer, "yes");
  EXPECT_EQ(exportWorkAdmissions(*store)[1].answeredAt, 50);
  EXPECT_EQ(pruneWorkAdmissions(*store, 20), 1);
  EXPECT_EQ(exportWorkAdmissions(*store).size(), 2u);
}

TEST(WorkKeys, PersonEntityByName) {
  FileStore store;
  const int64_t ana = addEntity(*store, "person", "Ana Lima", "ana lima");
  addEntity(*store, "project", "Bo", "bo");
  addEntity(*store, "person", "Cy", "cy", "candidate");
  addEntity(*store, "person", "Me", "me", "entity", 1);
  EXPECT_EQ(personEntityID(*store, "  ANA   Lima "), ana);
  EXPECT_EQ(personEntityID(*store, "Bo"), std::nullopt);
  EXPECT_EQ(personEntityID(*store, "Cy"), std::nullopt);
  EXPECT_EQ(personEntityID(*store, "Me"), std::nullopt);
  EXPECT_EQ(personEntityID(*store, "!!!"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
