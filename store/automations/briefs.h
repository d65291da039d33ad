// Briefs and nudge state, the rows of the app's scheduler and reminders.
//
// A brief is a piece of writing the app produced for the user (for one of its schedules or on
// its own): a title, a Markdown body and the ids it cites (`citations_json`, written by
// `encodeIDs`), unread until marked read. The nudge state of a follow-up records until when
// it is snoozed (`NudgeStateRecord::forever` for good), when the app last nudged the user
// about it and how many times.
//
// The two tables come from an early migration; every operation here first makes sure they
// exist (`ensureSchedulerTables`), migrating an older database on first use. A brief whose
// kind word is not a ScheduleKind word is left out of reads but still counted as unread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/record.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct BriefRecord {
  int64_t id = 0;
  // The schedule that produced it; not enforced by the database, so it outlives the schedule.
  std::optional<int64_t> scheduleID{};
  ScheduleKind kind = ScheduleKind::reminder;
  int64_t generatedAt = 0;
  std::string title{};
  std::string bodyMD{};
  std::vector<int64_t> citations{};
  // Absent while unread.
  std::optional<int64_t> readAt{};

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = BriefRecord;
    return std::tuple{member("id", &R::id),
                      member("schedule_id", &R::scheduleID),
                      member("kind", &R::kind),
                      member("generated_at", &R::generatedAt),
                      member("title", &R::title),
                      member("body_md", &R::bodyMD),
                      member("citations_json", &R::citations).json("citations"),
                      member("read_at", &R::readAt)};
  }
  TAVREL_RECORD(BriefRecord)
};

// The brief of a "briefs" row, or none when its kind word is unknown.
std::optional<BriefRecord> briefFromRow(const platform::Row& row);

struct NudgeStateRecord {
  int64_t followupID = 0;
  std::optional<int64_t> snoozedUntil{};
  std::optional<int64_t> lastNudgedAt{};
  int64_t times = 0;

  // A snooze time meaning "snoozed for good".
  static constexpr int64_t forever = std::numeric_limits<int64_t>::max();
  bool isSnoozedForever() const { return snoozedUntil == forever; }
  // Snoozed strictly before the snooze time; at the time itself no longer.
  bool isSnoozed(int64_t at) const { return snoozedUntil && at < *snoozedUntil; }

  static constexpr std::string_view databaseTableName = "nudge_state";
  static constexpr auto members() {
    using R = NudgeStateRecord;
    return std::tuple{member("followup_id", &R::followupID),
                      member("snoozed_until", &R::snoozedUntil),
                      member("last_nudged_at", &R::lastNudgedAt), member("times", &R::times)};
  }
  TAVREL_STORED_RECORD(NudgeStateRecord)
};

// Applies the pending migrations when "briefs" or "nudge_state" is missing; on a query-only
// store reports StoreError::schemaBehind instead of writing.
void ensureSchedulerTables(TavrelStore& store);

// Inserts the brief (its id ignored; citations always stored as a list, "[]" for none).
int64_t insertBrief(TavrelStore& store, const BriefRecord& brief);
// Newest first (generated_at, then id); rows of an unknown kind take places in the limit
// and are then left out. A negative limit is refused (StoreError::invalidArgument).
std::vector<BriefRecord> briefs(TavrelStore& store, int64_t limit);
std::optional<BriefRecord> brief(TavrelStore& store, int64_t id);
// Sets (or overwrites) the read time; a missing id changes nothing.
void markBriefRead(TavrelStore& store, int64_t id, int64_t at);
int64_t unreadBriefCount(TavrelStore& store);

std::optional<NudgeStateRecord> nudgeState(TavrelStore& store, int64_t followupID);
// Every follow-up still snoozed at `at`, by follow-up id.
std::vector<NudgeStateRecord> snoozedNudges(TavrelStore& store, int64_t at);
// Creates the follow-up's state or replaces all three fields (nulls included).
void upsertNudgeState(TavrelStore& store, const NudgeStateRecord& state);
// Follow-ups last nudged at or after `since`, each once.
int64_t nudgeCount(TavrelStore& store, int64_t since);

}  // namespace tavrel::store
