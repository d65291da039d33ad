// Foreground time, time rules, capture exclusions and schedules as stored records.
//
// Four small tables: "time_ledger" (one run of foreground time in one app and window),
// "time_rules" (one rule that assigns matching time to a project), "exclusions" (one rule
// that keeps matching windows out of capture) and "schedules" (one reminder or brief). The
// records cover every column of their tables and carry no query logic (row coding:
// platform/record.h).
//
// The "match" text of a time rule is a compact JSON object with up to five string members
// in sorted key order ("app", "app_glob", "domain", "title_contains", "url_contains"); the
// record holds it as text and never parses it, so any text decodes and encodes unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "platform/record_statements.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One row of "time_ledger", a run of foreground time. Its length is endedAt - startedAt.
struct TimeLedgerRecord {
  std::optional<int64_t> id{};
  int64_t startedAt = 0;
  // While the run continues, the latest end time reached so far.
  int64_t endedAt = 0;
  std::string appBundleID{};
  std::optional<std::string> appName{};
  std::optional<std::string> domain{};
  std::optional<std::string> url{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> documentPath{};
  // A captured moment linked to the run (no reference constraint); the tracker leaves it
  // absent.
  std::optional<int64_t> snapshotID{};

  static constexpr std::string_view databaseTableName = "time_ledger";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = TimeLedgerRecord;
    return Members{member("id", &R::id),
                   member("started_at", &R::startedAt),
                   member("ended_at", &R::endedAt),
                   member("app_bundle_id", &R::appBundleID),
                   member("app_name", &R::appName),
                   member("domain", &R::domain),
                   member("url", &R::url),
                   member("window_title", &R::windowTitle),
                   member("document_path", &R::documentPath),
                   member("snapshot_id", &R::snapshotID)};
  }
  TAVREL_STORED_RECORD(TimeLedgerRecord)
};

// One row of "time_rules". Rules are tried highest priority first, then lower id first.
// Saved by primary key (`saveRecord`): with an id, that row is updated, or inserted with the
// id when no row has it; without an id it is inserted.
struct TimeRuleRecord {
  std::optional<int64_t> id{};
  std::string project{};
  // The rule's conditions as a JSON object text (see above).
  std::string match{};
  int64_t priority = 0;

  static constexpr std::string_view databaseTableName = "time_rules";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = TimeRuleRecord;
    return Members{member("id", &R::id), member("project", &R::project), member("match", &R::match),
                   member("priority", &R::priority)};
  }
  TAVREL_STORED_RECORD(TimeRuleRecord)
};

// One row of "exclusions". Built-in rows are the privacy floor: the store never removes or
// changes them.
struct ExclusionRecord {
  std::optional<int64_t> id{};
  ExclusionKind kind = ExclusionKind::app;
  std::string pattern{};
  bool builtin = false;
  int64_t addedAt = 0;

  static constexpr std::string_view databaseTableName = "exclusions";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = ExclusionRecord;
    return Members{member("id", &R::id), member("kind", &R::kind), member("pattern", &R::pattern),
                   member("builtin", &R::builtin), member("added_at", &R::addedAt)};
  }
  TAVREL_STORED_RECORD(ExclusionRecord)
};

// One row of "schedules". `cron`, `prompt`, `lastRun` and `retrySlot` are written by the
// desktop app's scheduler and stored and returned unchanged.
struct ScheduleRecord {
  std::optional<int64_t> id{};
  ScheduleKind kind = ScheduleKind::reminder;
  std::string cron{};
  std::optional<std::string> prompt{};
  std::optional<int64_t> lastRun{};
  bool enabled = true;
  std::optional<int64_t> retrySlot{};

  static constexpr std::string_view databaseTableName = "schedules";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = ScheduleRecord;
    return Members{member("id", &R::id),
                   member("kind", &R::kind),
                   member("cron", &R::cron),
                   member("prompt", &R::prompt),
                   member("last_run", &R::lastRun),
                   member("enabled", &R::enabled),
                   member("retry_slot", &R::retrySlot)};
  }
  TAVREL_STORED_RECORD(ScheduleRecord)
};

}  // namespace tavrel::store
