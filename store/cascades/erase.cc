#include "store/cascades/erase.h"

#include <string>

#include "platform/platform_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

enum class Condition { none, unlockedIdentity, erasedWritingTiers };

struct EraseStep {
  const char* table;
  int64_t EraseCounts::*count;  // nullptr: run, count dropped
  Condition condition = Condition::none;
};

// Children before parents, so that no delete is refused by a reference and no cascade does
// the counting of a table that has a field of its own.
constexpr EraseStep kEraseSteps[] = {
    {"entity_merge_suggestions", &EraseCounts::mergeSuggestions},
    {"entity_links", &EraseCounts::entityLinks},
    {"entity_mentions", &EraseCounts::entityMentions},
    {"briefs", &EraseCounts::briefs},
    {"nudge_state", &EraseCounts::nudgeState},
    {"followups", &EraseCounts::followups},
    {"followup_refusals", nullptr},
    {"attention_events", nullptr},
    {"work_completions", nullptr},
    {"work_item_context", nullptr},
    {"work_item_origins", nullptr},
    {"work_item_keys", nullptr},
    {"work_admissions", nullptr},
    {"work_item_card_cites", nullptr},
    {"work_item_cards", nullptr},
    {"work_labels", nullptr},
    {"work_items", nullptr},
    {"chronicle", &EraseCounts::chronicle},
    {"identity_facts", &EraseCounts::identityFacts, Condition::unlockedIdentity},
    {"time_ledger", &EraseCounts::timeLedger},
    {"jobs", &EraseCounts::jobs},
    {"task_steps", &EraseCounts::taskSteps},
    {"automation_runs", &EraseCounts::automationRuns},
    {"automation_event_claims", nullptr},
    {"tasks", &EraseCounts::tasks},
    {"procedures", &EraseCounts::procedures},
    {"remote_answers", &EraseCounts::remoteAnswers},
    {"chat_turns", &EraseCounts::chatTurns},
    {"documents", &EraseCounts::documents},
    {"call_segments", &EraseCounts::callSegments},
    {"call_speakers", &EraseCounts::callSpeakers},
    {"calls", &EraseCounts::calls},
    {"flow_lane_observations", &EraseCounts::flowObservations},
    {"flow_intent_checks", &EraseCounts::flowIntentChecks},
    {"flow_next_steps", &EraseCounts::flowNextSteps},
    {"dictation_runs", &EraseCounts::dictationRuns},
    {"vocabulary", &EraseCounts::vocabulary},
    {"flow_sensor_runs", &EraseCounts::flowSensorRuns},
    {"flow_sensor_packs", &EraseCounts::flowSensorPacks},
    {"flow_work_context", &EraseCounts::flowWorkContexts},
    {"flow_work_readings", &EraseCounts::flowWorkReadings},
    {"flow_window_reads", &EraseCounts::flowWindowReads},
    {"flow_work_understanding_sources", &EraseCounts::flowWorkUnderstandingSources},
    {"flow_work_understanding_events", &EraseCounts::flowWorkUnderstandingEvents},
    {"flow_work_replay_sources", &EraseCounts::flowWorkReplaySources},
    {"flow_work_replay_lanes", &EraseCounts::flowWorkReplayLanes},
    {"flow_work_replays", &EraseCounts::flowWorkReplays},
    {"invocations", nullptr},
    {"decision_labels", &EraseCounts::decisionLabels},
    {"decision_batches", &EraseCounts::decisionBatches},
    {"fact_evidence", nullptr},
    {"fact_links", nullptr},
    {"facts", &EraseCounts::facts},
    {"memory_reviews", nullptr},
    {"memory_gold_labels", nullptr},
    {"memory_gaps", &EraseCounts::memoryGaps},
    {"flow_events", &EraseCounts::flowEvents},
    {"app_events", nullptr},
    {"flow_queue", &EraseCounts::flowQueue},
    {"flow_reviews", &EraseCounts::flowReviews},
    {"tips", &EraseCounts::tips},
    {"flow_lanes", &EraseCounts::flowLanes},
    {"flow_sessions", &EraseCounts::flowSessions},
    {"action_log", &EraseCounts::actionLog},
    {"connected_apps", &EraseCounts::connectedApps},
    {"writing_rules", &EraseCounts::writingRules, Condition::erasedWritingTiers},
    {"snapshots", &EraseCounts::snapshots},
    {"forgotten_entities", nullptr},
    {"entities", &EraseCounts::entities},
    {"sessions", &EraseCounts::sessions},
};

// "tier IN ('example', 'observed')": fixed texts of our own, never a caller's value.
std::string erasedTiersCondition() {
  std::string list;
  for (const std::string& tier : erasedWritingRuleTiers()) {
    if (!list.empty()) list += ", ";
    list += "'" + tier + "'";
  }
  return "tier IN (" + list + ")";
}

}  // namespace

int64_t EraseCounts::total() const {
  int64_t sum = 0;
  for (const EraseStep& step : kEraseSteps) {
    if (step.count == nullptr || step.count == &EraseCounts::dictationRuns ||
        step.count == &EraseCounts::vocabulary) {
      continue;
    }
    sum += this->*step.count;
  }
  return sum;
}

const std::vector<std::string>& erasedWritingRuleTiers() {
  static const std::vector<std::string> tiers{"example", "observed"};
  return tiers;
}

