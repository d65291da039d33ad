// Why the digest path declined a piece of work: counted reasons, never errors.
//
// - `AdmissionRefusal`: why an entity a session digest names was not admitted.
// - `LinkRefusal`: why a relation a session digest names was not written as a link.
// - `DigestSkipReason`: why an ended session was marked skipped instead of digested.
//
// Each case's stored name is its case name ("evidenceIsChrome"); reading a name back is an
// exact match, case included. In JSON a reason is one string holding its stored name.
// Reasons are only counted: a pass adds 1 under a reason in a `ReasonCounts` map (an absent
// key counts zero), and maps from several passes are summed key by key.
//
//   ReasonCounts<AdmissionRefusal> refused;
//   countReason(refused, AdmissionRefusal::noEvidence);
//   addCounts(total, refused);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "platform/json.h"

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
  untypedRelation,
};
TAVREL_ENUM_TEXTS(LinkRefusal, "unknownEndpoint", "endpointNotAdmitted", "passiveSource",
                  "noEvidence", "evidenceIsChrome", "untypedRelation");

enum class DigestSkipReason { ordinary, unchanged, tooLittleText };
TAVREL_ENUM_TEXTS(DigestSkipReason, "ordinary", "unchanged", "tooLittleText");

template <class E>
concept CountedReason = std::same_as<E, AdmissionRefusal> || std::same_as<E, LinkRefusal> ||
    std::same_as<E, DigestSkipReason>;

// Counts per reason, in case order; absent reasons count zero.
template <CountedReason E>
using ReasonCounts = std::map<E, int64_t>;

// Adds 1 under `reason`.
template <CountedReason E>
void countReason(ReasonCounts<E>& counts, E reason) {
  ++counts[reason];
}

// Adds every count of `from` into `into`: reason counts, or any other count per key (an
// absent key counts zero).
template <class Key>
void addCounts(std::map<Key, int64_t>& into, const std::map<Key, int64_t>& from) {
  for (const auto& [key, count] : from) into[key] += count;
}

// The reason as its JSON string.
template <CountedReason E>
json::Value reasonJSON(E reason) {
  return json::Value(enumText(reason));
}

// The reason a JSON value names. Throws `DecodingError` when the value is not a string or
// names no case (`path` is the coding path reported).
AdmissionRefusal admissionRefusalFromJSON(const json::Value& value,
                                          const std::vector<std::string>& path = {});
LinkRefusal linkRefusalFromJSON(const json::Value& value,
                                const std::vector<std::string>& path = {});
DigestSkipReason digestSkipReasonFromJSON(const json::Value& value,
                                          const std::vector<std::string>& path = {});

}  // namespace tavrel::memory
