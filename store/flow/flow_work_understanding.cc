#include "store/flow/flow_work_understanding.h"

#include <set>

#include "platform/json.h"
#include "platform/record_statements.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr const char* kInvalidEnvelope = "invalid work understanding event envelope";

[[noreturn]] void refuse(const char* reason) { throw StoreError::invalidArgument(reason); }

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

// A JSON number whose 64-bit integer value is `expected`.
bool numberEquals(const json::Value* v, int64_t expected) {
  if (!v || !v->isNumber()) return false;
  if (v->type() == json::Type::integer) return v->asInteger() == expected;
  const double d = v->asDouble();
  return d >= -9.2e18 && d <= 9.2e18 && static_cast<int64_t>(d) == expected;
}

bool textEquals(const json::Value* v, const std::string& expected) {
  return v && v->isString() && v->asString() == expected;
}

std::optional<SnapshotRecord> fetchSnapshot(Database& db, int64_t id) {
  return platform::fetchRecord<SnapshotRecord>(db, "SELECT * FROM snapshots WHERE id = ?", {id});
}

}  // namespace

// ---- Understanding events ------------------------------------------------------------------

std::vector<FlowWorkEvidenceReference> validateWorkEventEnvelope(
    const FlowWorkUnderstandingEventRecord& event, int64_t now) {
  if (event.id.empty()) refuse(kInvalidEnvelope);
  if (event.at < 0 || event.at > now) refuse(kInvalidEnvelope);
  if (!isOneOf(event.authority, {"inferred", "observed", "user"})) refuse(kInvalidEnvelope);
  if (!isOneOf(event.mode, {"suggest", "apply"})) refuse(kInvalidEnvelope);
  if (!isOneOf(event.kind,
               {"link", "obligation", "obligationStatus", "deadline", "deferUntil", "readiness"})) {
    refuse(kInvalidEnvelope);
  }
  std::optional<json::Value> envelope = json::tryParse(event.eventJSON);
  if (!envelope || !envelope->isObject() || envelope->asObject().empty()) refuse(kInvalidEnvelope);
  const std::string certainty = event.authority == "user" ? "confirmed" : event.authority;
  if (!textEquals(envelope->find("id"), event.id) ||
      !numberEquals(envelope->find("laneID"), event.laneID) ||
      !numberEquals(envelope->find("at"), event.at) ||
      !textEquals(envelope->find("authority"), event.authority) ||
      !textEquals(envelope->find("certainty"), certainty) ||
      !textEquals(envelope->find("mode"), event.mode)) {
    refuse(kInvalidEnvelope);
  }
  const json::Value* change = envelope->find("change");
  if (!change || !change->isObject() || change->asObject().size() != 1 ||
      change->asObject().front().first != event.kind) {
    refuse(kInvalidEnvelope);
  }
  const json::Value* evidence = envelope->find("evidence");
  if (!evidence || !evidence->isArray()) refuse(kInvalidEnvelope);
  std::vector<FlowWorkEvidenceReference> references;
  try {
    for (const json::Value& element : evidence->asArray()) {
      references.push_back(FlowWorkEvidenceReference::fromJSON(element));
    }
  } catch (const DecodingError&) {
    refuse(kInvalidEnvelope);
  }
  if (event.authority != "user" && references.empty()) refuse(kInvalidEnvelope);
  if (event.mode == "apply") {
    if (event.authority != "user" && isOneOf(event.kind, {"obligationStatus", "deferUntil"})) {
      refuse(kInvalidEnvelope);
    }
    if (event.authority == "inferred" && event.kind == "deadline") refuse(kInvalidEnvelope);
  }
  return references;
}

