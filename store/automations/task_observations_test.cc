#include "store/automations/task_observations.h"
#include "store/automations/workspace_observations.h"
#include "store/calls/app_events.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/test_paths.h"

#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

const std::string kEvent = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kTask = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kSession = "16fd2706-8baf-433b-82eb-8c7fada847da";
const std::string kScope(64, 'a');

TaskObservationEnvelope envelope(TaskStage stage = TaskStage::completion,
                                 TaskOutcome outcome = TaskOutcome::answered,
                                 TaskLatency latency = TaskLatency::lt500) {
  return {1, kScope,
          TaskObservation::make(kEvent, kTask, kSession, std::nullopt, TaskFamily::question, stage,
                                outcome, latency, 10000)};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t i = text.find(from);
  EXPECT_NE(i, std::string::npos) << from;
  if (i != std::string::npos) text.replace(i, from.size(), to);
  return text;
}

TEST(TaskObservation, EnvelopeTextIsCompactSortedAndReadsBack) {
  AppEventRecord r = envelope().record(1000);
  EXPECT_EQ(r.kind, "task_outcome_observed");
  EXPECT_EQ(r.propsJSON,
            "{\"local_owner_scope\":\"" + kScope +
                "\",\"schema\":1,\"wire\":{\"component_version\":\"gesture_v1\",\"event_id\":\"" +
                kEvent +
                "\",\"latency_bucket\":\"lt_500\",\"outcome_code\":\"answered\",\"quality\":"
                "\"unknown\",\"sampling_basis_points\":10000,\"sampling_policy\":\"task_hash_v1\","
                "\"schema_version\":1,\"session_id\":\"" +
                kSession +
                "\",\"source_revision\":\"unknown\",\"stage\":\"completion\",\"task_family\":"
                "\"question\",\"task_id\":\"" +
                kTask + "\",\"unknown_reason\":\"not_adjudicated\"}}");
  EXPECT_EQ(decodeTaskObservation(r), envelope());
  EXPECT_EQ(
      TaskObservation::make("0F8FAD5B-D9CB-469F-A165-70867728950E", kTask, kSession,
                            std::string(40, 'A'), TaskFamily::operator_, TaskStage::completion,
                            TaskOutcome::done, TaskLatency::unknown, 1000)
          .eventID,
      kEvent);
}