bool tableExists(Database& db, const std::string& name) {
  auto row = db.fetchOne("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = ?",
                         {name});
  return row && row->getOptionalInt64(size_t{0}).value_or(0) != 0;
}

EraseCounts eraseAllMemory(TavrelStore& store, bool keepConfirmedIdentity) {
  // 1. Every delete in one transaction; every full-text index is rebuilt from what is left
  // after them, so that no index keeps a word of an erased row.
  EraseCounts counts = store.dbQueue().write([&](Database& db) {
    EraseCounts c;
    eraseWithFullTextIndexes(db, [&] {
      for (const EraseStep& step : kEraseSteps) {
        int64_t deleted = 0;
        if (tableExists(db, step.table)) {
          std::string sql = std::string("DELETE FROM ") + step.table;
          if (step.condition == Condition::unlockedIdentity && keepConfirmedIdentity) {
            sql += " WHERE user_locked = 0";
          } else if (step.condition == Condition::erasedWritingTiers) {
            sql += " WHERE " + erasedTiersCondition();
          }
          db.execute(sql);
          deleted = db.changesCount();
        }
        if (step.count != nullptr) c.*step.count = deleted;
        // The kept identity facts lose their evidence: it names sessions erased below.
        if (step.condition == Condition::unlockedIdentity && keepConfirmedIdentity) {
          db.execute("UPDATE identity_facts SET evidence = NULL WHERE evidence IS NOT NULL");
        }
      }
    });
    return c;
  });

  // 2. Compaction, after the commit: a failure here leaves the erase in place and is reported
  // with the counts.
  static_cast<CompactionOutcome&>(counts) = compactAfterForgetting(store, /*rebuildFile=*/true);
  TavrelStore::restrictPermissions(store.path());
  return counts;
}

int64_t collapseCleanupJobs(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    db.execute(
        "DELETE FROM jobs WHERE state = 'queued' AND kind IN ('rebuild_stale', 'vacuum')\n"
        "  AND id NOT IN (SELECT MIN(id) FROM jobs WHERE state = 'queued'\n"
        "                 AND kind IN ('rebuild_stale', 'vacuum') GROUP BY kind)");
    return db.changesCount();
  });
}

std::vector<int64_t> snapshotIDsMentioningEntity(TavrelStore& store, int64_t entityID) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const Row& row : db.fetchAll(
             "SELECT snapshot_id FROM entity_mentions WHERE entity_id = ? ORDER BY snapshot_id ASC",
             {entityID})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    return ids;
  });
}

namespace {

std::vector<NameCount> distinctValues(TavrelStore& store, const std::string& select,
                                      std::vector<std::string> conditions,
                                      std::optional<int64_t> from, std::optional<int64_t> to,
                                      const std::string& groupColumn, const std::string& nameColumn,
                                      int64_t limit) {
  if (limit <= 0) return {};
  StatementArguments args;
  if (from) {
    conditions.push_back("captured_at >= ?");
    args.append(*from);
  }
  if (to) {
    conditions.push_back("captured_at <= ?");
    args.append(*to);
  }
  std::string sql = select;
  for (size_t i = 0; i < conditions.size(); ++i)
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " GROUP BY " + groupColumn + " ORDER BY n DESC, " + nameColumn + " ASC LIMIT ?";
  args.append(limit);
  return store.dbQueue().read([&](Database& db) {
    std::vector<NameCount> out;
    for (const Row& row : db.fetchAll(sql, args)) {
      out.push_back({row.getString(nameColumn), row.getInt64("n")});
    }
    return out;
  });
}

}  // namespace

std::vector<NameCount> distinctApps(TavrelStore& store, std::optional<int64_t> from,
                                    std::optional<int64_t> to, int64_t limit) {
  return distinctValues(store, "SELECT app_bundle_id AS bundle_id, COUNT(*) AS n FROM snapshots",
                        {}, from, to, "app_bundle_id", "bundle_id", limit);
}

std::vector<NameCount> distinctDomains(TavrelStore& store, std::optional<int64_t> from,
                                       std::optional<int64_t> to, int64_t limit) {
  return distinctValues(store, "SELECT domain, COUNT(*) AS n FROM snapshots",
                        {"domain IS NOT NULL", "domain <> ''"}, from, to, "domain", "domain",
                        limit);
}

std::optional<std::pair<int64_t, int64_t>> snapshotTimeBounds(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) -> std::optional<std::pair<int64_t, int64_t>> {
    auto row = db.fetchOne("SELECT MIN(captured_at) AS lo, MAX(captured_at) AS hi FROM snapshots");
    if (!row) return std::nullopt;
    auto lo = row->getOptionalInt64("lo");
    auto hi = row->getOptionalInt64("hi");
    if (!lo || !hi) return std::nullopt;
    return std::pair{*lo, *hi};
  });
}

std::optional<int64_t> snapshotTimestamp(TavrelStore& store, int64_t offset,
                                         std::optional<int64_t> from, int64_t to) {
  if (offset < 0) return std::nullopt;
  std::string sql = "SELECT captured_at FROM snapshots WHERE captured_at <= ?";
  StatementArguments args{to};
  if (from) {
    sql += " AND captured_at >= ?";
    args.append(*from);
  }
  sql += " ORDER BY captured_at ASC LIMIT 1 OFFSET ?";
  args.append(offset);
  return store.dbQueue().read([&](Database& db) { return db.fetchInt64(sql, args); });
}

}  // namespace tavrel::store
