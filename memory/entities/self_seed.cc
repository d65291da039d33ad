// The self seed: finding or creating the self entity, its aliases, and the seed facts of the
// identity profile.
#include "memory/entities/self_seed.h"

#include <algorithm>
#include <map>
#include <set>

#include "memory/digest/digest_output.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/entities/identity_facts.h"
#include "store/memory/self_entity.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"

namespace tavrel::memory::SelfSeed {
namespace {

constexpr std::string_view kNamePrefix = "Your name is ";
constexpr std::string_view kAliasMarker = " (you also go by ";
constexpr std::string_view kEmailPrefix = "Your e-mail address is ";
constexpr std::string_view kEmailsPrefix = "Your e-mail addresses are ";
constexpr int64_t kFactLimit = 10000;

std::string trimmedAll(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines);
}

// `s` without spaces and tabs at either end.
std::string trimmedSpaces(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const size_t last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

std::string key(std::string_view s) { return store::EntityNaming::normalize(s); }

std::vector<std::string> splitPieces(std::string_view s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t next = s.find(", ", at);
    out.push_back(trimmedSpaces(s.substr(at, next == std::string_view::npos ? s.npos : next - at)));
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// The trimmed text when it has at least 2 characters.
std::optional<std::string> namePart(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trimmedAll(*s);
  if (platform::graphemeCount(t) < 2) return std::nullopt;
  return t;
}

std::optional<std::string> usableAddress(const std::optional<std::string>& s) {
  if (!s || !isUsable(*s)) return std::nullopt;
  return s;
}

std::optional<std::string> localPartOf(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return localPart(*s);
}

struct EarlierFact {
  int64_t id = 0;
  std::string text;
  SeedLine line;
};

}  // namespace

// ---- Sources -----------------------------------------------------------------------------

std::optional<std::string> Sources::canonicalName() const {
  for (const auto& candidate : {namePart(fullName), namePart(gitName),
                                namePart(localPartOf(accountEmail)), namePart(shortName)}) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> Sources::surfaces() const {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& candidate :
       {fullName, gitName, shortName, usableAddress(accountEmail), usableAddress(gitEmail),
        localPartOf(accountEmail), localPartOf(gitEmail)}) {
    std::optional<std::string> t = namePart(candidate);
    if (!t) continue;
    const std::string k = key(*t);
    if (k.empty() || !keys.insert(k).second) continue;
    out.push_back(std::move(*t));
  }
  return out;
}

// ---- Text --------------------------------------------------------------------------------

bool isUsable(std::string_view email) {
  const std::string lower = platform::lowercased(email);
  return contains(lower, "@") && !contains(lower, "noreply") && !contains(lower, "no-reply");
}

std::optional<std::string> localPart(std::string_view email) {
  if (!isUsable(email)) return std::nullopt;
  const size_t at = email.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view local = email.substr(0, at);
  if (platform::graphemeCount(local) < 3 || contains(local, "+")) return std::nullopt;
  if (platform::hasNumericType(platform::firstCodePoint(local))) return std::nullopt;
  return std::string(local);
}

std::string nameSentence(const std::string& canonical, const std::vector<std::string>& aliases) {
  std::string s = std::string(kNamePrefix) + canonical;
  if (!aliases.empty()) s += std::string(kAliasMarker) + platform::join(aliases, ", ") + ")";
  return s;
}

std::optional<SeedLine> parseSeedLine(std::string_view text) {
  if (text.starts_with(kNamePrefix)) {
    const std::string_view rest = text.substr(kNamePrefix.size());
    SeedLine line;
    line.isName = true;
    const size_t marker = rest.find(kAliasMarker);
    if (marker == std::string_view::npos) {
      line.canonical = trimmedSpaces(rest);
      if (line.canonical.empty()) return std::nullopt;
      return line;
    }
    if (!rest.ends_with(")")) return std::nullopt;
    const size_t from = marker + kAliasMarker.size();
    if (rest.size() - 1 < from) return std::nullopt;
    for (auto& alias : splitPieces(rest.substr(from, rest.size() - 1 - from))) {
      if (alias.empty() || alias.find_first_of("@()") != std::string::npos) return std::nullopt;
      line.aliases.push_back(std::move(alias));
    }
    line.canonical = trimmedSpaces(rest.substr(0, marker));
    if (line.canonical.empty()) return std::nullopt;
    return line;
  }
  std::vector<std::string> pieces;
  if (text.starts_with(kEmailPrefix)) {
    pieces = splitPieces(text.substr(kEmailPrefix.size()));
    if (pieces.size() != 1) return std::nullopt;
  } else if (text.starts_with(kEmailsPrefix)) {
    pieces = splitPieces(text.substr(kEmailsPrefix.size()));
  } else {
    return std::nullopt;
  }
  for (const auto& p : pieces) {
    if (!contains(p, "@") || contains(p, " ")) return std::nullopt;
  }
  SeedLine line;
  line.addresses = std::move(pieces);
  return line;
}

std::pair<std::optional<std::string>, std::optional<std::string>> parseGitConfig(
    std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    const bool isBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (isBreak) {
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.append(text.substr(start, at - start));
  }
  if (!current.empty()) lines.push_back(std::move(current));

  std::optional<std::string> name;
  std::optional<std::string> email;
  bool inUser = false;
  for (const auto& raw : lines) {
    const std::string line = trimmedSpaces(raw);
    if (line.starts_with("[")) {
      inUser = platform::lowercased(line).starts_with("[user]");
      continue;
    }
    const size_t eq = line.find('=');
    if (!inUser || eq == std::string::npos) continue;
    const std::string k = platform::lowercased(trimmedSpaces(line.substr(0, eq)));
    std::string value = trimmedSpaces(line.substr(eq + 1));
    if (value.empty()) continue;
    if (k == "name") name = std::move(value);
    if (k == "email") email = std::move(value);
  }
  return {name, email};
}

// ---- Run -----------------------------------------------------------------------------------

Outcome run(store::TavrelStore& store, const Sources& sources, int64_t now) {
  Outcome outcome;
  const std::optional<std::string> canonical = sources.canonicalName();
  if (!canonical) return outcome;
  const std::vector<std::string> surfaces = sources.surfaces();

  int64_t id = 0;
  if (std::optional<store::EntityRecord> self = store::selfEntity(store); self && self->id) {
    id = *self->id;
  } else {
    std::vector<store::EntityRecord> rows =
        store::findEntities(store, key(*canonical), store::EntityType::person);
    if (!rows.empty() && rows.front().id) {
      id = *rows.front().id;
    } else {
      std::vector<std::string> aliases;
      for (const auto& s : surfaces) {
        if (s != *canonical) aliases.push_back(s);
      }
      store::EntityRecord record;
      record.type = store::EntityType::person;
      record.canonicalName = *canonical;
      record.aliasesJSON = MemoryJSON::stringArray(aliases);
      record.confidence = 1.0;
      record.userLocked = true;
      record.firstSeenAt = now;
      record.lastSeenAt = now;
      record.tier = store::EntityTier::page;
      record.pageProvenance = store::Provenance::inferred;
      id = store::upsertEntity(store, record);
      outcome.created = true;
    }
    store::setSelfEntity(store, id);
  }
  store::addAliasesToLockedEntity(store, id, surfaces);
  writeFacts(store, id, *canonical, surfaces, now, outcome);
  outcome.entityID = id;
  return outcome;
}

// Steps: gather the keys the self answers to; read the earlier seed facts that belong to it;
// merge their names and addresses with the surfaces; write (or keep) one name fact and one
// fact per address; delete the earlier seed facts of the self that were not kept.
void writeFacts(store::TavrelStore& store, int64_t entityID, const std::string& canonical,
                const std::vector<std::string>& surfaces, int64_t now, Outcome& outcome) {
  std::set<std::string> known;
  for (const auto& s : surfaces) known.insert(key(s));
  known.insert(key(canonical));
  if (std::optional<store::EntityRecord> row = store::entity(store, entityID)) {
    known.insert(key(row->canonicalName));
    for (const auto& a : store::EntityJSON::strings(row->aliasesJSON)) known.insert(key(a));
  }
  known.erase("");

  std::vector<store::IdentityFactRecord> rows =
      store::identityFacts(store, 0, store::IdentityCategory::identity, kFactLimit);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.id.value_or(0) < b.id.value_or(0);
  });
  std::vector<EarlierFact> names;
  std::vector<EarlierFact> emails;
  for (const auto& r : rows) {
    if (!r.id || r.provenance != store::Provenance::confirmed) continue;
    std::optional<SeedLine> line = parseSeedLine(r.fact);
    if (!line) continue;
    if (line->isName) {
      if (known.count(key(line->canonical))) names.push_back({*r.id, r.fact, *line});
      continue;
    }
    const bool belongs = std::any_of(line->addresses.begin(), line->addresses.end(),
                                     [&](const std::string& a) { return known.count(key(a)); });
    if (belongs) emails.push_back({*r.id, r.fact, *line});
  }

