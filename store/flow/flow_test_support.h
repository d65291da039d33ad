// Fixtures shared by the flow store's tests: a store on a real file in a fresh folder
// (memtest::FileStore, with its whole-file atomicity check), captured moments, flow
// sessions, lanes and observations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/database.h"
#include "store/flow/flow_sessions.h"
#include "store/memory/memory_test_support.h"
#include "store/records/flow_records.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"
#include "store/tavrel_store.h"

namespace tavrel::store::flowtest {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;

inline int64_t addSnapshot(TavrelStore& store, const std::string& text, int64_t at = 1000,
                           const std::string& app = "com.example.editor",
                           SnapshotSource source = SnapshotSource::ax) {
  return insertSnapshot(store, SnapshotRecord::make({.capturedAt = at,
                                                     .appBundleID = app,
                                                     .appName = "Editor",
                                                     .text = text,
                                                     .source = source}));
}

inline FlowSessionRecord makeSession(int64_t startedAt, std::optional<int64_t> endedAt = {}) {
  return {.startedAt = startedAt,
          .plannedEndAt = startedAt + 3'600'000,
          .endedAt = endedAt,
          .endReason = endedAt ? std::optional<std::string>("stop") : std::nullopt,
          .source = "cli"};
}

inline int64_t addSession(TavrelStore& store, int64_t startedAt = 100,
                          std::optional<int64_t> endedAt = {}) {
  return insertFlowSession(store, makeSession(startedAt, endedAt));
}

inline FlowLaneRecord makeLane(int64_t sessionID, int64_t ordinal = 0, int64_t createdAt = 100,
                               const std::string& kind = "agent") {
  return {.sessionID = sessionID,
          .kind = kind,
          .title = "Lane " + std::to_string(ordinal),
          .anchorJSON = "{}",
          .ordinal = ordinal,
          .createdAt = createdAt};
}

inline int64_t addLane(TavrelStore& store, int64_t sessionID, int64_t ordinal = 0,
                       int64_t createdAt = 100, const std::string& kind = "agent") {
  return insertFlowLane(store, makeLane(sessionID, ordinal, createdAt, kind));
}

inline FlowLaneObservationRecord makeObservation(int64_t laneID, int64_t at,
                                                 const std::string& field = "run",
                                                 const std::string& to = "running",
                                                 std::optional<std::string> key = {}) {
  return {.laneID = laneID,
          .observedAt = at,
          .turn = 0,
          .field = field,
          .fromValue = "idle",
          .toValue = to,
          .source = "detector:test",
          .channel = "frontmost",
          .providerEventKey = std::move(key)};
}

inline FlowEventRecord makeEvent(int64_t sessionID, int64_t at,
                                 const std::string& kind = "next_shown",
                                 std::optional<int64_t> laneID = {}) {
  return {.sessionID = sessionID, .at = at, .kind = kind, .laneID = laneID, .propsJSON = "{}"};
}

// Runs `write` expecting StoreError::invalidArgument with `reason`.
template <class F>
void expectInvalid(F&& write, const std::string& reason) {
  try {
    write();
    ADD_FAILURE() << "expected invalidArgument: " << reason;
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::invalidArgument(reason));
  }
}

}  // namespace tavrel::store::flowtest