TEST(TaskObservation, DecodingRefusesEveryMalformedRow) {
  const AppEventRecord good = envelope().record(1000);
  auto with = [&](const std::string& from, const std::string& to) {
    AppEventRecord r = good;
    r.propsJSON = replaced(r.propsJSON, from, to);
    return r;
  };
  auto atTime = [&](int64_t at) {
    AppEventRecord r = good;
    r.at = at;
    return r;
  };
  AppEventRecord exposureKind = good;
  exposureKind.kind = "task_exposure_observed";
  AppEventRecord notJSON = good;
  notJSON.propsJSON = "{";
  AppEventRecord array = good;
  array.propsJSON = "[]";
  const std::string upperEvent = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  struct Case {
    const char* name;
    AppEventRecord record;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"good", good, true},
      {"at 0", atTime(0), true},
      {"at max", atTime(8'640'000'000'000'000), true},
      {"at -1", atTime(-1), false},
      {"at max+1", atTime(8'640'000'000'000'001), false},
      {"kind mismatch", exposureKind, false},
      {"not json", notJSON, false},
      {"array", array, false},
      {"upper id", with(kEvent, upperEvent), false},
      {"version 1 id", with("469f", "169f"), false},
      {"variant c", with("a165", "c165"), false},
      {"upper revision",
       with("\"source_revision\":\"unknown\"",
            "\"source_revision\":\"" + std::string(40, 'A') + "\""),
       false},
      {"hex revision",
       with("\"source_revision\":\"unknown\"",
            "\"source_revision\":\"" + std::string(40, 'a') + "\""),
       true},
      {"rate 5000", with("10000", "5000"), false},
      {"rate 1000", with("10000", "1000"), true},
      {"scope 63", with(kScope, kScope.substr(1)), false},
      {"scope 65", with(kScope, kScope + "a"), false},
      {"scope upper", with(kScope, "A" + kScope.substr(1)), false},
      {"extra top key", with("\"schema\":1,", "\"schema\":1,\"x\":1,"), false},
      {"extra wire key", with("\"quality\"", "\"x\":1,\"quality\""), false},
      {"missing wire key", with("\"quality\":\"unknown\",", ""), false},
      {"schema 2", with("\"schema\":1,", "\"schema\":2,"), false},
      {"fraction", with("\"schema_version\":1", "\"schema_version\":1.5"), false},
      {"null", with("\"quality\":\"unknown\"", "\"quality\":null"), false},
      {"completion exposed", with("\"answered\"", "\"exposed\""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeTaskObservation(c.record).has_value(), c.valid) << c.name;
  }

  struct Shape {
    TaskStage stage;
    TaskOutcome outcome;
    TaskLatency latency;
    bool valid;
  };
  for (const Shape& s :
       {Shape{TaskStage::exposure, TaskOutcome::answered, TaskLatency::unknown, false},
        Shape{TaskStage::exposure, TaskOutcome::exposed, TaskLatency::lt500, false},
        Shape{TaskStage::exposure, TaskOutcome::exposed, TaskLatency::unknown, true},
        Shape{TaskStage::completion, TaskOutcome::done, TaskLatency::unknown, true}}) {
    EXPECT_EQ(decodeTaskObservation(envelope(s.stage, s.outcome, s.latency).record(5)).has_value(),
              s.valid)
        << enumText(s.stage) << " " << enumText(s.outcome) << " " << enumText(s.latency);
  }
}

TEST(TaskObservation, InsertIsIdempotentRefusesConflictsAndCapsTheQueue) {
  FileStore store;
  TavrelStore& s = *store;
  int calls = 0;
  auto upload = [&] {
    ++calls;
    return true;
  };
  const AppEventRecord r = envelope().record(1000);
  int64_t id = insertTaskObservation(s, r, upload);
  EXPECT_EQ(insertTaskObservation(s, r, upload), id);
  EXPECT_EQ(calls, 1);

  auto refusal = [&](const AppEventRecord& rec) {
    return storeErrorOf([&] { insertTaskObservation(s, rec, upload); }).description();
  };
  const std::string conflict =
      StoreError::invalidArgument("conflicting task observation identity").description();
  EXPECT_EQ(refusal(envelope().record(2000)), conflict);
  EXPECT_EQ(refusal(envelope(TaskStage::completion, TaskOutcome::failed).record(1000)), conflict);
  AppEventRecord sent = r;
  sent.sentAt = 5;
  EXPECT_EQ(refusal(sent), StoreError::invalidArgument("invalid task observation").description());
  TaskObservationEnvelope otherScope = envelope();
  otherScope.localOwnerScope = std::string(64, 'b');
  EXPECT_NE(insertTaskObservation(s, otherScope.record(1000), upload), id);

  // Born sent when upload is not allowed; such rows do not count toward the cap.
  TaskObservationEnvelope quiet = envelope();
  quiet.wire.eventID = "11111111-1111-4111-8111-111111111111";
  int64_t quietID = insertTaskObservation(s, quiet.record(3000), [] { return false; });
  EXPECT_EQ(scalar(s, "SELECT sent_at FROM app_events WHERE id = ?", {quietID}), 3000);

  // Fill the unsent queue to 4095 task observations (plus rows of another kind).
  s.dbQueue().write([&](platform::Database& db) {
    for (int i = 0; i < 4093; ++i) {
      db.execute("INSERT INTO app_events (at, kind, props_json) VALUES (1, ?, '{}')",
                 {std::string(i % 2 ? "task_outcome_observed" : "task_exposure_observed")});
    }
    db.execute("INSERT INTO app_events (at, kind, props_json) VALUES (1, 'app_opened', '{}')");
  });
  TaskObservationEnvelope next = envelope();
  next.wire.eventID = "22222222-2222-4222-8222-222222222222";
  insertTaskObservation(s, next.record(4000), upload);  // the 4096th unsent
  next.wire.eventID = "33333333-3333-4333-8333-333333333333";
  const std::string before = std::to_string(scalar(s, "SELECT COUNT(*) FROM app_events"));
  EXPECT_EQ(refusal(next.record(5000)),
            StoreError::invalidArgument("task observation queue full").description());
  EXPECT_EQ(std::to_string(scalar(s, "SELECT COUNT(*) FROM app_events")), before);
  EXPECT_EQ(insertTaskObservation(s, r, upload), id);  // a repeat still answers
}

}  // namespace
}  // namespace tavrel::store

namespace tavrel::store {
namespace {

// The fuzz target's seeds: the envelopes decode (a broken seed would only fuzz refusals).
TEST(TaskObservation, FuzzSeedsDecode) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) +
                   "/tests/fixtures/automations/observations.seeds");
  ASSERT_TRUE(in) << "seed file";
  std::string line;
  std::getline(in, line);
  AppEventRecord task{std::nullopt, 1000, "task_outcome_observed", line.substr(1), std::nullopt};
  EXPECT_TRUE(decodeTaskObservation(task));
  std::getline(in, line);
  AppEventRecord workspace{std::nullopt, 1000, "workspace_chat", line.substr(1), std::nullopt};
  EXPECT_TRUE(decodeWorkspaceObservation(workspace));
}

TEST(TaskObservation, TheOutboxInsertHandsTaskKindsToTheGuardedInsert) {
  FileStore s;
  int asked = 0;
  auto upload = [&] {
    ++asked;
    return true;
  };
  const AppEventRecord r = envelope().record(1000);
  int64_t id = insertAppEvent(*s, r, upload);
  EXPECT_EQ(insertAppEvent(*s, r, upload), id);  // the same event again: its id, nothing new
  EXPECT_EQ(asked, 1);
  AppEventRecord bad = r;
  bad.propsJSON = "{}";
  EXPECT_EQ(storeErrorOf([&] { insertAppEvent(*s, bad, upload); }),
            StoreError::invalidArgument("invalid task observation"));
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM app_events"), 1);
}

}  // namespace
}  // namespace tavrel::store
