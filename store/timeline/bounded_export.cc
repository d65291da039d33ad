#include "store/timeline/bounded_export.h"

#include <memory>
#include <stdexcept>

#include "platform/database.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/automations/automation_claims.h"
#include "store/automations/automation_runs.h"
#include "store/automations/briefs.h"
#include "store/automations/integrations.h"
#include "store/automations/procedures.h"
#include "store/automations/remote_answers.h"
#include "store/calls/chat.h"
#include "store/calls/dictation.h"
#include "store/calls/documents.h"
#include "store/entities/entity_suggestions.h"
#include "store/records/app_records.h"
#include "store/records/call_records.h"
#include "store/records/chronicle_records.h"
#include "store/records/decision_label_records.h"
#include "store/records/entity_records.h"
#include "store/records/fact_records.h"
#include "store/records/flow_records.h"
#include "store/records/invocation_record.h"
#include "store/records/job_record.h"
#include "store/records/memory_records.h"
#include "store/records/snapshot_records.h"
#include "store/records/task_records.h"
#include "store/records/time_records.h"
#include "store/records/work_records.h"
#include "store/schema/migrator.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::Row;

namespace {

constexpr int64_t kLargestBytes = 576460752303423487;  // 2^59 - 1
constexpr int64_t kLargestColumns = 1024;
constexpr int64_t kCitationBytes = 64;
constexpr int kTypeMismatch = 20;  // SQLITE_MISMATCH

using Decoder = std::function<std::optional<json::Value>(Database&, const Row&, int64_t rowBytes)>;

struct ExportTable {
  PrivacyExportTable table;
  const char* name;
  const char* order;
  Decoder decode;
  const char* filter = "";
};

template <class R>
Decoder plain() {
  return [](Database&, const Row& row, int64_t) { return std::optional(R::fromRow(row).toJSON()); };
}

// A table whose rows of an unknown kind are left out.
template <class R>
Decoder known() {
  return [](Database&, const Row& row, int64_t) -> std::optional<json::Value> {
    if (std::optional<R> record = R::fromKnownRow(row)) return record->toJSON();
    return std::nullopt;
  };
}

[[noreturn]] void capacity() {
  throw PrivacyExportBoundsFailure(PrivacyExportBoundsFailure::Kind::capacity);
}

// A work card with its citations, each paid for with 64 bytes of what the row budget leaves.
std::optional<json::Value> workCard(Database& db, const Row& row, int64_t rowBytes) {
  const int64_t workItemID = row.getInt64("work_item_id");
  const int64_t size = row.getInt64("__tavrel_export_row_bytes");
  auto counts = db.fetchOne(
      "SELECT count(*) AS n,\n"
      "  coalesce(sum(typeof(snapshot_id) NOT IN ('integer','null')),0) AS invalid\n"
      "FROM work_item_card_cites WHERE work_item_id = ?",
      {workItemID});
  const int64_t n = counts ? counts->getInt64("n") : 0;
  const int64_t invalid = counts ? counts->getInt64("invalid") : 0;
  if (invalid != 0 || n < 0 || n > (rowBytes - size) / kCitationBytes) capacity();
  WorkCardRecord card = WorkCardRecord::fromRow(row);
  card.cites.clear();
  db.forEachRow(
      "SELECT snapshot_id FROM work_item_card_cites WHERE work_item_id = ? ORDER BY ordinal",
      {workItemID}, [&](const platform::Statement& st) {
        auto id = st.row().getOptionalInt64(size_t{0});
        card.cites.push_back(id ? WorkCardCite::moment(*id) : WorkCardCite::origin());
      });
  return card.toJSON();
}

const std::vector<ExportTable>& exportTables() {
  using T = PrivacyExportTable;
  static const std::vector<ExportTable> tables = {
      {T::snapshots, "snapshots", "id ASC", plain<SnapshotRecord>()},
      {T::sessions, "sessions", "id ASC", plain<SessionRecord>()},
      {T::chronicle, "chronicle", "id ASC", plain<ChronicleRecord>()},
      {T::entities, "entities", "id ASC", plain<EntityRecord>()},
      {T::entityMentions, "entity_mentions", "entity_id ASC, snapshot_id ASC",
       plain<EntityMentionRecord>()},
      {T::entityLinks, "entity_links", "from_id ASC, to_id ASC, relation ASC",
       plain<EntityLinkRecord>()},
      {T::mergeSuggestions, "entity_merge_suggestions", "id ASC",
       [](Database&, const Row& row, int64_t) {
         return std::optional(MergeSuggestion::fromSuggestionRow(row).toJSON());
       }},
      {T::followups, "followups", "id ASC", plain<FollowupRecord>()},
      {T::followupRefusals, "followup_refusals", "refused_at ASC, text_key ASC",
       plain<FollowupRefusalRecord>()},
      {T::workItems, "work_items", "id ASC", plain<WorkItemRecord>()},
      {T::workItemContext, "work_item_context", "id ASC", plain<WorkContextRecord>()},
      {T::workItemOrigins, "work_item_origins", "work_item_id ASC", plain<WorkItemOrigin>()},
      {T::workItemKeys, "work_item_keys", "work_item_id ASC, added_at ASC, key ASC",
       plain<WorkItemKey>()},
      {T::workAdmissions, "work_admissions", "at ASC, id ASC", plain<WorkAdmissionRecord>()},
      {T::workItemCards, "work_item_cards", "work_item_id", workCard},
      {T::workItemCardCites, "work_item_card_cites", "work_item_id, ordinal",
       plain<WorkCardCiteRow>()},
      {T::workLabels, "work_labels", "day, labeled_at, id", plain<WorkLabelRecord>()},
      {T::attentionEvents, "attention_events", "id ASC", plain<AttentionEventRecord>()},
      {T::workCompletions, "work_completions", "id ASC", plain<WorkCompletionRecord>()},
      {T::identityFacts, "identity_facts", "id ASC", plain<IdentityFactRecord>()},
      {T::timeLedger, "time_ledger", "id ASC", plain<TimeLedgerRecord>()},
      {T::timeRules, "time_rules", "id ASC", plain<TimeRuleRecord>()},
      {T::exclusions, "exclusions", "id ASC", plain<ExclusionRecord>()},
      {T::briefs, "briefs", "id ASC", known<BriefRecord>()},
      {T::nudgeState, "nudge_state", "followup_id ASC", plain<NudgeStateRecord>()},
      {T::writingRules, "writing_rules",
       "CASE tier\n  WHEN 'stated' THEN 0\n  WHEN 'example' THEN 1\n  WHEN 'learned' THEN 2\n"
       "  ELSE 3\nEND ASC, created_at ASC, id ASC",
       plain<WritingRuleRecord>()},
      {T::schedules, "schedules", "id ASC", plain<ScheduleRecord>()},
      {T::jobs, "jobs", "id ASC", plain<JobRecord>()},
      {T::connectedApps, "connected_apps", "toolkit, id",
       [](Database&, const Row& row, int64_t) {
         return std::optional(redactedConnectedApp(ConnectedAppRecord::fromRow(row)).toJSON());
       }},
      {T::actionLog, "action_log", "id ASC", plain<ActionLogRecord>()},
      {T::tasks, "tasks", "id ASC", known<TaskRecord>()},
      {T::taskSteps, "task_steps", "id ASC", known<TaskStepRecord>()},
      {T::taskWritebacks, "task_writebacks", "task_id ASC", plain<TaskWritebackRecord>()},
      {T::automationRuns, "automation_runs", "id ASC", plain<AutomationRunRecord>()},
      {T::automationEventClaims, "automation_event_claims", "automation_id, event_key",
       plain<AutomationEventClaimRecord>()},
      {T::procedures, "procedures", "id ASC", plain<ProcedureRecord>()},
      {T::remoteAnswers, "remote_answers", "id ASC", plain<RemoteAnswerRecord>()},
      {T::documents, "documents", "id ASC", plain<DocumentRecord>()},
      {T::calls, "calls", "id ASC", plain<CallRecord>()},
      {T::callSpeakers, "call_speakers", "id ASC", plain<CallSpeakerRecord>()},
      {T::callSegments, "call_segments", "id ASC", plain<CallSegmentRecord>()},
      {T::flowSessions, "flow_sessions", "id ASC", plain<FlowSessionRecord>()},
      {T::flowLanes, "flow_lanes", "id ASC", plain<FlowLaneRecord>()},
      {T::flowObservations, "flow_lane_observations", "id ASC", plain<FlowLaneObservationRecord>()},
      {T::flowIntentChecks, "flow_intent_checks", "id ASC", plain<FlowIntentCheckRecord>()},
      {T::flowNextSteps, "flow_next_steps", "id ASC", plain<FlowNextStepRecord>()},
      {T::flowSensorRuns, "flow_sensor_runs", "id ASC", plain<FlowSensorRunRecord>()},
      {T::flowSensorPacks, "flow_sensor_packs", "id ASC", plain<FlowSensorPackRecord>(),
       " WHERE state <> 'stale'"},
      {T::flowWorkContexts, "flow_work_context", "lane_id ASC", plain<FlowWorkContextRecord>()},
      {T::flowWorkReadings, "flow_work_readings", "id ASC", plain<FlowWorkReadingRecord>()},
      {T::flowWindowReads, "flow_window_reads", "id ASC", plain<FlowWindowReadRecord>()},
      {T::flowWorkUnderstandingEvents, "flow_work_understanding_events", "observed_at, id",
       plain<FlowWorkUnderstandingEventRecord>()},
      {T::flowWorkUnderstandingSources, "flow_work_understanding_sources", "event_id, snapshot_id",
       plain<FlowWorkUnderstandingSourceRecord>()},
      {T::flowWorkReplays, "flow_work_replays", "observed_at, id", plain<FlowWorkReplayRecord>()},
      {T::flowWorkReplayLanes, "flow_work_replay_lanes", "replay_id, lane_id",
       plain<FlowWorkReplayLaneRecord>()},
      {T::flowWorkReplaySources, "flow_work_replay_sources", "replay_id, snapshot_id",
       plain<FlowWorkReplaySourceRecord>()},
      {T::flowEvents, "flow_events", "id ASC", plain<FlowEventRecord>()},
      {T::appEvents, "app_events", "id ASC", plain<AppEventRecord>()},
      {T::flowQueue, "flow_queue", "id ASC", plain<FlowQueueRecord>()},
      {T::flowReviews, "flow_reviews", "session_id ASC", plain<FlowReviewRecord>()},
      {T::tips, "tips", "id ASC", plain<TipRecord>()},
      {T::driftRules, "drift_rules", "source ASC, id ASC", plain<DriftRuleRecord>()},
      {T::dictationRuns, "dictation_runs", "at ASC, id ASC", plain<DictationRunRecord>()},
      {T::vocabulary, "vocabulary", "id ASC", plain<VocabularyRecord>()},
      {T::decisionLabels, "decision_labels", "created_at ASC, id ASC",
       plain<DecisionLabelRecord>()},
      {T::decisionBatches, "decision_batches", "id ASC", plain<DecisionBatchRecord>()},
      {T::facts, "facts", "id ASC", plain<FactRecord>()},
      {T::factEvidence, "fact_evidence", "id ASC", plain<FactEvidenceRecord>()},
      {T::factLinks, "fact_links", "fact_id ASC, entity_id ASC", plain<FactLinkRecord>()},
      {T::memoryReviews, "memory_reviews", "started_at DESC, id DESC", plain<MemoryReviewRecord>()},
      {T::memoryGaps, "memory_gaps", "asked_at DESC, id DESC", plain<MemoryGapRecord>()},
      {T::invocations, "invocations", "at DESC, id DESC", plain<InvocationRecord>()},
      {T::memoryGoldLabels, "memory_gold_labels", "id ASC", plain<MemoryGoldLabelRecord>()},
      {T::chatTurns, "chat_turns", "created_at ASC, id ASC", plain<ChatTurnRecord>()},
      {T::forgottenEntities, "forgotten_entities", "id ASC", plain<ForgottenEntityRecord>()},
  };
  return tables;
}

const ExportTable& exportTable(PrivacyExportTable table) {
  const ExportTable& found = exportTables().at(static_cast<size_t>(table));
  if (found.table != table) throw std::logic_error("export table list out of declaration order");
  return found;
}

void checkLimits(const PrivacyExportLimits& l) {
  const bool valid = l.cellBytes >= 1 && l.cellBytes <= l.rowBytes && l.rowBytes <= kLargestBytes &&
                     l.metadataBytes >= 1 && l.metadataBytes <= kLargestBytes &&
                     l.maximumColumns >= 1 && l.maximumColumns <= kLargestColumns;
  if (!valid) throw PrivacyExportBoundsFailure(PrivacyExportBoundsFailure::Kind::invalidBounds);
}

// The row walk of one table on the connection of the current read.
void walk(Database& db, const ExportTable& table, const PrivacyExportLimits& limits,
          const ExportCancelCheck& checkCancelled, const ExportVisitor& visit) {
  auto shape = db.fetchOne(
      "SELECT count(*) AS n, coalesce(sum(length(CAST(name AS BLOB))),0) AS bytes FROM "
      "pragma_table_xinfo(?) WHERE hidden != 1",
      {std::string(table.name)});
  const int64_t n = shape ? shape->getInt64("n") : 0;
  const int64_t bytes = shape ? shape->getInt64("bytes") : 0;
  if (n < 1 || n > limits.maximumColumns || bytes > limits.metadataBytes) capacity();

  auto names = std::make_shared<std::vector<std::string>>();
  for (const Row& r :
       db.fetchAll("SELECT name FROM pragma_table_xinfo(?) WHERE hidden != 1 ORDER BY cid",
                   {std::string(table.name)})) {
    names->push_back(r.getString(size_t{0}));
  }
  std::string sum, list;
  for (const std::string& name : *names) {
    const std::string measure =
        "coalesce(length(CAST(" + platform::quoteIdentifier(name) + " AS BLOB)),0)";
    sum += (sum.empty() ? "" : "+") + measure;
    list += (list.empty() ? "" : ",") + measure;
  }
  const std::string sql = "SELECT " + sum + " AS __tavrel_export_row_bytes, max(0," + list +
                          ") AS __tavrel_export_cell_bytes, * FROM " +
                          platform::quoteIdentifier(table.name) + table.filter + " ORDER BY " +
                          table.order;
  auto columns = std::make_shared<std::vector<std::string>>(*names);
  columns->push_back("__tavrel_export_cell_bytes");
  columns->push_back("__tavrel_export_row_bytes");

  auto statement = db.prepare(sql);
  for (;;) {
    checkCancelled();
    if (!statement->step()) break;
    const Row raw = statement->row();
    const int64_t rowSize = raw.getInt64(size_t{0});
    const int64_t largest = raw.getInt64(size_t{1});
    if (rowSize < 0 || largest < 0 || rowSize > limits.rowBytes || largest > limits.cellBytes) {
      capacity();
    }
    std::vector<DatabaseValue> values;
    values.reserve(columns->size());
    int64_t total = 0;
    for (size_t i = 0; i < names->size(); ++i) {
      const DatabaseValue& v = raw.value(i + 2);
      auto pay = [&](size_t length) {
        const auto len = static_cast<int64_t>(length);
        if (len > limits.cellBytes || len > limits.rowBytes - total) capacity();
        total += len;
      };
      if (const auto* text = std::get_if<std::string>(&v)) {
        pay(text->size());
        if (!platform::isWellFormedUTF8(*text)) {
          throw platform::DatabaseError(
              kTypeMismatch, "text that is not UTF-8 in " + std::string(table.name), sql);
        }
      } else if (const auto* blob = std::get_if<platform::Blob>(&v)) {
        pay(blob->bytes.size());
      }
      values.push_back(v);
    }
    values.push_back(largest);
    values.push_back(std::max(rowSize, total));
    const Row row(columns, std::move(values));
    if (auto record = table.decode(db, row, limits.rowBytes)) visit(*record);
  }
}

}  // namespace

