// The privacy export's whole-table reads: every row of a table, in a fixed order, decoded
// into its record, each table in one read of its own (so one table is one consistent state;
// two reads one after the other may see different states), and the moments in keyset pages
// by id.
//
// Merge suggestions are read leniently (a missing score is 0, an unknown state open).
// Briefs and nudge state are read with the scheduler's own row decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/automations/briefs.h"
#include "store/entities/entity_suggestions.h"
#include "store/records/chronicle_records.h"
#include "store/records/entity_records.h"
#include "store/records/fact_records.h"
#include "store/records/job_record.h"
#include "store/records/snapshot_records.h"
#include "store/records/time_records.h"
#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

inline constexpr int64_t kExportPageSize = 500;

// At most `limit` moments with an id above `afterSnapshotID`, by id; none for a limit below 1.
std::vector<SnapshotRecord> exportPage(TavrelStore& store, int64_t afterSnapshotID, int64_t limit);

// The identifier of the last applied migration, in registration order; "unknown" when none.
std::string schemaVersion(TavrelStore& store);

std::vector<SessionRecord> exportSessions(TavrelStore& store);
std::vector<ChronicleRecord> exportChronicle(TavrelStore& store);
std::vector<EntityRecord> exportEntities(TavrelStore& store);
std::vector<EntityLinkRecord> exportEntityLinks(TavrelStore& store);
std::vector<FollowupRecord> exportFollowups(TavrelStore& store);
std::vector<WorkItemRecord> exportWorkItems(TavrelStore& store);
std::vector<WorkContextRecord> exportWorkItemContext(TavrelStore& store);
std::vector<IdentityFactRecord> exportIdentityFacts(TavrelStore& store);
std::vector<TimeLedgerRecord> exportTimeLedger(TavrelStore& store);
std::vector<TimeRuleRecord> exportTimeRules(TavrelStore& store);
std::vector<ExclusionRecord> exportExclusions(TavrelStore& store);
std::vector<EntityMentionRecord> exportEntityMentions(TavrelStore& store);
std::vector<MergeSuggestion> exportMergeSuggestions(TavrelStore& store);
std::vector<JobRecord> exportJobs(TavrelStore& store);
std::vector<ScheduleRecord> exportSchedules(TavrelStore& store);
// Both first create the scheduler's tables on an older database (see ensureSchedulerTables).
// Briefs of an unknown kind are left out; unreadable citations read as none.
std::vector<BriefRecord> exportBriefs(TavrelStore& store);
std::vector<NudgeStateRecord> exportNudgeState(TavrelStore& store);

}  // namespace tavrel::store
