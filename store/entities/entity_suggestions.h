// Suggested merges between pairs of entities (add, list, decide) and splitting aliases off
// an entity into another.
//
// A pair is stored once, smaller id first, and never suggested again once it was: a
// rejected pair stays rejected, an accepted one is not reopened (deciding again rewrites the
// state and time). Accepting merges the pair in the same transaction: into the self entity
// when one side is the self, else into the survivor, chosen by these rules in order: a page
// the person confirmed, a lock by the person, the higher confidence, more mentions, the
// smaller id.
//
// Splitting moves the chosen aliases, and the mentions whose surface has one of their keys,
// to an entity named after the first of them (found or created by insert-or-find); links and
// suggestions stay with the source. Both pages become due for a rebuild.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/enum_texts.h"
#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class MergeSuggestionState { open, accepted, rejected };
TAVREL_ENUM_TEXTS(MergeSuggestionState, "open", "accepted", "rejected");

// One row of "entity_merge_suggestions".
struct MergeSuggestion {
  int64_t id = 0;
  int64_t entityA = 0;
  int64_t entityB = 0;
  double score = 0;
  std::optional<std::string> reason{};
  MergeSuggestionState state = MergeSuggestionState::open;
  int64_t createdAt = 0;
  std::optional<int64_t> decidedAt{};

  // A row read leniently: a NULL score is 0, a state other than "accepted" or "rejected" is
  // open.
  static MergeSuggestion fromSuggestionRow(const platform::Row& row);

  static constexpr auto members() {
    using R = MergeSuggestion;
    return Members{member("id", &R::id),
                   member("entity_a", &R::entityA),
                   member("entity_b", &R::entityB),
                   member("score", &R::score),
                   member("reason", &R::reason),
                   member("state", &R::state),
                   member("created_at", &R::createdAt),
                   member("decided_at", &R::decidedAt)};
  }
  TAVREL_RECORD(MergeSuggestion)
};

// Opens a suggestion for the pair; none when the ids are equal (no database access) or the
// pair was ever suggested.
std::optional<int64_t> addMergeSuggestion(TavrelStore& store, int64_t entityA, int64_t entityB,
                                          double score, const std::optional<std::string>& reason,
                                          int64_t createdAt);

// Open suggestions, highest score first, then by id; at most `limit`.
std::vector<MergeSuggestion> openMergeSuggestions(TavrelStore& store, int64_t limit);
// The open suggestions naming the self entity (among the 10000 best open ones).
std::vector<MergeSuggestion> openSelfMergeSuggestions(TavrelStore& store, int64_t limit);
// Every suggestion naming the entity, of `state` when given, in the same order.
std::vector<MergeSuggestion> mergeSuggestions(TavrelStore& store, int64_t entityID,
                                              std::optional<MergeSuggestionState> state);

// Accepts or rejects; on acceptance merges the pair and returns the entity that stays (none
// when either side is gone; the decision stays recorded). Throws
// StoreError::notFound("entity_merge_suggestions", id).
std::optional<int64_t> decideMergeSuggestion(TavrelStore& store, int64_t id, bool accept,
                                             int64_t decidedAt);

// Accepts the open suggestions scored at least `minScore` (among the 10000 best), except
// those naming the self entity (left to the person) and those where either side's page is
// the person's; each acceptance is a write of its own, and those made before an error stay.
// Returns the number accepted; a dry run returns the number eligible and writes nothing.
int64_t applyMergeSuggestions(TavrelStore& store, double minScore, int64_t now, bool dryRun);

// Moves the aliases (and matching mentions) to the receiving entity; returns its id. Throws
// StoreError::invalidArgument("splitEntity needs at least one alias to detach") when no
// alias has a key (before touching the database), StoreError::notFound("entities", id).
int64_t splitEntity(TavrelStore& store, int64_t id,
                    const std::vector<std::string>& aliasesToDetach);

}  // namespace tavrel::store