  std::vector<std::string> aliases;
  std::set<std::string> aliasKeys{key(canonical)};
  auto offerAlias = [&](const std::string& candidate) {
    if (contains(candidate, "@")) return;
    if (aliasKeys.insert(key(candidate)).second) aliases.push_back(candidate);
  };
  for (const auto& s : surfaces) offerAlias(s);
  for (const auto& f : names) {
    offerAlias(f.line.canonical);
    for (const auto& a : f.line.aliases) offerAlias(a);
  }
  std::vector<std::string> addresses;
  std::set<std::string> lowered;
  auto offerAddress = [&](const std::string& candidate) {
    if (lowered.insert(platform::lowercased(candidate)).second) addresses.push_back(candidate);
  };
  for (const auto& s : surfaces) {
    if (contains(s, "@")) offerAddress(s);
  }
  for (const auto& f : emails) {
    for (const auto& a : f.line.addresses) offerAddress(a);
  }

  std::vector<std::string> fresh;
  for (const auto& list : {aliases, addresses}) {
    for (const auto& s : list) {
      if (!known.count(key(s))) fresh.push_back(s);
    }
  }
  if (!fresh.empty()) store::addAliasesToLockedEntity(store, entityID, fresh);

  std::set<int64_t> kept;
  auto keepOrWrite = [&](const std::string& sentence, const std::vector<EarlierFact>& earlier) {
    const std::string sentenceKey = key(sentence);
    for (const auto& f : earlier) {
      if (!kept.count(f.id) && key(f.text) == sentenceKey) {
        kept.insert(f.id);
        return;
      }
    }
    store::IdentityFactRecord fact;
    fact.category = store::IdentityCategory::identity;
    fact.fact = sentence;
    fact.provenance = store::Provenance::confirmed;
    fact.confidence = 1.0;
    fact.userLocked = true;
    fact.updatedAt = now;
    if (std::optional<int64_t> written = store::upsertIdentityFact(store, fact)) {
      kept.insert(*written);
      ++outcome.factsWritten;
    }
  };
  keepOrWrite(nameSentence(canonical, aliases), names);
  for (const auto& a : addresses) keepOrWrite(std::string(kEmailPrefix) + a, emails);

  for (const auto& list : {names, emails}) {
    for (const auto& f : list) {
      if (kept.count(f.id)) continue;
      store::deleteIdentityFact(store, f.id);
      ++outcome.factsReplaced;
    }
  }
}

}  // namespace tavrel::memory::SelfSeed
