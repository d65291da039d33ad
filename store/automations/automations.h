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

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "store/automations/automation_runs.h"
#include "store/tavrel_store.h"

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
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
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

// ---- Operations ----
//
// Reads run in one read, writes in one write transaction under the write lease. The store
// never parses a schedule, plan or budget and never reads the clock; it applies only the run
// limit and the rule that a schedule beginning with "@" runs once.

// Every automation (only the enabled ones when `enabledOnly`), by id.
std::vector<AutomationRecord> automations(TavrelStore& store, bool enabledOnly);
std::optional<AutomationRecord> automation(TavrelStore& store, int64_t id);
// The first automation mirroring the cloud automation `remoteID` (not unique in the schema).
std::optional<AutomationRecord> automationByRemoteID(TavrelStore& store,
                                                     const std::string& remoteID);
// Inserts the record when its id is 0 (returning the new id); otherwise overwrites every
// column of its row, run count and creation time included, and returns its id. An id that
// no row has: StoreError::notFound("automations", id), nothing written.
int64_t upsertAutomation(TavrelStore& store, const AutomationRecord& record);
// Mirrors a cloud automation keyed by its remote id: overwrites the first row with that
// remote id, else inserts; the record's own id is ignored. Refuses, before any database
// access, a record whose whereRun is not exactly "cloud" or whose remoteID is absent or
// empty: StoreError::invalidArgument("a cloud automation mirror needs a remote id").
int64_t upsertCloudAutomation(TavrelStore& store, const AutomationRecord& record);
// Deletes every cloud mirror with a remote id that is not in `remoteIDs`; local automations
// and cloud rows without a remote id are never touched. Any number of ids, one transaction.
void removeCloudAutomations(TavrelStore& store, const std::set<std::string>& remoteIDs);
// Deletes the automation with its runs and claims; its tasks lose the reference. A missing
// id is not an error.
void deleteAutomation(TavrelStore& store, int64_t id);
// Switches `enabled` and stamps `updated_at`; a missing id is not an error.
void setAutomationEnabled(TavrelStore& store, int64_t id, bool enabled, int64_t updatedAt);
// Starts the run count over: count 0, enabled, no last status, last run and update at `at`,
// next run as given. A missing id: StoreError::notFound("automations", id).
void restartAutomation(TavrelStore& store, int64_t id, int64_t at,
                       std::optional<int64_t> nextRunAt);
// Stamps the last run, its status and the next run without counting a run; a missing id is
// not an error.
void recordAutomationResult(TavrelStore& store, int64_t id, int64_t at, const std::string& status,
                            std::optional<int64_t> nextRunAt);
// In one transaction: inserts the run (its id ignored) and advances the automation: last run
// and status, one more run counted, and when this run reaches the run limit, disabled with no
// next run; a schedule beginning with "@" is disabled by its first outcome (its next run is
// still set). Returns the run's id. A missing automation: StoreError::notFound
// ("automations", automationID), and the run row is not kept.
int64_t recordAutomationOutcome(TavrelStore& store, int64_t automationID, int64_t at,
                                std::optional<int64_t> nextRunAt, const AutomationRunRecord& run);
// The delivered-run count is `automationDeliveryCount` (store/maintenance.h).

// The follow-up made from a line of an automation's result, and the snapshot it cites.
struct AutomationFollowup {
  int64_t id = 0;
  int64_t snapshotID = 0;
  bool operator==(const AutomationFollowup&) const = default;
};

// In one write: turns `text` into an open, inferred to-do follow-up owned by "me", citing the
// first snapshot of the task's context, created, updated and last seen at `at`. A text whose
// key the person refused gives none and writes nothing. Refusals
// (StoreError::invalidArgument): a missing task, a NULL or empty context ("automation
// follow-up requires a task memory snapshot"), a context that is not a JSON array of 64-bit
// integers ("automation follow-up has unreadable task memory snapshots").
std::optional<AutomationFollowup> createAutomationFollowup(TavrelStore& store, int64_t taskID,
                                                           const std::string& text, int64_t at);

}  // namespace tavrel::store