bool appendFlowWorkUnderstandingEvent(TavrelStore& store,
                                      const FlowWorkUnderstandingEventRecord& event, int64_t now) {
  if (event.mode == "shadow") return false;
  return store.dbQueue().write([&](Database& db) {
    if (std::optional<FlowWorkUnderstandingEventRecord> stored =
            platform::fetchRecord<FlowWorkUnderstandingEventRecord>(
                db, "SELECT * FROM flow_work_understanding_events WHERE id = ?", {event.id})) {
      if (*stored == event) return false;
      refuse("work event id already belongs to different content");
    }
    const std::vector<FlowWorkEvidenceReference> references = validateWorkEventEnvelope(event, now);
    const bool laneOpen = db.fetchInt64(
                                "SELECT EXISTS(SELECT 1 FROM flow_lanes l JOIN flow_sessions s ON "
                                "s.id = l.session_id\n"
                                "WHERE l.id = ? AND l.lifetime = 'open' AND s.ended_at IS NULL)",
                                {event.laneID})
                              .value_or(0) != 0;
    if (!laneOpen) refuse("work event requires a surviving open lane and session");
    std::set<int64_t> sources;
    for (const FlowWorkEvidenceReference& reference : references) {
      std::optional<SnapshotRecord> snapshot = fetchSnapshot(db, reference.snapshotID);
      if (!snapshot || !reference.excerpt(*snapshot)) {
        refuse("work event evidence is missing, changed, or out of range");
      }
      sources.insert(reference.snapshotID);
    }
    db.execute(
        "INSERT INTO flow_work_understanding_events\n"
        "(id, lane_id, observed_at, authority, mode, kind, event_json)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {event.id, event.laneID, event.at, event.authority, event.mode, event.kind,
         event.eventJSON});
    for (int64_t snapshotID : sources) {
      db.execute(
          "INSERT INTO flow_work_understanding_sources (event_id, snapshot_id) VALUES (?, ?)",
          {event.id, snapshotID});
    }
    return true;
  });
}

std::vector<FlowWorkUnderstandingEventRecord> flowWorkUnderstandingEvents(
    TavrelStore& store, const std::vector<int64_t>& laneIDs) {
  if (laneIDs.empty()) return {};
  // Any number of lanes: bound in chunks inside one read, then merged into one order.
  return store.dbQueue().read([&](Database& db) {
    std::vector<FlowWorkUnderstandingEventRecord> out;
    std::set<int64_t> distinct(laneIDs.begin(), laneIDs.end());
    std::vector<int64_t> ids(distinct.begin(), distinct.end());
    for (size_t i = 0; i < ids.size(); i += 500) {
      StatementArguments arguments;
      std::string marks;
      for (size_t k = i; k < std::min(ids.size(), i + 500); ++k) {
        marks += marks.empty() ? "?" : ",?";
        arguments.append(ids[k]);
      }
      for (auto& e : platform::fetchRecords<FlowWorkUnderstandingEventRecord>(
               db,
               "SELECT * FROM flow_work_understanding_events WHERE lane_id IN (" + marks +
                   ") ORDER BY observed_at, id",
               arguments)) {
        out.push_back(std::move(e));
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
  });
}

std::vector<FlowWorkUnderstandingEventRecord> flowSessionWorkUnderstandingEvents(
    TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowWorkUnderstandingEventRecord>(
        db,
        "SELECT e.* FROM flow_work_understanding_events e JOIN flow_lanes l ON l.id = e.lane_id\n"
        "WHERE l.session_id = ? ORDER BY e.observed_at, e.id",
        {sessionID});
  });
}

std::vector<FlowWorkUnderstandingEventRecord> exportFlowWorkUnderstandingEvents(
    TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkUnderstandingEventRecord>(
        db, "SELECT * FROM flow_work_understanding_events ORDER BY observed_at, id");
  });
}

std::vector<FlowWorkUnderstandingSourceRecord> exportFlowWorkUnderstandingSources(
    TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkUnderstandingSourceRecord>(
        db, "SELECT * FROM flow_work_understanding_sources ORDER BY event_id, snapshot_id");
  });
}

// ---- Replay corpus -------------------------------------------------------------------------

