// Automations as stored records: one row of "automations" each.
//
// An automation is a standing instruction that the desktop app runs on a schedule or when
// an outside event arrives, on this machine or at a cloud service whose automations the app
// mirrors here. The record is a plain value identified by `id` (0 until the row exists);
// optional fields are NULL in the row when absent and left out of JSON. JSON-text columns
// (`trigger_fields_json`, `plan_json`, `budgets_json`) are kept exactly as given and never
// parsed here. Row and JSON coding: platform/record.h.
//
// Whether an automation may act now: it is enabled and, when it has a run limit, its run
// count is still below the limit (`mayRun`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::store {

struct AutomationRecord {
  int64_t id = 0;
  // The cloud automation this row mirrors; absent for the app's own automations.
  std::optional<std::string> remoteID{};
  std::string name{};
  // "cloud" marks a mirror of a cloud automation; other words are the app's.
  std::string whereRun{};
  bool enabled = true;
  std::string triggerKind{};
  std::optional<std::string> cron{};
  // Column "timezone", one word.
  std::optional<std::string> timeZone{};
  std::optional<std::string> triggerSlug{};
  std::optional<std::string> toolkit{};
  std::optional<std::string> triggerFieldsJSON{};
  std::string instruction{};
  std::optional<std::string> planJSON{};
  std::optional<int64_t> planCompiledAt{};
  std::string budgetsJSON{};
  std::string deliveryKind{};
  std::optional<std::string> deliveryTarget{};
  std::optional<int64_t> lastRunAt{};
  std::optional<std::string> lastStatus{};
  std::optional<int64_t> nextRunAt{};
  // Runs after which the automation stops; absent means no limit.
  std::optional<int64_t> runLimit{};
  // Runs recorded since creation or the last restart.
  int64_t runCount = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;

  bool mayRun() const { return enabled && (!runLimit || runCount < *runLimit); }

  static constexpr std::string_view databaseTableName = "automations";
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = AutomationRecord;
    return Members{member("id", &R::id),
                   member("remote_id", &R::remoteID),
                   member("name", &R::name),
                   member("where_run", &R::whereRun),
                   member("enabled", &R::enabled),
                   member("trigger_kind", &R::triggerKind),
                   member("cron", &R::cron),
                   member("timezone", &R::timeZone),
                   member("trigger_slug", &R::triggerSlug),
                   member("toolkit", &R::toolkit),
                   member("trigger_fields_json", &R::triggerFieldsJSON),
                   member("instruction", &R::instruction),
                   member("plan_json", &R::planJSON),
                   member("plan_compiled_at", &R::planCompiledAt),
                   member("budgets_json", &R::budgetsJSON),
                   member("delivery_kind", &R::deliveryKind),
                   member("delivery_target", &R::deliveryTarget),
                   member("last_run_at", &R::lastRunAt),
                   member("last_status", &R::lastStatus),
                   member("next_run_at", &R::nextRunAt),
                   member("run_limit", &R::runLimit),
                   member("run_count", &R::runCount),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(AutomationRecord)
};

}  // namespace tavrel::store
