// Fixtures shared by the calls area's tests: a migrated store on a real file (the memory
// store's fixture), snapshots as plain rows, and calls made with few words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/calls/calls.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store::callstest {

using memtest::addSession;
using memtest::addSnapshot;
using memtest::exec;
using memtest::FileStore;
using memtest::scalar;

// One text value, or none when the row or the value is missing.
inline std::optional<std::string> text(TavrelStore& store, const std::string& sql,
                                       const platform::StatementArguments& arguments = {}) {
  return store.dbQueue().read(
      [&](platform::Database& db) { return db.fetchString(sql, arguments); });
}

inline CallRecord makeCall(int64_t startedAt, std::optional<int64_t> endedAt = {},
                           CallState state = CallState::ready) {
  return CallRecord::make({.startedAt = startedAt,
                           .endedAt = endedAt,
                           .venue = CallVenue::zoom,
                           .appBundleID = "us.zoom.xos",
                           .title = "Weekly sync",
                           .state = state,
                           .createdAt = startedAt,
                           .updatedAt = startedAt});
}

inline CallSegmentRecord segment(int64_t callID, std::optional<int64_t> speakerID,
                                 int64_t snapshotID, int64_t offset, int64_t length,
                                 int64_t startedAt, int64_t endedAt) {
  CallSegmentRecord s;
  s.callID = callID;
  s.speakerID = speakerID;
  s.snapshotID = snapshotID;
  s.textOffset = offset;
  s.textLength = length;
  s.startedAt = startedAt;
  s.endedAt = endedAt;
  return s;
}

}  // namespace tavrel::store::callstest
