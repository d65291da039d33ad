// The memory's bookkeeping rows as stored records: nightly reviews, gold labels, the
// questions the memory could not answer, refused follow-up keys, forgotten entity names
// and the remask pass's progress. The areas that own these tables write and read them;
// the records only code them (platform/record.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One row of "memory_reviews", one nightly memory review. Every column but `backup_path` is
// required.
struct MemoryReviewRecord {
  std::optional<int64_t> id{};
  int64_t startedAt = 0;
  int64_t finishedAt = 0;
  // The run counted its steps instead of writing.
  bool dryRun = false;
  int64_t stuck = 0;
  int64_t warmed = 0;
  int64_t cooled = 0;
  int64_t staled = 0;
  int64_t gone = 0;
  int64_t evidenceDropped = 0;
  // The backup made before the run; absent when none was made.
  std::optional<std::string> backupPath{};
  bool vacuumed = false;
  // The run's whole report as JSON text.
  std::string reportJSON{};
  int64_t replayed = 0;
  int64_t replayOverruled = 0;
  int64_t followupsDismissed = 0;
  int64_t entitiesGone = 0;
  int64_t pagesBuilt = 0;

  static constexpr std::string_view databaseTableName = "memory_reviews";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = MemoryReviewRecord;
    return Members{member("id", &R::id),
                   member("started_at", &R::startedAt),
                   member("finished_at", &R::finishedAt),
                   member("dry_run", &R::dryRun),
                   member("stuck", &R::stuck),
                   member("warmed", &R::warmed),
                   member("cooled", &R::cooled),
                   member("staled", &R::staled),
                   member("gone", &R::gone),
                   member("evidence_dropped", &R::evidenceDropped),
                   member("backup_path", &R::backupPath),
                   member("vacuumed", &R::vacuumed),
                   member("report_json", &R::reportJSON),
                   member("replayed", &R::replayed),
                   member("replay_overruled", &R::replayOverruled),
                   member("followups_dismissed", &R::followupsDismissed),
                   member("entities_gone", &R::entitiesGone),
                   member("pages_built", &R::pagesBuilt)};
  }
  TAVREL_STORED_RECORD(MemoryReviewRecord)
};

// One row of "memory_gold_labels": one span of a moment's text that a person labelled; one
// label per span (snapshot, offset, length).
struct MemoryGoldLabelRecord {
  std::optional<int64_t> id{};
  int64_t snapshotID = 0;
  int64_t revision = 0;
  std::string textHash{};
  int64_t offset = 0;
  int64_t length = 0;
  std::string kind{};
  std::string labelSource{};
  std::optional<std::string> policyVersion{};
  std::optional<std::string> note{};
  int64_t createdAt = 0;

  static constexpr std::string_view databaseTableName = "memory_gold_labels";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = MemoryGoldLabelRecord;
    return Members{member("id", &R::id),
                   member("snapshot_id", &R::snapshotID),
                   member("revision", &R::revision),
                   member("text_hash", &R::textHash),
                   member("offset", &R::offset),
                   member("length", &R::length),
                   member("kind", &R::kind),
                   member("label_source", &R::labelSource),
                   member("policy_version", &R::policyVersion),
                   member("note", &R::note),
                   member("created_at", &R::createdAt)};
  }
  TAVREL_STORED_RECORD(MemoryGoldLabelRecord)
};

// One row of "memory_gaps": one question the memory had no answer for.
struct MemoryGapRecord {
  std::optional<int64_t> id{};
  int64_t askedAt = 0;
  std::string question{};
  // FactKey::make of the question.
  std::string questionKey{};
  // JSON array of the words the asker searched for, as first recorded.
  std::optional<std::string> wordsJSON{};
  // The stored text of a MemoryGapReason.
  std::string reason{};
  // How many askings the row stands for.
  int64_t askedCount = 1;
  // When the nightly review marked it reviewed; absent while unreviewed.
  std::optional<int64_t> reviewedAt{};

  static constexpr std::string_view databaseTableName = "memory_gaps";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = MemoryGapRecord;
    return Members{member("id", &R::id),
                   member("asked_at", &R::askedAt),
                   member("question", &R::question),
                   member("question_key", &R::questionKey),
                   member("words_json", &R::wordsJSON),
                   member("reason", &R::reason),
                   member("asked_count", &R::askedCount),
                   member("reviewed_at", &R::reviewedAt)};
  }
  TAVREL_STORED_RECORD(MemoryGapRecord)
};

// One row of "followup_refusals": a follow-up text key the person refused.
struct FollowupRefusalRecord {
  std::string textKey{};
  int64_t refusedAt = 0;

  static constexpr std::string_view databaseTableName = "followup_refusals";
  static constexpr std::array<std::string_view, 1> primaryKey = {"text_key"};
  static constexpr auto members() {
    using R = FollowupRefusalRecord;
    return Members{member("text_key", &R::textKey), member("refused_at", &R::refusedAt)};
  }
  TAVREL_STORED_RECORD(FollowupRefusalRecord)
};

// One row of "forgotten_entities": one forgotten name key of one type (at most one row per
// key and type).
struct ForgottenEntityRecord {
  std::optional<int64_t> id{};
  EntityType type = EntityType::person;
  // EntityNaming::normalize of a forgotten name.
  std::string normalizedKey{};
  // When it was last forgotten.
  int64_t forgottenAt = 0;

  static constexpr std::string_view databaseTableName = "forgotten_entities";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = ForgottenEntityRecord;
    return Members{member("id", &R::id), member("type", &R::type),
                   member("normalized_key", &R::normalizedKey),
                   member("forgotten_at", &R::forgottenAt)};
  }
  TAVREL_STORED_RECORD(ForgottenEntityRecord)
};

// The progress of the remask pass: the single row of "remask_state" (id 1), which the
// remask store writes by an upsert of its own.
struct RemaskState {
  // The masking rules version the stored rows are being brought to.
  int64_t rulesVersion = 0;
  // The largest snapshots.id and time_ledger.id already processed under that version.
  int64_t snapshotCursor = 0;
  int64_t ledgerCursor = 0;
  std::optional<int64_t> updatedAt{};

  static constexpr auto members() {
    using R = RemaskState;
    return Members{member("rules_version", &R::rulesVersion),
                   member("snapshot_cursor", &R::snapshotCursor),
                   member("ledger_cursor", &R::ledgerCursor), member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(RemaskState)
};

}  // namespace tavrel::store
