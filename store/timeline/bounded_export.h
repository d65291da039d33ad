// The bounded privacy export: every row of one exportable table, in a fixed order, decoded
// into the table's record and handed to the caller's visitor as its JSON, without ever
// holding more than one row and without letting an oversized value, row, table shape or
// schema stamp through.
//
// Each row is measured by the database in the same statement that reads it (its size as the
// sum of every value's length as text or bytes, and its largest value), so an oversized row
// is refused before any of it is copied; each text or blob is tested again against the value
// limit and what remains of the row budget before it is copied. Numbers and nulls cost
// nothing in that running total.
//
// Limits (the caller's): `cellBytes` for one value, `rowBytes` for one row (and the budget
// from which a work card pays 64 bytes per citation), `metadataBytes` for the column names
// together (for the schema stamp: the migration identifiers plus 64 bytes each),
// `maximumColumns`. Out of range: invalidBounds, before anything else. Data that does not
// fit: capacity, at the table or at the row; rows visited before stay visited.
//
// A connected app's account identifier is never exported: it reads "(redacted)" (or stays
// empty). An unknown action status reads as pending.
//
// Every walk of one table runs in one read transaction; `visitAllPrivacyExportRows` walks
// every table in one read, so a whole export is one state of the database. The callbacks run
// on the store's queue, inside the read, and are not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "store/store_errors.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class PrivacyExportTable {
  snapshots,
  sessions,
  chronicle,
  entities,
  entityMentions,
  entityLinks,
  mergeSuggestions,
  followups,
  followupRefusals,
  workItems,
  workItemContext,
  workItemOrigins,
  workItemKeys,
  workAdmissions,
  workItemCards,
  workItemCardCites,
  workLabels,
  attentionEvents,
  workCompletions,
  identityFacts,
  timeLedger,
  timeRules,
  exclusions,
  briefs,
  nudgeState,
  writingRules,
  schedules,
  jobs,
  connectedApps,
  actionLog,
  tasks,
  taskSteps,
  taskWritebacks,
  automationRuns,
  automationEventClaims,
  procedures,
  remoteAnswers,
  documents,
  calls,
  callSpeakers,
  callSegments,
  flowSessions,
  flowLanes,
  flowObservations,
  flowIntentChecks,
  flowNextSteps,
  flowSensorRuns,
  flowSensorPacks,
  flowWorkContexts,
  flowWorkReadings,
  flowWindowReads,
  flowWorkUnderstandingEvents,
  flowWorkUnderstandingSources,
  flowWorkReplays,
  flowWorkReplayLanes,
  flowWorkReplaySources,
  flowEvents,
  appEvents,
  flowQueue,
  flowReviews,
  tips,
  driftRules,
  dictationRuns,
  vocabulary,
  decisionLabels,
  decisionBatches,
  facts,
  factEvidence,
  factLinks,
  memoryReviews,
  memoryGaps,
  invocations,
  memoryGoldLabels,
  chatTurns,
  forgottenEntities,
};

// Every case, in declaration order.
const std::vector<PrivacyExportTable>& allPrivacyExportTables();
// The table's name in the database.
std::string_view tableName(PrivacyExportTable table);
// The case of a table name; none for any other text.
std::optional<PrivacyExportTable> privacyExportTable(std::string_view name);

struct PrivacyExportLimits {
  int64_t cellBytes = 0;
  int64_t rowBytes = 0;
  int64_t metadataBytes = 0;
  int64_t maximumColumns = 0;
};

// Throws: an error of `checkCancelled` or `visit` passes through and stops the walk.
using ExportCancelCheck = std::function<void()>;
using ExportVisitor = std::function<void(const json::Value& record)>;

// Walks the table's rows as described above.
void visitPrivacyExportRows(TavrelStore& store, PrivacyExportTable table,
                            const PrivacyExportLimits& limits,
                            const ExportCancelCheck& checkCancelled, const ExportVisitor& visit);

// Walks every table, in declaration order, inside one read.
void visitAllPrivacyExportRows(
    TavrelStore& store, const PrivacyExportLimits& limits, const ExportCancelCheck& checkCancelled,
    const std::function<void(PrivacyExportTable, const json::Value&)>& visit);

// The schema version stamp (the last applied migration, "unknown" when none) under a limit
// on the applied identifiers' bytes plus 64 each.
std::string boundedPrivacySchemaVersion(TavrelStore& store, int64_t metadataBytes);

}  // namespace tavrel::store
