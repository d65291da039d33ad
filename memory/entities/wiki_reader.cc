// The wiki, memory-map and identity readers: each operation is a fixed sequence of store
// reads (the entity store's rows, mentions, links, suggestions and identity facts, and the
// self entity of the memory store) turned into the memory's plain views.
#include "memory/entities/wiki_reader.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/entities/entity_mentions.h"
#include "store/entities/entity_pages.h"
#include "store/entities/entity_search.h"
#include "store/entities/entity_suggestions.h"
#include "store/entities/identity_facts.h"
#include "store/memory/self_entity.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"

namespace tavrel::memory {
namespace {

using store::EntityRecord;

constexpr std::string_view kCitationOpener = "[snap:";

// A whole decimal number with an optional "+" or "-" sign, within the 64-bit range.
std::optional<int64_t> wholeDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> selfEntityID(store::TavrelStore& store) {
  std::optional<EntityRecord> self = store::selfEntity(store);
  return self ? self->id : std::nullopt;
}

// The fact as a sentence: trimmed, with a "." unless it already ends a sentence.
std::string sentenceForm(const std::string& fact) {
  std::string s = platform::trimmed(fact, platform::TrimSet::whitespacesAndNewlines);
  if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?') s += '.';
  return s;
}

}  // namespace

// ---- WikiReader ------------------------------------------------------------------------

WikiEntry WikiReader::entry(const EntityRecord& entity, int64_t mentions,
                            std::optional<int64_t> selfID) {
  WikiEntry e;
  e.id = entity.id.value_or(0);
  e.name = entity.canonicalName;
  e.type = entity.type;
  e.aliases = store::EntityJSON::strings(entity.aliasesJSON);
  e.mentions = mentions;
  if (entity.id) e.summaryLine = store::entitySummaryLine(store_, *entity.id);
  e.hasPage = entity.pageMD && !entity.pageMD->empty();
  e.pageBuiltAt = entity.pageBuiltAt;
  e.confidence = entity.confidence;
  e.userLocked = entity.userLocked;
  e.firstSeenAt = entity.firstSeenAt;
  e.lastSeenAt = entity.lastSeenAt;
  e.pageProvenance = entity.pageProvenance;
  e.pageSourcesDeletedAt = entity.pageSourcesDeletedAt;
  e.isSelf = entity.id && selfID && *entity.id == *selfID;
  return e;
}

std::vector<WikiEntry> WikiReader::list(std::optional<store::EntityType> type, int64_t limit) {
  std::vector<EntityRecord> rows = store::entities(store_, type, limit, store::EntityTier::entity);
  std::vector<int64_t> ids;
  for (const auto& r : rows) {
    if (r.id) ids.push_back(*r.id);
  }
  std::map<int64_t, int64_t> counts = store::mentionCounts(store_, ids);
  std::optional<int64_t> selfID = selfEntityID(store_);
  std::vector<WikiEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    auto it = r.id ? counts.find(*r.id) : counts.end();
    out.push_back(entry(r, it == counts.end() ? 0 : it->second, selfID));
  }
  return out;
}

std::vector<WikiSearchHit> WikiReader::search(const std::string& query, int64_t limit) {
  std::vector<store::EntitySearchHit> hits = store::searchEntities(store_, query, limit);
  std::vector<int64_t> ids;
  for (const auto& h : hits) ids.push_back(h.entityID);
  std::map<int64_t, int64_t> counts = store::mentionCounts(store_, ids);
  std::optional<int64_t> selfID = selfEntityID(store_);
  std::vector<WikiSearchHit> out;
  for (const auto& h : hits) {
    std::optional<EntityRecord> row = store::entity(store_, h.entityID);
    if (!row) continue;
    auto it = counts.find(h.entityID);
    out.push_back({entry(*row, it == counts.end() ? 0 : it->second, selfID), h.excerpt});
  }
  return out;
}

