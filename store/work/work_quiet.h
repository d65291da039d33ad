// Quiet work items: queued or waiting items that have gone quiet. Each item's clock starts
// at its latest sign of life (creation, touch, a reply seen, the end of a snooze, the start
// of its planned day in the person's zone) and moves to its deadline when it has one; an
// item whose clock has run at least the threshold is quiet, from the clock start plus the
// threshold, because it was left "untouched" or its "deadlinePassed". A "prep" item whose
// meeting time has come is quiet at once ("meetingStarted"). Offers of a quiet item are
// attention events of kind "stale"; an item offered since its clock started is not offered
// again until the clock restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::store {

struct StaleWorkItem {
  int64_t id = 0;
  std::string title{};
  int64_t touchedAt = 0;
  // From when the item counts as quiet.
  int64_t since = 0;
  // "untouched", "deadlinePassed" or "meetingStarted".
  std::string reason{};
  bool operator==(const StaleWorkItem&) const = default;
};

// A quiet item with its last offer and its clock start.
struct QuietWorkItem {
  StaleWorkItem item;
  std::optional<int64_t> offeredAt{};
  int64_t clockStart = 0;
  bool operator==(const QuietWorkItem&) const = default;
};

// Every quiet item at `at`, by clock start, then id; `zoneID` is the person's ICU zone (empty:
// the host's). A threshold below 1 ms gives nothing and reads nothing.
std::vector<QuietWorkItem> goneQuiet(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                     const std::string& zoneID = "");
// The first quiet item not offered since its clock started.
std::optional<StaleWorkItem> staleWorkItem(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                           const std::string& zoneID = "");
// The first `limit` quiet items, offered or not; a limit below 1 reads nothing.
std::vector<StaleWorkItem> staleWorkItems(TavrelStore& store, int64_t untouchedForMs, int64_t at,
                                          int64_t limit, const std::string& zoneID = "");

}  // namespace tavrel::store
