// The fact selector's earlier decisions on a session's lines, keyed by the line's text key.
//
// Digesting a session again reuses the selector's answer for every line it already decided
// under the same policy version instead of asking again, and the live read of an open
// session takes the keys as the lines already read. A line's text comes from the snapshot
// span in the batch's meta while the snapshot still holds the text that was cut (same
// text_hash), else from the lines the batch sent to the model (its state_json "lines": n, t).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "store/tavrel_store.h"

namespace tavrel::store {

// One earlier decision on one line.
struct DecidedLine {
  // FactKey::make of the line's text; never empty.
  std::string key{};
  // The answer's text member "choice", else the label's kind column, else empty.
  std::string kind{};
  std::optional<double> confidence{};
  std::string servedBy{};
  std::string model{};
  int64_t labelID = 0;
  bool operator==(const DecidedLine&) const = default;
};

// The fresh "memory_select" decisions of the selector itself (label source "model") under
// `policyVersion` in the session's batches, by line key; of two lines with one key the
// smaller label id wins. Labels whose question is not "line_<n>", whose line text cannot be
// found, or whose key is empty are left out. Malformed JSON is never an error. One read.
std::map<std::string, DecidedLine> memorySelectDecisions(TavrelStore& store, int64_t sessionID,
                                                         const std::string& policyVersion);

}  // namespace tavrel::store
