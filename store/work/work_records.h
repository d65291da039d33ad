// The work list's rows as stored records.
//
// The work list keeps the user's tasks: one "work_items" row per item, plus the moments
// attached to an item ("work_item_context"), the identities under which outside systems know
// it ("work_item_keys"), where it came from ("work_item_origins"), the admission decisions
// taken on task candidates ("work_admissions"), the nudges shown about it
// ("attention_events") and the completions proposed or performed on it
// ("work_completions"). The queries over these tables belong to the work list store.
//
// Persistable through the record (insert, update, save, delete by primary key):
// WorkItemRecord, WorkContextRecord, WorkAdmissionRecord (an insert takes the new row id)
// and WorkItemKey (keyed by its own `key`; an insert changes nothing). WorkItemOrigin,
// AttentionEventRecord and WorkCompletionRecord are read-only: the work list store writes
// their rows with its own statements. Row and JSON coding: store/row_coding.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "store/row_coding.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One row of "work_items". The table's later columns (the carry columns, `merged_into`,
// `person_rank`) are not carried: reading ignores them and an insert leaves them at their
// table defaults.
struct WorkItemRecord {
  std::optional<int64_t> id{};
  // Unique over the table; an item promoted from a follow-up has "followup:" + its text key.
  std::string key{};
  WorkSourceKind sourceKind = WorkSourceKind::manual;
  // Id of the source row of that kind (for "followup", the follow-up's id).
  std::optional<int64_t> sourceID{};
  std::optional<std::string> externalID{};
  std::string title{};
  WorkState state = WorkState::queued;
  // Higher first in the work list's order.
  double priority = 0;
  // The work day the item is planned for, as that day's text.
  std::optional<std::string> scheduledFor{};
  std::optional<WorkPartOfDay> partOfDay{};
  std::optional<int64_t> dueAt{};
  // A FollowupDuePrecision text.
  std::optional<std::string> duePrecision{};
  std::optional<int64_t> counterpartEntityID{};
  std::optional<int64_t> snoozedUntil{};
  // The user edited the title; refreshes from evidence keep an edited title.
  bool titleEdited = false;
  int64_t dwellMs = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  // Equal to createdAt while the item was never touched.
  int64_t touchedAt = 0;
  std::optional<int64_t> startedAt{};
  std::optional<int64_t> doneAt{};
  // Position within its planned day.
  std::optional<int64_t> dayRank{};
  std::optional<std::string> originAccount{};
  std::optional<int64_t> evidenceAt{};

  static constexpr std::string_view databaseTableName = "work_items";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto fields() {
    using R = WorkItemRecord;
    return std::tuple{field("id", &R::id),
                      field("key", &R::key),
                      field("source_kind", &R::sourceKind),
                      field("source_id", &R::sourceID),
                      field("external_id", &R::externalID),
                      field("title", &R::title),
                      field("state", &R::state),
                      field("priority", &R::priority),
                      field("scheduled_for", &R::scheduledFor),
                      field("part_of_day", &R::partOfDay),
                      field("due_at", &R::dueAt),
                      field("due_precision", &R::duePrecision),
                      field("counterpart_entity_id", &R::counterpartEntityID),
                      field("snoozed_until", &R::snoozedUntil),
                      field("title_edited", &R::titleEdited),
                      field("dwell_ms", &R::dwellMs),
                      field("created_at", &R::createdAt),
                      field("updated_at", &R::updatedAt),
                      field("touched_at", &R::touchedAt),
                      field("started_at", &R::startedAt),
                      field("done_at", &R::doneAt),
                      field("day_rank", &R::dayRank),
                      field("origin_account", &R::originAccount),
                      field("evidence_at", &R::evidenceAt)};
  }
  TAVREL_STORED_RECORD(WorkItemRecord)
};

// One entry of a plan of the day: an existing work item by id, or the title of an item
// that the plan adds. Not stored itself.
struct WorkPlanEntry {
  struct Item {
    int64_t id = 0;
    bool operator==(const Item&) const = default;
  };
  struct Added {
    std::string title{};
    bool operator==(const Added&) const = default;
  };
  std::variant<Item, Added> value;

  static WorkPlanEntry item(int64_t id) { return WorkPlanEntry{Item{id}}; }
  static WorkPlanEntry added(std::string title) { return WorkPlanEntry{Added{std::move(title)}}; }
  bool operator==(const WorkPlanEntry&) const = default;
};

// One row of "work_item_context": a moment attached to a work item, at most one row per
// pair of item and snapshot.
struct WorkContextRecord {
  std::optional<int64_t> id{};
  int64_t workItemID = 0;
  int64_t snapshotID = 0;
  std::string kind{};
  // The reason for the attachment.
  std::string why{};
  // The rule that attached it.
  std::string rule{};
  double confidence = 0;
  bool pinned = false;
  int64_t addedAt = 0;

