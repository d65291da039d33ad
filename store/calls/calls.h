// The store's operations on calls: recording a call and changing it as it goes on, keeping
// its roster of speakers, storing its transcript segments, and reading calls back as pages,
// search results, rosters, transcripts and exports. Each runs one read or one write
// transaction (`searchCalls` runs two reads); empty inputs return without touching the
// database. No operation reads a clock: every time comes from the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/call_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts the call; returns its id (the record's own, else the new row id).
int64_t insertCall(TavrelStore& store, const CallRecord& call);

// The changes of one `updateCall`; an absent field leaves its column as it is (no field can
// set a column to NULL). The two counters add to the stored value.
struct CallUpdate {
  std::optional<CallState> state{};
  std::optional<int64_t> sessionID{};
  std::optional<int64_t> endedAt{};
  std::optional<int64_t> durationMs{};
  std::optional<std::string> title{};
  std::optional<CallTracks> tracks{};
  std::optional<int64_t> speakerCount{};
  std::optional<int64_t> addAudioSeconds{};
  std::optional<int64_t> addLostSeconds{};
  std::optional<std::string> summaryMd{};
  std::optional<std::string> decisionsJSON{};
  std::optional<DigestState> notesState{};
  std::optional<std::string> error{};
};
// Applies `changes` and stamps `updated_at` with `now` (even when nothing else changes). An
// unknown id changes nothing.
void updateCall(TavrelStore& store, int64_t id, const CallUpdate& changes, int64_t now);

// Finds the speaker (by cluster key, or by name when it has none) or adds it; a found
// speaker's name and attribution move only up the ladder inferred < observed < confirmed,
// and its entity is filled when it had none. Returns the speaker's id.
int64_t upsertCallSpeaker(TavrelStore& store, int64_t callID, const std::string& displayName,
                          SpeakerTrack track, const std::optional<std::string>& clusterKey,
                          Provenance attribution, std::optional<int64_t> entityID);
// Sets the name as confirmed by the user; an absent entity keeps the stored one.
void renameCallSpeaker(TavrelStore& store, int64_t id, const std::string& name,
                       std::optional<int64_t> entityID);

// Stores the segments in order with their speakers' times, all or none.
void insertCallSegments(TavrelStore& store, const std::vector<CallSegmentRecord>& segments);

std::optional<CallRecord> call(TavrelStore& store, int64_t id);
// The roster, most speaking time first.
std::vector<CallSpeakerRecord> callSpeakers(TavrelStore& store, int64_t callID);
// At most `limit` segments in spoken order as turns; a segment whose span no longer fits its
// snapshot's text is skipped (so fewer turns may come back).
std::vector<CallTurn> callTranscript(TavrelStore& store, int64_t callID, int64_t limit);
// A page of calls, newest start first.
std::vector<CallSummary> recentCalls(TavrelStore& store, int64_t limit, int64_t offset);
// The calls of the ids, newest start first; unknown ids left out, repeats given once.
std::vector<CallSummary> callSummaries(TavrelStore& store, const std::vector<int64_t>& ids);
// The calls one of whose transcript snapshots matches every word of `query` in the snapshot
// full-text index, newest first. A query without a word gives none without reading.
std::vector<CallSummary> searchCalls(TavrelStore& store, std::string_view query, int64_t limit);
// The calls overlapping [from, to), a running call counting as the instant of its start.
std::vector<CallRecord> calls(TavrelStore& store, int64_t from, int64_t to);
// Ready calls whose notes are pending, oldest first.
std::vector<CallRecord> callsAwaitingNotes(TavrelStore& store, int64_t limit);
std::vector<int64_t> callSnapshotIDs(TavrelStore& store, int64_t callID);
int64_t callCount(TavrelStore& store);
// Deletes the calls that started before `before` with their speakers and segments (the
// snapshots stay); returns how many calls went.
int64_t pruneCalls(TavrelStore& store, int64_t before);

// Every row by id, handed one at a time to `visit` inside one read.
void visitCalls(TavrelStore& store, const std::function<void(const CallRecord&)>& visit);
void visitCallSpeakers(TavrelStore& store,
                       const std::function<void(const CallSpeakerRecord&)>& visit);
void visitCallSegments(TavrelStore& store,
                       const std::function<void(const CallSegmentRecord&)>& visit);
std::vector<CallRecord> exportCalls(TavrelStore& store);
std::vector<CallSpeakerRecord> exportCallSpeakers(TavrelStore& store);
std::vector<CallSegmentRecord> exportCallSegments(TavrelStore& store);

}  // namespace tavrel::store