bool insertFlowWorkReplay(TavrelStore& store, const std::string& id, int64_t snapshotID,
                          const std::vector<int64_t>& laneIDs, int64_t at,
                          const std::string& corpusJSON,
                          const std::vector<FlowWorkEvidenceReference>& contextReferences) {
  std::optional<json::Value> corpus = json::tryParse(corpusJSON);
  if (id.empty() || at < 0 || !corpus || !(corpus->isObject() || corpus->isArray())) {
    refuse("invalid work replay envelope");
  }
  return store.dbQueue().write([&](Database& db) {
    if (std::optional<FlowWorkReplayRecord> stored = platform::fetchRecord<FlowWorkReplayRecord>(
            db, "SELECT * FROM flow_work_replays WHERE id = ?", {id})) {
      // Byte for byte: the case text is opaque.
      if (stored->snapshotID == snapshotID && stored->at == at &&
          stored->corpusJSON == corpusJSON) {
        return false;
      }
      refuse("work replay id already belongs to different content");
    }
    if (!fetchSnapshot(db, snapshotID)) refuse("work replay source was deleted");
    std::set<int64_t> sources{snapshotID};
    for (const FlowWorkEvidenceReference& reference : contextReferences) {
      std::optional<SnapshotRecord> snapshot = fetchSnapshot(db, reference.snapshotID);
      if (!snapshot || !reference.excerpt(*snapshot)) {
        refuse("work replay context source changed or was deleted");
      }
      sources.insert(reference.snapshotID);
    }
    const std::set<int64_t> lanes(laneIDs.begin(), laneIDs.end());
    for (int64_t laneID : lanes) {
      std::optional<FlowLaneRecord> lane = platform::fetchRecord<FlowLaneRecord>(
          db, "SELECT * FROM flow_lanes WHERE id = ?", {laneID});
      if (!lane) refuse("work replay candidate lane was deleted");
      if (lane->proposedFromSnapshotID) sources.insert(*lane->proposedFromSnapshotID);
      if (std::optional<int64_t> page = db.fetchInt64(
              "SELECT snapshot_id FROM flow_work_context WHERE lane_id = ?", {laneID})) {
        sources.insert(*page);
      }
      for (const platform::Row& row :
           db.fetchAll("SELECT s.snapshot_id FROM flow_work_understanding_sources s\n"
                       "JOIN flow_work_understanding_events e ON e.id = s.event_id "
                       "WHERE e.lane_id = ?",
                       {laneID})) {
        sources.insert(row.getInt64(size_t{0}));
      }
    }
    for (int64_t source : sources) {
      if (!db.fetchOne("SELECT 1 FROM snapshots WHERE id = ?", {source})) {
        refuse("work replay candidate source was deleted");
      }
    }
    db.execute(
        "INSERT INTO flow_work_replays (id, snapshot_id, observed_at, corpus_json) "
        "VALUES (?, ?, ?, ?)",
        {id, snapshotID, at, corpusJSON});
    for (int64_t laneID : lanes) {
      db.execute("INSERT INTO flow_work_replay_lanes (replay_id, lane_id) VALUES (?, ?)",
                 {id, laneID});
    }
    for (int64_t source : sources) {
      db.execute("INSERT INTO flow_work_replay_sources (replay_id, snapshot_id) VALUES (?, ?)",
                 {id, source});
    }
    return true;
  });
}

std::vector<FlowWorkReplayRecord> exportFlowWorkReplays(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkReplayRecord>(
        db, "SELECT * FROM flow_work_replays ORDER BY observed_at, id");
  });
}

int64_t flowWorkReplayCount(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM flow_work_replays").value_or(0);
  });
}

std::vector<FlowWorkReplayLaneRecord> exportFlowWorkReplayLanes(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkReplayLaneRecord>(
        db, "SELECT * FROM flow_work_replay_lanes ORDER BY replay_id, lane_id");
  });
}

std::vector<FlowWorkReplaySourceRecord> exportFlowWorkReplaySources(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkReplaySourceRecord>(
        db, "SELECT * FROM flow_work_replay_sources ORDER BY replay_id, snapshot_id");
  });
}

int64_t deleteAllFlowWorkReplays(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    db.execute("DELETE FROM flow_work_replays");
    return db.changesCount();
  });
}

}  // namespace tavrel::store
