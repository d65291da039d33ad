#include "store/calls/calls.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/record_statements.h"
#include "store/calls/row_visitor.h"
#include "store/snapshots/fts_query.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using calls_detail::collectRows;
using calls_detail::visitRows;
using platform::Database;
using platform::DatabaseValue;
using platform::Row;
using platform::StatementArguments;

namespace {

// The summaries of `calls` (already fetched, in their order) with the rosters and segment
// counts of `ids`, read with one IN list each.
std::vector<CallSummary> summarize(Database& db, std::vector<CallRecord> fetched,
                                   const std::vector<int64_t>& ids) {
  std::vector<CallSummary> out;
  if (fetched.empty()) return out;
  const std::string in = placeholders(ids.size());
  const StatementArguments arguments = platform::idArguments(ids);
  std::unordered_map<int64_t, std::vector<CallSpeakerRecord>> rosters;
  for (const Row& row : db.fetchAll("SELECT * FROM call_speakers WHERE call_id IN (" + in +
                                        ")\nORDER BY spoke_ms DESC, id ASC",
                                    arguments)) {
    CallSpeakerRecord speaker = CallSpeakerRecord::fromRow(row);
    rosters[speaker.callID].push_back(std::move(speaker));
  }
  std::unordered_map<int64_t, int64_t> counts;
  for (const Row& row : db.fetchAll("SELECT call_id AS call_id, COUNT(*) AS n FROM call_segments\n"
                                    "WHERE call_id IN (" +
                                        in + ") GROUP BY call_id",
                                    arguments)) {
    counts[row.getInt64("call_id")] = row.getInt64("n");
  }
  out.reserve(fetched.size());
  for (CallRecord& c : fetched) {
    const int64_t id = c.id.value_or(0);
    CallSummary summary;
    if (auto it = rosters.find(id); it != rosters.end()) summary.speakers = it->second;
    if (auto it = counts.find(id); it != counts.end()) summary.segmentCount = it->second;
    summary.call = std::move(c);
    out.push_back(std::move(summary));
  }
  return out;
}

std::vector<CallSummary> summariesIn(Database& db, const std::vector<int64_t>& ids) {
  auto fetched = platform::fetchRecords<CallRecord>(
      db,
      "SELECT * FROM calls WHERE id IN (" + placeholders(ids.size()) + ") ORDER BY started_at DESC",
      platform::idArguments(ids));
  return summarize(db, std::move(fetched), ids);
}

// Where a stored attribution stands on the ladder; a text that is no case stands lowest.
int rank(std::optional<Provenance> p) {
  if (!p) return 0;
  switch (*p) {
    case Provenance::inferred:
      return 0;
    case Provenance::observed:
      return 1;
    case Provenance::confirmed:
      return 2;
  }
  return 0;
}

}  // namespace

int64_t insertCall(TavrelStore& store, const CallRecord& call) {
  return store.dbQueue().write([&](Database& db) {
    CallRecord copy = call;
    platform::insertRecord(db, copy);
    return call.id ? *call.id : db.lastInsertedRowID();
  });
}

void updateCall(TavrelStore& store, int64_t id, const CallUpdate& c, int64_t now) {
  std::string assignments = "updated_at = ?";
  StatementArguments arguments{now};
  auto set = [&](const char* column, DatabaseValue value) {
    assignments += ", ";
    assignments += column;
    assignments += " = ?";
    arguments.append(std::move(value));
  };
  if (c.state) set("state", std::string(enumText(*c.state)));
  if (c.sessionID) set("session_id", *c.sessionID);
  if (c.endedAt) set("ended_at", *c.endedAt);
  if (c.durationMs) set("duration_ms", *c.durationMs);
  if (c.title) set("title", *c.title);
  if (c.tracks) set("tracks", std::string(enumText(*c.tracks)));
  if (c.speakerCount) set("speaker_count", *c.speakerCount);
  if (c.summaryMd) set("summary_md", *c.summaryMd);
  if (c.decisionsJSON) set("decisions_json", *c.decisionsJSON);
  if (c.notesState) set("notes_state", std::string(enumText(*c.notesState)));
  if (c.error) set("error", *c.error);
  if (c.addAudioSeconds) {
    assignments += ", audio_seconds = audio_seconds + ?";
    arguments.append(*c.addAudioSeconds);
  }
  if (c.addLostSeconds) {
    assignments += ", lost_seconds = lost_seconds + ?";
    arguments.append(*c.addLostSeconds);
  }
  arguments.append(id);
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE calls SET " + assignments + " WHERE id = ?", arguments);
  });
}

