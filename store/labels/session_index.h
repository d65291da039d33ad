// Reads over the moments that serve tools and diagnostics: a summary of many sessions at
// once, the newest moments of a session, a filtered count of moments, and a tracer that hands
// every statement the handle runs to a handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One session's moments summarised; the plain fields come from its newest moment by id.
struct SessionIndexRow {
  int64_t sessionID = 0;
  int64_t snapshotCount = 0;
  // Characters (code points) of all its texts.
  int64_t textChars = 0;
  int64_t latestSnapshotID = 0;
  int64_t latestCapturedAt = 0;
  std::string appName{};
  std::string appBundleID{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  bool operator==(const SessionIndexRow&) const = default;
};

// The summary of each listed session that has moments (500 ids per statement, one read).
std::map<int64_t, SessionIndexRow> sessionIndex(TavrelStore& store,
                                                const std::vector<int64_t>& sessionIDs);
// The newest `limit` moments of the session, oldest first; empty for a limit below 1.
std::vector<SnapshotRecord> snapshotsInSession(TavrelStore& store, int64_t sessionID,
                                               int64_t limit);
// Moments captured in [from, to] of the app and domain, each filter only when given.
int64_t countSnapshots(TavrelStore& store, std::optional<int64_t> from, std::optional<int64_t> to,
                       const std::optional<std::string>& appBundleID,
                       const std::optional<std::string>& domain);

// Every statement that starts on the handle's connection from now on calls `handler` with
// its SQL text as prepared: placeholders, never the bound values (those are captured text).
// Replaces an earlier handler; an empty handler removes the tracer. The handler runs on the
// thread that runs the statement, inside the handle's queue, and must not use the store.
void traceStatements(TavrelStore& store, std::function<void(const std::string&)> handler);

}  // namespace tavrel::store
