#include "memory/pipeline/planner.h"

#include <cmath>
#include <unordered_set>

#include "llm/models.h"
#include "memory/candidate_lines.h"
#include "memory/digest/line_stop_list.h"
#include "memory/digest/session_baseline.h"
#include "memory/memory_errors.h"
#include "memory/pipeline/chronicle_reader.h"
#include "memory/pipeline/page_budget.h"
#include "platform/enum_texts.h"
#include "platform/text.h"
#include "privacy/mask_engine.h"
#include "store/entities/entities.h"
#include "store/entities/entity_pages.h"
#include "store/entities/identity_facts.h"
#include "store/labels/decision_counters.h"
#include "store/labels/judge_queue.h"
#include "store/memory/chronicle.h"
#include "store/memory/digest_queue.h"
#include "store/memory/jobs.h"
#include "store/snapshots/snapshots.h"
#include "store/timeline/remask_store.h"

namespace tavrel::memory {
namespace {

using store::ChronicleLevel;
using store::ChronicleState;
using store::JobKind;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kSweepLimit = 2000;

// Markers a terminal prompt shows before what is typed; a line of nothing else is no text.
bool isBarePromptMarker(std::string_view line) {
  for (std::string_view marker : {"❯", "›", "> ", "$ "}) {
    if (line.substr(0, marker.size()) != marker) continue;
    std::string_view rest = line.substr(marker.size());
    if (rest.find_first_not_of(" \t") == std::string_view::npos) return true;
  }
  return false;
}

// The last error of a parked digest that no later try can mend.
bool isLastingFailure(const std::optional<std::string>& error) {
  if (!error) return false;
  for (std::string_view text :
       {"content filtered", "missing target", "prompt:", "has no target_id", "is not built yet"}) {
    if (error->find(text) != std::string::npos) return true;
  }
  return false;
}

JobKind rollupKind(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return JobKind::chronicleHour;
    case ChronicleLevel::day:
      return JobKind::chronicleDay;
    case ChronicleLevel::week:
      return JobKind::chronicleWeek;
    case ChronicleLevel::month:
      return JobKind::chronicleMonth;
    case ChronicleLevel::year:
      return JobKind::chronicleYear;
  }
  return JobKind::chronicleHour;
}

int64_t levelDelaySeconds(const MemoryConfig& config, ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return config.hourDelaySeconds;
    case ChronicleLevel::day:
      return config.dayDelaySeconds;
    case ChronicleLevel::week:
      return config.weekDelaySeconds;
    case ChronicleLevel::month:
      return config.monthDelaySeconds;
    case ChronicleLevel::year:
      return config.yearDelaySeconds;
  }
  return 0;
}

// Queues the job unless one of its kind and target is waiting; a read first, so that a pass
// that finds its work already queued takes no write.
bool queued(store::TavrelStore& store, JobKind kind, int64_t target, int64_t runAfter) {
  if (store::pendingJob(store, kind, target)) return false;
  return store::enqueueJobIfAbsent(store, kind, target, runAfter).has_value();
}

// Runs one step, turning what it throws into an error line.
template <class Step>
void runStep(RunReport& report, std::string_view prefix, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    report.errors.push_back(std::string(prefix) + describe(error));
  }
}

}  // namespace

int64_t DrainDigestMark::consume(int64_t now, int64_t fallback) {
  std::lock_guard lock(mutex_);
  int64_t since = lastPassAt_.value_or(fallback);
  lastPassAt_ = now;
  return since;
}

std::optional<int64_t> DrainDigestMark::lastPassAt() const {
  std::lock_guard lock(mutex_);
  return lastPassAt_;
}

std::optional<int64_t> judgeTarget(std::string_view role) {
  if (!enumFromText<llm::ModelRole>(role)) return std::nullopt;
  uint32_t hash = 2166136261u;
  for (unsigned char byte : role) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int64_t>(hash);
}

std::optional<std::string> judgeRole(int64_t target) {
  for (llm::ModelRole role : llm::allModelRoles()) {
    const std::string_view name = enumText(role);
    if (judgeTarget(name) == target) return std::string(name);
  }
  return std::nullopt;
}

Planner::Planner(store::TavrelStore& store, MemoryConfig config, PeriodCalendar periods,
                 FollowupSweepPass followupSweep)
    : store_(&store),
      config_(std::move(config)),
      periods_(std::move(periods)),
      followupSweep_(std::move(followupSweep)),
      drainMark_(std::make_shared<DrainDigestMark>()) {}

