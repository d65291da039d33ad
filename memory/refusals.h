// Why the memory declined a piece of work on the digest path. Each is only counted, by case,
// in count maps that sum across sessions and passes; none is an error and none is stored.
//
// - AdmissionRefusal: an entity a digest names was not admitted.
// - LinkRefusal: a relation a digest names was not written as a link.
// - DigestSkipReason: the planner marked an ended session skipped instead of digesting it.
//
// The stored name of each case is its name as written here (lower camel case), matched
// exactly: enumFromText<DigestSkipReason>("tooLittleText") is a case, "too_little_text" is
// not. The record coding writes each as that JSON string.
#pragma once

#include <cstdint>
#include <map>

#include "platform/enum_texts.h"

namespace tavrel::memory {

enum class AdmissionRefusal {
  unnamed,
  noEvidence,
  evidenceIsChrome,
  evidenceNotFound,
  junkName,
  forgotten
};
TAVREL_ENUM_TEXTS(AdmissionRefusal, "unnamed", "noEvidence", "evidenceIsChrome", "evidenceNotFound",
                  "junkName", "forgotten");

enum class LinkRefusal {
  unknownEndpoint,
  endpointNotAdmitted,
  passiveSource,
  noEvidence,
  evidenceIsChrome,
  untypedRelation
};
TAVREL_ENUM_TEXTS(LinkRefusal, "unknownEndpoint", "endpointNotAdmitted", "passiveSource",
                  "noEvidence", "evidenceIsChrome", "untypedRelation");

enum class DigestSkipReason { ordinary, unchanged, tooLittleText };
TAVREL_ENUM_TEXTS(DigestSkipReason, "ordinary", "unchanged", "tooLittleText");

// A count per key; an absent key counts 0.
template <class Key>
using CountMap = std::map<Key, int64_t>;

// Adds every count of `from` into `into`.
template <class Key>
void addCounts(CountMap<Key>& into, const CountMap<Key>& from) {
  for (const auto& [key, count] : from) into[key] += count;
}

}  // namespace tavrel::memory
