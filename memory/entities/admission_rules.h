// The rules that decide whether a name a session digest reads becomes an entity, and how far
// an entity row is trusted.
//
// `EntityAdmission::verdict` refuses a digest entity with a reason, or admits it with a type
// and a tier (`candidate` or `entity`). The first test that applies decides:
//
//   1. a name that is empty, or whose key is empty        refuse unnamed
//   2. a junk name                                        refuse junkName
//   3. no evidence words                                  refuse noEvidence
//   4. the evidence is a line of window chrome            refuse evidenceIsChrome
//   5. the evidence is in none of the session's snapshots refuse evidenceNotFound
//   6. a media source           candidate (a person or org read off media becomes a topic)
//   7. a person                 an address is a candidate; a relational source, or relational
//                               mentions before, make an entity; otherwise an entity once
//                               seen in enough session keys
//   8. a navigation source      an entity once seen in enough session keys, else a candidate
//   9. anything else            an entity
//
// "Enough session keys" is max(recurrenceKeys, 2).
//
// `EntityConfidence::compute` scores a row from its mention breadth, and from the model's
// belief that the entity is part of the user's life when it was asked:
//
//   base = 0.15 + 0.35 min(log2(m + 1) / log2(21), 1) + 0.25 min(s / 5, 1) + 0.25 min(r / 3, 1)
//
// with m mentions, s session keys and r relational session keys; with a belief p the score is
// 0.5 base + 0.5 min(p, 1) (0.5 base for a negative or undefined p). Two decimals, halves away
// from zero.
//
// Both are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "memory/digest/digest_output.h"
#include "memory/digest/digest_refusals.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

struct EntityAdmission {
  EntityAdmission() = delete;

  // What the caller found out about the entity before asking.
  struct Context {
    bool evidenceFound = false;
    bool evidenceIsChrome = false;
    // Distinct session keys the entity was mentioned in (1 on the first ask).
    int64_t sessionKeys = 1;
    // Distinct session keys of its mentions from authored or conversation sources.
    int64_t relationalKeys = 0;
    bool operator==(const Context&) const = default;
  };

  struct Admit {
    store::EntityType type = store::EntityType::topic;
    store::EntityTier tier = store::EntityTier::candidate;
    bool operator==(const Admit&) const = default;
  };

  // A refusal, or the type and tier the entity is admitted with.
  using Verdict = std::variant<AdmissionRefusal, Admit>;

  static Verdict verdict(const DigestEntity& entity, const Context& context,
                         int64_t recurrenceKeys);
};

struct EntityConfidence {
  EntityConfidence() = delete;

  // The score in [0, 1], two decimals.
  static double compute(int64_t mentions, int64_t sessionKeys, int64_t relationalKeys,
                        std::optional<double> inUsersLife);
};

}  // namespace tavrel::memory