RunReport Planner::plan(int64_t now) const {
  RunReport report;
  if (followupSweep_) {
    runStep(report, "plan followup sweep: ", [&] {
      report.followupsResolved += followupSweep_(*store_, now, kSweepLimit);
    });
  }
  runStep(report, "plan digests: ", [&] { planDigests(now, report); });
  runStep(report, "plan hours: ", [&] { planHours(now, report); });
  for (ChronicleLevel level :
       {ChronicleLevel::day, ChronicleLevel::week, ChronicleLevel::month, ChronicleLevel::year}) {
    runStep(report, "plan " + std::string(enumText(level)) + ": ",
            [&] { planLevel(level, now, report); });
  }
  runStep(report, "plan wiki: ", [&] { planWikiPages(now, report); });
  runStep(report, "plan identity: ", [&] { planIdentity(now, report); });
  runStep(report, "plan judge: ", [&] { planJudge(now, report); });
  runStep(report, "plan review: ", [&] { planReview(now, report); });
  runStep(report, "plan remask: ", [&] { planRemask(now, report); });
  return report;
}

RunReport Planner::planDigestsEndedSinceLastDrain(int64_t now) const {
  RunReport report;
  const int64_t since =
      drainMark_->consume(now, now - std::llround(config_.runnerInterval * 1000.0));
  runStep(report, "plan digests on drain: ", [&] {
    int64_t taken = 0;
    for (const store::SessionRecord& session :
         store::sessionsOverlapping(*store_, since + 1, now)) {
      if (taken >= config_.digestBatchLimit) break;
      if (!session.endedAt || *session.endedAt > now) continue;
      if (session.digestState != store::DigestState::pending &&
          session.digestState != store::DigestState::stale) {
        continue;
      }
      ++taken;
      if (!session.id) continue;
      if (store::pendingJob(*store_, JobKind::sessionDigest, *session.id)) continue;
      planDigest(session, now, report);
    }
  });
  return report;
}

void Planner::planDigests(int64_t now, RunReport& report) const {
  unparkOutageFailures(now, report);
  for (store::DigestState state : {store::DigestState::pending, store::DigestState::stale}) {
    for (const store::SessionRecord& session :
         store::sessionsAwaitingDigest(*store_, state, config_.digestBatchLimit)) {
      planDigest(session, now, report);
    }
  }
}

void Planner::unparkOutageFailures(int64_t now, RunReport& report) const {
  const int64_t wait = config_.failedDigestRetryHours * kHourMs;
  for (const store::ParkedDigest& parked :
       store::parkedDigests(*store_, config_.digestBatchLimit)) {
    if (parked.failedJobs > 1) continue;
    if (!parked.failedAt || now - *parked.failedAt < wait) continue;
    if (isLastingFailure(parked.lastError)) continue;
    if (store::unparkDigest(*store_, parked.sessionID)) report.digestsUnparked += 1;
  }
}

void Planner::markSkipped(int64_t sessionID, DigestSkipReason reason, RunReport& report) const {
  store::setSessionDigest(*store_, sessionID, std::nullopt, store::DigestState::skipped);
  report.digestsSkipped += 1;
  report.digestsSkippedByReason[reason] += 1;
}

void Planner::planDigest(const store::SessionRecord& session, int64_t now,
                         RunReport& report) const {
  if (!session.id || !session.endedAt) return;
  if (store::sessionKindOwnApps().contains(session.appBundleID)) {
    markSkipped(*session.id, DigestSkipReason::ordinary, report);
    return;
  }
  switch (changeAgainstPreviousDigest(session)) {
    case Change::unchanged:
      markSkipped(*session.id, DigestSkipReason::unchanged, report);
      return;
    case Change::tooLittle:
      markSkipped(*session.id, DigestSkipReason::tooLittleText, report);
      return;
    case Change::changed:
      break;
  }
  int64_t runAfter = now;
  if (session.kind == store::SessionKind::agent) {
    runAfter = std::max(now, *session.endedAt + config_.agentDigestDelaySeconds * 1000);
  }
  if (queued(*store_, JobKind::sessionDigest, *session.id, runAfter)) report.digestsPlanned += 1;
}

Planner::Change Planner::changeAgainstPreviousDigest(const store::SessionRecord& session) const {
  const std::unordered_set<std::string> baseline = SessionBaseline::lines(session, *store_);
  std::unordered_set<std::string> seen;
  bool changed = false;
  int64_t newChars = 0;
  for (const store::SnapshotRecord& snapshot :
       store::snapshotsInSession(*store_, session.id.value_or(0))) {
    const std::vector<std::string> lines = candidateLines(snapshot.text);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (baseline.contains(line) || !seen.insert(line).second) continue;
      changed = true;
      if (snapshot.truncated && i + 1 == lines.size()) continue;
      if (LineStopList::isAgentProgress(line) || isBarePromptMarker(line)) continue;
      newChars += static_cast<int64_t>(platform::graphemeCount(line));
      // Enough new text: nothing later can change the verdict.
      if (newChars >= config_.digestMinNewChars) return Change::changed;
    }
  }
  if (!changed) return Change::unchanged;
  return newChars < config_.digestMinNewChars ? Change::tooLittle : Change::changed;
}

