// Calls as stored records: one "calls" row per call the app listened to, its roster of
// speakers ("call_speakers") and the spans of transcript ("call_segments") that point into
// the text of snapshots. A call's words are never stored in the call tables: a segment
// names a snapshot and a byte span of that snapshot's (masked) text.
//
// The enumeration-valued columns are kept as the stored text, unchecked; the typed readers
// (`callState()`, `speakerTrack()`, ...) read them with a fixed fallback and never rewrite
// them. Row and JSON coding: platform/record.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// The meeting app or service a call was held in; `other` for any other app.
enum class CallVenue { zoom, meet, teams, slack, discord, facetime, webex, other };
TAVREL_ENUM_TEXTS(CallVenue, "zoom", "meet", "teams", "slack", "discord", "facetime", "webex",
                  "other");

// Only `ready` calls are offered for notes; a `discarded` call lost its transcript but keeps
// its row.
enum class CallState { listening, transcribing, ready, failed, discarded };
TAVREL_ENUM_TEXTS(CallState, "listening", "transcribing", "ready", "failed", "discarded");

// Which audio was heard: the user's microphone (near), the system audio (far) or both. A call
// heard without the screen-recording permission is `nearOnly`.
enum class CallTracks { both, nearOnly, farOnly };
TAVREL_ENUM_TEXTS(CallTracks, "both", "near_only", "far_only");

enum class SpeakerTrack { near, far };
TAVREL_ENUM_TEXTS(SpeakerTrack, "near", "far");

// A set of masked-kind names as stored: sorted by code point, joined with ","; none for an
// empty set.
std::optional<std::string> storedMaskedKinds(const std::set<std::string>& kinds);

// One row of "calls".
struct CallRecord {
  std::optional<int64_t> id{};
  std::optional<int64_t> sessionID{};
  int64_t startedAt = 0;
  std::optional<int64_t> endedAt{};
  std::string venue{};
  std::string appBundleID{};
  std::optional<std::string> title{};
  std::optional<std::string> url{};
  std::optional<std::string> calendarEventID{};
  std::string state{};
  std::string tracks = "both";
  // The number of acoustic clusters heard on the far track.
  std::optional<int64_t> speakerCount{};
  std::optional<int64_t> durationMs{};
  // Seconds of audio sent for transcription (the call's cost) and seconds lost.
  int64_t audioSeconds = 0;
  int64_t lostSeconds = 0;
  std::optional<std::string> summaryMd{};
  std::optional<std::string> decisionsJSON{};
  std::string notesState = "pending";
  // Masked-kind names, sorted and joined with ",".
  std::optional<std::string> maskedKinds{};
  std::optional<std::string> error{};
  int64_t createdAt = 0;
  int64_t updatedAt = 0;

  // Every field with its typed value; the enumerations are stored as their texts and the
  // masked kinds as `storedMaskedKinds`.
  struct Init {
    std::optional<int64_t> id{};
    std::optional<int64_t> sessionID{};
    int64_t startedAt = 0;
    std::optional<int64_t> endedAt{};
    CallVenue venue = CallVenue::other;
    std::string appBundleID{};
    std::optional<std::string> title{};
    std::optional<std::string> url{};
    std::optional<std::string> calendarEventID{};
    CallState state = CallState::listening;
    CallTracks tracks = CallTracks::both;
    std::optional<int64_t> speakerCount{};
    std::optional<int64_t> durationMs{};
    int64_t audioSeconds = 0;
    int64_t lostSeconds = 0;
    std::optional<std::string> summaryMd{};
    std::optional<std::string> decisionsJSON{};
    DigestState notesState = DigestState::pending;
    std::set<std::string> maskedKinds{};
    std::optional<std::string> error{};
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
  };
  static CallRecord make(const Init& init);

  // The stored texts read as cases; a text that is no case reads as the fallback given.
  CallVenue callVenue() const;    // other
  CallState callState() const;    // failed
  CallTracks callTracks() const;  // both
  DigestState notes() const;      // pending

  static constexpr std::string_view databaseTableName = "calls";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = CallRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("started_at", &R::startedAt),
                   member("ended_at", &R::endedAt),
                   member("venue", &R::venue),
                   member("app_bundle_id", &R::appBundleID),
                   member("title", &R::title),
                   member("url", &R::url),
                   member("calendar_event_id", &R::calendarEventID),
                   member("state", &R::state),
                   member("tracks", &R::tracks),
                   member("speaker_count", &R::speakerCount),
                   member("duration_ms", &R::durationMs),
                   member("audio_seconds", &R::audioSeconds),
                   member("lost_seconds", &R::lostSeconds),
                   member("summary_md", &R::summaryMd),
                   member("decisions_json", &R::decisionsJSON),
                   member("notes_state", &R::notesState),
                   member("masked_kinds", &R::maskedKinds),
                   member("error", &R::error),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(CallRecord)
};

