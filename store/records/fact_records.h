// The memory's facts, identity facts and writing rules as stored records.
//
// A "facts" row is one remembered line: its kind, origin and state, and the key of its text
// (FactKey) but no text of its own. Its text is the span of snapshot text its evidence rows
// ("fact_evidence") point at: byte ranges of the snapshot text checked against the
// snapshot's `text_hash`, so a fact loses its text when the cited text changes or goes. A
// "fact_links" row ties a fact to an entity it mentions. Facts move among states:
//
//   cold --warm--> warm;   the nightly review moves live facts among cold, warm and hot;
//   any --refuse--> refused;  no evidence left --> stale (text_key emptied);
//   merged into another fact or retired --> gone (text_key emptied).
//

// An "identity_facts" row is one fact of the person's profile (role, projects, goals,
// preferences, habits, style, relationships, identity), kept by the memory's identity
// refresh and by the person. A "writing_rules" row is one writing rule with the tier it
// comes from, where it applies and whether it is switched on; the tier "observed" holds
// the person's observed writing style. Row and JSON coding: platform/record.h; both
// records compare texts exactly.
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
#include "platform/record_statements.h"
#include "store/stored_enums.h"

namespace tavrel::store {

enum class FactKind { fact, decision, taskMine, taskTheirs, taskAgent, name, relation };
TAVREL_ENUM_TEXTS(FactKind, "fact", "decision", "task_mine", "task_theirs", "task_agent", "name",
                  "relation");
// task_mine, task_theirs and task_agent.
constexpr bool isTask(FactKind k) {
  return k == FactKind::taskMine || k == FactKind::taskTheirs || k == FactKind::taskAgent;
}

enum class FactOrigin { screen, agent, judge, person, counterpart, app };
TAVREL_ENUM_TEXTS(FactOrigin, "screen", "agent", "judge", "person", "counterpart", "app");

// The vocabulary of FactRecord::delegate (stored as its text).
enum class FactDelegate { agent };
TAVREL_ENUM_TEXTS(FactDelegate, "agent");

enum class FactState { cold, warm, hot, refused, stale, gone };
TAVREL_ENUM_TEXTS(FactState, "cold", "warm", "hot", "refused", "stale", "gone");
// Cold, warm and hot: the states in which a fact still counts.
constexpr bool isLive(FactState s) {
  return s == FactState::cold || s == FactState::warm || s == FactState::hot;
}

// One row of "facts".
struct FactRecord {
  std::optional<int64_t> id{};
  FactKind kind = FactKind::fact;
  FactOrigin origin = FactOrigin::screen;
  // The capture session it was written from; NULL once that session is deleted.
  std::optional<int64_t> sessionID{};
  // The entity it is about; NULL once that entity is deleted.
  std::optional<int64_t> entityID{};
  FactState state = FactState::cold;
  // The confidence of the decision behind the fact, what served it and which model.
  double confidence = 0;
  int64_t seenCount = 1;
  std::string servedBy{};
  std::string model{};
  // FactKey::make of the fact's text; empty once the fact is stale or gone.
  std::string textKey{};
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  int64_t lastSeenAt = 0;
  int64_t readCount = 0;
  std::optional<int64_t> lastReadAt{};
  // The surviving fact this one was merged into.
  std::optional<int64_t> mergedInto{};
  // A FactDelegate text.
  std::optional<std::string> delegate{};
  // The memory-select policy under which the fact was last decided.
  std::optional<std::string> policyVersion{};

  // The arguments of `make`: every field; `updatedAt` and `lastSeenAt` default to createdAt.
  struct Init {
    std::optional<int64_t> id{};
    FactKind kind = FactKind::fact;
    FactOrigin origin = FactOrigin::screen;
    std::optional<int64_t> sessionID{};
    std::optional<int64_t> entityID{};
    FactState state = FactState::cold;
    double confidence = 0;
    int64_t seenCount = 1;
    std::string servedBy{};
    std::string model{};
    std::string textKey{};
    int64_t createdAt = 0;
    std::optional<int64_t> updatedAt{};
    std::optional<int64_t> lastSeenAt{};
    int64_t readCount = 0;
    std::optional<int64_t> lastReadAt{};
    std::optional<int64_t> mergedInto{};
    std::optional<std::string> delegate{};
    std::optional<std::string> policyVersion{};
  };
  static FactRecord make(Init init);