  static constexpr std::string_view databaseTableName = "work_item_context";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto fields() {
    using R = WorkContextRecord;
    return std::tuple{field("id", &R::id),
                      field("work_item_id", &R::workItemID),
                      field("snapshot_id", &R::snapshotID),
                      field("kind", &R::kind),
                      field("why", &R::why),
                      field("rule", &R::rule),
                      field("confidence", &R::confidence),
                      field("pinned", &R::pinned),
                      field("added_at", &R::addedAt)};
  }
  TAVREL_STORED_RECORD(WorkContextRecord)
};

// One row of "work_item_origins": where a work item came from, at most one per item. Built
// from the first five fields; `quote` and `link` are filled only when a row is read.
struct WorkItemOrigin {
  int64_t workItemID = 0;
  std::string app{};
  WorkOriginKind kind = WorkOriginKind::asked;
  // The other party, when known.
  std::optional<std::string> who{};
  int64_t addedAt = 0;
  std::optional<std::string> quote{};
  std::optional<std::string> link{};

  static constexpr auto fields() {
    using R = WorkItemOrigin;
    return std::tuple{field("work_item_id", &R::workItemID),
                      field("app", &R::app),
                      field("kind", &R::kind),
                      field("who", &R::who),
                      field("added_at", &R::addedAt),
                      field("quote", &R::quote),
                      field("link", &R::link)};
  }
  TAVREL_STORED_RECORD(WorkItemOrigin)
};

// One row of "work_item_keys": an identity under which a work item is known; the key is the
// primary key.
struct WorkItemKey {
  std::string key{};
  int64_t workItemID = 0;
  std::string source{};
  std::optional<std::string> app{};
  std::optional<std::string> account{};
  std::optional<std::string> externalID{};
  std::optional<std::string> link{};
  std::optional<int64_t> snapshotID{};
  std::optional<int64_t> followupID{};
  std::optional<std::string> kind{};
  std::optional<std::string> who{};
  bool ownsTitle = false;
  // The rule that made the key.
  std::string rule{};
  int64_t addedAt = 0;

  static constexpr std::string_view databaseTableName = "work_item_keys";
  static constexpr std::array<std::string_view, 1> primaryKey = {"key"};
  static constexpr auto fields() {
    using R = WorkItemKey;
    return std::tuple{field("key", &R::key),
                      field("work_item_id", &R::workItemID),
                      field("source", &R::source),
                      field("app", &R::app),
                      field("account", &R::account),
                      field("external_id", &R::externalID),
                      field("link", &R::link),
                      field("snapshot_id", &R::snapshotID),
                      field("followup_id", &R::followupID),
                      field("kind", &R::kind),
                      field("who", &R::who),
                      field("owns_title", &R::ownsTitle),
                      field("rule", &R::rule),
                      field("added_at", &R::addedAt)};
  }
  TAVREL_STORED_RECORD(WorkItemKey)
};

// One row of "work_admissions": one decision to admit a task candidate or not.
struct WorkAdmissionRecord {
  std::optional<int64_t> id{};
  int64_t at = 0;
  std::string source{};
  std::string candidateKey{};
  std::string title{};
  // The decision; "ask" when the user is to be asked.
  std::string outcome{};
  std::string reason{};
  std::string direction{};
  std::string evidence{};
  std::optional<double> probability{};
  std::optional<std::string> servedBy{};
  // The model role that took the decision, such as "followup_triage".
  std::optional<std::string> role{};
  std::optional<std::string> identity{};
  // The admitted item.
  std::optional<int64_t> workItemID{};
  std::optional<int64_t> snapshotID{};
  std::optional<int64_t> followupID{};
  std::optional<std::string> app{};
  std::optional<std::string> externalID{};
  std::string policy{};
  // The user's answer to an "ask".
  std::optional<std::string> answer{};
  std::optional<int64_t> answeredAt{};

  static constexpr std::string_view databaseTableName = "work_admissions";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto fields() {
    using R = WorkAdmissionRecord;
    return std::tuple{field("id", &R::id),
                      field("at", &R::at),
                      field("source", &R::source),
                      field("candidate_key", &R::candidateKey),
                      field("title", &R::title),
                      field("outcome", &R::outcome),
                      field("reason", &R::reason),
                      field("direction", &R::direction),
                      field("evidence", &R::evidence),
                      field("probability", &R::probability),
                      field("served_by", &R::servedBy),
                      field("role", &R::role),
                      field("identity", &R::identity),
                      field("work_item_id", &R::workItemID),
                      field("snapshot_id", &R::snapshotID),
                      field("followup_id", &R::followupID),
                      field("app", &R::app),
                      field("external_id", &R::externalID),
                      field("policy", &R::policy),
                      field("answer", &R::answer),
                      field("answered_at", &R::answeredAt)};
  }
  TAVREL_STORED_RECORD(WorkAdmissionRecord)
};

