#include "store/automations/workspace_observations.h"

#include <gtest/gtest.h>

#include "store/automations/task_observations.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

const std::string kScopeWorkspaceObservations(64, 'c');

WorkspaceObservation observation(int64_t duration = 120, int64_t value = 3, int64_t build = 4200) {
  return WorkspaceObservation::make(
      WorkspaceKind::chat, "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "7c9e6679-7425-40de-944b-e07fc1f90ae7", "16fd2706-8baf-433b-82eb-8c7fada847da",
      WorkspaceEnvironment::lab_live, build, std::nullopt, WorkspaceSurface::sidebar,
      WorkspaceFeature::wiki, WorkspaceAction::calendar_tools, WorkspacePhase::first_visible,
      duration, value);
}

std::string replacedWorkspaceObservations(std::string text, const std::string& from, const std::string& to) {
  size_t i = text.find(from);
  EXPECT_NE(i, std::string::npos) << from;
  if (i != std::string::npos) text.replace(i, from.size(), to);
  return text;
}

TEST(WorkspaceObservation, BuildClampsAndDecodingChecks) {
  EXPECT_EQ(observation(90'000'000).durationMs, 86'400'000);
  EXPECT_EQ(observation(120, -5).value, 0);
  const AppEventRecord good =
      WorkspaceObservationEnvelope{kScopeWorkspaceObservations, observation()}.record(-1);
  EXPECT_TRUE(
      good.propsJSON.starts_with("{\"local_owner_scope\":\"" + kScopeWorkspaceObservations +
                                 "\",\"wire\":{\"action\":\"calendar_tools\",\"build\":4200,"))
      << good.propsJSON;
  EXPECT_EQ(decodeWorkspaceObservation(good),
            (WorkspaceObservationEnvelope{kScopeWorkspaceObservations, observation()}));
  auto with = [&](const std::string& from, const std::string& to) {
    AppEventRecord r = good;
    r.propsJSON = replacedWorkspaceObservations(r.propsJSON, from, to);
    return r;
  };
  AppEventRecord health = good;
  health.kind = "workspace_health";
  struct Case {
    const char* name;
    AppEventRecord record;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"good at -1", good, true},
      {"duration over", with("\"duration_ms\":120", "\"duration_ms\":86400001"), false},
      {"value over", with("\"value\":3", "\"value\":1000001"), false},
      {"build -1", with("\"build\":4200", "\"build\":-1"), false},
      {"build max", with("\"build\":4200", "\"build\":999999999999"), true},
      {"build over", with("\"build\":4200", "\"build\":1000000000000"), false},
      {"schema key", with("{\"local", "{\"schema\":1,\"local"), false},
      {"kind mismatch", health, false},
      {"scope upper",
       with(kScopeWorkspaceObservations, "C" + kScopeWorkspaceObservations.substr(1)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeWorkspaceObservation(c.record).has_value(), c.valid) << c.name;
  }
  TaskObservationEnvelope task{
      1, kScopeWorkspaceObservations,
      TaskObservation::make(
          "0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
          "16fd2706-8baf-433b-82eb-8c7fada847da", std::nullopt, TaskFamily::rewrite,
          TaskStage::completion, TaskOutcome::written, TaskLatency::lt250, 1000)};
  EXPECT_FALSE(decodeWorkspaceObservation(task.record(1)));
}

TEST(WorkspaceObservation, InsertKeepsAGivenSentTimeAndCapsAt2048) {
  FileStore store;
  TavrelStore& s = *store;
  int calls = 0;
  auto upload = [&] {
    ++calls;
    return true;
  };
  AppEventRecord r =
      WorkspaceObservationEnvelope{kScopeWorkspaceObservations, observation()}.record(10);
  r.sentAt = 7;
  int64_t id = insertWorkspaceObservation(s, r, upload);
  EXPECT_EQ(insertWorkspaceObservation(s, r, upload), id);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(scalar(s, "SELECT sent_at FROM app_events WHERE id = ?", {id}), 7);
  EXPECT_EQ(
      storeErrorOf([&] {
        insertWorkspaceObservation(
            s, WorkspaceObservationEnvelope{kScopeWorkspaceObservations, observation()}.record(11),
            upload);
      }).description(),
      StoreError::invalidArgument("conflicting workspace event identity").description());

  s.dbQueue().write([&](platform::Database& db) {
    for (int i = 0; i < 2047; ++i) {
      db.execute(
          "INSERT INTO app_events (at, kind, props_json) VALUES (1, 'workspace_load', "
          "'{}')");
    }
    db.execute("UPDATE app_events SET kind = 'workspace_action' WHERE kind = 'workspace_load'");
    db.execute(
        "INSERT INTO app_events (at, kind, props_json) VALUES (1, 'task_outcome_observed', "
        "'{}')");
  });
  WorkspaceObservation next = observation();
  next.eventID = "22222222-2222-4222-8222-222222222222";
  int64_t quiet = insertWorkspaceObservation(
      s, WorkspaceObservationEnvelope{kScopeWorkspaceObservations, next}.record(50),
      [] { return false; });
  EXPECT_EQ(scalar(s, "SELECT sent_at FROM app_events WHERE id = ?", {quiet}), 50);
  next.eventID = "33333333-3333-4333-8333-333333333333";
  insertWorkspaceObservation(
      s, WorkspaceObservationEnvelope{kScopeWorkspaceObservations, next}.record(60), upload);
  next.eventID = "44444444-4444-4444-8444-444444444444";
  EXPECT_EQ(storeErrorOf([&] {
              insertWorkspaceObservation(
                  s, WorkspaceObservationEnvelope{kScopeWorkspaceObservations, next}.record(70),
                  upload);
            }).description(),
            StoreError::invalidArgument("workspace queue full").description());
  AppEventRecord bad = r;
  bad.propsJSON = "[]";
  EXPECT_EQ(storeErrorOf([&] { insertWorkspaceObservation(s, bad, upload); }).description(),
            StoreError::invalidArgument("invalid workspace observation").description());
}

}  // namespace
}  // n