// Read-only views over the entity tables and the user's identity facts, for whatever shows
// the memory to a person or an agent:
//
// - `WikiReader` lists and searches entities, opens one entity's page with the snapshots it
//   rests on, the sessions that name it, its related entities and its open merge
//   suggestions, and lists every open merge suggestion.
// - `MemoryMapReader` returns the entity graph.
// - `IdentityReader` lists the identity facts and renders them as a short text for prompts.
//
//   WikiReader wiki(store);
//   auto view = wiki.page(" 42 ");          // entity 42, whatever its tier
//   auto dana = wiki.page("Dana Kim");      // the best admitted entity answering to the name
//   IdentityReader identity(store, config);
//   std::string prompt = identity.promptText(now, false);
//
// None of them writes or keeps state: each call runs its queries through the store, whose
// errors pass through unchanged. Unreadable alias or evidence lists read as empty lists. The
// store must outlive the readers; a reader is as thread-safe as its store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_config.h"
#include "memory/memory_views.h"
#include "store/entities/entity_links.h"
#include "store/records/entity_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

class WikiReader {
 public:
  // Mentions read for one page, links shown on it, sessions listed under it.
  static constexpr int64_t pageMentionLimit = 200;
  static constexpr int64_t pageLinkLimit = 50;
  static constexpr int64_t pageSessionLimit = 50;

  explicit WikiReader(store::TavrelStore& store) : store_(store) {}

  // At most `limit` admitted entities (of `type` when given), most recently seen first, ties
  // by the higher id, each with its mention count.
  std::vector<WikiEntry> list(std::optional<store::EntityType> type, int64_t limit);
  // One row as listed, with the caller's mention count; `isSelf` when the row's id equals
  // `selfID`. Reads the summary line (one query).
  WikiEntry entry(const store::EntityRecord& entity, int64_t mentions,
                  std::optional<int64_t> selfID);
  // Full-text hits, best first; a hit whose entity is gone is skipped.
  std::vector<WikiSearchHit> search(const std::string& query, int64_t limit);
  // The page of the entity whose id `nameOrID` spells (any tier), else of the first admitted
  // entity whose name or alias normalises like it; none when nothing matches.
  std::optional<WikiPageView> page(const std::string& nameOrID);
  // At most `limit` open merge suggestions, highest score first; `otherName` holds
  // "<A's name> / <B's name>" and `otherID` is B. Suggestions naming a missing entity are
  // skipped.
  std::vector<WikiMergeSuggestion> mergeSuggestions(int64_t limit);

  // The snapshot ids cited as "[snap:<id>]" (spaces around the id allowed) in order of first
  // appearance, without repeats. An inside that is not a whole 64-bit number is ignored; an
  // opener with no "]" after it ends the scan. Pure.
  static std::vector<int64_t> citedSnapshotIDs(std::string_view markdown);

 private:
  store::TavrelStore& store_;
};

class MemoryMapReader {
 public:
  static constexpr int64_t edgeLimit = 2000;

  explicit MemoryMapReader(store::TavrelStore& store) : store_(store) {}

  // The admitted entities by mention count (mentions since `since` when given) and the links
  // of at least `minWeight` between them, at most 2000.
  store::EntityGraph graph(std::optional<int64_t> since, double minWeight, int64_t limit);

 private:
  store::TavrelStore& store_;
};

class IdentityReader {
 public:
  static constexpr int64_t factLimit = 200;

  // Reads `identityInferredThreshold` and `identityPromptMaxChars` from `config`.
  IdentityReader(store::TavrelStore& store, const MemoryConfig& config)
      : store_(store), config_(config) {}

  // At most 200 facts of at least `minConfidence` (of `category` when given): confirmed
  // first, then by confidence, latest update, lowest id.
  std::vector<IdentityFactView> facts(double minConfidence,
                                      std::optional<store::IdentityCategory> category);

  // The profile as prompt lines: "You told me: <fact>." for every confirmed fact, then
  // (unless `confirmedOnly`) "It seems: <fact>." for unconfirmed facts of at least the
  // inferred threshold that rest on a session and whose category has no confirmed fact,
  // highest confidence first, while they fit the character budget (UTF-8 bytes, one more
  // per line; the first that does not fit ends them). Lines joined by "\n". Depends only on
  // the stored facts and the configuration.
  std::string promptText(int64_t now, bool confirmedOnly);

 private:
  store::TavrelStore& store_;
  MemoryConfig config_;
};

}  // namespace tavrel::memory
