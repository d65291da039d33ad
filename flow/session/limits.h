// The flow's one table of numbers: text budgets handed to models, cache and batch sizes,
// hourly and daily budgets, grace times and cooldowns. A rule that needs one of these reads
// it from here, so one value means one thing across the reducer, the sensors, the
// detectors, the drift engine, the context pack, the tips and the flow tools.
//
// Units: a name ending in `Ms` is a duration in milliseconds; `Chars` and `Characters`
// count characters, `Bytes` UTF-8 bytes, `Tokens` model output tokens; every other integer
// is a count. Everything here is a compile-time constant, safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel::flow {

// A half-open range of integers [lower, upper).
struct IntRange {
  int64_t lower;
  int64_t upper;
  constexpr bool contains(int64_t value) const { return lower <= value && value < upper; }
};

namespace FlowLimits {

// ---- Context pack, island and window reads ------------------------------------------------
inline constexpr int64_t packChars = 8000;
inline constexpr int64_t phraseDeadlineMs = 1500;
inline constexpr int64_t pullDedupeMs = 2000;
inline constexpr int64_t sessionDoneHoldMs = 6000;
inline constexpr int64_t pillElapsedShownMs = 120000;
// The budget of a trimmed terminal or window tail (LaneObservationInput).
inline constexpr int64_t tailBytes = 8192;
// How long a tail must stay unchanged before a sensor is asked or its answer applied.
inline constexpr int64_t stabilityWindowMs = 10000;
inline constexpr int64_t backgroundReadIntervalMs = 20000;
inline constexpr int64_t maxBackgroundLanes = 4;

// ---- Detector gate ------------------------------------------------------------------------
inline constexpr int64_t disableMinAttempts = 10;
inline constexpr int64_t detectorRetryDaysMs = 604800000;
inline constexpr int64_t detectorRetryConfirmed = 20;

// ---- Model sensors ------------------------------------------------------------------------
inline constexpr int64_t sensorCallsPerHour = 180;
inline constexpr int64_t sensorCallsPerHourDecision = 1800;
inline constexpr double sensorShadowShare = 0.5;
inline constexpr int64_t sensorReasonChars = 200;
inline constexpr int64_t sensorTailLines = 40;
inline constexpr int64_t sensorMinIntervalPerLaneMs = 60000;
inline constexpr int64_t sensorMinIntervalPerKeyMs = 60000;
inline constexpr int64_t sensorScreenChars = 2000;
inline constexpr int64_t sensorLaneLineChars = 80;
inline constexpr int64_t sensorWaitMs = 5000;
inline constexpr int64_t sensorFeedbackWindowMs = 600000;
inline constexpr int64_t sensorRetryAfterMs = 300000;
inline constexpr int64_t sensorCacheHashesPerLane = 3;
inline constexpr int64_t sensorBudgetWindowMs = 3600000;
inline constexpr int64_t sensorMaxOutputTokens = 2048;
inline constexpr int64_t judgeMaxOutputTokens = 4096;
inline constexpr int64_t profileMaxOutputTokens = 2048;
inline constexpr int64_t sensorPackChars = 1200;

// The hourly sensor budget for calls served by `servedBy`: `sensorCallsPerHourDecision`
// when it is exactly "decision", `sensorCallsPerHour` otherwise (also when absent).
constexpr int64_t sensorCallsPerHourServedBy(std::optional<std::string_view> servedBy) {
  return servedBy && *servedBy == "decision" ? sensorCallsPerHourDecision : sensorCallsPerHour;
}

// ---- Nightly judge and instruction packs --------------------------------------------------
inline constexpr int64_t judgeWindowDays = 7;
inline constexpr int64_t judgeWindowMs = 604800000;
inline constexpr int64_t judgeSample = 200;
inline constexpr int64_t judgeBatch = 20;
inline constexpr int64_t judgeValueCap = 40;
inline constexpr int64_t judgeTextChars = 3000;
inline constexpr int64_t profileMinRuns = 20;
inline constexpr int64_t profileReadings = 60;
inline constexpr int64_t profileMaterialChars = 24000;
inline constexpr int64_t profileProjectsChars = 4000;
inline constexpr int64_t nightlyIntervalMs = 86400000;
// Hours 1 to 5 of the night.
inline constexpr IntRange nightlyWindow{1, 6};
inline constexpr int64_t nightlyOverdueMs = 129600000;
inline constexpr int64_t nightlyMinLockedMs = 600000;

// ---- Evaluation ---------------------------------------------------------------------------
inline constexpr int64_t evalConcurrency = 4;
inline constexpr int64_t evalMaxConcurrency = 8;
inline constexpr int64_t evalWorstItems = 20;
inline constexpr int64_t sensorApplyRetries = 3;

// ---- Lanes --------------------------------------------------------------------------------
// Most open lanes in a session; a session with this many open lanes is full.
inline constexpr int64_t maxLanes = 20;
inline constexpr int64_t laneTitleChars = 120;
inline constexpr int64_t proposalGraceMs = 900000;
inline constexpr int64_t laneIdleExpiryMs = 14400000;
inline constexpr int64_t sessionIndexMaxEntries = 64;
inline constexpr int64_t sessionIndexMaxFileBytes = 65536;
inline constexpr int64_t processStartToleranceMs = 5000;
inline constexpr int64_t hostSettleMs = 350;
// Most targets an anchor remembers.
inline constexpr int64_t maxTargets = 4;

// ---- Work lanes and work reading ----------------------------------------------------------
inline constexpr int64_t workLaneDwellMs = 600000;
inline constexpr int64_t workObservationMaxGapMs = 45000;
inline constexpr int64_t workReadingMaxCandidates = 20;
inline constexpr int64_t workReadingMaxTextLines = 48;
inline constexpr int64_t workReadingMaxLineCharacters = 240;
inline constexpr int64_t workReadingMaxMetadataCharacters = 512;
inline constexpr int64_t workReadingMaxCandidateTitleCharacters = 160;
inline constexpr int64_t workReadingDebounceMs = 3000;
inline constexpr int64_t workReadingMinIntervalMs = 30000;
inline constexpr int64_t workReadingFailureRetryMs = 60000;
inline constexpr int64_t workReadingMaxRetryMs = 86400000;
inline constexpr int64_t workReadingCacheMs = 600000;
inline constexpr int64_t workReadingCacheEntries = 32;
inline constexpr int64_t workReadingSharedBudget = 120;

// ---- Lane proposals -----------------------------------------------------------------------
inline constexpr int64_t proposalBudget = 10;
inline constexpr int64_t proposalAgentCap = 6;
inline constexpr int64_t proposalTaskCap = 10;
inline constexpr int64_t proposalFollowupCap = 5;
inline constexpr int64_t proposalEventCap = 3;

// ---- Focus, events, sessions and recap ----------------------------------------------------
// Uninterrupted front focus that counts as sustained.
inline constexpr int64_t sustainedFocusMs = 120000;
inline constexpr int64_t eventSoonMs = 600000;
inline constexpr int64_t proposalLookbackMs = 1800000;
inline constexpr int64_t defaultSessionLengthMs = 5400000;
inline constexpr int64_t autoCloseIdleMs = 1200000;
inline constexpr int64_t autoCloseLockedMs = 1800000;
inline constexpr int64_t awayForRecapMs = 600000;
inline constexpr int64_t recapOfferWindowMs = 600000;

// ---- Drift --------------------------------------------------------------------------------
inline constexpr int64_t driftGraceMs = 60000;
inline constexpr int64_t driftIgnoreSuppressMs = 600000;
inline constexpr int64_t maxAlertsPerHour = 6;
inline constexpr int64_t ignoredBeforePause = 3;
inline constexpr int64_t driftPauseMs = 3600000;
inline constexpr int64_t driftPillTimeoutMs = 20000;
inline constexpr int64_t driftBudgetRecheckMs = 60000;
// The minute choices of the do-now offer, in this order.
inline constexpr std::array<int64_t, 5> doNowChoicesMinutes{5, 10, 30, 60, 120};
inline constexpr int64_t backAtWorkMs = 300000;
// The longest span for which a done-working state holds.
inline constexpr int64_t doneWorkingMaxMs = 57600000;

// ---- Intent checks, pasteboard, tips, review, recap and analytics -------------------------
inline constexpr int64_t intentChecksPerHour = 20;
inline constexpr int64_t intentDecisionSpansPerCall = 20;
inline constexpr int64_t intentDecisionReportChars = 96000;
inline constexpr int64_t pasteboardRestoreMs = 60000;
inline constexpr int64_t tipKindCooldownMs = 604800000;
inline constexpr int64_t tipNotUsefulCooldownMs = 2592000000;
inline constexpr int64_t reviewWeekMs = 604800000;
inline constexpr int64_t autoRecapMinIntervalMs = 3600000;
inline constexpr int64_t autoRecapSilenceMs = 600000;
inline constexpr int64_t batcherIntervalMs = 60000;
inline constexpr int64_t batcherSize = 32;
inline constexpr int64_t posthogTimeoutMs = 3000;

// ---- Work understanding, work evaluation and window read ----------------------------------
inline constexpr int64_t workUnderstandingDeadlineSoonMs = 86400000;
inline constexpr int64_t workEvaluationMaxFileBytes = 67108864;
inline constexpr int64_t workEvaluationMaxCases = 10000;
inline constexpr int64_t workReadingDailyBudget = 480;
inline constexpr int64_t workReadingDailyTokenBudget = 500000;
inline constexpr int64_t windowReadCallsPerMinute = 10;
inline constexpr int64_t windowReadBucketMs = 60000;
inline constexpr int64_t windowReadDedupeMs = 600000;
inline constexpr int64_t windowReadDedupeEntries = 64;
inline constexpr int64_t windowReadMaxLanes = 20;
inline constexpr int64_t windowReadTextChars = 2000;
inline constexpr int64_t windowReadParkMs = 3600000;
// No fixed confidence is set for a window read's answers.
inline constexpr std::optional<double> windowReadLaneConfidence{};
inline constexpr std::optional<double> windowReadRelationConfidence{};

}  // namespace FlowLimits
}  // namespace tavrel::flow