int64_t upsertCallSpeaker(TavrelStore& store, int64_t callID, const std::string& displayName,
                          SpeakerTrack track, const std::optional<std::string>& clusterKey,
                          Provenance attribution, std::optional<int64_t> entityID) {
  const std::string trackText(enumText(track));
  return store.dbQueue().write([&](Database& db) -> int64_t {
    std::optional<CallSpeakerRecord> found =
        clusterKey ? platform::fetchRecord<CallSpeakerRecord>(
                         db,
                         "SELECT * FROM call_speakers WHERE call_id = ? AND track = ? AND "
                         "cluster_key = ?",
                         {callID, trackText, *clusterKey})
                   : platform::fetchRecord<CallSpeakerRecord>(
                         db,
                         "SELECT * FROM call_speakers\nWHERE call_id = ? AND track = ? AND "
                         "cluster_key IS NULL AND display_name = ?",
                         {callID, trackText, displayName});
    if (!found) {
      CallSpeakerRecord speaker =
          CallSpeakerRecord::make(std::nullopt, callID, displayName, entityID, track, clusterKey,
                                  attribution, 0, std::nullopt, std::nullopt);
      platform::insertRecord(db, speaker);
      return *speaker.id;
    }
    const int64_t id = *found->id;
    if (rank(attribution) > rank(parseProvenance(found->attribution))) {
      db.execute(
          "UPDATE call_speakers SET display_name = ?, attribution = ?, entity_id = "
          "COALESCE(?, entity_id) WHERE id = ?",
          {displayName, std::string(enumText(attribution)), platform::dbValue(entityID), id});
    } else if (entityID && !found->entityID) {
      db.execute("UPDATE call_speakers SET entity_id = ? WHERE id = ?", {*entityID, id});
    }
    return id;
  });
}

void renameCallSpeaker(TavrelStore& store, int64_t id, const std::string& name,
                       std::optional<int64_t> entityID) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE call_speakers\nSET display_name = ?, attribution = ?, entity_id = "
        "COALESCE(?, entity_id)\nWHERE id = ?",
        {name, std::string("confirmed"), platform::dbValue(entityID), id});
  });
}

void insertCallSegments(TavrelStore& store, const std::vector<CallSegmentRecord>& segments) {
  if (segments.empty()) return;
  store.dbQueue().write([&](Database& db) {
    for (const CallSegmentRecord& segment : segments) {
      CallSegmentRecord copy = segment;
      platform::insertRecord(db, copy);
      if (!segment.speakerID) continue;
      db.execute(
          "UPDATE call_speakers\nSET spoke_ms = spoke_ms + ?,\n"
          "    first_heard_at = MIN(COALESCE(first_heard_at, ?), ?),\n"
          "    last_heard_at  = MAX(COALESCE(last_heard_at, ?), ?)\nWHERE id = ?",
          {std::max<int64_t>(0, segment.endedAt - segment.startedAt), segment.startedAt,
           segment.startedAt, segment.endedAt, segment.endedAt, *segment.speakerID});
    }
  });
}

std::optional<CallRecord> call(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<CallRecord>(db, "SELECT * FROM calls WHERE id = ?", {id});
  });
}

std::vector<CallSpeakerRecord> callSpeakers(TavrelStore& store, int64_t callID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<CallSpeakerRecord>(
        db, "SELECT * FROM call_speakers WHERE call_id = ? ORDER BY spoke_ms DESC, id ASC",
        {callID});
  });
}

std::vector<CallTurn> callTranscript(TavrelStore& store, int64_t callID, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::unordered_map<int64_t, CallSpeakerRecord> roster;
    for (CallSpeakerRecord& speaker : platform::fetchRecords<CallSpeakerRecord>(
             db, "SELECT * FROM call_speakers WHERE call_id = ?", {callID})) {
      const int64_t id = *speaker.id;
      roster.emplace(id, std::move(speaker));
    }
    std::vector<CallTurn> turns;
    for (const Row& row : db.fetchAll(
             "SELECT g.id AS id, g.speaker_id AS speaker_id, g.snapshot_id AS snapshot_id,\n"
             "       g.text_offset AS text_offset, g.text_length AS text_length,\n"
             "       g.started_at AS started_at, g.ended_at AS ended_at,\n"
             "       g.confidence AS confidence, s.text AS text\nFROM call_segments g\n"
             "JOIN snapshots s ON s.id = g.snapshot_id\nWHERE g.call_id = ?\n"
             "ORDER BY g.started_at ASC, g.id ASC\nLIMIT ?",
             {callID, limit})) {
      // A snapshot without text holds no span: the segment makes no turn.
      std::optional<std::string> text = row.getOptionalString("text");
      if (!text) continue;
      std::optional<std::string> cut =
          CallTurn::slice(*text, row.getInt64("text_offset"), row.getInt64("text_length"));
      if (!cut) continue;
      CallTurn turn;
      turn.id = row.getInt64("id");
      turn.speakerID = row.getOptionalInt64("speaker_id");
      auto known = turn.speakerID ? roster.find(*turn.speakerID) : roster.end();
      if (known != roster.end()) {
        turn.speaker = known->second.displayName;
        turn.attribution = known->second.provenance();
        turn.track = known->second.speakerTrack();
      } else {
        turn.speaker = "Unknown";
        turn.attribution = Provenance::inferred;
        turn.track = SpeakerTrack::far;
      }
      turn.startedAt = row.getInt64("started_at");
      turn.endedAt = row.getInt64("ended_at");
      turn.snapshotID = row.getInt64("snapshot_id");
      turn.confidence = row.getOptionalDouble("confidence");
      turn.text = std::move(*cut);
      turns.push_back(std::move(turn));
    }
    return turns;
  });
}