// One row of "attention_events": one nudge shown to the user and what came of it. Only
// ever obtained by decoding a row.
struct AttentionEventRecord {
  int64_t id = 0;
  // When it was shown.
  int64_t at = 0;
  // An AttentionKind text.
  std::string kind{};
  std::optional<int64_t> workItemID{};
  std::optional<int64_t> followupID{};
  // An AttentionOutcome text; absent while the nudge is open.
  std::optional<std::string> outcome{};
  std::optional<int64_t> outcomeAt{};
  // Where it was shown.
  std::optional<std::string> surface{};
  std::optional<int64_t> rank{};
  std::optional<std::string> reason{};

  static constexpr auto fields() {
    using R = AttentionEventRecord;
    return std::tuple{field("id", &R::id),
                      field("at", &R::at),
                      field("kind", &R::kind),
                      field("work_item_id", &R::workItemID),
                      field("followup_id", &R::followupID),
                      field("outcome", &R::outcome),
                      field("outcome_at", &R::outcomeAt),
                      field("surface", &R::surface),
                      field("rank", &R::rank),
                      field("reason", &R::reason)};
  }
  TAVREL_STORED_RECORD(AttentionEventRecord)
};

// One row of "work_completions": one proposed or performed completion of a work item. The
// table's `closed_by_name` and `undone_by_name` are not carried.
struct WorkCompletionRecord {
  int64_t id = 0;
  int64_t workItemID = 0;
  // The evidence snapshot.
  std::optional<int64_t> snapshotID{};
  double confidence = 0;
  std::string rule{};
  std::string why{};
  // How it was decided: "auto", "closed", "asked", "pending" or "none".
  std::string decided{};
  // What became of it ("confirmed", "rejected", "undone"); absent while open.
  std::optional<std::string> outcome{};
  int64_t at = 0;
  std::optional<int64_t> outcomeAt{};
  // A WorkEvidenceClass text.
  std::optional<std::string> evidenceClass{};
  // At most one row per work item and reference.
  std::optional<std::string> evidenceRef{};
  std::optional<int64_t> evidenceAt{};
  std::optional<double> probability{};
  std::optional<std::string> servedBy{};
  // "person", "tool", "tavrel", "unattributed" or "rules".
  std::optional<std::string> closedBy{};
  // A WorkSurface text.
  std::optional<std::string> surface{};
  // WorkState texts.
  std::optional<std::string> fromState{};
  std::optional<std::string> toState{};
  // "person" when the user undid it.
  std::optional<std::string> undoneBy{};
  // A WorkSurface text.
  std::optional<std::string> undoneSurface{};

  static constexpr auto fields() {
    using R = WorkCompletionRecord;
    return std::tuple{field("id", &R::id),
                      field("work_item_id", &R::workItemID),
                      field("snapshot_id", &R::snapshotID),
                      field("confidence", &R::confidence),
                      field("rule", &R::rule),
                      field("why", &R::why),
                      field("decided", &R::decided),
                      field("outcome", &R::outcome),
                      field("at", &R::at),
                      field("outcome_at", &R::outcomeAt),
                      field("evidence_class", &R::evidenceClass),
                      field("evidence_ref", &R::evidenceRef),
                      field("evidence_at", &R::evidenceAt),
                      field("probability", &R::probability),
                      field("served_by", &R::servedBy),
                      field("closed_by", &R::closedBy),
                      field("surface", &R::surface),
                      field("from_state", &R::fromState),
                      field("to_state", &R::toState),
                      field("undone_by", &R::undoneBy),
                      field("undone_surface", &R::undoneSurface)};
  }
  TAVREL_STORED_RECORD(WorkCompletionRecord)
};

// What a work card cites: a captured moment, or the work item's origin. JSON:
// {"moment":{"snapshotID":7}} or {"origin":{}}.
struct WorkCardCite {
  // The cited snapshot; none for the origin cite.
  std::optional<int64_t> snapshotID{};

  static WorkCardCite moment(int64_t snapshotID) { return WorkCardCite{snapshotID}; }
  static WorkCardCite origin() { return WorkCardCite{}; }
  bool isOrigin() const { return !snapshotID.has_value(); }

  json::Value toJSON() const;
  // Throws RecordDecodingError; an object without exactly one known key is a type mismatch.
  static WorkCardCite fromJSON(const json::Value& value);
  bool operator==(const WorkCardCite&) const = default;
};

