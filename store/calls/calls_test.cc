// Calls against migrated databases on real files: the records and their typed readers, the
// update and roster ladder, segments with their speakers' times, transcripts, pages, search
// through the snapshot index, windows, the notes queue, exports and pruning.
#include "store/calls/calls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/record_statements.h"
#include "store/calls/calls_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace callstest;

TEST(CallTurnSlice, CutsWholeCharactersWithinTheText) {
  const std::string twoByte = "\xC3\xA9tait";  // "était"
  struct Case {
    std::string text;
    int64_t offset, length;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"abc", 1, 2, "bc"},
      {"abc", 3, 0, ""},
      {"abc", 4, 0, std::nullopt},
      {"abc", 2, 2, std::nullopt},
      {"abc", -1, 1, std::nullopt},
      {"abc", 0, -1, std::nullopt},
      {twoByte, 1, 1, std::nullopt},  // starts inside "é"
      {twoByte, 0, 1, std::nullopt},  // ends inside "é"
      {twoByte, 0, 2, "\xC3\xA9"},
      {"abc", INT64_MAX, 1, std::nullopt},
      {"abc", 1, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallTurn::slice(c.text, c.offset, c.length), c.want)
        << c.text << " " << c.offset << " " << c.length;
  }
}

TEST(CallRecords, StoredTextsAndTheirReadersFallBackWithoutRewriting) {
  EXPECT_EQ(storedMaskedKinds({"phone", "email"}), "email,phone");
  EXPECT_EQ(storedMaskedKinds({}), std::nullopt);
  CallRecord made = CallRecord::make({.venue = CallVenue::facetime,
                                      .state = CallState::discarded,
                                      .tracks = CallTracks::nearOnly,
                                      .notesState = DigestState::stale,
                                      .maskedKinds = {"phone", "email"}});
  EXPECT_EQ(made.venue, "facetime");
  EXPECT_EQ(made.tracks, "near_only");
  EXPECT_EQ(made.maskedKinds, "email,phone");
  EXPECT_EQ(made.callTracks(), CallTracks::nearOnly);
  EXPECT_EQ(made.notes(), DigestState::stale);

  CallRecord odd;
  odd.venue = "skype";
  odd.state = "paused";
  odd.tracks = "mono";
  odd.notesState = "written";
  EXPECT_EQ(odd.callVenue(), CallVenue::other);
  EXPECT_EQ(odd.callState(), CallState::failed);
  EXPECT_EQ(odd.callTracks(), CallTracks::both);
  EXPECT_EQ(odd.notes(), DigestState::pending);
  EXPECT_EQ(odd.state, "paused");

  CallSpeakerRecord speaker;
  for (const char* track : {"far", "NEAR", "", "near "}) {
    speaker.track = track;
    EXPECT_EQ(speaker.speakerTrack(), SpeakerTrack::far) << track;
  }
  speaker.track = "near";
  EXPECT_EQ(speaker.speakerTrack(), SpeakerTrack::near);
  speaker.attribution = "guessed";
  EXPECT_EQ(speaker.provenance(), Provenance::inferred);
  speaker.attribution = "observed";
  EXPECT_EQ(speaker.provenance(), Provenance::observed);

  EXPECT_EQ(CallSummary{}.identity(), 0);
}

