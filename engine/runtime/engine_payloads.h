// The values that engine commands carry to and from the services behind them: moment reads,
// erasures, List Zuzud commits, signals, status, list mode and calendar. The engine passes them
// through unchanged; the services that read and write them give them meaning.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/py_json.h"

namespace tavrel::engine {

// Which moments and things a moment read asks for, by reference.
struct EngineMomentRequest {
  std::vector<std::string> moments;
  std::vector<std::string> things;
};

struct EngineMoment {
  std::string ref;
  std::string snapshotID;
  double t = 0;
  std::optional<double> tEnd;
  std::optional<std::string> appName;
  std::optional<std::string> bundleID;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::vector<std::string> lines;
  friend bool operator==(const EngineMoment&, const EngineMoment&) = default;
};

// What an erasure covers: a time range, an app, a host and cited snapshots.
struct EngineEraseScope {
  std::optional<double> from;
  std::optional<double> to;
  std::optional<std::string> bundleID;
  std::optional<std::string> host;
  std::vector<int64_t> citations;
};

struct EngineEraseResult {
  int64_t snapshots = 0;
  std::map<std::string, int64_t> rows;
  friend bool operator==(const EngineEraseResult&, const EngineEraseResult&) = default;
};

// A batch of List Zuzud operations with its run record, as the List Zuzud sends it.
struct ZuzudBatch {
  PyJSON value;
};

struct ZuzudApplyResult {
  int64_t decisionID = 0;
  int64_t listRev = 0;
  bool listChanged = false;
  std::vector<int64_t> changedTaskIDs;
};

struct ZuzudSignal {
  std::string kind;
  std::optional<std::string> client;
  std::optional<std::string> session;
  std::optional<std::string> ref;
  int64_t priority = 0;
  std::optional<PyJSON> payload;
};

// The List Zuzud's state as it reports it: sorting, up to date, offline or paused.
struct ZuzudStatus {
  enum class State { sorting, upToDate, offline, paused };
  State state = State::upToDate;
  double t = 0;
  std::optional<double> asOf;
  std::optional<double> since;
  int64_t pending = 0;
  PyJSON unsorted;
};

enum class ListMode { legacy, zuzud };

struct ListModeRequest {
  ListMode mode = ListMode::legacy;
  double revisionDelay = 0;
};

struct ZuzudAdoption {
  double t = 0;
  double revisionAt = 0;
  int64_t lines = 0;
};

struct ListModeChange {
  ListMode mode = ListMode::legacy;
  std::optional<ListMode> previous;
  std::optional<ZuzudAdoption> adoption;
  bool adoptedNow = false;
  std::vector<int64_t> adopted;
  int64_t listRev = 0;

  // True when the mode differs from the previous one (none counts as legacy), else whether
  // tasks were adopted now.
  bool changed() const { return mode != previous.value_or(ListMode::legacy) ? true : adoptedNow; }
};

struct EngineCalendarEvent {
  std::string id;
  std::string title;
  double start = 0;
  double end = 0;
  bool allDay = false;
  std::optional<std::string> status;
  std::optional<std::string> rsvp;
  std::optional<std::string> location;
  int64_t attendees = 0;
};

struct EngineCalendarFeed {
  double from = 0;
  double to = 0;
  std::vector<EngineCalendarEvent> events;
};

struct EngineCalendarFeedResult {
  int64_t written = 0;
  int64_t unchanged = 0;
  int64_t removed = 0;
  friend bool operator==(const EngineCalendarFeedResult&,
                         const EngineCalendarFeedResult&) = default;
};

}  // namespace tavrel::engine
