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
// their rows with its own statements. Row and JSON coding: platform/record.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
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
  static constexpr auto members() {
    using R = WorkItemRecord;
    return Members{member("id", &R::id),
                   member("key", &R::key),
                   member("source_kind", &R::sourceKind),
                   member("source_id", &R::sourceID),
                   member("external_id", &R::externalID),
                   member("title", &R::title),
                   member("state", &R::state),
                   member("priority", &R::priority),
                   member("scheduled_for", &R::scheduledFor),
                   member("part_of_day", &R::partOfDay),
                   member("due_at", &R::dueAt),
                   member("due_precision", &R::duePrecision),
                   member("counterpart_entity_id", &R::counterpartEntityID),
                   member("snoozed_until", &R::snoozedUntil),
                   member("title_edited", &R::titleEdited),
                   member("dwell_ms", &R::dwellMs),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt),
                   member("touched_at", &R::touchedAt),
                   member("started_at", &R::startedAt),
                   member("done_at", &R::doneAt),
                   member("day_rank", &R::dayRank),
                   member("origin_account", &R::originAccount),
                   member("evidence_at", &R::evidenceAt)};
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
  static constexpr auto members() {
    using R = WorkContextRecord;
    return Members{member("id", &R::id),
                   member("work_item_id", &R::workItemID),
                   member("snapshot_id", &R::snapshotID),
                   member("kind", &R::kind),
                   member("why", &R::why),
                   member("rule", &R::rule),
                   member("confidence", &R::confidence),
                   member("pinned", &R::pinned),
                   member("added_at", &R::addedAt)};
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

  static constexpr auto members() {
    using R = WorkItemOrigin;
    return Members{member("work_item_id", &R::workItemID),
                   member("app", &R::app),
                   member("kind", &R::kind),
                   member("who", &R::who),
                   member("added_at", &R::addedAt),
                   member("quote", &R::quote),
                   member("link", &R::link)};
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
  static constexpr auto members() {
    using R = WorkItemKey;
    return Members{member("key", &R::key),
                   member("work_item_id", &R::workItemID),
                   member("source", &R::source),
                   member("app", &R::app),
                   member("account", &R::account),
                   member("external_id", &R::externalID),
                   member("link", &R::link),
                   member("snapshot_id", &R::snapshotID),
                   member("followup_id", &R::followupID),
                   member("kind", &R::kind),
                   member("who", &R::who),
                   member("owns_title", &R::ownsTitle),
                   member("rule", &R::rule),
                   member("added_at", &R::addedAt)};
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
  static constexpr auto members() {
    using R = WorkAdmissionRecord;
    return Members{member("id", &R::id),
                   member("at", &R::at),
                   member("source", &R::source),
                   member("candidate_key", &R::candidateKey),
                   member("title", &R::title),
                   member("outcome", &R::outcome),
                   member("reason", &R::reason),
                   member("direction", &R::direction),
                   member("evidence", &R::evidence),
                   member("probability", &R::probability),
                   member("served_by", &R::servedBy),
                   member("role", &R::role),
                   member("identity", &R::identity),
                   member("work_item_id", &R::workItemID),
                   member("snapshot_id", &R::snapshotID),
                   member("followup_id", &R::followupID),
                   member("app", &R::app),
                   member("external_id", &R::externalID),
                   member("policy", &R::policy),
                   member("answer", &R::answer),
                   member("answered_at", &R::answeredAt)};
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

  static constexpr auto members() {
    using R = AttentionEventRecord;
    return Members{member("id", &R::id),
                   member("at", &R::at),
                   member("kind", &R::kind),
                   member("work_item_id", &R::workItemID),
                   member("followup_id", &R::followupID),
                   member("outcome", &R::outcome),
                   member("outcome_at", &R::outcomeAt),
                   member("surface", &R::surface),
                   member("rank", &R::rank),
                   member("reason", &R::reason)};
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

  // The typed readings of the text columns: the case with the stored text, or none when
  // the column is NULL or holds a text that is not a case (a newer build's, say).
  std::optional<WorkCloser> closer() const { return caseOf<WorkCloser>(closedBy); }
  std::optional<WorkSurface> surfaceValue() const { return caseOf<WorkSurface>(surface); }
  std::optional<WorkEvidenceClass> evidenceKind() const {
    return caseOf<WorkEvidenceClass>(evidenceClass);
  }
  std::optional<WorkState> fromWorkState() const { return caseOf<WorkState>(fromState); }
  std::optional<WorkState> toWorkState() const { return caseOf<WorkState>(toState); }
  std::optional<WorkCloser> undoneCloser() const { return caseOf<WorkCloser>(undoneBy); }
  std::optional<WorkSurface> undoneSurfaceValue() const {
    return caseOf<WorkSurface>(undoneSurface);
  }

  static constexpr auto members() {
    using R = WorkCompletionRecord;
    return Members{member("id", &R::id),
                   member("work_item_id", &R::workItemID),
                   member("snapshot_id", &R::snapshotID),
                   member("confidence", &R::confidence),
                   member("rule", &R::rule),
                   member("why", &R::why),
                   member("decided", &R::decided),
                   member("outcome", &R::outcome),
                   member("at", &R::at),
                   member("outcome_at", &R::outcomeAt),
                   member("evidence_class", &R::evidenceClass),
                   member("evidence_ref", &R::evidenceRef),
                   member("evidence_at", &R::evidenceAt),
                   member("probability", &R::probability),
                   member("served_by", &R::servedBy),
                   member("closed_by", &R::closedBy),
                   member("surface", &R::surface),
                   member("from_state", &R::fromState),
                   member("to_state", &R::toState),
                   member("undone_by", &R::undoneBy),
                   member("undone_surface", &R::undoneSurface)};
  }
  TAVREL_STORED_RECORD(WorkCompletionRecord)

 private:
  template <class E>
  static std::optional<E> caseOf(const std::optional<std::string>& text) {
    return text ? enumFromText<E>(*text) : std::nullopt;
  }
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
  // Throws DecodingError; an object without exactly one known key is a type mismatch.
  static WorkCardCite fromJSON(const json::Value& value);
  bool operator==(const WorkCardCite&) const = default;
};

}  // namespace tavrel::store

// A cite is coded as its case's key holding the case's members.
template <>
struct tavrel::JSONCoding<tavrel::store::WorkCardCite> {
  static json::Value encode(const store::WorkCardCite& cite);
  static store::WorkCardCite decode(const json::Value& value, std::vector<std::string>& path);
};

namespace tavrel::store {

// One card of "work_item_cards" with its cites (rows of "work_item_card_cites", ordinals
// 1…n in order): the short text a model wrote to explain a work item. The JSON coding uses
// the field names as keys ("workItemID", "title", …, "cites"; "cites" required); the row
// form maps the card's columns by their snake-case names and carries no cites (the work
// list store reads them).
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
  static constexpr auto members() {
    using R = WorkCardRecord;
    return Members{member("work_item_id", &R::workItemID).json("workItemID"),
                   member("title", &R::title),
                   member("text", &R::text),
                   member("language", &R::language),
                   member("evidence_rev", &R::evidenceRev).json("evidenceRev"),
                   member("served_by", &R::servedBy).json("servedBy"),
                   member("policy", &R::policy),
                   member("written_at", &R::writtenAt).json("writtenAt"),
                   member("cites", &R::cites).jsonOnly()};
  }
  TAVREL_STORED_RECORD(WorkCardRecord)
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
  static constexpr auto members() {
    using R = WorkCardCiteRow;
    return Members{member("workItemID", &R::workItemID), member("ordinal", &R::ordinal),
                   member("snapshotID", &R::snapshotID), member("origin", &R::origin)};
  }
  TAVREL_RECORD(WorkCardCiteRow)
  // The row's columns "work_item_id", "ordinal", "snapshot_id" and "origin".
  static WorkCardCiteRow fromRow(const platform::Row& row);
};

// The person's verdict on a work item or candidate for one day.
enum class WorkLabel { real, notATask, shouldHaveBeen, rightToSkip, missed };
TAVREL_ENUM_TEXTS(WorkLabel, "real", "not_a_task", "should_have_been", "right_to_skip", "missed");
inline std::optional<WorkLabel> parseWorkLabel(std::string_view t) {
  return enumFromText<WorkLabel>(t);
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
  static constexpr auto members() {
    using R = WorkLabelRecord;
    return Members{member("id", &R::id),
                   member("day", &R::day),
                   member("label", &R::label),
                   member("source", &R::source),
                   member("work_item_id", &R::workItemID),
                   member("candidate_key", &R::candidateKey),
                   member("snapshot_id", &R::snapshotID),
                   member("labeled_at", &R::labeledAt)};
  }
  TAVREL_STORED_RECORD(WorkLabelRecord)
};

}  // namespace tavrel::store
