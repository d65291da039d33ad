// Turns the entities and relations a session digest names into the entity graph: admits or
// refuses each named entity by rule (admission_rules.h), finds the stored row it stands for or
// creates one, records where the session mentioned it, raises merge suggestions for near
// duplicates, raises the row's tier as the evidence grows, and writes typed links between
// admitted entities. No model is asked.
//
//   EntityResolver resolver(store, config, chrome);
//   EntityResolution outcome = resolver.resolve(digest, sessionID, startedAt, snapshots, now);
//
// Matching a name. The digest's own type is tried first by key: the name's key, then each
// alias key (`findEntities`); the first row found is the match. Failing that, the stored rows
// sharing a token with the name are ranked by name similarity (the Jaccard index of the token
// sets; for people a lone first name against a full name scores at least 0.85) and the best
// one matches at 0.8 or more unless it is locked or ambiguous (the second best within 0.05).
// A new row starts at confidence 0.4 when a ranked row scores 0.5 or more (and a merge
// suggestion against it is raised), else 0.5.
//
// Mentions weigh 1.0 (authored, conversation), 0.6 (work), 0.2 (navigation) or 0 (media),
// never below 0.05, halved when the name itself is not in the session's text. Links weigh the
// same times the relation's confidence times 2^-(age in days / linkHalfLifeDays), the age
// measured from the session's start; media is never linked.
//
// A resolver is a value for one session; each store call is one of the store's serialised
// operations and the writes are not grouped: a store error ends `resolve`, keeping the rows
// already written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/digest/chrome_detector.h"
#include "memory/digest/digest_output.h"
#include "memory/digest/session_digester.h"
#include "memory/entities/admission_rules.h"
#include "memory/memory_config.h"
#include "store/records/entity_records.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

class EntityResolver {
 public:
  // The writer of typed links, recorded on each link it writes.
  static constexpr std::string_view extractorVersion = "entities/2";
  static constexpr int64_t rankLimit = 50;
  static constexpr int64_t maxLinkEvidence = 20;

  // One stored entity that resembles a name.
  struct Ranked {
    store::EntityRecord entity{};
    double score = 0;
    int64_t mentions = 0;
    // Set on the first of a ranking whose second scores within 0.05 of it.
    bool isAmbiguous = false;
    bool operator==(const Ranked&) const = default;
  };

  // What one admitted digest entity resolved to: the row, its tier after this session and
  // the keys under which relations may name it.
  struct Resolution {
    int64_t id = 0;
    store::EntityTier tier = store::EntityTier::candidate;
    std::vector<std::string> keys{};
    bool operator==(const Resolution&) const = default;
  };

  // Reads chromeMinLineChars, chromeMaxLineChars, admissionRecurrenceKeys and
  // linkHalfLifeDays from `config`; `chrome` holds the chrome line hashes of the session's app.
  EntityResolver(store::TavrelStore& store, const MemoryConfig& config, ChromeHashes chrome)
      : store_(store), config_(config), chrome_(std::move(chrome)) {}

  // Resolves the digest's entities in order, then links its relations. `snapshots` are the
  // session's, oldest first; `startedAt` is the session's start. Throws the first store error.
  EntityResolution resolve(const SessionDigest& digest, int64_t sessionID, int64_t startedAt,
                           const std::vector<store::SnapshotRecord>& snapshots, int64_t now);

  // The stored rows (at most 50 sharing a token with `surface`, a key) that score at least
  // 0.6 against it or pass the first-name rule; best first, then by mentions, then by id.
  std::vector<Ranked> rank(const std::string& surface, store::EntityType type);

  // The Jaccard index of the token sets (0 when either is empty); for a person, a lone first
  // name against a name it starts scores at least 0.85.
  static double score(const std::vector<std::string>& a, const std::vector<std::string>& b,
                      store::EntityType type);
  // For a person with tokens: whether one of `names` starts with the same token.
  static bool firstNameMatch(const std::vector<std::string>& tokens,
                             const std::vector<std::string>& names, store::EntityType type);
  // The first snapshot whose folded text holds the folded text (more than 2 characters), else
  // its first max(24, n / 2) characters when those are more than 11.
  static std::optional<int64_t> evidence(std::string_view text,
                                         const std::vector<store::SnapshotRecord>& snapshots);
  // The first snapshot whose folded text holds one of the names (more than 1 character),
  // tried in order.
  static std::optional<int64_t> evidenceForNames(
      const std::vector<std::string>& names, const std::vector<store::SnapshotRecord>& snapshots);
  // The words (split at White_Space, line breaks included) joined by single spaces,
  // lower-cased.
  static std::string fold(std::string_view text);

 private:
  std::optional<Resolution> admit(const DigestEntity& entity, int64_t sessionID,
                                  const std::vector<store::SnapshotRecord>& snapshots, int64_t now,
                                  EntityResolution& outcome);
  int64_t link(const std::vector<DigestRelation>& relations,
               const std::map<std::string, Resolution>& resolved, int64_t sessionID,
               const std::vector<store::SnapshotRecord>& snapshots, int64_t startedAt, int64_t now,
               EntityResolution& outcome);
  std::optional<store::EntityRecord> match(const DigestEntity& entity, const std::string& key,
                                           const std::vector<Ranked>& ranked,
                                           EntityResolution& outcome);
  std::optional<int64_t> create(const DigestEntity& entity, store::EntityType type,
                                store::EntityTier tier, const std::vector<Ranked>& ranked,
                                int64_t now, EntityResolution& outcome);
  void renameIfAddress(const store::EntityRecord& entity, const std::vector<std::string>& names);
  bool isChrome(std::string_view text) const;

  store::TavrelStore& store_;
  MemoryConfig config_;
  ChromeHashes chrome_;
};

// The digest's neighbours with entities resolved by `EntityResolver`; promoting follow-ups is
// left to `promoter`. The store and the promoter must outlive it.
class ResolvingDigestNeighbours : public DigestNeighbours {
 public:
  ResolvingDigestNeighbours(store::TavrelStore& store, const MemoryConfig& config,
                            DigestNeighbours& promoter)
      : store_(store), config_(config), promoter_(promoter) {}
  EntityResolution resolve(const SessionDigest& digest, int64_t sessionID, int64_t startedAt,
                           const std::vector<store::SnapshotRecord>& snapshots,
                           const ChromeHashes& chrome, int64_t now) override {
    return EntityResolver(store_, config_, chrome)
        .resolve(digest, sessionID, startedAt, snapshots, now);
  }
  int64_t promote(const std::vector<store::FollowupRecord>& records,
                  const std::vector<int64_t>& ids, const store::SessionRecord& session) override {
    return promoter_.promote(records, ids, session);
  }

 private:
  store::TavrelStore& store_;
  MemoryConfig config_;
  DigestNeighbours& promoter_;
};

}  // namespace tavrel::memory
