// Sample records of the calls area (calls, chat turns, dictation, documents) for the
// stored-record tests (store/records/record_samples.h).
#pragma once

#include "store/calls/chat.h"
#include "store/calls/dictation.h"
#include "store/calls/documents.h"
#include "store/records/call_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<CallRecord> {
  static CallRecord full() {
    return CallRecord::make({.id = 35,
                             .sessionID = 3,
                             .startedAt = 10,
                             .endedAt = 20,
                             .venue = CallVenue::teams,
                             .appBundleID = "com.microsoft.teams2",
                             .title = "Plan",
                             .url = "https://teams.example/x",
                             .calendarEventID = "E1",
                             .state = CallState::ready,
                             .tracks = CallTracks::farOnly,
                             .speakerCount = 2,
                             .durationMs = 10,
                             .audioSeconds = 9,
                             .lostSeconds = 1,
                             .summaryMd = "# s",
                             .decisionsJSON = "[]",
                             .notesState = DigestState::done,
                             .maskedKinds = {"phone", "email"},
                             .error = "e",
                             .createdAt = 1,
                             .updatedAt = 2});
  }
  static CallRecord minimal() {
    return CallRecord::make({.startedAt = 1, .appBundleID = "a", .createdAt = 1, .updatedAt = 1});
  }
};

template <>
struct Samples<CallSpeakerRecord> {
  static CallSpeakerRecord full() {
    return CallSpeakerRecord::make(35, 3, "Ana", 7, SpeakerTrack::far, "c1", Provenance::observed,
                                   1'500, 10, 20);
  }
  static CallSpeakerRecord minimal() {
    return CallSpeakerRecord::make(std::nullopt, 3, "Speaker 1", std::nullopt, SpeakerTrack::near,
                                   std::nullopt, Provenance::inferred, 0, std::nullopt,
                                   std::nullopt);
  }
};

template <>
struct Samples<CallSegmentRecord> {
  static CallSegmentRecord full() {
    return {.id = 35,
            .callID = 3,
            .speakerID = 4,
            .snapshotID = 5,
            .textOffset = 6,
            .textLength = 7,
            .startedAt = 8,
            .endedAt = 9,
            .confidence = 0.5};
  }
  static CallSegmentRecord minimal() {
    return {.callID = 3, .snapshotID = 5, .textLength = 1, .startedAt = 1, .endedAt = 2};
  }
};

template <>
struct Samples<ChatTurnRecord> {
  static ChatTurnRecord full() {
    return {.id = 35,
            .role = "answer",
            .text = "Here",
            .failure = "f",
            .archived = true,
            .threadID = 100,
            .citationsJSON = "[]",
            .filesJSON = "[]",
            .attachmentsJSON = R"([{"path":"/a"}])",
            .offersUpgrade = true,
            .taskID = 4,
            .createdAt = 100};
  }
  static ChatTurnRecord minimal() { return {.id = 36, .role = "question", .createdAt = 1}; }
};

template <>
struct Samples<DictationRunRecord> {
  static DictationRunRecord full() {
    return {.id = 35,
            .at = 1,
            .audioMs = 2,
            .transcript = "t",
            .text = "T.",
            .shape = "sentence",
            .surface = "hotkey",
            .appBundleID = "com.apple.Notes",
            .appName = "Notes",
            .model = "m",
            .formatMs = 3,
            .delivery = "paste",
            .snapshotID = 5};
  }
  static DictationRunRecord minimal() {
    return {.at = 1, .transcript = "", .text = "", .shape = "s", .surface = "u", .delivery = "d"};
  }
};

template <>
struct Samples<VocabularyRecord> {
  static VocabularyRecord full() {
    return {.id = 35,
            .written = "Kubernetes",
            .heard = R"(["cube"])",
            .source = "stated",
            .hits = 3,
            .createdAt = 1,
            .lastUsedAt = 2,
            .enabled = false};
  }
  static VocabularyRecord minimal() { return {.written = "x", .source = "learned"}; }
};

template <>
struct Samples<DocumentRecord> {
  static DocumentRecord full() {
    return DocumentRecord::make(35, 1, "Report", "pdf", "/home/u/r.pdf", "~/r.pdf", 10,
                                DocumentSource::task);
  }
  static DocumentRecord minimal() {
    return DocumentRecord::make(36, 0, "", "md", "/", "/", 0, DocumentSource::assistant);
  }
};

}  // namespace tavrel::store::testing
