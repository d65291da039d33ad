#include "flow/session/lanes.h"

#include <algorithm>
#include <limits>

#include "store/store_errors.h"

namespace tavrel::flow {

bool FlowLane::isUnconfirmedAgent() const {
  if (lifetime != FlowLifetime::open) return false;
  if (kind != FlowLaneKind::agent) return false;
  if (providerSessionID) return false;
  if (pending != FlowPending::none) return false;
  if (byHand) return false;
  return run == FlowRun::idle || run == FlowRun::unknown;
}

std::string_view FlowLane::value(FlowField field) const {
  switch (field) {
    case FlowField::run:
      return enumText(run);
    case FlowField::pending:
      return enumText(pending);
    case FlowField::focus:
      return enumText(focus);
    case FlowField::lifetime:
      return enumText(lifetime);
  }
  return {};
}

int64_t FlowSession::nextLaneIDAfter(const std::vector<FlowLane>& lanes) {
  if (lanes.empty()) return 1;
  const int64_t largest =
      std::max_element(lanes.begin(), lanes.end(), [](const FlowLane& a, const FlowLane& b) {
        return a.id < b.id;
      })->id;
  if (largest == std::numeric_limits<int64_t>::max()) {
    throw store::StoreError::invalidArgument("no flow lane id is left above " +
                                             std::to_string(largest));
  }
  return std::max<int64_t>(largest, 0) + 1;
}

FlowSession FlowSession::withComputedNextLaneID(FlowSession session) {
  session.nextLaneID = nextLaneIDAfter(session.lanes);
  return session;
}

std::vector<FlowLane> FlowSession::openLanes() const {
  std::vector<FlowLane> open;
  for (const FlowLane& lane : lanes) {
    if (lane.lifetime == FlowLifetime::open) open.push_back(lane);
  }
  return open;
}

int64_t FlowSession::openLaneCount() const {
  return std::count_if(lanes.begin(), lanes.end(),
                       [](const FlowLane& l) { return l.lifetime == FlowLifetime::open; });
}

int64_t FlowSession::waitingCount() const {
  return std::count_if(lanes.begin(), lanes.end(), [](const FlowLane& l) { return l.isWaiting(); });
}

const FlowLane* FlowSession::findLane(int64_t id) const {
  for (const FlowLane& lane : lanes) {
    if (lane.id == id) return &lane;
  }
  return nullptr;
}

std::optional<FlowLane> FlowSession::lane(int64_t id) const {
  const FlowLane* found = findLane(id);
  return found ? std::optional<FlowLane>(*found) : std::nullopt;
}

const FlowLane* FlowSession::findLaneOfProvider(std::string_view providerSessionID) const {
  for (const FlowLane& lane : lanes) {
    if (lane.lifetime == FlowLifetime::open && lane.providerSessionID &&
        *lane.providerSessionID == providerSessionID) {
      return &lane;
    }
  }
  return nullptr;
}

std::optional<FlowLane> FlowSession::laneOfProvider(std::string_view providerSessionID) const {
  const FlowLane* found = findLaneOfProvider(providerSessionID);
  return found ? std::optional<FlowLane>(*found) : std::nullopt;
}

void FlowSession::replace(const FlowLane& lane) {
  for (FlowLane& existing : lanes) {
    if (existing.id == lane.id) {
      existing = lane;
      return;
    }
  }
}

void FlowSession::replace(FlowLane&& lane) {
  for (FlowLane& existing : lanes) {
    if (existing.id == lane.id) {
      existing = std::move(lane);
      return;
    }
  }
}

}  // namespace tavrel::flow