// One row of "call_speakers": one voice or participant of one call. A far-track acoustic
// cluster has one row per call (unique on call, track and cluster key); a speaker without a
// cluster is known by its name.
struct CallSpeakerRecord {
  std::optional<int64_t> id{};
  int64_t callID = 0;
  // The name shown, or a label such as "Speaker 2" while nothing named the voice.
  std::string displayName{};
  std::optional<int64_t> entityID{};
  std::string track{};
  std::optional<std::string> clusterKey{};
  // A Provenance text: observed (the meeting's participant list), confirmed (the user),
  // inferred (only the audio grouped the voice).
  std::string attribution{};
  // The sum of the lengths of the speaker's segments, and the span they cover.
  int64_t spokeMs = 0;
  std::optional<int64_t> firstHeardAt{};
  std::optional<int64_t> lastHeardAt{};

  static CallSpeakerRecord make(std::optional<int64_t> id, int64_t callID, std::string displayName,
                                std::optional<int64_t> entityID, SpeakerTrack track,
                                std::optional<std::string> clusterKey, Provenance attribution,
                                int64_t spokeMs, std::optional<int64_t> firstHeardAt,
                                std::optional<int64_t> lastHeardAt);

  SpeakerTrack speakerTrack() const;  // only exactly "near" is near
  Provenance provenance() const;      // inferred for any other text

  static constexpr std::string_view databaseTableName = "call_speakers";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = CallSpeakerRecord;
    return Members{member("id", &R::id),
                   member("call_id", &R::callID),
                   member("display_name", &R::displayName),
                   member("entity_id", &R::entityID),
                   member("track", &R::track),
                   member("cluster_key", &R::clusterKey),
                   member("attribution", &R::attribution),
                   member("spoke_ms", &R::spokeMs),
                   member("first_heard_at", &R::firstHeardAt),
                   member("last_heard_at", &R::lastHeardAt)};
  }
  TAVREL_STORED_RECORD(CallSpeakerRecord)
};

// One row of "call_segments": a span of one snapshot's text, counted in UTF-8 bytes of the
// text as stored (after masking), with who spoke it and when.
struct CallSegmentRecord {
  std::optional<int64_t> id{};
  int64_t callID = 0;
  std::optional<int64_t> speakerID{};
  int64_t snapshotID = 0;
  int64_t textOffset = 0;
  int64_t textLength = 0;
  int64_t startedAt = 0;
  int64_t endedAt = 0;
  std::optional<double> confidence{};

  static constexpr std::string_view databaseTableName = "call_segments";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = CallSegmentRecord;
    return Members{member("id", &R::id),
                   member("call_id", &R::callID),
                   member("speaker_id", &R::speakerID),
                   member("snapshot_id", &R::snapshotID),
                   member("text_offset", &R::textOffset),
                   member("text_length", &R::textLength),
                   member("started_at", &R::startedAt),
                   member("ended_at", &R::endedAt),
                   member("confidence", &R::confidence)};
  }
  TAVREL_STORED_RECORD(CallSegmentRecord)
};

// A call as a list shows it: the call, its roster (most speaking time first) and how many
// segments it has.
struct CallSummary {
  CallRecord call{};
  std::vector<CallSpeakerRecord> speakers{};
  int64_t segmentCount = 0;

  // The call's id, 0 when it has none.
  int64_t identity() const { return call.id.value_or(0); }
  bool operator==(const CallSummary&) const = default;
};

// One transcript turn: a segment with its text cut out of its snapshot and its speaker's
// name, attribution and track ("Unknown", inferred, far when the speaker is not known).
struct CallTurn {
  int64_t id = 0;
  std::optional<int64_t> speakerID{};
  std::string speaker{};
  Provenance attribution = Provenance::inferred;
  SpeakerTrack track = SpeakerTrack::far;
  int64_t startedAt = 0;
  int64_t endedAt = 0;
  std::string text{};
  int64_t snapshotID = 0;
  std::optional<double> confidence{};

  bool operator==(const CallTurn&) const = default;

  // The bytes [offset, offset + length) of `text`; none when the span is negative, runs past
  // the end or cuts a UTF-8 character in two.
  static std::optional<std::string> slice(std::string_view text, int64_t offset, int64_t length);
};

}  // namespace tavrel::store
