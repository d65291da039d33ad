// The entity resolver: rule admission, matching, creation, mentions, tiers and typed links
// of one digested session.
#include "memory/entities/entity_resolver.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "memory/entities/fact_page_builder.h"
#include "platform/log.h"
#include "platform/text.h"
#include "store/cascades/entity_forgetting.h"
#include "store/entities/entities.h"
#include "store/entities/entity_links.h"
#include "store/entities/entity_mentions.h"
#include "store/entities/entity_suggestions.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"

namespace tavrel::memory {
namespace {

using store::EntityNaming;
using store::EntityRecord;
using store::EntityTier;
using store::EntityType;
using store::SourceClass;

constexpr double kMatchScore = 0.8;
constexpr double kRankScore = 0.6;
constexpr double kSuggestScore = 0.5;
constexpr double kAmbiguityGap = 0.05;
constexpr double kFirstNameScore = 0.85;
constexpr double kMentionFloor = 0.05;
constexpr double kDayMs = 86'400'000.0;

const platform::Logger& resolverLog() {
  static const platform::Logger log("memory");
  return log;
}

std::string trimmedText(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
}

// The first snapshot with an id whose folded text holds `needle` (already folded).
std::optional<int64_t> firstHolding(const std::string& needle,
                                    const std::vector<std::string>& folded,
                                    const std::vector<store::SnapshotRecord>& snapshots) {
  for (size_t i = 0; i < snapshots.size(); ++i) {
    if (snapshots[i].id && folded[i].find(needle) != std::string::npos) return snapshots[i].id;
  }
  return std::nullopt;
}

std::vector<std::string> foldedTexts(const std::vector<store::SnapshotRecord>& snapshots) {
  std::vector<std::string> out;
  out.reserve(snapshots.size());
  for (const auto& s : snapshots) out.push_back(EntityResolver::fold(s.text));
  return out;
}

// The first `count` code points of `text`.
std::string codePointPrefix(const std::string& text, size_t count) {
  size_t offset = 0;
  for (size_t i = 0; i < count && offset < text.size(); ++i) {
    platform::nextCodePoint(text, offset);
  }
  return text.substr(0, offset);
}

size_t codePointCount(const std::string& text) { return platform::codePoints(text).size(); }

}  // namespace

// ---- Resolve ---------------------------------------------------------------------------

EntityResolution EntityResolver::resolve(const SessionDigest& digest, int64_t sessionID,
                                         int64_t startedAt,
                                         const std::vector<store::SnapshotRecord>& snapshots,
                                         int64_t now) {
  EntityResolution outcome;
  std::map<std::string, Resolution> resolved;
  for (const auto& entity : digest.entities) {
    std::optional<Resolution> r = admit(entity, sessionID, snapshots, now, outcome);
    if (!r) continue;
    for (const auto& key : r->keys) {
      resolved[key] = *r;
      outcome.entityIDsByKey[key] = r->id;
    }
  }
  outcome.links = link(digest.relations, resolved, sessionID, snapshots, startedAt, now, outcome);
  int64_t refused = 0;
  for (const auto& [reason, count] : outcome.refusals) refused += count;
  resolverLog().info("resolve session=" + std::to_string(sessionID) +
                     " admitted=" + std::to_string(outcome.admitted) + " candidates=" +
                     std::to_string(outcome.candidates) + " refused=" + std::to_string(refused) +
                     " links=" + std::to_string(outcome.links));
  return outcome;
}

// Steps: find the evidence, ask the rule verdict, match or create the row (names the person
// made the memory forget are left out, and a sighting older than the forgetting brings
// nothing back), store the mention, then raise the tier with the entity's real breadth.
std::optional<EntityResolver::Resolution> EntityResolver::admit(
    const DigestEntity& entity, int64_t sessionID,
    const std::vector<store::SnapshotRecord>& snapshots, int64_t now, EntityResolution& outcome) {
  const std::optional<int64_t> textEvidence = evidence(entity.evidence, snapshots);
  std::vector<std::string> names{entity.name};
  names.insert(names.end(), entity.aliases.begin(), entity.aliases.end());
  const std::optional<int64_t> nameEvidence = evidenceForNames(names, snapshots);

  EntityAdmission::Context context;
  context.evidenceFound = textEvidence.has_value();
  context.evidenceIsChrome = isChrome(entity.evidence);
  context.sessionKeys = 1;
  context.relationalKeys = store::isRelational(entity.source) ? 1 : 0;
  const int64_t recurrence = config_.admissionRecurrenceKeys;
  EntityAdmission::Verdict first = EntityAdmission::verdict(entity, context, recurrence);
  if (const auto* refusal = std::get_if<AdmissionRefusal>(&first)) {
    countReason(outcome.refusals, *refusal);
    return std::nullopt;
  }
  const EntityAdmission::Admit admitted = std::get<EntityAdmission::Admit>(first);

  const std::string key = EntityNaming::normalize(entity.name);
  const std::vector<Ranked> ranked = rank(key, admitted.type);
  std::optional<EntityRecord> matched = match(entity, key, ranked, outcome);

  const int64_t mentionSnapshot = nameEvidence ? *nameEvidence : textEvidence.value_or(0);
  int64_t seenAt = now;
  for (const auto& s : snapshots) {
    if (s.id == mentionSnapshot) {
      seenAt = s.capturedAt;
      break;
    }
  }
  const std::set<std::string> forgotten = store::forgottenKeys(store_, names, seenAt);
  std::vector<std::string> live;
  for (const auto& n : names) {
    if (!forgotten.count(EntityNaming::normalize(n))) live.push_back(n);
  }

  std::optional<int64_t> id;
  if (matched && matched->id) {
    id = matched->id;
    if (!matched->userLocked) {
      for (const auto& n : live) store::addAlias(store_, *id, n);
    }
    renameIfAddress(*matched, live);
  } else {
    if (!forgotten.empty() && store::isForgotten(store_, names, admitted.type, seenAt)) {
      countReason(outcome.refusals, AdmissionRefusal::forgotten);
      return std::nullopt;
    }
    DigestEntity copy = entity;
    copy.aliases.clear();
    for (const auto& a : entity.aliases) {
      if (!forgotten.count(EntityNaming::normalize(a))) copy.aliases.push_back(a);
    }
    id = create(copy, admitted.type, admitted.tier, ranked, now, outcome);
    if (!id) return std::nullopt;
  }

  store::EntityMentionRecord mention;
  mention.entityID = *id;
  mention.snapshotID = mentionSnapshot;
  mention.sessionID = sessionID;
  mention.surface = entity.name;
  mention.weight = std::max(store::weight(entity.source), kMentionFloor);
  if (!nameEvidence) mention.weight /= 2;
  mention.sourceClass = entity.source;
  mention.located = nameEvidence.has_value();
  if (store::addMention(store_, mention, now)) ++outcome.mentions;

  EntityTier tier = admitted.tier;
  if (tier == EntityTier::candidate) {
    const store::MentionBreadth breadth = store::mentionBreadth(store_, *id);
    EntityAdmission::Context again = context;
    again.sessionKeys = std::max<int64_t>(breadth.keys, 1);
    again.relationalKeys = breadth.relationalKeys;
    EntityAdmission::Verdict second = EntityAdmission::verdict(entity, again, recurrence);
    if (const auto* a = std::get_if<EntityAdmission::Admit>(&second)) tier = a->tier;
  }
  const std::optional<EntityRecord> row = store::entity(store_, *id);
  if (!row) {
    if (tier != EntityTier::candidate) store::promoteEntity(store_, *id, tier);
  } else if (!row->userLocked && store::tierRank(row->tier) < store::tierRank(tier)) {
    store::promoteEntity(store_, *id, tier);
  }
  if (row && store::tierRank(row->tier) > store::tierRank(tier)) tier = row->tier;
  if (tier != EntityTier::candidate) {
    ++outcome.admitted;
  } else {
    ++outcome.candidates;
  }

  Resolution resolution{*id, tier, {}};
  auto addKey = [&](const std::string& k) {
    if (!k.empty() &&
        std::find(resolution.keys.begin(), resolution.keys.end(), k) == resolution.keys.end()) {
      resolution.keys.push_back(k);
    }
  };
  addKey(key);
  for (const auto& a : entity.aliases) addKey(EntityNaming::normalize(a));
  return resolution;
}

// ---- Ranking and matching --------------------------------------------------------------

std::vector<EntityResolver::Ranked> EntityResolver::rank(const std::string& surface,
                                                         EntityType type) {
  const std::vector<std::string> tokens = EntityNaming::tokens(surface);
  if (tokens.empty()) return {};
  std::vector<Ranked> out;
  for (auto& candidate : store::candidateEntities(store_, tokens, type, rankLimit)) {
    if (!candidate.id) continue;
    std::vector<std::string> names{candidate.canonicalName};
    for (auto& a : store::EntityJSON::strings(candidate.aliasesJSON)) names.push_back(a);
    double best = 0;
    for (const auto& n : names) best = std::max(best, score(tokens, EntityNaming::tokens(n), type));
    if (best < kRankScore && !firstNameMatch(tokens, names, type)) continue;
    const int64_t mentions = store::mentionCount(store_, *candidate.id);
    out.push_back({std::move(candidate), best, mentions, false});
  }
  std::sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.mentions != b.mentions) return a.mentions > b.mentions;
    return a.entity.id.value_or(0) < b.entity.id.value_or(0);
  });
  if (out.size() >= 2 && out[0].score - out[1].score <= kAmbiguityGap) out[0].isAmbiguous = true;
  return out;
}