// Steps: an id spelled by the text wins whatever its tier; otherwise the name lookup's first
// admitted row. Then the mentions (newest first, at most 200), the links either way with the
// other end read, the open suggestions with the other side read, the cited snapshots followed
// by the mentioned ones, and the sessions that mention the entity.
std::optional<WikiPageView> WikiReader::page(const std::string& nameOrID) {
  const std::string trimmed =
      platform::trimmed(nameOrID, platform::TrimSet::whitespacesAndNewlines);
  std::optional<EntityRecord> found;
  if (std::optional<int64_t> id = wholeDecimal(trimmed)) found = store::entity(store_, *id);
  if (!found) {
    for (auto& row :
         store::findEntities(store_, store::EntityNaming::normalize(trimmed), std::nullopt)) {
      if (row.tier != store::EntityTier::candidate) {
        found = std::move(row);
        break;
      }
    }
  }
  if (!found || !found->id) return std::nullopt;
  const int64_t id = *found->id;

  std::vector<store::EntityMentionRecord> mentions = store::mentions(store_, id, pageMentionLimit);

  WikiPageView view;
  for (const auto& link : store::links(store_, id, pageLinkLimit)) {
    const int64_t other = link.fromID == id ? link.toID : link.fromID;
    std::optional<EntityRecord> row = store::entity(store_, other);
    if (!row || !row->id) continue;
    view.related.push_back({*row->id, row->canonicalName, row->type, link.relation, link.weight});
  }
  for (const auto& s : store::mergeSuggestions(store_, id, store::MergeSuggestionState::open)) {
    const int64_t other = s.entityA == id ? s.entityB : s.entityA;
    std::optional<EntityRecord> row = store::entity(store_, other);
    if (!row) continue;
    view.mergeSuggestions.push_back(
        {s.id, other, row->canonicalName, s.score, s.reason, s.createdAt});
  }
  view.sourceSnapshotIDs = citedSnapshotIDs(found->pageMD.value_or(""));
  std::set<int64_t> seen(view.sourceSnapshotIDs.begin(), view.sourceSnapshotIDs.end());
  for (const auto& m : mentions) {
    if (seen.insert(m.snapshotID).second) view.sourceSnapshotIDs.push_back(m.snapshotID);
  }
  view.entry = entry(*found, static_cast<int64_t>(mentions.size()), selfEntityID(store_));
  view.sessionIDs = store::sessionsMentioning(store_, id, std::nullopt, pageSessionLimit);
  view.pageMD = found->pageMD;
  return view;
}

std::vector<WikiMergeSuggestion> WikiReader::mergeSuggestions(int64_t limit) {
  std::vector<WikiMergeSuggestion> out;
  for (const auto& s : store::openMergeSuggestions(store_, limit)) {
    std::optional<EntityRecord> a = store::entity(store_, s.entityA);
    if (!a) continue;
    std::optional<EntityRecord> b = store::entity(store_, s.entityB);
    if (!b) continue;
    out.push_back({s.id, s.entityB, a->canonicalName + " / " + b->canonicalName, s.score, s.reason,
                   s.createdAt});
  }
  return out;
}

std::vector<int64_t> WikiReader::citedSnapshotIDs(std::string_view markdown) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  size_t at = 0;
  while (true) {
    const size_t open = markdown.find(kCitationOpener, at);
    if (open == std::string_view::npos) break;
    const size_t inside = open + kCitationOpener.size();
    const size_t close = markdown.find(']', inside);
    if (close == std::string_view::npos) break;
    const std::string text =
        platform::trimmed(markdown.substr(inside, close - inside), platform::TrimSet::whitespaces);
    if (std::optional<int64_t> id = wholeDecimal(text); id && seen.insert(*id).second) {
      out.push_back(*id);
    }
    at = close + 1;
  }
  return out;
}

// ---- MemoryMapReader -------------------------------------------------------------------

store::EntityGraph MemoryMapReader::graph(std::optional<int64_t> since, double minWeight,
                                          int64_t limit) {
  return store::graph(store_, since, minWeight, limit, edgeLimit);
}

// ---- IdentityReader --------------------------------------------------------------------

std::vector<IdentityFactView> IdentityReader::facts(
    double minConfidence, std::optional<store::IdentityCategory> category) {
  std::vector<IdentityFactView> out;
  for (const auto& f : store::identityFacts(store_, minConfidence, category, factLimit)) {
    if (!f.id) continue;
    out.push_back({*f.id, f.category, f.fact, f.provenance, f.confidence,
                   store::EntityJSON::ids(f.evidence), f.userLocked, f.updatedAt});
  }
  return out;
}

// The confirmed lines are always taken; the "It seems" lines only while the running cost
// (UTF-8 bytes plus one per line, confirmed lines included) stays within the budget.
std::string IdentityReader::promptText(int64_t /*now*/, bool confirmedOnly) {
  const std::vector<IdentityFactView> all = facts(0, std::nullopt);
  std::vector<std::string> lines;
  int64_t cost = 0;
  std::set<store::IdentityCategory> confirmedCategories;
  for (const auto& f : all) {
    if (f.provenance != store::Provenance::confirmed) continue;
    confirmedCategories.insert(f.category);
    lines.push_back("You told me: " + sentenceForm(f.fact));
    cost += static_cast<int64_t>(lines.back().size()) + 1;
  }
  if (confirmedOnly) return platform::join(lines, "\n");

  std::vector<const IdentityFactView*> seeming;
  for (const auto& f : all) {
    if (f.provenance == store::Provenance::confirmed) continue;
    if (f.confidence < config_.identityInferredThreshold) continue;
    if (f.evidenceSessionIDs.empty() || confirmedCategories.count(f.category)) continue;
    seeming.push_back(&f);
  }
  std::stable_sort(seeming.begin(), seeming.end(),
                   [](const IdentityFactView* a, const IdentityFactView* b) {
                     return a->confidence > b->confidence;
                   });
  for (const IdentityFactView* f : seeming) {
    std::string line = "It seems: " + sentenceForm(f->fact);
    const int64_t lineCost = static_cast<int64_t>(line.size()) + 1;
    if (cost + lineCost > config_.identityPromptMaxChars) break;
    cost += lineCost;
    lines.push_back(std::move(line));
  }
  return platform::join(lines, "\n");
}

}  // namespace tavrel::memory