void Planner::planHours(int64_t now, RunReport& report) const {
  const int64_t start = periods_.lookbackStart(ChronicleLevel::hour, now, config_);
  const int64_t quiet = config_.hourQuietMinutes * kMinute;
  const int64_t rebuildMin = config_.hourRebuildMinIntervalMinutes * kMinute;

  struct Hour {
    Period period;
    std::vector<int64_t> sessions;
    std::optional<int64_t> lastActivity;
  };
  std::map<int64_t, Hour> hours;
  for (const store::SessionStart& s : store::digestedSessionStarts(*store_, start, now)) {
    const Period period = periods_.period(ChronicleLevel::hour, s.startedAt);
    Hour& hour = hours.try_emplace(period.start, Hour{period, {}, std::nullopt}).first->second;
    hour.sessions.push_back(s.id);
    if (std::optional<int64_t> at = s.lastActivityAt()) {
      hour.lastActivity = std::max(hour.lastActivity.value_or(*at), *at);
    }
  }
  for (const auto& [hourStart, hour] : hours) {
    if (now < hour.period.end + 1 + config_.hourDelaySeconds * 1000) continue;
    std::optional<store::ChronicleRecord> row =
        store::chronicle(*store_, ChronicleLevel::hour, hourStart);
    const bool fresh = row && row->state == ChronicleState::fresh;
    if (row && row->isHeldByPerson()) continue;
    if (fresh) {
      const std::vector<int64_t> sources = chronicleSourceIDs(row->sourceIDs);
      const std::unordered_set<int64_t> have(sources.begin(), sources.end());
      bool current = true;
      for (int64_t id : hour.sessions) current = current && have.contains(id);
      if (current) continue;
    }
    if (hour.lastActivity && now - *hour.lastActivity < quiet) {
      report.rollupsHeld[ChronicleLevel::hour] += 1;
      continue;
    }
    if (fresh && now - row->builtAt < rebuildMin) {
      report.rollupsHeld[ChronicleLevel::hour] += 1;
      continue;
    }
    if (queued(*store_, JobKind::chronicleHour, hourStart, now)) {
      report.rollupsPlanned[ChronicleLevel::hour] += 1;
    }
  }
}

void Planner::planLevel(ChronicleLevel level, int64_t now, RunReport& report) const {
  const ChronicleLevel child = chronicleChildLevel(level).value_or(ChronicleLevel::hour);
  const int64_t delay = levelDelaySeconds(config_, level) * 1000;
  const int64_t rebuildMin = config_.rollupRebuildMinIntervalHours * kHourMs;
  for (const Period& period :
       periods_.periods(level, periods_.lookbackStart(level, now, config_), now)) {
    if (now < period.end + 1 + delay) continue;
    std::optional<int64_t> newestChild;
    bool anyFresh = false;
    for (const store::ChronicleRecord& row :
         store::chronicleRows(*store_, child, period.start, period.end)) {
      if (row.state != ChronicleState::fresh) continue;
      anyFresh = true;
      newestChild = std::max(newestChild.value_or(row.builtAt), row.builtAt);
    }
    if (!anyFresh) continue;
    std::optional<store::ChronicleRecord> own = store::chronicle(*store_, level, period.start);
    if (own && own->isHeldByPerson()) continue;
    if (own && own->state == ChronicleState::fresh) {
      if (!newestChild || *newestChild <= own->builtAt) continue;
      if (now - own->builtAt < rebuildMin) {
        report.rollupsHeld[level] += 1;
        continue;
      }
    }
    if (queued(*store_, rollupKind(level), period.start, now)) report.rollupsPlanned[level] += 1;
  }
}

void Planner::planWikiPages(int64_t now, RunReport& report) const {
  const std::vector<store::PageCandidate> candidates = store::pageCandidates(
      *store_, config_.wikiMinMentions, config_.wikiRebuildMinMentions,
      config_.wikiRebuildMinIntervalMinutes * kMinute, config_.wikiPageMaxAgeHours * kHourMs, now,
      config_.wikiPageCandidateLimit);
  const int64_t done = store::completedJobCount(*store_, JobKind::wikiPage,
                                                periods_.period(ChronicleLevel::day, now).start);
  const int64_t budget =
      std::max<int64_t>(0, std::min(config_.wikiPagesPerDay - done, config_.wikiPageBudget));
  PageBudget::Split split = PageBudget::spend(candidates, budget);
  if (budget < config_.wikiPageBudget) {
    const int64_t couldTake =
        std::min(config_.wikiPageBudget, static_cast<int64_t>(candidates.size()));
    report.wikiPagesCapped += std::max<int64_t>(0, couldTake - budget);
  }
  for (const PageBudget::Scored& scored : split.build) {
    const store::EntityRecord& entity = scored.candidate.entity;
    if (!entity.id) continue;
    if (queued(*store_, JobKind::wikiPage, *entity.id, now)) {
      report.wikiPagesPlanned += 1;
      report.wikiPagesPlannedByType[entity.type] += 1;
    }
  }
  report.wikiPagesDeferredByType = PageBudget::byType(split.defer);
  report.wikiCoverage = coverage();
}