double EntityResolver::score(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             EntityType type) {
  if (a.empty() || b.empty()) return 0;
  const std::set<std::string> sa(a.begin(), a.end());
  const std::set<std::string> sb(b.begin(), b.end());
  size_t common = 0;
  for (const auto& t : sa) common += sb.count(t);
  const size_t all = sa.size() + sb.size() - common;
  double jaccard = static_cast<double>(common) / static_cast<double>(all);
  if (type == EntityType::person && a.front() == b.front()) {
    const auto& smaller = sa.size() <= sb.size() ? sa : sb;
    const auto& larger = sa.size() <= sb.size() ? sb : sa;
    const bool contained =
        std::includes(larger.begin(), larger.end(), smaller.begin(), smaller.end());
    if (smaller.size() == 1 && contained) jaccard = std::max(jaccard, kFirstNameScore);
  }
  return jaccard;
}

bool EntityResolver::firstNameMatch(const std::vector<std::string>& tokens,
                                    const std::vector<std::string>& names, EntityType type) {
  if (type != EntityType::person || tokens.empty()) return false;
  for (const auto& n : names) {
    const std::vector<std::string> t = EntityNaming::tokens(n);
    if (!t.empty() && t.front() == tokens.front()) return true;
  }
  return false;
}

std::optional<EntityRecord> EntityResolver::match(const DigestEntity& entity,
                                                  const std::string& key,
                                                  const std::vector<Ranked>& ranked,
                                                  EntityResolution& outcome) {
  if (key.empty()) return std::nullopt;
  std::vector<std::string> keys{key};
  for (const auto& a : entity.aliases) keys.push_back(EntityNaming::normalize(a));
  for (const auto& k : keys) {
    if (k.empty()) continue;
    std::vector<EntityRecord> rows = store::findEntities(store_, k, entity.type);
    if (!rows.empty()) {
      ++outcome.linked;
      return rows.front();
    }
  }
  if (!ranked.empty() && ranked[0].score >= kMatchScore && !ranked[0].entity.userLocked &&
      !ranked[0].isAmbiguous) {
    ++outcome.linked;
    return ranked[0].entity;
  }
  return std::nullopt;
}