TEST(CallRecords, RoundTripThroughTheTablesAndNeedLostSeconds) {
  FileStore store;
  const int64_t session = addSession(*store);
  CallRecord full = CallRecord::make({.sessionID = session,
                                      .startedAt = 10,
                                      .endedAt = 20,
                                      .venue = CallVenue::meet,
                                      .appBundleID = "com.google.Chrome",
                                      .title = "Plan",
                                      .url = "https://meet.example/abc",
                                      .calendarEventID = "E1",
                                      .state = CallState::ready,
                                      .tracks = CallTracks::farOnly,
                                      .speakerCount = 3,
                                      .durationMs = 10,
                                      .audioSeconds = 7,
                                      .lostSeconds = 2,
                                      .summaryMd = "# s",
                                      .decisionsJSON = "[]",
                                      .notesState = DigestState::done,
                                      .maskedKinds = {"email"},
                                      .error = "e",
                                      .createdAt = 1,
                                      .updatedAt = 2});
  full.id = insertCall(*store, full);
  EXPECT_EQ(call(*store, *full.id), full);
  EXPECT_EQ(CallRecord::fromJSON(full.toJSON()), full);

  platform::Row row = store->dbQueue().read([&](platform::Database& db) {
    return *db.fetchOne(
        "SELECT id, session_id, started_at, ended_at, venue, app_bundle_id, "
        "title, url, calendar_event_id, state, tracks, speaker_count, "
        "duration_ms, audio_seconds, summary_md, decisions_json, notes_state, "
        "masked_kinds, error, created_at, updated_at FROM calls");
  });
  EXPECT_THROW(CallRecord::fromRow(row), DecodingError);

  // One far-track cluster per call; speakers without a cluster stand side by side.
  upsertCallSpeaker(*store, *full.id, "A", SpeakerTrack::near, std::nullopt, Provenance::inferred,
                    std::nullopt);
  upsertCallSpeaker(*store, *full.id, "B", SpeakerTrack::near, std::nullopt, Provenance::inferred,
                    std::nullopt);
  CallSpeakerRecord twin =
      CallSpeakerRecord::make(std::nullopt, *full.id, "C", std::nullopt, SpeakerTrack::far, "c1",
                              Provenance::inferred, 0, {}, {});
  store->dbQueue().write([&](platform::Database& db) { platform::insertRecord(db, twin); });
  twin.id.reset();
  EXPECT_ANY_THROW(
      store->dbQueue().write([&](platform::Database& db) { platform::insertRecord(db, twin); }));
  EXPECT_EQ(callSpeakers(*store, *full.id).size(), 3u);
}

