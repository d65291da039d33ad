// Lanes in terms of the rest of the memory: the foreground-time ledger and project entities.
//
// `FlowLedger` reads ledger rows as lanes: how much of a row falls into a period, which of a
// list of lanes a row belongs to (the first whose anchor matches the row's app, title and
// address; a document anchor never takes a ledger row, since rows carry no document), and
// the row's general category. The session review counts a row that belongs to a lane as time
// on that lane.
//
// `LaneProjects` finds the project entity a lane works on: candidate names from its working
// folder (the last two folders), its URL pattern's path and its titles (split at "—", "–",
// "|", "·", ":", "@", "#" and line breaks), best first, each looked up among the memory's
// projects by its normalised name:
//
//   LaneProjects::candidates({.cwd = "~/src/app"}, "App — build")   // {"src", "app", "build"}
//
// Pure functions, except `resolve`, which reads the app database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session/anchors.h"
#include "flow/session/lanes.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"
#include "time/categories.h"

namespace tavrel::flow {

namespace FlowLedger {

// The milliseconds of `row` inside [from, to]: the smaller end minus the larger start, 0
// when negative.
int64_t clippedMs(const store::TimeLedgerRecord& row, int64_t from, int64_t to);
// The first lane of `lanes`, in their order, whose anchor matches the row (its bundle
// identifier, window title and address; no document path).
std::optional<FlowLane> lane(const store::TimeLedgerRecord& row,
                             const std::vector<FlowLane>& lanes);
// The index of that lane in `lanes`, for callers that keep their own lane values.
std::optional<size_t> laneIndex(const store::TimeLedgerRecord& row,
                                const std::vector<FlowLane>& lanes);
time::GeneralCategory category(const store::TimeLedgerRecord& row);

}  // namespace FlowLedger

namespace LaneProjects {

// Candidate project names, best first, duplicates (ignoring case) removed.
std::vector<std::string> candidates(const LaneAnchor& anchor,
                                    const std::optional<std::string>& title);
// The pieces of a URL pattern's path: "https://" or "http://" removed from its start, cut at
// the first "?" or "#", split at "/" without empty pieces, and the first piece dropped when
// it holds "." (a host).
std::vector<std::string> pathSegments(std::string_view urlPattern);
// The id of the first project entity found for a candidate, in candidate order (a candidate
// whose normalised name is empty is skipped without a look-up), or none. A store error ends
// the look-up and is thrown.
std::optional<int64_t> resolve(const LaneAnchor& anchor, const std::optional<std::string>& title,
                               store::TavrelStore& store);

}  // namespace LaneProjects

}  // namespace tavrel::flow