// ---- Creating and renaming -------------------------------------------------------------

std::optional<int64_t> EntityResolver::create(const DigestEntity& entity, EntityType type,
                                              EntityTier tier, const std::vector<Ranked>& ranked,
                                              int64_t now, EntityResolution& outcome) {
  const std::string name = trimmedText(entity.name);
  const std::string nameKey = EntityNaming::normalize(name);
  std::vector<std::string> aliases;
  for (const auto& a : entity.aliases) {
    std::string t = trimmedText(a);
    if (t.empty() || EntityNaming::normalize(t) == nameKey) continue;
    if (std::find(aliases.begin(), aliases.end(), t) == aliases.end()) aliases.push_back(t);
  }
  std::sort(aliases.begin(), aliases.end());
  const Ranked* top = ranked.empty() ? nullptr : &ranked.front();
  const bool resembles = top && top->score >= kSuggestScore;

  EntityRecord record;
  record.type = type;
  record.canonicalName = name;
  record.aliasesJSON = MemoryJSON::stringArray(aliases);
  record.confidence = resembles ? 0.4 : 0.5;
  record.userLocked = false;
  record.firstSeenAt = now;
  record.lastSeenAt = now;
  record.tier = tier;
  record.pageProvenance = store::Provenance::inferred;
  const store::EntityInsert inserted = store::insertOrFindEntity(store_, record);
  if (inserted.inserted) {
    ++outcome.created;
    if (resembles && top->entity.id) {
      const std::string reason =
          name + (top->entity.userLocked ? " resembles the locked entity " : " resembles ") +
          top->entity.canonicalName;
      if (store::addMergeSuggestion(store_, inserted.id, *top->entity.id, top->score, reason,
                                    now)) {
        ++outcome.suggestions;
      }
    }
    return inserted.id;
  }
  store::addAlias(store_, inserted.id, name);
  for (const auto& a : entity.aliases) store::addAlias(store_, inserted.id, a);
  ++outcome.linked;
  return inserted.id;
}

