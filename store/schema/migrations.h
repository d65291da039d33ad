// The bodies of the app database's migrations, one function each, and the registration
// list that orders them.
//
// Each body receives the open connection inside its migration's transaction (foreign-key
// enforcement off, checked before commit) and throws on the first failing statement. The
// migrator (store/schema/migrator.h) records each applied identifier in `grdb_migrations`.
#pragma once

#include <span>

#include "platform/database.h"

namespace tavrel::store {

using MigrationBody = void (*)(platform::Database&);

struct MigrationRegistration {
  const char* identifier;
  MigrationBody body;
};

// The 68 migrations in registration order: the order of application, never sorted by
// identifier.
std::span<const MigrationRegistration> migrationRegistrations();

// Bodies, in registration order.
void migrateV1(platform::Database& db);                        // "v1"
void migrateV2(platform::Database& db);                        // "v2"
void migrateV3(platform::Database& db);                        // "v3"
void migrateV4(platform::Database& db);                        // "v4"
void migrateV5(platform::Database& db);                        // "v5"
void migrateV6(platform::Database& db);                        // "v6"
void migrateV7(platform::Database& db);                        // "v7"
void migrateV8(platform::Database& db);                        // "v8"
void migrateV9(platform::Database& db);                        // "v9"
void migrateV10(platform::Database& db);                       // "v10"
void migrateV11(platform::Database& db);                       // "v11"
void migrateV12(platform::Database& db);                       // "v12"
void migrateV13(platform::Database& db);                       // "v13"
void migrateV14(platform::Database& db);                       // "v14"
void migrateV15(platform::Database& db);                       // "v15"
void migrateV16(platform::Database& db);                       // "v16"
void migrateV17(platform::Database& db);                       // "v17"
void migrateV18(platform::Database& db);                       // "v18"
void migrateV19(platform::Database& db);                       // "v19"
void migrateV20(platform::Database& db);                       // "v20"
void migrateV19Chat(platform::Database& db);                   // "v19-chat"
void migrateV21SensorSource(platform::Database& db);           // "v21-sensor-source"
void migrateV22ChatThreads(platform::Database& db);            // "v22-chat-threads"
void migrateV23ActByDefault(platform::Database& db);           // "v23-act-by-default"
void migrateV24FlowDailyReview(platform::Database& db);        // "v24-flow-daily-review"
void migrateV25SensorConfidence(platform::Database& db);       // "v25-sensor-confidence"
void migrateV26IntentServedBy(platform::Database& db);         // "v26-intent-served-by"
void migrateV27CallLoss(platform::Database& db);               // "v27-call-loss"
void migrateV28Dictation(platform::Database& db);              // "v28-dictation"
void migrateV29MemoryDecisions(platform::Database& db);        // "v29-memory-decisions"
void migrateV30MemoryFacts(platform::Database& db);            // "v30-memory-facts"
void migrateV32MemoryReview(platform::Database& db);           // "v32-memory-review"
void migrateV31AppEvents(platform::Database& db);              // "v31-app-events"
void migrateV33DocumentPath(platform::Database& db);           // "v33-document-path"
void migrateV34Intent(platform::Database& db);                 // "v34-intent"
void migrateV34FlowWorkContext(platform::Database& db);        // "v34-flow-work-context"
void migrateV35FlowWorkUnderstanding(platform::Database& db);  // "v35-flow-work-understanding"
void migrateV35MemoryWrite(platform::Database& db);            // "v35-memory-write"
void migrateV35DecisionReplay(platform::Database& db);         // "v35-decision-replay"
void migrateV36MemoryGold(platform::Database& db);             // "v36-memory-gold"
void migrateV36WindowRead(platform::Database& db);             // "v36-window-read"
void migrateV37AutomationEvents(platform::Database& db);       // "v37-automation-events"
void migrateV37EntityAdmit(platform::Database& db);            // "v37-entity-admit"
void migrateV37FollowupStick(platform::Database& db);          // "v37-followup-stick"
void migrateV38TimelinePaging(platform::Database& db);         // "v38-timeline-paging"
void migrateV38Remask(platform::Database& db);                 // "v38-remask"
void migrateV39FollowupsPaging(platform::Database& db);        // "v39-followups-paging"
void migrateV40MemoryGaps(platform::Database& db);             // "v40-memory-gaps"
void migrateV41NotifySenders(platform::Database& db);          // "v41-notify-senders"
void migrateV42FlowNextSteps(platform::Database& db);          // "v42-flow-next-steps"
void migrateV42FollowupDue(platform::Database& db);            // "v42-followup-due"
void migrateV43WorkItems(platform::Database& db);              // "v43-work-items"
void migrateV44WorkContext(platform::Database& db);            // "v44-work-context"
void migrateV45Attention(platform::Database& db);              // "v45-attention"
void migrateV46WorkCompletions(platform::Database& db);        // "v46-work-completions"
void migrateV47WorkDayRank(platform::Database& db);            // "v47-work-day-rank"
void migrateV48MomentEdit(platform::Database& db);             // "v48-moment-edit"
void migrateV48FollowupEdit(platform::Database& db);           // "v48-followup-edit"
void migrateV48PageEdit(platform::Database& db);               // "v48-page-edit"
void migrateV49WorkOrigins(platform::Database& db);            // "v49-work-origins"
void migrateV50WorkLedger(platform::Database& db);             // "v50-work-ledger"
void migrateV51WorkAdmissions(platform::Database& db);         // "v51-work-admissions"
void migrateV54Brief(platform::Database& db);                  // "v54-brief"
void migrateV52AttentionOrder(platform::Database& db);         // "v52-attention-order"
void migrateV53WorkCarries(platform::Database& db);            // "v53-work-carries"
void migrateV55CardTitle(platform::Database& db);              // "v55-card-title"
void migrateV56WorkMerged(platform::Database& db);             // "v56-work-merged"
void migrateV57WorkPersonRank(platform::Database& db);         // "v57-work-person-rank"

}  // namespace tavrel::store
