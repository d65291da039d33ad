// The nightly upkeep of the entity store: candidates that never gained weight, the cooling of
// quiet entities (state "live" to "cold" and back), and the links between facts and the
// entities named inside their evidence, with the reads the page builder takes from them.
//
// Cooling spares user-locked entities and the self entity; reviving spares nobody. A fact is
// linked to an entity (relation "mentions") when a mention of the entity lies in a moment
// that one of the fact's evidence spans cites and the mention's words occur inside that span,
// ignoring case and diacritics. The linker walks the facts by ascending id with a cursor, so
// each read holds at most `batch` rows and the text test runs outside the write.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

inline constexpr int64_t kDayMilliseconds = 86'400'000;

// Unlocked, non-self candidates first seen before now - days with at most `maxMentions`
// mentions. Changes nothing.
std::vector<int64_t> staleCandidateIDs(TavrelStore& store, int64_t now, int64_t days,
                                       int64_t maxMentions);

struct CoolingCounts {
  int64_t cooled = 0;
  int64_t revived = 0;
  bool operator==(const CoolingCounts&) const = default;
};

// Cools live entities (not locked, not the self) last seen before now - days that have no warm
// or hot linked fact and no mention in a moment captured since; revives cold entities that
// have either. A dry run counts both sets and changes nothing; otherwise one transaction.
CoolingCounts coolEntities(TavrelStore& store, int64_t now, int64_t days, bool dryRun);

// Links facts (warm, hot or cold; updated at or after `since` when given) to the entities
// whose mention words occur in one of their evidence spans, `batch` candidate pairs per read.
// Returns the number of links written. Spans outside their text, or cutting a character, are
// skipped. Each batch's links are written in their own transaction.
int64_t linkFactsToEntities(TavrelStore& store, std::optional<int64_t> since, int64_t batch);

// The number of fact links.
int64_t factLinkCount(TavrelStore& store);

// At most `limit` live entities of tier entity or page, whose page is not confirmed, with a
// warm or hot linked fact updated after the page was last built; last seen first.
std::vector<int64_t> entitiesWithNewWarmFacts(TavrelStore& store, int64_t limit);

// At most `limit` facts linked to the entity in one of `states`, hot first, then warm, then the
// rest, each most recently seen first (ties by the higher id), each with its evidence. An
// empty state list gives an empty list.
std::vector<FactWithEvidence> factsLinkedTo(TavrelStore& store, int64_t entityID,
                                            const std::vector<FactState>& states, int64_t limit);

}  // namespace tavrel::store