TEST(Calls, UpdateStampsEveryTimeAndAddsTheCounters) {
  FileStore store;
  CallRecord c = makeCall(1'000);
  c.title.reset();
  const int64_t id = insertCall(*store, c);

  updateCall(*store, id, {}, 5'000);
  CallRecord stamped = *call(*store, id);
  c.id = id;
  c.updatedAt = 5'000;
  EXPECT_EQ(stamped, c);

  updateCall(*store, id, {.addAudioSeconds = 30}, 6'000);
  updateCall(*store, id, {.addAudioSeconds = 30, .addLostSeconds = 4}, 7'000);
  updateCall(*store, id,
             {.state = CallState::transcribing,
              .endedAt = 9'000,
              .durationMs = 8'000,
              .tracks = CallTracks::nearOnly,
              .notesState = DigestState::skipped},
             8'000);
  CallRecord after = *call(*store, id);
  EXPECT_EQ(after.audioSeconds, 60);
  EXPECT_EQ(after.lostSeconds, 4);
  EXPECT_EQ(after.title, std::nullopt);
  EXPECT_EQ(after.state, "transcribing");
  EXPECT_EQ(after.tracks, "near_only");
  EXPECT_EQ(after.notesState, "skipped");
  EXPECT_EQ(after.endedAt, 9'000);
  EXPECT_EQ(after.updatedAt, 8'000);

  updateCall(*store, id + 100, {.title = "ghost"}, 9'000);  // no row: no error
  EXPECT_EQ(callCount(*store), 1);
}

TEST(Calls, RosterNamesOnlyClimbTheLadderAndKeepAStoredEntity) {
  FileStore store;
  const int64_t callID = insertCall(*store, makeCall(1'000));
  exec(*store,
       "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) VALUES "
       "(7, 'person', 'Ana', 1, 1), (8, 'person', 'Bo', 1, 1)");

  struct Step {
    const char* name;
    Provenance attribution;
    std::optional<int64_t> entity;
    const char* wantName;
    const char* wantAttribution;
    std::optional<int64_t> wantEntity;
  };
  const Step steps[] = {
      {"Speaker 2", Provenance::inferred, std::nullopt, "Speaker 2", "inferred", std::nullopt},
      {"Ana Lima", Provenance::observed, 7, "Ana Lima", "observed", 7},
      {"Speaker 9", Provenance::inferred, 8, "Ana Lima", "observed", 7},  // entity kept
      {"Ana L.", Provenance::observed, std::nullopt, "Ana Lima", "observed", 7},
      {"Ana", Provenance::confirmed, std::nullopt, "Ana", "confirmed", 7},
      {"Other", Provenance::confirmed, 8, "Ana", "confirmed", 7},
  };
  std::optional<int64_t> id;
  for (const Step& s : steps) {
    int64_t got = upsertCallSpeaker(*store, callID, s.name, SpeakerTrack::far, "cluster-1",
                                    s.attribution, s.entity);
    if (id) {
      EXPECT_EQ(got, *id) << s.name;
    }
    id = got;
    std::vector<CallSpeakerRecord> roster = callSpeakers(*store, callID);
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].displayName, s.wantName) << s.name;
    EXPECT_EQ(roster[0].attribution, s.wantAttribution) << s.name;
    EXPECT_EQ(roster[0].entityID, s.wantEntity) << s.name;
  }

  // An observed name without an entity gets one filled by a weaker upsert.
  const int64_t bo = upsertCallSpeaker(*store, callID, "Bo", SpeakerTrack::near, std::nullopt,
                                       Provenance::observed, std::nullopt);
  EXPECT_EQ(upsertCallSpeaker(*store, callID, "Bo", SpeakerTrack::near, std::nullopt,
                              Provenance::inferred, 8),
            bo);
  EXPECT_EQ(scalar(*store, "SELECT entity_id FROM call_speakers WHERE id = ?", {bo}), 8);
  // Without a cluster a different name is a different speaker.
  EXPECT_NE(upsertCallSpeaker(*store, callID, "Cy", SpeakerTrack::near, std::nullopt,
                              Provenance::observed, std::nullopt),
            bo);

  // Renaming confirms the name and keeps the stored entity when none is given.
  renameCallSpeaker(*store, bo, "Bo Chen", std::nullopt);
  EXPECT_EQ(text(*store,
                 "SELECT display_name || '/' || attribution FROM call_speakers "
                 "WHERE id = ?",
                 {bo}),
            "Bo Chen/confirmed");
  EXPECT_EQ(scalar(*store, "SELECT entity_id FROM call_speakers WHERE id = ?", {bo}), 8);
}

TEST(Calls, SegmentsAddTheirSpeakersTimeAllOrNone) {
  FileStore store;
  const int64_t callID = insertCall(*store, makeCall(1'000));
  const int64_t snap = addSnapshot(*store, std::nullopt, "hello there, general");
  const int64_t ana = upsertCallSpeaker(*store, callID, "Ana", SpeakerTrack::far, "c1",
                                        Provenance::observed, std::nullopt);
  insertCallSegments(*store, {});  // nothing to store: no transaction
  insertCallSegments(*store, {segment(callID, ana, snap, 0, 5, 10'000, 11'500),
                              segment(callID, ana, snap, 6, 5, 20'000, 22'500),
                              segment(callID, std::nullopt, snap, 13, 7, 30'000, 31'000)});
  CallSpeakerRecord s = callSpeakers(*store, callID).at(0);
  EXPECT_EQ(s.spokeMs, 4'000);
  EXPECT_EQ(s.firstHeardAt, 10'000);
  EXPECT_EQ(s.lastHeardAt, 22'500);

  // Ending before it starts adds no time but still widens the span.
  insertCallSegments(*store, {segment(callID, ana, snap, 0, 5, 5'000, 4'000),
                              segment(callID, ana, snap, 0, 5, 40'000, 30'000)});
  s = callSpeakers(*store, callID).at(0);
  EXPECT_EQ(s.spokeMs, 4'000);
  EXPECT_EQ(s.firstHeardAt, 5'000);
  EXPECT_EQ(s.lastHeardAt, 30'000);

  // A missing snapshot in the batch stores nothing, the speaker's time included.
  EXPECT_ANY_THROW(insertCallSegments(*store, {segment(callID, ana, snap, 0, 5, 50'000, 51'000),
                                               segment(callID, ana, 999, 0, 5, 52'000, 53'000)}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM call_segments"), 5);
  EXPECT_EQ(callSpeakers(*store, callID).at(0).spokeMs, 4'000);
  EXPECT_EQ(callSnapshotIDs(*store, callID), std::vector<int64_t>{snap});
}

TEST(Calls, TranscriptSkipsSpansThatNoLongerFitAndNamesUnknownSpeakers) {
  FileStore store;
  const int64_t callID = insertCall(*store, makeCall(1'000));
  const int64_t other = insertCall(*store, makeCall(2'000));
  const int64_t snap = addSnapshot(*store, std::nullopt, "Bonjour \xC3\xA9quipe. Ready?");
  const int64_t ana = upsertCallSpeaker(*store, callID, "Ana", SpeakerTrack::near, std::nullopt,
                                        Provenance::confirmed, std::nullopt);
  const int64_t gone = upsertCallSpeaker(*store, callID, "Gone", SpeakerTrack::far, "c9",
                                         Provenance::observed, std::nullopt);
  const int64_t foreign = upsertCallSpeaker(*store, other, "Elsewhere", SpeakerTrack::near,
                                            std::nullopt, Provenance::confirmed, std::nullopt);
  insertCallSegments(*store, {segment(callID, ana, snap, 100, 5, 1, 2),  // past the end
                              segment(callID, ana, snap, 0, 7, 3, 4),
                              segment(callID, ana, snap, 9, 6, 4, 5),  // cuts "é" in two
                              segment(callID, gone, snap, 8, 7, 5, 6),
                              segment(callID, foreign, snap, 17, 6, 7, 8)});
  exec(*store, "DELETE FROM call_speakers WHERE id = ?", {gone});

  std::vector<CallTurn> two = callTranscript(*store, callID, 2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].text, "Bonjour");
  EXPECT_EQ(two[0].speaker, "Ana");
  EXPECT_EQ(two[0].attribution, Provenance::confirmed);
  EXPECT_EQ(two[0].track, SpeakerTrack::near);

  std::vector<CallTurn> all = callTranscript(*store, callID, 100);
  ASSERT_EQ(all.size(), 3u);
  for (size_t i : {size_t{1}, size_t{2}}) {
    EXPECT_EQ(all[i].speaker, "Unknown");
    EXPECT_EQ(all[i].attribution, Provenance::inferred);
    EXPECT_EQ(all[i].track, SpeakerTrack::far);
  }
  EXPECT_EQ(all[1].text, "\xC3\xA9quipe");
  EXPECT_EQ(all[1].speakerID, std::nullopt);  // the deleted speaker's link was cleared
  EXPECT_EQ(all[2].text, "Ready?");
  EXPECT_EQ(all[2].speakerID, foreign);
  EXPECT_TRUE(callTranscript(*store, 999, 10).empty());
}

TEST(Calls, PagesAndSummariesCarryRostersAndCounts) {
  FileStore store;
  EXPECT_TRUE(recentCalls(*store, 10, 0).empty());
  const int64_t older = insertCall(*store, makeCall(1'000));
  const int64_t newer = insertCall(*store, makeCall(5'000));
  const int64_t quiet = insertCall(*store, makeCall(3'000));
  const int64_t snap = addSnapshot(*store, std::nullopt, "abcdef");
  const int64_t a = upsertCallSpeaker(*store, newer, "A", SpeakerTrack::far, "1",
                                      Provenance::inferred, std::nullopt);
  const int64_t b = upsertCallSpeaker(*store, newer, "B", SpeakerTrack::far, "2",
                                      Provenance::inferred, std::nullopt);
  insertCallSegments(*store,
                     {segment(newer, a, snap, 0, 1, 0, 100), segment(newer, b, snap, 1, 1, 0, 900),
                      segment(older, std::nullopt, snap, 2, 1, 0, 1)});

  std::vector<CallSummary> page = recentCalls(*store, 10, 0);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].identity(), newer);
  EXPECT_EQ(page[0].segmentCount, 2);
  ASSERT_EQ(page[0].speakers.size(), 2u);
  EXPECT_EQ(page[0].speakers[0].displayName, "B");  // most speaking time first
  EXPECT_EQ(page[1].identity(), quiet);
  EXPECT_TRUE(page[1].speakers.empty());
  EXPECT_EQ(page[1].segmentCount, 0);
  EXPECT_EQ(page[2].identity(), older);
  EXPECT_EQ(page[2].segmentCount, 1);

  std::vector<CallSummary> second = recentCalls(*store, 1, 1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].identity(), quiet);

  std::vector<CallSummary> some = callSummaries(*store, {older, 999, newer, older});
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0], page[0]);
  EXPECT_EQ(some[1], page[2]);
}

TEST(Calls, EmptyInputsNeverReachTheDatabase) {
  FileStore store;
  store->close();
  // A closed handle refuses every read, so these return without one.
  EXPECT_TRUE(callSummaries(*store, {}).empty());
  insertCallSegments(*store, {});
  for (const char* query : {"", "   ", "%", "_", "\\", "% _ \\", "--- !!", "\"\""}) {
    EXPECT_TRUE(searchCalls(*store, query, 10).empty()) << query;
  }
  EXPECT_THROW(searchCalls(*store, "budget", 10), StoreError);
}

TEST(Calls, SearchMatchesTranscriptSnapshotsOnlyOncePerCall) {
  FileStore store;
  CallRecord titled = makeCall(1'000);
  titled.title = "Quarterly budget";
  const int64_t first = insertCall(*store, titled);
  const int64_t second = insertCall(*store, makeCall(2'000));
  const int64_t third = insertCall(*store, makeCall(3'000));
  const int64_t s1 = addSnapshot(*store, std::nullopt, "We agreed on the roadmap");
  const int64_t s2 = addSnapshot(*store, std::nullopt, "roadmap review at 100 percent");
  const int64_t s3 = addSnapshot(*store, std::nullopt, "Discount of 10% on 50_000 units");
  addSnapshot(*store, std::nullopt, "budget roadmap, not in any call");
  insertCallSegments(*store, {segment(first, std::nullopt, s1, 0, 6, 0, 1),
                              segment(second, std::nullopt, s1, 0, 6, 0, 1),
                              segment(second, std::nullopt, s2, 0, 6, 0, 1),
                              segment(third, std::nullopt, s3, 0, 6, 0, 1)});

  auto ids = [&](const char* query, int64_t limit = 10) {
    std::vector<int64_t> out;
    for (const CallSummary& s : searchCalls(*store, query, limit)) out.push_back(s.identity());
    return out;
  };
  EXPECT_EQ(ids("roadmap"), (std::vector<int64_t>{second, first}));
  EXPECT_EQ(ids("roadmap", 1), (std::vector<int64_t>{second}));
  EXPECT_EQ(ids("roadmap review"), (std::vector<int64_t>{second}));
  EXPECT_TRUE(ids("budget").empty());  // titles are not searched
  // "%", "_" and "\" are no wildcards: "10%" is the word 10, not every word starting 10.
  EXPECT_EQ(ids("10%"), (std::vector<int64_t>{third}));
  EXPECT_TRUE(ids("1%").empty());
  EXPECT_TRUE(ids("roadmap\\").size() == 2);
  EXPECT_TRUE(ids("OR NOT roadmap").empty());  // operators are searched as words
}

TEST(Calls, WindowsNotesQueueAndCount) {
  FileStore store;
  const int64_t before = insertCall(*store, makeCall(500, 1'000));  // ends at from
  const int64_t running = insertCall(*store, makeCall(1'500));      // no end yet
  insertCall(*store, makeCall(2'000, 2'500));                       // starts at to
  insertCall(*store, makeCall(100, 999));                           // ends before from
  const int64_t runningEarly = insertCall(*store, makeCall(900));   // running, began before
  std::vector<int64_t> got;
  for (const CallRecord& c : calls(*store, 1'000, 2'000)) got.push_back(*c.id);
  EXPECT_EQ(got, (std::vector<int64_t>{before, running}));
  (void)runningEarly;

  const int64_t waiting = insertCall(*store, makeCall(50));
  insertCall(*store, makeCall(60, std::nullopt, CallState::transcribing));
  updateCall(*store, before, {.notesState = DigestState::done}, 1);
  std::vector<CallRecord> queue = callsAwaitingNotes(*store, 10);
  ASSERT_GE(queue.size(), 2u);
  EXPECT_EQ(*queue[0].id, waiting);
  for (const CallRecord& c : queue) {
    EXPECT_EQ(c.state, "ready");
    EXPECT_EQ(c.notesState, "pending");
  }
  EXPECT_EQ(callsAwaitingNotes(*store, 1).size(), 1u);
  EXPECT_EQ(callCount(*store), 7);
}

TEST(Calls, PruneRemovesCallsWithTheirRosterAndSegmentsButKeepsSnapshots) {
  FileStore store;
  const int64_t old1 = insertCall(*store, makeCall(1'000));
  const int64_t old2 = insertCall(*store, makeCall(2'000));
  const int64_t kept = insertCall(*store, makeCall(3'000));
  const int64_t snap = addSnapshot(*store, std::nullopt, "words");
  for (int64_t id : {old1, old2, kept}) {
    const int64_t sp = upsertCallSpeaker(*store, id, "A", SpeakerTrack::near, std::nullopt,
                                         Provenance::observed, std::nullopt);
    insertCallSegments(*store, {segment(id, sp, snap, 0, 5, 0, 1)});
  }

  // The delete is the last statement: a failure there leaves the file as it was.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.calls "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { pruneCalls(*store, 3'000); });

  EXPECT_EQ(pruneCalls(*store, 3'000), 2);
  EXPECT_EQ(pruneCalls(*store, 3'000), 0);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM call_speakers"), 1);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM call_segments WHERE call_id = ?", {kept}), 1);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM call_segments"), 1);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM snapshots WHERE id = ?", {snap}), 1);
}

TEST(Calls, ExportsVisitEveryRowByID) {
  FileStore store;
  const int64_t late = insertCall(*store, makeCall(9'000));
  const int64_t early = insertCall(*store, makeCall(1'000));
  const int64_t snap = addSnapshot(*store, std::nullopt, "words");
  const int64_t sp = upsertCallSpeaker(*store, early, "A", SpeakerTrack::near, std::nullopt,
                                       Provenance::observed, std::nullopt);
  insertCallSegments(*store, {segment(early, sp, snap, 0, 5, 0, 1)});

  std::vector<int64_t> seen;
  visitCalls(*store, [&](const CallRecord& c) { seen.push_back(*c.id); });
  EXPECT_EQ(seen, (std::vector<int64_t>{late, early}));
  std::vector<CallRecord> all = exportCalls(*store);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], *call(*store, early));
  EXPECT_EQ(exportCallSpeakers(*store), callSpeakers(*store, early));
  ASSERT_EQ(exportCallSegments(*store).size(), 1u);
  EXPECT_EQ(exportCallSegments(*store)[0].speakerID, sp);
}

}  // namespace
}  // namespace tavrel::store
