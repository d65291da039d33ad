// Work-understanding events (envelope checks, lane and evidence checks, idempotence) and the
// replay corpus (source gathering, refusals, idempotence).
#include "store/flow/flow_work_understanding.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_work_context.h"

namespace tavrel::store {
namespace {

using namespace flowtest;
using FieldFlowWorkUnderstanding = FlowWorkEvidenceReference::Field;

struct UnderstandingFixture {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session, 0, 100, "work");
  int64_t snap = addSnapshot(*store, "Report due Friday — send to Ana");
  SnapshotRecord snapshot = *tavrel::store::snapshot(*store, snap);
  FlowWorkEvidenceReference ref = *FlowWorkEvidenceReference::make(
      snapshot, FieldFlowWorkUnderstanding::text, std::pair<int64_t, int64_t>{0, 10});

  // An event whose envelope agrees with its row; `edit` changes the envelope.
  FlowWorkUnderstandingEventRecord event(
      const std::string& id, const std::string& authority = "observed",
      const std::string& mode = "apply", const std::string& kind = "deadline",
      std::optional<std::vector<FlowWorkEvidenceReference>> evidence = {},
      const std::function<void(json::Value&)>& edit = nullptr) {
    json::Value envelope{json::Object{}};
    envelope.set("id", id);
    envelope.set("laneID", lane);
    envelope.set("at", int64_t{500});
    envelope.set("authority", authority);
    envelope.set("certainty", authority == "user" ? "confirmed" : authority);
    envelope.set("mode", mode);
    json::Value change{json::Object{}};
    change.set(kind, json::Value(json::Object{}));
    envelope.set("change", change);
    json::Value list{json::Array{}};
    for (const auto& r : evidence.value_or(std::vector<FlowWorkEvidenceReference>{ref})) {
      list.push(r.toJSON());
    }
    envelope.set("evidence", list);
    if (edit) edit(envelope);
    return {.id = id,
            .laneID = lane,
            .at = 500,
            .authority = authority,
            .mode = mode,
            .kind = kind,
            .eventJSON = json::write(envelope)};
  }
};

constexpr const char* kEnvelope = "invalid work understanding event envelope";

TEST(FlowWorkUnderstanding, AppendsOnceAndRefusesOtherContentUnderTheID) {
  UnderstandingFixture f;
  auto e = f.event("EV-1");
  EXPECT_TRUE(appendFlowWorkUnderstandingEvent(*f.store, e, 500));
  EXPECT_FALSE(appendFlowWorkUnderstandingEvent(*f.store, e, 500));
  EXPECT_EQ(exportFlowWorkUnderstandingSources(*f.store).size(), 1u);
  closeOpenFlowLanes(*f.store, f.session, 600, "user_done");
  EXPECT_FALSE(appendFlowWorkUnderstandingEvent(*f.store, e, 700));  // still idempotent
  auto other = e;
  other.eventJSON += " ";
  expectInvalid([&] { appendFlowWorkUnderstandingEvent(*f.store, other, 700); },
                "work event id already belongs to different content");
  expectInvalid([&] { appendFlowWorkUnderstandingEvent(*f.store, f.event("EV-2"), 700); },
                "work event requires a surviving open lane and session");
  EXPECT_EQ(flowWorkUnderstandingEvents(*f.store, {f.lane}).size(), 1u);
  EXPECT_TRUE(flowWorkUnderstandingEvents(*f.store, {}).empty());
  EXPECT_EQ(flowSessionWorkUnderstandingEvents(*f.store, f.session).size(), 1u);
}

TEST(FlowWorkUnderstanding, EnvelopeRules) {
  UnderstandingFixture f;
  using Edit = std::function<void(json::Value&)>;
  struct Case {
    const char* name;
    FlowWorkUnderstandingEventRecord event;
    int64_t now;
    bool accepted;
  };
  auto set = [](const char* key, json::Value v) -> Edit {
    return [key, v](json::Value& e) { e.set(key, v); };
  };
  json::Value twoChanges{json::Object{}};
  twoChanges.set("deadline", json::Value(json::Object{}));
  twoChanges.set("link", json::Value(json::Object{}));
  json::Value wrongChange{json::Object{}};
  wrongChange.set("link", json::Value(json::Object{}));
  json::Value badRef{json::Array{}};
  badRef.push(json::Value(json::Object{}));
  auto shadowBad = f.event("S", "observed", "shadow");
  shadowBad.eventJSON = "not json";
  const std::vector<Case> cases = {
      {"user without evidence",
       f.event("A", "user", "apply", "deadline", std::vector<FlowWorkEvidenceReference>{}), 500,
       true},
      {"observed without evidence",
       f.event("B", "observed", "apply", "deadline", std::vector<FlowWorkEvidenceReference>{}), 500,
       false},
      {"confirmed certainty from observed",
       f.event("C", "observed", "apply", "deadline", {}, set("certainty", "confirmed")), 500,
       false},
      {"inferred deadline applied", f.event("D", "inferred", "apply", "deadline"), 500, false},
      {"inferred deadline suggested", f.event("E", "inferred", "suggest", "deadline"), 500, true},
      {"observed deferUntil applied", f.event("F", "observed", "apply", "deferUntil"), 500, false},
      {"user obligationStatus applied", f.event("G", "user", "apply", "obligationStatus"), 500,
       true},
      {"at equal to now", f.event("H"), 500, true},
      {"at after now", f.event("I"), 499, false},
      {"two changes", f.event("J", "observed", "apply", "deadline", {}, set("change", twoChanges)),
       500, false},
      {"change named otherwise",
       f.event("K", "observed", "apply", "deadline", {}, set("change", wrongChange)), 500, false},
      {"malformed reference",
       f.event("L", "observed", "apply", "deadline", {}, set("evidence", badRef)), 500, false},
      {"lane id as text", f.event("M", "observed", "apply", "deadline", {}, set("laneID", "1")),
       500, false},
      {"unknown kind", f.event("N", "observed", "apply", "mood"), 500, false},
      {"not an object",
       [&] {
         auto e = f.event("O");
         e.eventJSON = "[1]";
         return e;
       }(),
       500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_TRUE(appendFlowWorkUnderstandingEvent(*f.store, c.event, c.now));
    } else {
      expectInvalid([&] { appendFlowWorkUnderstandingEvent(*f.store, c.event, c.now); }, kEnvelope);
    }
  }
  EXPECT_FALSE(appendFlowWorkUnderstandingEvent(*f.store, shadowBad, 500));
  EXPECT_EQ(exportFlowWorkUnderstandingEvents(*f.store).size(), 4u);
}

TEST(FlowWorkUnderstanding, EvidenceIsCheckedAndSourcesAreDistinct) {
  UnderstandingFixture f;
  auto second = *FlowWorkEvidenceReference::make(f.snapshot, FieldFlowWorkUnderstanding::text,
                                                 std::pair<int64_t, int64_t>{11, 14});
  EXPECT_TRUE(appendFlowWorkUnderstandingEvent(
      *f.store,
      f.event("TWO", "observed", "apply", "deadline",
              std::vector<FlowWorkEvidenceReference>{f.ref, second}),
      500));
  EXPECT_EQ(exportFlowWorkUnderstandingSources(*f.store).size(), 1u);
  exec(*f.store, "UPDATE snapshots SET text = 'Report was moved' WHERE id = ?", {f.snap});
  expectInvalid([&] { appendFlowWorkUnderstandingEvent(*f.store, f.event("EDITED"), 500); },
                "work event evidence is missing, changed, or out of range");
  EXPECT_EQ(exportFlowWorkUnderstandingEvents(*f.store).size(), 1u);
  exec(*f.store, "DELETE FROM snapshots WHERE id = ?", {f.snap});
  EXPECT_TRUE(exportFlowWorkUnderstandingEvents(*f.store).empty());
}

TEST(FlowWorkReplays, GatherEverySourceOnce) {
  UnderstandingFixture f;
  int64_t proposing = addSnapshot(*f.store, "proposal");
  int64_t page = addSnapshot(*f.store, "page");
  int64_t cited2 = addSnapshot(*f.store, "second citation");
  FlowLaneRecord lane = makeLane(f.session, 1, 100, "work");
  lane.proposedFromSnapshotID = proposing;
  int64_t laneID = insertFlowLane(*f.store, lane);
  rememberFlowWork(*f.store, laneID, page, 200);
  SnapshotRecord s2 = *snapshot(*f.store, cited2);
  auto ref2 = *FlowWorkEvidenceReference::make(s2, FieldFlowWorkUnderstanding::text, std::nullopt);
  auto e = f.event("EV");
  e.laneID = laneID;
  json::Value env = json::parse(e.eventJSON);
  env.set("laneID", laneID);
  json::Value list{json::Array{}};
  list.push(f.ref.toJSON());
  list.push(ref2.toJSON());
  env.set("evidence", list);
  e.eventJSON = json::write(env);
  ASSERT_TRUE(appendFlowWorkUnderstandingEvent(*f.store, e, 500));

  int64_t own = addSnapshot(*f.store, "case");
  EXPECT_TRUE(insertFlowWorkReplay(*f.store, "R1", own, {laneID, laneID}, 10, "{}", {}));
  std::vector<int64_t> sources;
  for (const auto& s : exportFlowWorkReplaySources(*f.store)) sources.push_back(s.snapshotID);
  std::vector<int64_t> expected{f.snap, proposing, page, cited2, own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sources, expected);
  EXPECT_EQ(exportFlowWorkReplayLanes(*f.store).size(), 1u);
  // The same case again: false, rows as first written, whatever lanes it names.
  EXPECT_FALSE(insertFlowWorkReplay(*f.store, "R1", own, {}, 10, "{}", {f.ref}));
  EXPECT_EQ(exportFlowWorkReplayLanes(*f.store).size(), 1u);
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "R1", own, {}, 10, "[]", {}); },
                "work replay id already belongs to different content");
  EXPECT_TRUE(insertFlowWorkReplay(*f.store, "R2", own, {}, 10, "[]", {}));
  EXPECT_EQ(flowWorkReplayCount(*f.store), 2);
  // Deleting a gathered source deletes the case that rests on it.
  exec(*f.store, "DELETE FROM snapshots WHERE id = ?", {page});
  EXPECT_EQ(flowWorkReplayCount(*f.store), 1);
  EXPECT_EQ(deleteAllFlowWorkReplays(*f.store), 1);
  EXPECT_EQ(deleteAllFlowWorkReplays(*f.store), 0);
}

TEST(FlowWorkReplays, Refusals) {
  UnderstandingFixture f;
  int64_t own = addSnapshot(*f.store, "case");
  for (const char* text : {"3", "", "\"s\"", "null", "{"}) {
    SCOPED_TRACE(text);
    expectInvalid([&] { insertFlowWorkReplay(*f.store, "R", own, {}, 1, text, {}); },
                  "invalid work replay envelope");
  }
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "", own, {}, 1, "{}", {}); },
                "invalid work replay envelope");
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "R", own, {}, -1, "{}", {}); },
                "invalid work replay envelope");
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "R", own + 50, {}, 1, "{}", {}); },
                "work replay source was deleted");
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "R", own, {999}, 1, "{}", {}); },
                "work replay candidate lane was deleted");
  exec(*f.store, "UPDATE snapshots SET text = 'changed entirely' WHERE id = ?", {f.snap});
  expectInvalid([&] { insertFlowWorkReplay(*f.store, "R", own, {}, 1, "{}", {f.ref}); },
                "work replay context source changed or was deleted");
  EXPECT_EQ(flowWorkReplayCount(*f.store), 0);
}

}  // namespace
}  // namespace tavrel::store
