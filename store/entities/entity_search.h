// Finding entities by free text.
//
// A query is matched against the full-text index of the entities' names, alias lists (as
// their JSON text) and pages; every word of the query must match. Candidates are never
// found. The database makes a first cut by its bm25 score; the hits are then re-ranked so
// that frequently mentioned entities, and people, come first:
//
//   rank = boost x (1 + ln(1 + max(0, mentions))) x bm25
//
// where boost is 1.5 for a person and 1 otherwise; bm25 is negative, more so for a better
// match, so a lower rank is better. Ties go to the entity seen last, then the smaller id.
//
//   auto hits = searchEntities(store, "ana atlas", 10);  // hits[0].excerpt: "«Ana» works…"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

inline constexpr double kSearchPersonBoost = 1.5;

struct EntitySearchHit {
  int64_t entityID = 0;
  EntityType type = EntityType::topic;
  std::string canonicalName{};
  std::vector<std::string> aliases{};
  std::optional<std::string> summaryLine{};
  // The matching text with the matched terms between « and », cut text marked with …; empty
  // when there is none.
  std::string excerpt{};
  double rank = 0;
  bool operator==(const EntitySearchHit&) const = default;
};

// At most `limit` hits, best first. A query without a usable word gives an empty list
// without reading. Reads at most max(5 x limit, 100) rows from the index.
std::vector<EntitySearchHit> searchEntities(TavrelStore& store, const std::string& query,
                                            int64_t limit);

// The re-ranking formula above. Pure.
double searchRank(double bm25, int64_t mentions, EntityType type);

}  // namespace tavrel::store