// One card of "work_item_cards" with its cites (rows of "work_item_card_cites", ordinals
// 1…n in order): the short text a model wrote to explain a work item. The JSON coding uses
// the field names as keys ("workItemID", "title", …, "cites"); the row form maps the card's
// columns by their snake-case names and carries no cites (the work list store reads them).
struct WorkCardRecord {
  int64_t workItemID = 0;
  std::optional<std::string> title{};
  std::string text{};
  // The language of the text, as the writer determined it.
  std::optional<std::string> language{};
  // The writer's revision text of the evidence; stored and returned unchanged.
  std::string evidenceRev{};
  std::optional<std::string> servedBy{};
  // The writer's policy version.
  std::string policy{};
  int64_t writtenAt = 0;
  std::vector<WorkCardCite> cites{};

  static constexpr std::string_view databaseTableName = "work_item_cards";
  // The card's columns (the cites are rows of their own).
  static constexpr auto fields() {
    using R = WorkCardRecord;
    return std::tuple{field("work_item_id", &R::workItemID),
                      field("title", &R::title),
                      field("text", &R::text),
                      field("language", &R::language),
                      field("evidence_rev", &R::evidenceRev),
                      field("served_by", &R::servedBy),
                      field("policy", &R::policy),
                      field("written_at", &R::writtenAt)};
  }

  // The card of a "work_item_cards" row, with no cites. Throws platform::RowDecodingError.
  static WorkCardRecord fromRow(const platform::Row& row) { return decodeRow<WorkCardRecord>(row); }
  // The card's columns in order (no cites).
  ColumnValues columnValues() const { return encodeRow(*this); }
  json::Value toJSON() const;
  // Throws RecordDecodingError ("cites" is required).
  static WorkCardRecord fromJSON(const json::Value& value);
  bool operator==(const WorkCardRecord& other) const {
    return recordsEqual(*this, other) && cites == other.cites;
  }
};

// One row of "work_item_card_cites" in flat form. JSON keys are the field names
// ("workItemID", "ordinal", "snapshotID", "origin"), "snapshotID" left out when absent.
struct WorkCardCiteRow {
  int64_t workItemID = 0;
  // 1-based place of the cite on its card.
  int64_t ordinal = 0;
  // Absent for the origin cite.
  std::optional<int64_t> snapshotID{};
  // True exactly when the stored integer is 1.
  bool origin = false;

  static constexpr std::string_view databaseTableName = "work_item_card_cites";
  static WorkCardCiteRow fromRow(const platform::Row& row);
  json::Value toJSON() const;
  static WorkCardCiteRow fromJSON(const json::Value& value);
  bool operator==(const WorkCardCiteRow&) const = default;
};

// The person's verdict on a work item or candidate for one day.
enum class WorkLabel { real, notATask, shouldHaveBeen, rightToSkip, missed };
template <>
struct StoredEnumTraits<WorkLabel> {
  static constexpr std::string_view name = "WorkLabel";
  static constexpr auto texts = std::to_array<std::string_view>(
      {"real", "not_a_task", "should_have_been", "right_to_skip", "missed"});
};
inline std::optional<WorkLabel> parseWorkLabel(std::string_view t) {
  return parseStored<WorkLabel>(t);
}

// One row of "work_labels": one label of one day on a work item, a candidate key or both.
// Its coding keys run in the order "id", "day", "label", "source", "work_item_id",
// "candidate_key", "snapshot_id", "labeled_at", which is not the order of the fields. Read
// only: the work list store writes the rows with its own statements.
struct WorkLabelRecord {
  std::optional<int64_t> id{};
  // Compared as exact text (the command line passes yyyy-MM-dd).
  std::string day{};
  std::optional<int64_t> workItemID{};
  // A label may name a candidate that never became a work item.
  std::optional<std::string> candidateKey{};
  WorkLabel label = WorkLabel::real;
  std::optional<std::string> source{};
  std::optional<int64_t> snapshotID{};
  int64_t labeledAt = 0;

  static constexpr std::string_view databaseTableName = "work_labels";
  static constexpr auto fields() {
    using R = WorkLabelRecord;
    return std::tuple{field("id", &R::id),
                      field("day", &R::day),
                      field("label", &R::label),
                      field("source", &R::source),
                      field("work_item_id", &R::workItemID),
                      field("candidate_key", &R::candidateKey),
                      field("snapshot_id", &R::snapshotID),
                      field("labeled_at", &R::labeledAt)};
  }
  TAVREL_STORED_RECORD(WorkLabelRecord)
};

}  // namespace tavrel::store
