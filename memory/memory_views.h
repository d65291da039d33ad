// The values through which the memory shows its entities, their wiki pages and the user's
// identity profile to the tools, the flow and the command line, and the two tallies of the
// entity passes (wiki coverage per type, an entity rebuild's report).
//
// Plain values compared field by field (lists in order); none has a JSON form of its own: a
// tool that returns one picks its keys. Times are ms since 1970, ids SQLite row ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/stored_enums.h"

namespace tavrel::memory {

// One entity as listed.
struct WikiEntry {
  int64_t id = 0;  // 0 for a row without one
  std::string name{};
  store::EntityType type = store::EntityType::person;
  std::vector<std::string> aliases{};  // empty when the stored list cannot be read
  int64_t mentions = 0;
  std::optional<std::string> summaryLine{};
  bool hasPage = false;  // the row has a page text that is not empty
  std::optional<int64_t> pageBuiltAt{};
  double confidence = 0;
  bool userLocked = false;
  int64_t firstSeenAt = 0;
  int64_t lastSeenAt = 0;
  store::Provenance pageProvenance = store::Provenance::observed;
  std::optional<int64_t> pageSourcesDeletedAt{};
  bool isSelf = false;  // the entity is the user

  bool operator==(const WikiEntry&) const = default;
};

struct WikiSearchHit {
  WikiEntry entry{};
  std::string excerpt{};  // the search snippet around the match

  bool operator==(const WikiSearchHit&) const = default;
};

// One related entity on a page.
struct WikiRelation {
  int64_t entityID = 0;
  std::string name{};
  store::EntityType type = store::EntityType::person;
  store::EntityRelation relation = store::EntityRelation::related;
  double weight = 0;

  bool operator==(const WikiRelation&) const = default;
};

// One proposed merge. In the list of all open suggestions `otherName` holds both names
// joined by " / ".
struct WikiMergeSuggestion {
  int64_t id = 0;
  int64_t otherID = 0;
  std::string otherName{};
  double score = 0;
  std::optional<std::string> reason{};
  int64_t createdAt = 0;

  bool operator==(const WikiMergeSuggestion&) const = default;
};

// One entity page.
struct WikiPageView {
  WikiEntry entry{};
  std::optional<std::string> pageMD{};
  std::vector<int64_t> sourceSnapshotIDs{};  // the snapshots the page cites
  std::vector<int64_t> sessionIDs{};         // sessions that mention the entity
  std::vector<WikiRelation> related{};
  std::vector<WikiMergeSuggestion> mergeSuggestions{};

  bool operator==(const WikiPageView&) const = default;
};

// One fact of the identity profile.
struct IdentityFactView {
  int64_t id = 0;
  store::IdentityCategory category = store::IdentityCategory::identity;
  std::string fact{};
  store::Provenance provenance = store::Provenance::observed;
  double confidence = 0;
  std::vector<int64_t> evidenceSessionIDs{};  // empty when absent or unreadable
  bool userLocked = false;
  int64_t updatedAt = 0;

  bool operator==(const IdentityFactView&) const = default;
};

// Entities of one type that reached the entity tier or above, and those that reached the
// page tier.
struct WikiCoverage {
  int64_t entities = 0;
  int64_t pages = 0;

  bool operator==(const WikiCoverage&) const = default;
};

// The result of one entity rebuild: what the wipe removed and kept, and what the replay of
// the digested sessions admitted and wrote.
struct EntityRebuildReport {
  int64_t entitiesRemoved = 0;
  int64_t mentionsRemoved = 0;
  int64_t linksRemoved = 0;
  int64_t suggestionsRemoved = 0;
  int64_t lockedKept = 0;
  int64_t sessionsReplayed = 0;
  int64_t entitiesAdmitted = 0;
  int64_t candidatesHeld = 0;
  int64_t linksWritten = 0;
  std::vector<std::string> errors{};  // one message per session that failed

  bool operator==(const EntityRebuildReport&) const = default;
};

}  // namespace tavrel::memory
