// The memory's settings and the process-wide overrides of a few decision thresholds.
//
// - MemoryConfig: one plain value with every threshold, limit and schedule of the memory's
//   passes (planner, job runner, digester, chronicle, fact writer, live read, wiki, identity,
//   judge, nightly review, replays). Each pass keeps its own copy, taken when it is built.
//   `MemoryConfig{}` and `MemoryConfig::defaults()` hold the built-in values; durations carry
//   their unit at the end of their name and become milliseconds where they are used.
// - MemoryTau: thresholds that the environment may override with
//   TAVREL_MEMORY_TAU_<name>=<a number in [0, 1]>.
//
//   MemoryConfig config = MemoryConfig::defaults();
//   config.maxConcurrentJobs = 4;
//   std::optional<int64_t> wait = config.backoffMs(2);   // 300000
//
// Values without shared state; safe to copy and read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "llm/generation.h"
#include "llm/json_value.h"
#include "store/memory/fact_review.h"

namespace tavrel::memory {

// The version of the memory library.
namespace TavrelMemoryModule {
inline constexpr std::string_view version = "0.1.0";
}

struct MemoryConfig {
  int64_t digestMinSeconds = 20;  // carried; no pass reads it
  int64_t digestMinChars = 200;   // carried; no pass reads it
  int64_t digestMaxInputChars = 48000;
  double runnerInterval = 30.0;    // seconds between drains; first look-back of a drain pass
  double plannerInterval = 300.0;  // seconds between planning passes
  int64_t maxConcurrentJobs = 2;
  int64_t maxAttempts = 5;
  int64_t digestBatchLimit = 200;
  int64_t digestMinNewChars = 40;
  int64_t hourLookbackHours = 48;
  int64_t dayLookbackDays = 7;
  int64_t weekLookbackWeeks = 4;
  int64_t monthLookbackMonths = 2;
  int64_t yearLookbackYears = 1;
  int64_t hourDelaySeconds = 300;
  int64_t dayDelaySeconds = 1800;
  int64_t weekDelaySeconds = 21600;
  int64_t monthDelaySeconds = 21600;
  int64_t yearDelaySeconds = 21600;
  int64_t hourQuietMinutes = 10;
  int64_t hourRebuildMinIntervalMinutes = 60;
  int64_t rollupRebuildMinIntervalHours = 24;
  int64_t failedDigestRetryHours = 24;
  int64_t missingCredentialsRetrySeconds = 900;
  int64_t followupReviewLimit = 200;
  int64_t agentDigestMinSeconds = 60;  // carried; no pass reads it
  int64_t agentDigestMinChars = 1000;  // carried; no pass reads it
  int64_t agentDigestDelaySeconds = 600;
  int64_t wikiMinMentions = 3;
  int64_t wikiRebuildMinMentions = 5;
  int64_t wikiRebuildMinIntervalMinutes = 60;
  int64_t wikiPagesPerDay = 20;
  double wikiGateThreshold = 0.5;
  int64_t wikiGatePageTailChars = 2000;
  int64_t wikiGateLookbackHours = 6;
  int64_t selectMaxLines = 200;
  int64_t selectLinesPerCall = 50;
  int64_t selectMinChars = 12;
  int64_t selectMaxChars = 600;
  int64_t selectMaxRequestChars = 80000;  // UTF-16 code units of one request's JSON text
  int64_t selectConcurrentCalls = 4;
  double factWarmThreshold = 0.7;
  int64_t ledgerWindowDays = 7;
  int64_t ledgerMinDecided = 20;
  double ledgerStartConfidence = 0.5;
  int64_t judgeBatchesPerRun = 20;
  int64_t judgeBatchSize = 10;
  int64_t judgeMaxWaitMinutes = 30;
  int64_t judgeMinIntervalMinutes = 5;
  std::optional<std::string> reasoningEffort = std::string("low");  // none: not sent
  int64_t wikiPageMaxAgeHours = 168;
  int64_t wikiSessionLimit = 30;
  int64_t wikiRelatedLimit = 10;
  int64_t linkHalfLifeDays = 30;
  int64_t wikiPageBudget = 8;
  int64_t wikiPageCandidateLimit = 200;
  int64_t chromeWindowDays = 14;
  int64_t chromeSampleLimit = 400;
  int64_t chromeMinSessionKeys = 3;
  int64_t chromeMaxAgeMinutes = 60;
  int64_t chromeMinLineChars = 3;
  int64_t chromeMaxLineChars = 200;
  int64_t admissionRecurrenceKeys = 2;
  int64_t identityWeekday = 2;  // 1 = Sunday .. 7 = Saturday
  int64_t identityHour = 6;
  int64_t identityMinute = 30;
  int64_t identityMinDailyRows = 3;
  int64_t identityDailyRows = 7;
  int64_t identityTopEntities = 15;
  int64_t identityPromptMaxChars = 1200;
  bool reviewEnabled = true;
  int64_t reviewHour = 3;
  int64_t reviewMinute = 0;
  store::MemoryReviewPolicy reviewPolicy = store::MemoryReviewPolicy::defaultPolicy();
  bool reviewReplayEnabled = true;
  int64_t reviewReplayHours = 24;
  int64_t reviewReplayMaxFacts = 2000;
  int64_t reviewTriagePerNight = 500;
  int64_t reviewAdmitPerNight = 300;
  int64_t reviewFactPagesPerNight = 200;
  double identityInferredThreshold = 0.7;
  bool wikiPageReadsDigestSummaries = false;

  // The built-in values, made once per process; each call hands out a copy.
  static MemoryConfig defaults();

  // The wait before the next attempt of a job that has spent `attempts` attempts: 1 min,
  // 5 min, 15 min and 1 h for attempts 1 to 4; none (the job fails for good) below 1, above
  // 4, or at or above `maxAttempts`.
  std::optional<int64_t> backoffMs(int64_t attempts) const;
  // The options of a structured answer: the schema and its name, tool choice automatic,
  // `reasoningEffort`, nothing else.
  llm::GenerationOptions generation(const llm::JSONValue& jsonSchema,
                                    const std::string& schemaName) const;

  bool operator==(const MemoryConfig&) const = default;
};

namespace MemoryTau {
// The environment variable that overrides the threshold `name`.
inline constexpr std::string_view variablePrefix = "TAVREL_MEMORY_TAU_";
// The value of TAVREL_MEMORY_TAU_<name> (read now) trimmed of spaces and tabs, when all of
// it reads as a number in [0, 1]; else `fallback`. Line breaks are not trimmed: "0.65\n"
// gives `fallback`.
double value(std::string_view name, double fallback);
// `value(text)`'s reading of one override text, for callers that hold the text.
double parse(std::string_view text, double fallback);
// `value(name, fallback)` as read at the first call for `name` in this process; later
// calls, and later changes of the environment, do not change it. Safe under concurrent first
// use. The thresholds read this way:
//   "ALIAS_BELONGS" 0.8   entity readmission's alias threshold
//   "DUPLICATE_OF"  0.8   follow-up triage's duplicate threshold
//   "AUTO_DONE"     1.0   automatic completion of work items
double held(std::string_view name, double fallback);
}  // namespace MemoryTau

}  // namespace tavrel::memory
