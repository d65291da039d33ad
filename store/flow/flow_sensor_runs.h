// Sensor runs ("flow_sensor_runs"): one audit row per model sensor reading, rule reading or
// failed call, and the reads over them (the reading cache, a session's runs, the judge's
// input, the hourly call budget, precision per sensor and app, the judge's tally).
//
// Writes after the insert are guarded in their statements, so racing callers cannot undo
// each other: the applied instant is written once and never for a shadow run, the mode is
// frozen once the run is applied, and the first verdict stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Writes --------------------------------------------------------------------------------

// Plain insert; fails when the session, lane or snapshot does not exist.
int64_t insertFlowSensorRun(TavrelStore& store, const FlowSensorRunRecord& run);
void setFlowSensorRunApplied(TavrelStore& store, int64_t id, int64_t at);
void setFlowSensorRunMode(TavrelStore& store, int64_t id, FlowSensorMode mode);
// A hook's or the user's verdict reaches only a run not applied yet; a judge's any run.
void setFlowSensorVerdict(TavrelStore& store, int64_t id, FlowSensorVerdict verdict,
                          FlowSensorVerdictSource source,
                          const std::optional<std::string>& judgeValue, int64_t at);
// The verdict whatever the applied time; the judge value is left alone.
void setFlowSensorAppliedVerdict(TavrelStore& store, int64_t id, FlowSensorVerdict verdict,
                                 FlowSensorVerdictSource source, int64_t at);

// ---- Reads ---------------------------------------------------------------------------------

struct FlowSensorCallCounts {
  int64_t calls = 0;
  int64_t shadowCalls = 0;
  bool operator==(const FlowSensorCallCounts&) const = default;
};

struct FlowSensorRunCounts {
  std::string sensor;
  std::string bundleID;
  int64_t attempts = 0;
  int64_t confirmed = 0;
  int64_t contradicted = 0;
  int64_t withPanes = 0;
  int64_t unknownWithPanes = 0;
  bool operator==(const FlowSensorRunCounts&) const = default;
};

struct FlowSensorJudgeCount {
  std::string sensor;
  std::string verdict;
  std::optional<std::string> judgeValue;
  int64_t count = 0;
  bool operator==(const FlowSensorJudgeCount&) const = default;
};

// The newest run (by id) for the lane and input hash, of one sensor when given.
std::optional<FlowSensorRunRecord> flowSensorRunByInput(TavrelStore& store, int64_t laneID,
                                                        const std::string& inputHash,
                                                        const std::optional<std::string>& sensor);
std::optional<FlowSensorRunRecord> flowSensorRunForTurn(TavrelStore& store,
                                                        const std::string& sensor, int64_t laneID,
                                                        int64_t turn);
// The newest run of the sensor in the app created at or after `since`.
std::optional<FlowSensorRunRecord> flowSensorRunSince(TavrelStore& store, const std::string& sensor,
                                                      const std::string& bundleID, int64_t since);
std::optional<FlowSensorRunRecord> flowSensorLatestRun(TavrelStore& store);
std::optional<FlowSensorRunRecord> flowSensorLatestError(TavrelStore& store);

// A session's runs, oldest first.
std::vector<FlowSensorRunRecord> flowSensorRunsInSession(TavrelStore& store, int64_t sessionID,
                                                         int64_t limit);
// Runs created at or after `since`, newest first.
std::vector<FlowSensorRunRecord> flowSensorRunsSince(TavrelStore& store, int64_t since,
                                                     int64_t limit);
// What a judge audits: runs since `since` without a verdict, rule readings left out.
std::vector<FlowSensorRunRecord> flowSensorRunsUnjudged(TavrelStore& store, int64_t since,
                                                        int64_t limit);
// One session's runs of one sensor without a verdict whose answer is among `values` (applied
// ones only when `appliedOnly`), newest first; rule readings included. Empty `values`: none.
std::vector<FlowSensorRunRecord> flowSensorUnjudgedRuns(TavrelStore& store, int64_t sessionID,
                                                        const std::string& sensor,
                                                        const std::vector<std::string>& values,
                                                        bool appliedOnly, int64_t limit);
std::vector<FlowSensorRunRecord> exportFlowSensorRuns(TavrelStore& store);

// The model calls since `since` (every run not made by a rule, plus the work-reading calls
// reserved in the reading ledger), and of those the shadow calls (the reserved work-reading
// calls count in both).
FlowSensorCallCounts flowSensorCallCounts(TavrelStore& store, int64_t since);
// Precision per sensor and app over every run, by sensor then app.
std::vector<FlowSensorRunCounts> flowSensorRunCounts(TavrelStore& store);
// The judge's verdicts per sensor, verdict and judge value; largest count first per sensor.
std::vector<FlowSensorJudgeCount> flowSensorJudgeCounts(TavrelStore& store);

}  // namespace tavrel::store