void EntityResolver::renameIfAddress(const EntityRecord& entity,
                                     const std::vector<std::string>& names) {
  if (!entity.id || entity.userLocked || !EntityNaming::isEmailAddress(entity.canonicalName)) {
    return;
  }
  for (const auto& n : names) {
    if (EntityNaming::isEmailAddress(n) || EntityNaming::normalize(n).empty()) continue;
    const std::string name = trimmedText(n);
    for (const auto& row :
         store::findEntities(store_, EntityNaming::normalize(name), entity.type)) {
      if (row.id != entity.id) return;
    }
    std::vector<std::string> aliases = store::EntityJSON::strings(entity.aliasesJSON);
    if (std::find(aliases.begin(), aliases.end(), entity.canonicalName) == aliases.end()) {
      aliases.push_back(entity.canonicalName);
    }
    EntityRecord renamed = entity;
    renamed.canonicalName = name;
    renamed.aliasesJSON = MemoryJSON::stringArray(aliases);
    store::insertOrFindEntity(store_, renamed);
    return;
  }
}

// ---- Evidence --------------------------------------------------------------------------

std::string EntityResolver::fold(std::string_view text) {
  return platform::lowercased(singleSpaced(text));
}

std::optional<int64_t> EntityResolver::evidence(
    std::string_view text, const std::vector<store::SnapshotRecord>& snapshots) {
  const std::string needle = fold(text);
  const size_t n = codePointCount(needle);
  if (n <= 2) return std::nullopt;
  const std::vector<std::string> folded = foldedTexts(snapshots);
  if (auto id = firstHolding(needle, folded, snapshots)) return id;
  const size_t prefixLength = std::max<size_t>(24, n / 2);
  const std::string prefix = codePointPrefix(needle, prefixLength);
  if (codePointCount(prefix) <= 11) return std::nullopt;
  return firstHolding(prefix, folded, snapshots);
}

std::optional<int64_t> EntityResolver::evidenceForNames(
    const std::vector<std::string>& names, const std::vector<store::SnapshotRecord>& snapshots) {
  const std::vector<std::string> folded = foldedTexts(snapshots);
  for (const auto& name : names) {
    const std::string needle = fold(name);
    if (codePointCount(needle) <= 1) continue;
    if (auto id = firstHolding(needle, folded, snapshots)) return id;
  }
  return std::nullopt;
}

bool EntityResolver::isChrome(std::string_view text) const {
  return ChromeDetector::isChrome(text, chrome_, config_.chromeMinLineChars,
                                  config_.chromeMaxLineChars);
}

// ---- Links -----------------------------------------------------------------------------

int64_t EntityResolver::link(const std::vector<DigestRelation>& relations,
                             const std::map<std::string, Resolution>& resolved, int64_t sessionID,
                             const std::vector<store::SnapshotRecord>& snapshots, int64_t startedAt,
                             int64_t now, EntityResolution& outcome) {
  double decay = 1;
  if (config_.linkHalfLifeDays >= 1) {
    const double ageDays = static_cast<double>(std::max<int64_t>(now - startedAt, 0)) / kDayMs;
    decay = std::pow(2.0, -ageDays / static_cast<double>(config_.linkHalfLifeDays));
  }
  int64_t written = 0;
  for (const auto& r : relations) {
    auto refuse = [&](LinkRefusal reason) { countReason(outcome.linkRefusals, reason); };
    if (r.relation == store::EntityRelation::related) {
      refuse(LinkRefusal::untypedRelation);
      continue;
    }
    if (r.source == SourceClass::media) {
      refuse(LinkRefusal::passiveSource);
      continue;
    }
    auto subject = resolved.find(EntityNaming::normalize(r.subject));
    auto object = resolved.find(EntityNaming::normalize(r.object));
    if (subject == resolved.end() || object == resolved.end() ||
        subject->second.id == object->second.id) {
      refuse(LinkRefusal::unknownEndpoint);
      continue;
    }
    if (subject->second.tier == EntityTier::candidate ||
        object->second.tier == EntityTier::candidate) {
      refuse(LinkRefusal::endpointNotAdmitted);
      continue;
    }
    if (trimmedText(r.evidence).empty()) {
      refuse(LinkRefusal::noEvidence);
      continue;
    }
    if (isChrome(r.evidence)) {
      refuse(LinkRefusal::evidenceIsChrome);
      continue;
    }
    const std::optional<int64_t> snapshot = evidence(r.evidence, snapshots);
    if (!snapshot) {
      refuse(LinkRefusal::noEvidence);
      continue;
    }
    const int64_t a = subject->second.id;
    const int64_t b = object->second.id;
    store::insertTypedLink(store_, std::min(a, b), std::max(a, b), r.relation,
                           store::weight(r.source) * r.confidence * decay, r.evidence, {*snapshot},
                           sessionID, r.confidence, std::string(extractorVersion), maxLinkEvidence);
    ++written;
  }
  return written;
}

}  // namespace tavrel::memory