const std::vector<PrivacyExportTable>& allPrivacyExportTables() {
  static const std::vector<PrivacyExportTable> all = [] {
    std::vector<PrivacyExportTable> out;
    for (const ExportTable& t : exportTables()) out.push_back(t.table);
    return out;
  }();
  return all;
}

std::string_view tableName(PrivacyExportTable table) { return exportTable(table).name; }

std::optional<PrivacyExportTable> privacyExportTable(std::string_view name) {
  for (const ExportTable& t : exportTables()) {
    if (name == t.name) return t.table;
  }
  return std::nullopt;
}

void visitPrivacyExportRows(TavrelStore& store, PrivacyExportTable table,
                            const PrivacyExportLimits& limits,
                            const ExportCancelCheck& checkCancelled, const ExportVisitor& visit) {
  checkLimits(limits);
  checkCancelled();
  store.dbQueue().read([&](Database& db) {
    walk(db, exportTable(table), limits, checkCancelled, visit);
    return 0;
  });
}

void visitAllPrivacyExportRows(
    TavrelStore& store, const PrivacyExportLimits& limits, const ExportCancelCheck& checkCancelled,
    const std::function<void(PrivacyExportTable, const json::Value&)>& visit) {
  checkLimits(limits);
  checkCancelled();
  store.dbQueue().read([&](Database& db) {
    for (const ExportTable& t : exportTables()) {
      walk(db, t, limits, checkCancelled, [&](const json::Value& v) { visit(t.table, v); });
    }
    return 0;
  });
}

std::string boundedPrivacySchemaVersion(TavrelStore& store, int64_t metadataBytes) {
  if (metadataBytes < 1) {
    throw PrivacyExportBoundsFailure(PrivacyExportBoundsFailure::Kind::invalidBounds);
  }
  return store.dbQueue().read([&](Database& db) {
    const std::vector<std::string> applied = storeMigrator().appliedIdentifiers(db);
    int64_t sum = 0;
    for (const std::string& id : applied) sum += static_cast<int64_t>(id.size()) + kCitationBytes;
    if (sum < 0 || sum > metadataBytes) capacity();
    return applied.empty() ? std::string("unknown") : applied.back();
  });
}

}  // namespace tavrel::store
