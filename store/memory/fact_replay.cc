#include "store/memory/fact_replay.h"

#include <map>

#include "platform/record_statements.h"
#include "store/labels/decision_labels.h"

namespace tavrel::store {

using platform::Database;

std::vector<ReplayableFact> factsToReplay(TavrelStore& store, int64_t since,
                                          const std::string& currentVersion, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<ReplayableFact> out;
    // Sessions found, for this call only; a missing one is looked up again.
    std::map<int64_t, SessionRecord> sessions;
    for (FactRecord& fact :
         fetchRecords<FactRecord>(db,
                                  "SELECT * FROM facts\n"
                                  "WHERE state IN ('warm', 'hot', 'cold') AND created_at >= ? AND "
                                  "session_id IS NOT NULL\n"
                                  "  AND (policy_version IS NULL OR policy_version <> ?)\n"
                                  "ORDER BY session_id ASC, created_at ASC, id ASC\n"
                                  "LIMIT ?",
                                  {since, currentVersion, limit})) {
      if (!fact.id || !fact.sessionID) continue;
      std::optional<FactEvidenceRecord> evidence = fetchRecord<FactEvidenceRecord>(
          db, "SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC LIMIT 1", {*fact.id});
      if (!evidence) continue;
      auto it = sessions.find(*fact.sessionID);
      if (it == sessions.end()) {
        std::optional<SessionRecord> session = fetchRecord<SessionRecord>(
            db, "SELECT * FROM sessions WHERE id = ?", {*fact.sessionID});
        if (!session) continue;
        it = sessions.emplace(*fact.sessionID, std::move(*session)).first;
      }
      out.push_back({std::move(fact), std::move(*evidence), it->second});
    }
    return out;
  });
}

int64_t factsUnderOtherPolicy(TavrelStore& store, const std::string& currentVersion,
                              int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COUNT(*) FROM facts\n"
            "WHERE state IN ('warm', 'hot', 'cold') AND created_at >= ?\n"
            "  AND (policy_version IS NULL OR policy_version <> ?)",
            {since, currentVersion})
        .value_or(0);
  });
}

bool recordReplayDisagreement(TavrelStore& store, int64_t factID, const std::string& currentVersion,
                              const DecisionLabelRecord& label, const std::string& replayAnswerJSON,
                              const std::string& model, int64_t now) {
  DecisionLabelRecord overruled = label;
  overruled.judgeVerdict = JudgeVerdict::overruledByReplay;
  overruled.judgeAnswerJSON = replayAnswerJSON;
  overruled.judgeModel = model;
  overruled.judgedAt = now;
  overruled.labelSource = "replay";
  overruled.policyVersion = currentVersion;
  return store.dbQueue().write([&](Database& db) {
    insertDecisionLabel(db, overruled);
    std::optional<platform::Row> before =
        db.fetchOne("SELECT state FROM facts WHERE id = ?", {factID});
    db.execute("UPDATE facts SET state = 'cold', policy_version = ?, updated_at = ? WHERE id = ?",
               {currentVersion, now, factID});
    return before && before->getOptionalString("state") != "cold";
  });
}

}  // namespace tavrel::store
