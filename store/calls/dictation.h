// Dictation's log of runs ("dictation_runs") and its personal vocabulary ("vocabulary"): each
// entry a written term with the ways the recogniser was heard to render it (the heard list,
// a compact JSON array of at most 8 distinct strings), a use count and an on/off switch.
// Entries are never deleted here: forgetting switches one off, learning it again brings it
// back with its counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One row of "dictation_runs". `shape`, `surface` and `delivery` are the app's labels,
// stored unchanged.
struct DictationRunRecord {
  std::optional<int64_t> id{};
  int64_t at = 0;
  int64_t audioMs = 0;
  // The recogniser's raw transcript and the text delivered.
  std::string transcript{};
  std::string text{};
  std::string shape{};
  std::string surface{};
  std::optional<std::string> appBundleID{};
  std::optional<std::string> appName{};
  std::optional<std::string> model{};
  int64_t formatMs = 0;
  std::string delivery{};
  // Cleared by the database when the snapshot is deleted.
  std::optional<int64_t> snapshotID{};

  static constexpr std::string_view databaseTableName = "dictation_runs";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = DictationRunRecord;
    return Members{member("id", &R::id),
                   member("at", &R::at),
                   member("audio_ms", &R::audioMs),
                   member("transcript", &R::transcript),
                   member("text", &R::text),
                   member("shape", &R::shape),
                   member("surface", &R::surface),
                   member("app_bundle_id", &R::appBundleID),
                   member("app_name", &R::appName),
                   member("model", &R::model),
                   member("format_ms", &R::formatMs),
                   member("delivery", &R::delivery),
                   member("snapshot_id", &R::snapshotID)};
  }
  TAVREL_STORED_RECORD(DictationRunRecord)
};

// One row of "vocabulary". `written` is unique ignoring the case of ASCII letters only.
struct VocabularyRecord {
  std::optional<int64_t> id{};
  std::string written{};
  // The heard list as stored JSON text.
  std::string heard = "[]";
  // The caller's label; "stated" is kept for good once an entry has it.
  std::string source{};
  int64_t hits = 0;
  int64_t createdAt = 0;
  std::optional<int64_t> lastUsedAt{};
  bool enabled = true;

  static constexpr std::string_view databaseTableName = "vocabulary";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = VocabularyRecord;
    return Members{member("id", &R::id),
                   member("written", &R::written),
                   member("heard", &R::heard),
                   member("source", &R::source),
                   member("hits", &R::hits),
                   member("created_at", &R::createdAt),
                   member("last_used_at", &R::lastUsedAt),
                   member("enabled", &R::enabled)};
  }
  TAVREL_STORED_RECORD(VocabularyRecord)
};

// The most entries `vocabulary` returns, and the most runs `recentDictations` returns.
inline constexpr int64_t kVocabularyReadLimit = 200;
inline constexpr int64_t kDictationReadLimit = 500;

int64_t recordDictation(TavrelStore& store, const DictationRunRecord& run);
// Newest first (`at`, then id), at most min(limit, 500).
std::vector<DictationRunRecord> recentDictations(TavrelStore& store, int64_t limit);
// Every run oldest first, one at a time inside one read.
void visitDictationRuns(TavrelStore& store,
                        const std::function<void(const DictationRunRecord&)>& visit);
std::vector<DictationRunRecord> exportDictationRuns(TavrelStore& store);

// Enabled entries, most used first, then newest; at most min(limit, 200).
std::vector<VocabularyRecord> vocabulary(TavrelStore& store, int64_t limit);
// Adds the trimmed term, or merges `heard` into the entry already written that way (ASCII
// case ignored) and switches it on. A blank term gives none without touching the database.
std::optional<VocabularyRecord> learnVocabulary(TavrelStore& store, std::string_view written,
                                                const std::vector<std::string>& heard,
                                                const std::string& source, int64_t now);
// One use of each listed entry (a repeated id counts once).
void chargeVocabulary(TavrelStore& store, const std::vector<int64_t>& ids, int64_t now);
void forgetVocabulary(TavrelStore& store, int64_t id);
// Every entry, enabled or not, by id, one at a time inside one read.
void visitVocabulary(TavrelStore& store, const std::function<void(const VocabularyRecord&)>& visit);
std::vector<VocabularyRecord> exportVocabulary(TavrelStore& store);

// The heard list's stored form: trimmed, non-empty strings, the first of each lower-cased
// form, the last 8, as compact JSON.
std::string encodeHeard(const std::vector<std::string>& heard);
// The strings of a stored heard list; none when it is no JSON array of strings.
std::vector<std::string> decodeHeard(std::string_view text);

}  // namespace tavrel::store
