#include "store/timeline/export_reads.h"

#include "platform/record_statements.h"
#include "store/schema/migrator.h"

namespace tavrel::store {

using platform::Database;

namespace {

template <class R>
std::vector<R> readAll(TavrelStore& store, const std::string& table, const std::string& order) {
  const std::string sql = "SELECT * FROM " + table + " ORDER BY " + order;
  return store.dbQueue().read([&](Database& db) { return platform::fetchRecords<R>(db, sql); });
}

}  // namespace

std::vector<SnapshotRecord> exportPage(TavrelStore& store, int64_t afterSnapshotID, int64_t limit) {
  if (limit < 1) return {};
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<SnapshotRecord>(
        db, "SELECT * FROM snapshots WHERE id > ? ORDER BY id ASC LIMIT ?",
        {afterSnapshotID, limit});
  });
}

std::string schemaVersion(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    const std::vector<std::string> applied = storeMigrator().appliedIdentifiers(db);
    return applied.empty() ? std::string("unknown") : applied.back();
  });
}

std::vector<SessionRecord> exportSessions(TavrelStore& s) {
  return readAll<SessionRecord>(s, "sessions", "id ASC");
}
std::vector<ChronicleRecord> exportChronicle(TavrelStore& s) {
  return readAll<ChronicleRecord>(s, "chronicle", "id ASC");
}
std::vector<EntityRecord> exportEntities(TavrelStore& s) {
  return readAll<EntityRecord>(s, "entities", "id ASC");
}
std::vector<EntityLinkRecord> exportEntityLinks(TavrelStore& s) {
  return readAll<EntityLinkRecord>(s, "entity_links", "from_id ASC, to_id ASC, relation ASC");
}
std::vector<FollowupRecord> exportFollowups(TavrelStore& s) {
  return readAll<FollowupRecord>(s, "followups", "id ASC");
}
std::vector<WorkItemRecord> exportWorkItems(TavrelStore& s) {
  return readAll<WorkItemRecord>(s, "work_items", "id ASC");
}
std::vector<WorkContextRecord> exportWorkItemContext(TavrelStore& s) {
  return readAll<WorkContextRecord>(s, "work_item_context", "id ASC");
}
std::vector<IdentityFactRecord> exportIdentityFacts(TavrelStore& s) {
  return readAll<IdentityFactRecord>(s, "identity_facts", "id ASC");
}
std::vector<TimeLedgerRecord> exportTimeLedger(TavrelStore& s) {
  return readAll<TimeLedgerRecord>(s, "time_ledger", "id ASC");
}
std::vector<TimeRuleRecord> exportTimeRules(TavrelStore& s) {
  return readAll<TimeRuleRecord>(s, "time_rules", "id ASC");
}
std::vector<ExclusionRecord> exportExclusions(TavrelStore& s) {
  return readAll<ExclusionRecord>(s, "exclusions", "id ASC");
}
std::vector<EntityMentionRecord> exportEntityMentions(TavrelStore& s) {
  return readAll<EntityMentionRecord>(s, "entity_mentions", "entity_id ASC, snapshot_id ASC");
}
std::vector<MergeSuggestion> exportMergeSuggestions(TavrelStore& s) {
  return s.dbQueue().read([](Database& db) {
    std::vector<MergeSuggestion> out;
    for (const auto& row : db.fetchAll("SELECT * FROM entity_merge_suggestions ORDER BY id ASC")) {
      out.push_back(MergeSuggestion::fromSuggestionRow(row));
    }
    return out;
  });
}
std::vector<JobRecord> exportJobs(TavrelStore& s) {
  return readAll<JobRecord>(s, "jobs", "id ASC");
}
std::vector<ScheduleRecord> exportSchedules(TavrelStore& s) {
  return readAll<ScheduleRecord>(s, "schedules", "id ASC");
}

std::vector<BriefRecord> exportBriefs(TavrelStore& s) {
  ensureSchedulerTables(s);
  return s.dbQueue().read([](Database& db) {
    return platform::fetchRecords<BriefRecord>(db, "SELECT * FROM briefs ORDER BY id ASC");
  });
}

std::vector<NudgeStateRecord> exportNudgeState(TavrelStore& s) {
  ensureSchedulerTables(s);
  return readAll<NudgeStateRecord>(s, "nudge_state", "followup_id ASC");
}

}  // namespace tavrel::store
