// Captured moments and capture sessions as stored records.
//
// A moment is one row of "snapshots": the text of one window at one time, with the app,
// the window title, the page address or document, the focused element and the kinds of
// data that masking removed. Moments are grouped into capture sessions, one row of
// "sessions" per run of moments in one app. The records cover every column of their
// tables, so a row written from a record fills every column; they carry no query logic
// and never touch a database by themselves (row coding: platform/record.h).
//
// The "masked_kinds" column holds the masking kinds applied to a moment as a sorted,
// duplicate-free compact JSON array of texts, NULL when there are none (`MaskedKindsCodec`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// The digest every moment carries of its text.
struct TextHash {
  // The SHA-256 of the UTF-8 bytes of `text` as 64 lowercase hexadecimal digits. Never fails.
  static std::string sha256(std::string_view text);
};

// The text of the "masked_kinds" column.
struct MaskedKindsCodec {
  // The column text for a list of masking kinds: duplicates (canonically equivalent texts)
  // removed, sorted by the code points of their NFC form, as a compact JSON array of
  // strings; none when the list is empty.
  static std::optional<std::string> encode(const std::vector<std::string>& kinds);
  // The kinds a column text holds, in stored order and unchanged. An absent or empty text,
  // or one that is not a JSON array of strings, gives the empty list. Never fails.
  static std::vector<std::string> decode(const std::optional<std::string>& text);
};

// One row of "snapshots", one captured moment.
struct SnapshotRecord {
  std::optional<int64_t> id{};
  std::optional<int64_t> sessionID{};
  int64_t capturedAt = 0;
  int64_t lastSeenAt = 0;
  // lastSeenAt - capturedAt, in milliseconds.
  int64_t durationMs = 0;
  std::string appBundleID{};
  std::string appName{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  std::optional<std::string> domain{};
  // The captured text, as stored after masking.
  std::string text{};
  // TextHash::sha256(text).
  std::string textHash{};
  std::optional<std::string> focusedRole{};
  std::optional<std::string> focusedLabel{};
  std::optional<std::string> focusedValue{};
  std::optional<std::string> focusedPath{};
  std::optional<std::string> selectedText{};
  // The stored form of the masking kinds (MaskedKindsCodec); absent when none applied.
  std::optional<std::string> maskedKinds{};
  SnapshotSource source = SnapshotSource::ax;
  // 1 when first stored, one more each time the text is replaced.
  int64_t revision = 1;
  bool truncated = false;
  std::optional<int64_t> editedAt{};

  // The arguments of `make`: every field, where `lastSeenAt`, `durationMs` and `textHash`
  // may be left out and are then derived.
  struct Init {
    std::optional<int64_t> id{};
    std::optional<int64_t> sessionID{};
    int64_t capturedAt = 0;
    std::optional<int64_t> lastSeenAt{};
    std::optional<int64_t> durationMs{};
    std::string appBundleID{};
    std::string appName{};
    std::optional<std::string> windowTitle{};
    std::optional<std::string> url{};
    std::optional<std::string> documentPath{};
    std::optional<std::string> domain{};
    std::string text{};
    std::optional<std::string> textHash{};
    std::optional<std::string> focusedRole{};
    std::optional<std::string> focusedLabel{};
    std::optional<std::string> focusedValue{};
    std::optional<std::string> focusedPath{};
    std::optional<std::string> selectedText{};
    std::optional<std::string> maskedKinds{};
    SnapshotSource source = SnapshotSource::ax;
    int64_t revision = 1;
    bool truncated = false;
    std::optional<int64_t> editedAt{};
  };

  // Builds a record. `lastSeenAt` defaults to `capturedAt`; `durationMs` to
  // `lastSeenAt - capturedAt` (not clamped: it may be negative); `textHash` to
  // TextHash::sha256(text). Nothing else is checked or derived.
  static SnapshotRecord make(Init init);

  // MaskedKindsCodec::decode(maskedKinds).
  std::vector<std::string> maskedKindList() const { return MaskedKindsCodec::decode(maskedKinds); }

  static constexpr std::string_view databaseTableName = "snapshots";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = SnapshotRecord;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("captured_at", &R::capturedAt),
                   member("last_seen_at", &R::lastSeenAt),
                   member("duration_ms", &R::durationMs),
                   member("app_bundle_id", &R::appBundleID),
                   member("app_name", &R::appName),
                   member("window_title", &R::windowTitle),
                   member("url", &R::url),
                   member("document_path", &R::documentPath),
                   member("domain", &R::domain),
                   member("text", &R::text),
                   member("text_hash", &R::textHash),
                   member("focused_role", &R::focusedRole),
                   member("focused_label", &R::focusedLabel),
                   member("focused_value", &R::focusedValue),
                   member("focused_path", &R::focusedPath),
                   member("selected_text", &R::selectedText),
                   member("masked_kinds", &R::maskedKinds),
                   member("source", &R::source),
                   member("revision", &R::revision),
                   member("truncated", &R::truncated),
                   member("edited_at", &R::editedAt)};
  }
  TAVREL_STORED_RECORD(SnapshotRecord)
};

// One row of "sessions", one run of moments in one app.
struct SessionRecord {
  std::optional<int64_t> id{};
  int64_t startedAt = 0;
  // Absent while the session is open.
  std::optional<int64_t> endedAt{};
  std::string appBundleID{};
  // The grouping key under which capture adds moments to the session.
  std::string key{};
  // The digest as JSON text; absent until one is written.
  std::optional<std::string> digestJSON{};
  DigestState digestState = DigestState::pending;
  SessionKind kind = SessionKind::screen;

  static constexpr std::string_view databaseTableName = "sessions";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = SessionRecord;
    return Members{member("id", &R::id),
                   member("started_at", &R::startedAt),
                   member("ended_at", &R::endedAt),
                   member("app_bundle_id", &R::appBundleID),
                   member("key", &R::key),
                   member("digest_json", &R::digestJSON),
                   member("digest_state", &R::digestState),
                   member("kind", &R::kind)};
  }
  TAVREL_STORED_RECORD(SessionRecord)
};

}  // namespace tavrel::store
