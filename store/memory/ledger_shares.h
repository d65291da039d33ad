// What the chronicle summarises of a period besides its sessions: where the foreground time
// went (per app and web domain, from the time ledger) and which facts were first written in
// it, hottest first, with their evidence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct LedgerShare {
  // The app's display name where the ledger has one, else its bundle identifier.
  std::string app{};
  std::optional<std::string> domain{};
  // Whole seconds of overlap with the window (truncated).
  int64_t seconds = 0;
  bool operator==(const LedgerShare&) const = default;
};

// Foreground time in [from, to) per app and domain, largest first, at most `limit` groups.
std::vector<LedgerShare> ledgerShares(TavrelStore& store, int64_t from, int64_t to,
                                      int64_t limit);

// Facts created in [from, to) in one of `states`, not merged: hot, then warm, then the rest,
// each seen last first (ties by the higher id), with their evidence. No states: no facts.
std::vector<FactWithEvidence> factsFirstSeen(TavrelStore& store, int64_t from, int64_t to,
                                             const std::vector<FactState>& states,
                                             int64_t limit);

}  // namespace tavrel::store
