// The memory's graph of people and things as stored records.
//
// "entities" holds one row per person, project, organisation, tool or topic, with its names,
// its standing and its wiki page; "entity_mentions" which captured moments mention which
// entity (keyed by the pair entity, snapshot); "entity_links" weighted, typed relations
// between two entities (keyed by from, to, relation). The entity store maintains the
// further columns of "entities" (normalized key, state, admission and the rest) with its own
// statements: the record ignores them when reading, and a row inserted from a record gets
// their table defaults. Row and JSON coding: platform/record.h.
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

// One row of "entities".
struct EntityRecord {
  std::optional<int64_t> id{};
  EntityType type = EntityType::person;
  std::string canonicalName{};
  // The other names as a JSON array of strings, not parsed here; "[]" when none.
  std::string aliasesJSON{};
  std::optional<std::string> pageMD{};
  // Also stamped after a failed build, so that the entity waits before the next try.
  std::optional<int64_t> pageBuiltAt{};
  // 0 to 1.
  double confidence = 0;
  // Confirmed by the person: automatic passes do not delete, demote, retype or re-score it.
  bool userLocked = false;
  int64_t firstSeenAt = 0;
  int64_t lastSeenAt = 0;
  EntityTier tier = EntityTier::candidate;
  Provenance pageProvenance = Provenance::inferred;
  // On a confirmed page: when moments captured before it was written were erased.
  std::optional<int64_t> pageSourcesDeletedAt{};

  static constexpr std::string_view databaseTableName = "entities";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = EntityRecord;
    return Members{member("id", &R::id),
                   member("type", &R::type),
                   member("canonical_name", &R::canonicalName),
                   member("aliases_json", &R::aliasesJSON),
                   member("page_md", &R::pageMD),
                   member("page_built_at", &R::pageBuiltAt),
                   member("confidence", &R::confidence),
                   member("user_locked", &R::userLocked),
                   member("first_seen_at", &R::firstSeenAt),
                   member("last_seen_at", &R::lastSeenAt),
                   member("tier", &R::tier),
                   member("page_provenance", &R::pageProvenance),
                   member("page_sources_deleted_at", &R::pageSourcesDeletedAt)};
  }
  TAVREL_STORED_RECORD(EntityRecord)
};

// One row of "entity_mentions": an entity has at most one mention per moment.
struct EntityMentionRecord {
  int64_t entityID = 0;
  int64_t snapshotID = 0;
  std::optional<int64_t> sessionID{};
  // The form of the name as it appeared in the moment.
  std::optional<std::string> surface{};
  double weight = 1.0;
  // Absent on rows written before the column existed.
  std::optional<SourceClass> sourceClass{};
  // The entity's name is visible in the moment's text.
  bool located = true;

  // Whether the mention may be cited as a source of the entity's page: located, and not
  // drawn from media (a mention without a source class counts as citable).
  bool isCitable() const { return located && sourceClass != SourceClass::media; }

  static constexpr std::string_view databaseTableName = "entity_mentions";
  static constexpr std::array<std::string_view, 2> primaryKey = {"entity_id", "snapshot_id"};
  static constexpr auto members() {
    using R = EntityMentionRecord;
    return Members{member("entity_id", &R::entityID),   member("snapshot_id", &R::snapshotID),
                   member("session_id", &R::sessionID), member("surface", &R::surface),
                   member("weight", &R::weight),        member("source_class", &R::sourceClass),
                   member("located", &R::located)};
  }
  TAVREL_STORED_RECORD(EntityMentionRecord)
};

// One row of "entity_links": an ordered pair of entities has at most one link per relation.
struct EntityLinkRecord {
  int64_t fromID = 0;
  int64_t toID = 0;
  EntityRelation relation = EntityRelation::related;
  // Accumulated: every assertion of the link adds to it.
  double weight = 0;
  // JSON array of snapshot ids, newest last.
  std::string evidence{};
  // The quoted text that asserted a typed link.
  std::optional<std::string> evidenceText{};
  std::optional<int64_t> sessionID{};
  double confidence = 0.5;
  // The pass that last wrote the link, "<name>/<version>" ("entities/2", "wiki_page/2").
  std::optional<std::string> extractorVersion{};
  std::optional<SourceClass> sourceClass{};

  static constexpr std::string_view databaseTableName = "entity_links";
  static constexpr std::array<std::string_view, 3> primaryKey = {"from_id", "to_id", "relation"};
  static constexpr auto members() {
    using R = EntityLinkRecord;
    return Members{member("from_id", &R::fromID),
                   member("to_id", &R::toID),
                   member("relation", &R::relation),
                   member("weight", &R::weight),
                   member("evidence", &R::evidence),
                   member("evidence_text", &R::evidenceText),
                   member("session_id", &R::sessionID),
                   member("confidence", &R::confidence),
                   member("extractor_version", &R::extractorVersion),
                   member("source_class", &R::sourceClass)};
  }
  TAVREL_STORED_RECORD(EntityLinkRecord)
};

}  // namespace tavrel::store
