// The values of the write-path replay, which runs the fact writer again over past sessions
// on a copy of the database: its progress while it runs and the totals it ends with. The
// replay itself holds these as `MemoryWriteReplay::Progress` and `MemoryWriteReplay::Report`.
//
// Plain values compared field by field; the replay fills the report in place, and the
// command line prints it as a table or JSON of its own choosing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/fact_records.h"

namespace tavrel::memory {

// Reported after each session: sessions finished and to do, facts written and model calls
// made so far.
struct WriteReplayProgress {
  int64_t done = 0;
  int64_t total = 0;
  int64_t facts = 0;
  int64_t calls = 0;

  bool operator==(const WriteReplayProgress&) const = default;
};

// The totals of one replay.
struct WriteReplayReport {
  // The most failure messages kept in `failures`.
  static constexpr size_t maxFailures = 20;

  std::string version{};             // the memory-select wording the replay ran under
  int64_t sessions = 0;              // taken up
  int64_t sessionsWritten = 0;       // lines asked and answered
  int64_t sessionsWithoutLines = 0;  // no candidate line
  int64_t sessionsUnserved = 0;      // decisions not served
  int64_t sessionsFailed = 0;
  int64_t sessionsOwnApp = 0;  // the product's own app, left out
  int64_t snapshots = 0;
  int64_t listViewSnapshots = 0;  // showed a list view and gave no candidates
  int64_t candidateLines = 0;
  int64_t labels = 0;
  int64_t calls = 0;
  int64_t facts = 0;
  int64_t coldFacts = 0;
  int64_t delegated = 0;  // task lines handed to an agent
  std::map<store::FactKind, int64_t> factsByKind{};
  std::map<store::FactOrigin, int64_t> factsByOrigin{};
  int64_t followups = 0;
  std::map<std::string, int64_t> followupsByOwner{};
  int64_t elapsedMs = 0;
  std::optional<std::string> servedBy{};  // "decision" or "adapter"
  std::map<std::string, int64_t> factsByApp{};
  std::vector<std::string> failures{};  // of failed sessions, the first `maxFailures`

  // A fresh report of the wording `version`: every count 0, every map empty.
  static WriteReplayReport fresh(std::string version) {
    WriteReplayReport r;
    r.version = std::move(version);
    return r;
  }
  // Counts one failed session: `sessionsFailed` grows and `message` is kept while fewer than
  // `maxFailures` are.
  void addFailure(std::string message) {
    ++sessionsFailed;
    if (failures.size() < maxFailures) failures.push_back(std::move(message));
  }

  bool operator==(const WriteReplayReport&) const = default;
};

}  // namespace tavrel::memory