std::vector<CallSummary> recentCalls(TavrelStore& store, int64_t limit, int64_t offset) {
  return store.dbQueue().read([&](Database& db) {
    auto fetched = platform::fetchRecords<CallRecord>(
        db, "SELECT * FROM calls ORDER BY started_at DESC LIMIT ? OFFSET ?", {limit, offset});
    if (fetched.empty()) return std::vector<CallSummary>{};
    std::vector<int64_t> ids;
    for (const CallRecord& c : fetched) ids.push_back(c.id.value_or(0));
    return summarize(db, std::move(fetched), ids);
  });
}

std::vector<CallSummary> callSummaries(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  return store.dbQueue().read([&](Database& db) { return summariesIn(db, ids); });
}

std::vector<CallSummary> searchCalls(TavrelStore& store, std::string_view query, int64_t limit) {
  std::optional<std::string> expression =
      FTSQuery::expression(FTSQuery::terms(query, false, false), FTSQuery::Combination::all);
  if (!expression) return {};
  std::vector<int64_t> ids = store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> found;
    for (const Row& row : db.fetchAll("SELECT DISTINCT g.call_id\nFROM snapshots_fts f\n"
                                      "JOIN call_segments g ON g.snapshot_id = f.rowid\n"
                                      "JOIN calls c ON c.id = g.call_id\n"
                                      "WHERE snapshots_fts MATCH ?\n"
                                      "ORDER BY c.started_at DESC\nLIMIT ?",
                                      {*expression, limit})) {
      found.push_back(row.getInt64(size_t{0}));
    }
    return found;
  });
  if (ids.empty()) return {};
  return store.dbQueue().read([&](Database& db) { return summariesIn(db, ids); });
}

std::vector<CallRecord> calls(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<CallRecord>(
        db,
        "SELECT * FROM calls\nWHERE started_at < ? AND COALESCE(ended_at, started_at) >= ?\n"
        "ORDER BY started_at ASC",
        {to, from});
  });
}

std::vector<CallRecord> callsAwaitingNotes(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<CallRecord>(
        db,
        "SELECT * FROM calls\nWHERE notes_state = ? AND state = ?\nORDER BY started_at ASC "
        "LIMIT ?",
        {std::string("pending"), std::string("ready"), limit});
  });
}

std::vector<int64_t> callSnapshotIDs(TavrelStore& store, int64_t callID) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const Row& row : db.fetchAll("SELECT DISTINCT snapshot_id FROM call_segments\n"
                                      "WHERE call_id = ? ORDER BY snapshot_id ASC",
                                      {callID})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    return ids;
  });
}

int64_t callCount(TavrelStore& store) {
  return store.dbQueue().read(
      [&](Database& db) { return db.fetchInt64("SELECT COUNT(*) FROM calls").value_or(0); });
}

int64_t pruneCalls(TavrelStore& store, int64_t before) {
  return store.dbQueue().write([&](Database& db) {
    const int64_t n =
        db.fetchInt64("SELECT COUNT(*) FROM calls WHERE started_at < ?", {before}).value_or(0);
    db.execute("DELETE FROM calls WHERE started_at < ?", {before});
    return n;
  });
}

void visitCalls(TavrelStore& store, const std::function<void(const CallRecord&)>& visit) {
  visitRows<CallRecord>(store, "SELECT * FROM calls ORDER BY id ASC", visit);
}
void visitCallSpeakers(TavrelStore& store,
                       const std::function<void(const CallSpeakerRecord&)>& visit) {
  visitRows<CallSpeakerRecord>(store, "SELECT * FROM call_speakers ORDER BY id ASC", visit);
}
void visitCallSegments(TavrelStore& store,
                       const std::function<void(const CallSegmentRecord&)>& visit) {
  visitRows<CallSegmentRecord>(store, "SELECT * FROM call_segments ORDER BY id ASC", visit);
}
std::vector<CallRecord> exportCalls(TavrelStore& store) {
  return collectRows<CallRecord>(store, "SELECT * FROM calls ORDER BY id ASC");
}
std::vector<CallSpeakerRecord> exportCallSpeakers(TavrelStore& store) {
  return collectRows<CallSpeakerRecord>(store, "SELECT * FROM call_speakers ORDER BY id ASC");
}
std::vector<CallSegmentRecord> exportCallSegments(TavrelStore& store) {
  return collectRows<CallSegmentRecord>(store, "SELECT * FROM call_segments ORDER BY id ASC");
}

}  // namespace tavrel::store