std::map<store::EntityType, WikiCoverage> Planner::coverage() const {
  const auto entities = store::entityCounts(*store_, store::EntityTier::entity);
  const auto pages = store::entityCounts(*store_, store::EntityTier::page);
  std::map<store::EntityType, WikiCoverage> result;
  for (store::EntityType type : enumCases<store::EntityType>()) {
    auto count = [type](const std::map<store::EntityType, int64_t>& counts) {
      auto it = counts.find(type);
      return it == counts.end() ? int64_t{0} : it->second;
    };
    WikiCoverage c{.entities = count(entities), .pages = count(pages)};
    if (c.entities > 0 || c.pages > 0) result[type] = c;
  }
  return result;
}

void Planner::planIdentity(int64_t now, RunReport& report) const {
  // The latest identityHour:identityMinute at or before now that falls on identityWeekday.
  static constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (config_.identityWeekday < 1 || config_.identityWeekday > 7) return;
  std::optional<int64_t> slot;
  int64_t at = now;
  for (int day = 0; day < 8 && !slot; ++day) {
    std::optional<int64_t> candidate = periods_.lastDailySlot(
        static_cast<int>(config_.identityHour), static_cast<int>(config_.identityMinute), at);
    if (!candidate) return;
    if (periods_.string(*candidate, "EEE") == kWeekdays[config_.identityWeekday - 1]) {
      slot = candidate;
    }
    at = *candidate - 1;
  }
  if (!slot) return;
  if (store::identityFacts(*store_, 0, std::nullopt, 1).empty()) {
    MemoryConfig thirtyDays = config_;
    thirtyDays.dayLookbackDays = 30;
    const int64_t from = periods_.lookbackStart(ChronicleLevel::day, now, thirtyDays);
    int64_t fresh = 0;
    for (const store::ChronicleRecord& row :
         store::chronicleRows(*store_, ChronicleLevel::day, from, now)) {
      if (row.state == ChronicleState::fresh) ++fresh;
    }
    if (fresh < config_.identityMinDailyRows) return;
  }
  if (store::lastCompletedJob(*store_, JobKind::identityRefresh, *slot)) return;
  if (queued(*store_, JobKind::identityRefresh, *slot, now)) report.identityRefreshesPlanned += 1;
}

void Planner::planJudge(int64_t now, RunReport& report) const {
  const int64_t maxWait = config_.judgeMaxWaitMinutes * kMinute;
  const int64_t minInterval = config_.judgeMinIntervalMinutes * kMinute;
  for (const store::UnjudgedRole& role : store::unjudgedDecisionRoles(*store_, {})) {
    if (role.count < config_.judgeBatchSize && now - role.oldestAt < maxWait) continue;
    std::optional<int64_t> target = judgeTarget(role.role);
    if (!target) continue;
    std::optional<store::JobRecord> last =
        store::lastCompletedJob(*store_, JobKind::memoryJudge, *target);
    if (last && last->claimedAt && now - *last->claimedAt < minInterval) continue;
    if (queued(*store_, JobKind::memoryJudge, *target, now)) report.judgeRunsPlanned += 1;
  }
}

void Planner::planReview(int64_t now, RunReport& report) const {
  if (!config_.reviewEnabled) return;
  std::optional<int64_t> slot = periods_.lastDailySlot(static_cast<int>(config_.reviewHour),
                                                       static_cast<int>(config_.reviewMinute), now);
  if (!slot) return;
  if (store::lastCompletedJob(*store_, JobKind::memoryReview, *slot)) return;
  if (queued(*store_, JobKind::memoryReview, *slot, now)) report.reviewsPlanned += 1;
}

void Planner::planRemask(int64_t now, RunReport& report) const {
  const int64_t version = privacy::MaskDefaults::maskEmail() ? 41 : 40;
  if (version < store::remaskState(*store_).rulesVersion) return;
  if (store::lastCompletedJob(*store_, JobKind::remask, version)) return;
  if (queued(*store_, JobKind::remask, version, now)) report.remasksPlanned += 1;
}

}  // namespace tavrel::memory
