#include "flow/next_step/ranking.h"

#include <algorithm>

namespace tavrel::flow {

namespace {

using Tier = WorkUnderstanding::RankHint::Tier;

std::optional<Tier> hintTier(const FlowLane& lane, const FlowRankingContext& context) {
  auto found = context.work.find(lane.id);
  if (found == context.work.end()) return std::nullopt;
  return found->second.tier;
}

// The start of a lane's wait: when its pending state began, else when it was made.
int64_t waitStart(const FlowLane& lane) { return lane.pendingSince.value_or(lane.createdAt); }

}  // namespace

namespace FlowRanking {

FlowRankReason reason(const FlowLane& lane, const FlowRankingContext& context) {
  std::optional<Tier> hint = hintTier(lane, context);
  if (hint == Tier::deferred) return FlowRankReason::untouched;
  if (lane.pending == FlowPending::due || lane.pending == FlowPending::soon) {
    return FlowRankReason::deadline;
  }
  if (lane.kind == FlowLaneKind::agent &&
      (lane.pending == FlowPending::needsPermission || lane.pending == FlowPending::needsInput)) {
    return FlowRankReason::blocked;
  }
  if (hint) {
    switch (*hint) {
      case Tier::deadline:
        return FlowRankReason::deadline;
      case Tier::blocking:
        return FlowRankReason::blocked;
      case Tier::needsAction:
        return FlowRankReason::waiting;
      case Tier::waiting:
      case Tier::unknown:
      case Tier::deferred:
        if (lane.pending == FlowPending::none) return FlowRankReason::untouched;
        break;
      case Tier::resume:
        break;
    }
  }
  if (lane.pending == FlowPending::turnEnded || lane.pending == FlowPending::reviewRequested) {
    return FlowRankReason::waiting;
  }
  if (context.previousFrontLaneID && *context.previousFrontLaneID == lane.id) {
    return FlowRankReason::previousFront;
  }
  if (context.fillingWait &&
      (lane.kind == FlowLaneKind::conversation || lane.kind == FlowLaneKind::review)) {
    return FlowRankReason::fillTheWait;
  }
  return lane.isUnconfirmedAgent() ? FlowRankReason::unconfirmed : FlowRankReason::untouched;
}

int tier(FlowRankReason reason, const FlowLane& lane, const FlowRankingContext& context) {
  std::optional<Tier> hint = hintTier(lane, context);
  if (hint == Tier::deferred) return 13;
  if (lane.pending == FlowPending::none) {
    if (hint == Tier::unknown) return 11;
    if (hint == Tier::waiting) return 12;
  }
  switch (reason) {
    case FlowRankReason::deadline:
      return 0;
    case FlowRankReason::blocked:
      return 2;
    case FlowRankReason::waiting:
      return 3;
    case FlowRankReason::previousFront:
      return 4;
    case FlowRankReason::fillTheWait:
      return lane.kind == FlowLaneKind::review ? 5 : 6;
    case FlowRankReason::untouched:
      return context.fillingWait && lane.kind == FlowLaneKind::work ? 9 : 7;
    case FlowRankReason::unconfirmed:
      return 10;
  }
  return 7;
}

std::vector<FlowRankedLane> rank(const std::vector<FlowLane>& lanes,
                                 const FlowRankingContext& context) {
  struct Entry {
    const FlowLane* lane;
    FlowRankReason reason;
    int tier;
  };
  std::vector<Entry> entries;
  for (const FlowLane& lane : lanes) {
    if (lane.lifetime != FlowLifetime::open) continue;
    FlowRankReason why = reason(lane, context);
    entries.push_back({&lane, why, tier(why, lane, context)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.reason == FlowRankReason::waiting && b.reason == FlowRankReason::waiting) {
      int64_t sa = waitStart(*a.lane);
      int64_t sb = waitStart(*b.lane);
      if (sa != sb) return sa < sb;
    }
    if (a.lane->ordinal != b.lane->ordinal) return a.lane->ordinal < b.lane->ordinal;
    return a.lane->id < b.lane->id;
  });
  std::vector<FlowRankedLane> ranked;
  ranked.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    ranked.push_back({static_cast<int64_t>(i + 1), *entries[i].lane, entries[i].reason});
  }
  return ranked;
}

bool isFillingWait(std::optional<int64_t> lastLaunchAt, int64_t now) {
  if (!lastLaunchAt) return false;
  // A launch after `now` counts; the difference is taken without overflow.
  if (*lastLaunchAt >= now) return true;
  return static_cast<uint64_t>(now) - static_cast<uint64_t>(*lastLaunchAt) <=
         static_cast<uint64_t>(fillingWaitMs);
}

}  // namespace FlowRanking

}  // namespace tavrel::flow
