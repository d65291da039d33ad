#include "flow/session/observations.h"

#include "flow/session/limits.h"
#include "flow/session/titles.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace {

constexpr std::string_view kDetectorPrefix = "detector:";
constexpr std::string_view kHookPrefix = "hook:";

}  // namespace

// ---- FlowSource ------------------------------------------------------------------------------

std::optional<FlowSource> FlowSource::parse(std::string_view text) {
  if (text.starts_with(kDetectorPrefix)) {
    return detector(std::string(text.substr(kDetectorPrefix.size())));
  }
  if (text.starts_with(kHookPrefix)) return hook(std::string(text.substr(kHookPrefix.size())));
  if (text == "task") return task();
  if (text == "user") return user();
  if (text == "clock") return clock();
  return std::nullopt;
}

std::string FlowSource::stored() const {
  switch (kind_) {
    case Kind::detector:
      return std::string(kDetectorPrefix) + text_;
    case Kind::hook:
      return std::string(kHookPrefix) + text_;
    case Kind::task:
      return "task";
    case Kind::user:
      return "user";
    case Kind::clock:
      return "clock";
  }
  return {};
}

std::optional<std::string> FlowSource::detectorName() const {
  if (kind_ != Kind::detector) return std::nullopt;
  return text_;
}

std::optional<std::string> FlowSource::hookEvent() const {
  if (kind_ != Kind::hook) return std::nullopt;
  return text_;
}

// ---- FlowObservation -------------------------------------------------------------------------

FlowObservation FlowObservation::run(
    FlowRun value, std::optional<int64_t> laneID, std::optional<std::string> providerSessionID,
    FlowSource source, FlowChannel channel, std::optional<std::string> providerEventKey,
    std::optional<int64_t> snapshotID, std::optional<std::string> evidence, int64_t at,
    std::optional<int64_t> turn, bool bumpsTurn, std::optional<FlowLaneProposal> laneProposal) {
  return {.laneID = laneID,
          .providerSessionID = std::move(providerSessionID),
          .field = FlowField::run,
          .to = std::string(enumText(value)),
          .source = std::move(source),
          .channel = channel,
          .providerEventKey = std::move(providerEventKey),
          .snapshotID = snapshotID,
          .evidence = std::move(evidence),
          .observedAt = at,
          .turn = turn,
          .bumpsTurn = bumpsTurn,
          .laneProposal = std::move(laneProposal)};
}

FlowObservation FlowObservation::pending(
    FlowPending value, std::optional<int64_t> laneID, std::optional<std::string> providerSessionID,
    FlowSource source, FlowChannel channel, std::optional<std::string> providerEventKey,
    std::optional<int64_t> snapshotID, std::optional<std::string> evidence, int64_t at,
    std::optional<int64_t> turn, std::optional<FlowDecision> decision,
    std::optional<FlowLaneProposal> laneProposal) {
  return {.laneID = laneID,
          .providerSessionID = std::move(providerSessionID),
          .field = FlowField::pending,
          .to = std::string(enumText(value)),
          .source = std::move(source),
          .channel = channel,
          .providerEventKey = std::move(providerEventKey),
          .snapshotID = snapshotID,
          .evidence = std::move(evidence),
          .observedAt = at,
          .turn = turn,
          .decision = std::move(decision),
          .laneProposal = std::move(laneProposal)};
}

FlowObservation FlowObservation::focus(FlowFocus value, int64_t laneID, FlowSource source,
                                       FlowChannel channel, std::optional<int64_t> snapshotID,
                                       std::optional<std::string> evidence, int64_t at) {
  return {.laneID = laneID,
          .field = FlowField::focus,
          .to = std::string(enumText(value)),
          .source = std::move(source),
          .channel = channel,
          .snapshotID = snapshotID,
          .evidence = std::move(evidence),
          .observedAt = at};
}

FlowObservation FlowObservation::lifetime(FlowLifetime value, int64_t laneID,
                                          std::optional<FlowCloseReason> closeReason,
                                          FlowSource source, FlowChannel channel, int64_t at) {
  return {.laneID = laneID,
          .field = FlowField::lifetime,
          .to = std::string(enumText(value)),
          .source = std::move(source),
          .channel = channel,
          .observedAt = at,
          .closeReason = closeReason};
}

bool FlowObservation::isReadable() const {
  switch (field) {
    case FlowField::run:
      return enumFromText<FlowRun>(to).has_value();
    case FlowField::pending:
      return enumFromText<FlowPending>(to).has_value();
    case FlowField::focus:
      return enumFromText<FlowFocus>(to).has_value();
    case FlowField::lifetime:
      return enumFromText<FlowLifetime>(to).has_value();
  }
  return false;
}

std::optional<FlowRun> FlowObservation::toRun() const {
  if (field != FlowField::run) return std::nullopt;
  return enumFromText<FlowRun>(to);
}

std::optional<FlowPending> FlowObservation::toPending() const {
  if (field != FlowField::pending) return std::nullopt;
  return enumFromText<FlowPending>(to);
}

std::optional<FlowFocus> FlowObservation::toFocus() const {
  if (field != FlowField::focus) return std::nullopt;
  return enumFromText<FlowFocus>(to);
}

std::optional<FlowLifetime> FlowObservation::toLifetime() const {
  if (field != FlowField::lifetime) return std::nullopt;
  return enumFromText<FlowLifetime>(to);
}

// ---- LaneObservationInput --------------------------------------------------------------------

LaneObservationInput::LaneObservationInput(std::string appBundleID_, std::string appName_,
                                           std::optional<std::string> windowTitle_,
                                           std::optional<std::string> url_,
                                           std::optional<std::string> documentPath_,
                                           std::optional<std::string> cwd_, std::string_view tail,
                                           std::optional<int64_t> snapshotID_, FlowChannel channel_,
                                           int64_t observedAt_, TailStableForm stableForm)
    : appBundleID(std::move(appBundleID_)),
      appName(std::move(appName_)),
      windowTitle(std::move(windowTitle_)),
      url(std::move(url_)),
      documentPath(std::move(documentPath_)),
      cwd(std::move(cwd_)),
      snapshotID(snapshotID_),
      channel(channel_),
      observedAt(observedAt_),
      tail_(trimmedTail(tail)) {
  tailHash_ = FlowHash::shortHash(stableForm(tail_));
  rawHash_ = FlowHash::shortHash(tail_);
}

std::string LaneObservationInput::trimmedTail(std::string_view text) {
  return std::string(platform::graphemeSuffix(text, static_cast<size_t>(FlowLimits::tailBytes)));
}

}  // namespace tavrel::flow