  static constexpr std::string_view databaseTableName = "facts";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = FactRecord;
    return Members{member("id", &R::id),
                   member("kind", &R::kind),
                   member("origin", &R::origin),
                   member("session_id", &R::sessionID),
                   member("entity_id", &R::entityID),
                   member("state", &R::state),
                   member("confidence", &R::confidence),
                   member("seen_count", &R::seenCount),
                   member("served_by", &R::servedBy),
                   member("model", &R::model),
                   member("text_key", &R::textKey),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt),
                   member("last_seen_at", &R::lastSeenAt),
                   member("read_count", &R::readCount),
                   member("last_read_at", &R::lastReadAt),
                   member("merged_into", &R::mergedInto),
                   member("delegate", &R::delegate),
                   member("policy_version", &R::policyVersion)};
  }
  TAVREL_STORED_RECORD(FactRecord)
};

// One row of "fact_evidence": a span of snapshot text that supports a fact. Deleted with its
// fact and with its snapshot.
struct FactEvidenceRecord {
  std::optional<int64_t> id{};
  int64_t factID = 0;
  int64_t snapshotID = 0;
  // The revision of the snapshot text the span was taken from.
  int64_t revision = 1;
  // The snapshot's text_hash when the span was taken; a different hash voids the span.
  std::string textHash{};
  // Start and length of the span, in UTF-8 bytes of the snapshot text.
  int64_t offset = 0;
  int64_t length = 0;
  int64_t addedAt = 0;

  static constexpr std::string_view databaseTableName = "fact_evidence";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = FactEvidenceRecord;
    return Members{member("id", &R::id),
                   member("fact_id", &R::factID),
                   member("snapshot_id", &R::snapshotID),
                   member("revision", &R::revision),
                   member("text_hash", &R::textHash),
                   member("offset", &R::offset),
                   member("length", &R::length),
                   member("added_at", &R::addedAt)};
  }
  TAVREL_STORED_RECORD(FactEvidenceRecord)
};

// One row of "fact_links": the fact mentions (or otherwise relates to) the entity. The three
// columns are the key; the row goes with its fact or its entity.
struct FactLinkRecord {
  int64_t factID = 0;
  int64_t entityID = 0;
  std::string relation{};

  static constexpr std::string_view databaseTableName = "fact_links";
  static constexpr std::array<std::string_view, 3> primaryKey = {"fact_id", "entity_id",
                                                                 "relation"};
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = FactLinkRecord;
    return Members{member("fact_id", &R::factID), member("entity_id", &R::entityID),
                   member("relation", &R::relation)};
  }
  TAVREL_STORED_RECORD(FactLinkRecord)
};

// A fact with its evidence rows in ascending id: the form every fact read returns.
struct FactWithEvidence {
  FactRecord fact{};
  std::vector<FactEvidenceRecord> evidence{};
  bool operator==(const FactWithEvidence&) const = default;
};

// The text of the span [offset, offset + length) of `text`'s UTF-8 bytes; none when either
// number is negative, the span runs past the end, or it starts or ends inside a character.
std::optional<std::string> slice(std::string_view text, int64_t offset, int64_t length);

// One row of "identity_facts".
struct IdentityFactRecord {
  std::optional<int64_t> id{};
  IdentityCategory category = IdentityCategory::role;
  std::string fact{};
  // "inferred" from the identity refresh, "confirmed" when the person set or confirmed it.
  Provenance provenance = Provenance::inferred;
  // 1.0 once the person has confirmed the fact.
  double confidence = 0;
  // The session ids the fact rests on, as a JSON array of integers.
  std::optional<std::string> evidence{};
  // The store lowers the confidence of unlocked facts only.
  bool userLocked = false;
  int64_t updatedAt = 0;

  static constexpr std::string_view databaseTableName = "identity_facts";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = IdentityFactRecord;
    return Members{member("id", &R::id),
                   member("category", &R::category),
                   member("fact", &R::fact),
                   member("provenance", &R::provenance),
                   member("confidence", &R::confidence),
                   member("evidence", &R::evidence),
                   member("user_locked", &R::userLocked),
                   member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(IdentityFactRecord)
};

// One row of "writing_rules". Listed tier by tier (stated, example, learned, then the
// rest), within a tier by createdAt, then id. Saved by primary key (`saveRecord`).
struct WritingRuleRecord {
  std::optional<int64_t> id{};
  WritingRuleTier tier = WritingRuleTier::stated;
  std::string rule{};
  // Free text stored with the rule and passed through unchanged.
  std::optional<std::string> checker{};
  // Where the rule applies; absent or empty means everywhere.
  std::optional<std::string> scope{};
  int64_t createdAt = 0;
  bool enabled = true;

  static constexpr std::string_view databaseTableName = "writing_rules";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = WritingRuleRecord;
    return Members{member("id", &R::id),          member("tier", &R::tier),
                   member("rule", &R::rule),      member("checker", &R::checker),
                   member("scope", &R::scope),    member("created_at", &R::createdAt),
                   member("enabled", &R::enabled)};
  }
  TAVREL_STORED_RECORD(WritingRuleRecord)
};

}  // namespace tavrel::store
