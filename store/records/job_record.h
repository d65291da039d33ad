// A queued background job of the memory as a stored record: one row of "jobs".
//
// A job is inserted queued with no attempts, error or claim; claiming makes it running,
// raises `attempts` and sets `claimedAt`; it ends done, goes back to queued with a later
// `runAfter`, or ends failed with `lastError` set. What `targetID` means depends on the
// kind (a session id, a period start, an entity id, a daily slot, a rules version, or none).
// Row and JSON coding: platform/record.h; texts compare exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "store/stored_enums.h"

namespace tavrel::store {

struct JobRecord {
  std::optional<int64_t> id{};
  JobKind kind = JobKind::sessionDigest;
  // Matched with NULL-safe equality: "no target" is a target of its own.
  std::optional<int64_t> targetID{};
  JobState state = JobState::queued;
  int64_t attempts = 0;
  // The earliest moment the job may run.
  int64_t runAfter = 0;
  std::optional<std::string> lastError{};
  std::optional<int64_t> claimedAt{};

  static constexpr std::string_view databaseTableName = "jobs";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = JobRecord;
    return Members{member("id", &R::id),
                   member("kind", &R::kind),
                   member("target_id", &R::targetID),
                   member("state", &R::state),
                   member("attempts", &R::attempts),
                   member("run_after", &R::runAfter),
                   member("last_error", &R::lastError),
                   member("claimed_at", &R::claimedAt)};
  }
  TAVREL_STORED_RECORD(JobRecord)
};

}  // namespace tavrel::store
