// `memory plan`: one pass of the memory planner at a chosen moment, and what it would
// enqueue, beside the jobs done per kind per day. Without --apply the planner runs on a
// throwaway copy of the database in the temporary folder, so the database itself (opened
// query-only) is only read; the copy and its companion files are removed on every way out,
// an interrupt or a termination signal included.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "cli/memory_commands.h"
#include "cli/time_values.h"
#include "llm/decision_models.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/pipeline/memory_pipeline.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "platform/zone_calendar.h"
#include "store/backups.h"
#include "store/memory/jobs.h"
#include "store/tavrel_store.h"

namespace tavrel::cli {
namespace {

constexpr const char* kMemoryPlanUsage = "memory plan [--dry | --apply] [--at <when>]";

// The files of the throwaway copy: the database, its journal companions and its write lock.
constexpr const char* kCopySuffixes[] = {"", "-wal", "-shm", ".tavrel-write.lock"};
constexpr size_t kCopyFiles = sizeof kCopySuffixes / sizeof kCopySuffixes[0];

// What the signal handler removes. Written before the handler is installed and left alone
// while it is; the handler only calls unlink, which is safe in a handler.
char gCopyPaths[kCopyFiles][4096];
std::atomic<bool> gCopyArmed{false};

void removeCopyFiles() {
  for (auto& path : gCopyPaths) {
    if (path[0] != '\0') ::unlink(path);
  }
}

extern "C" void removeCopyOnSignal(int signal) {
  if (gCopyArmed.load()) removeCopyFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The throwaway copy's files, removed when this leaves scope and on SIGINT or SIGTERM
// meanwhile. One at a time per process.
class ThrowawayCopy {
 public:
  explicit ThrowawayCopy(const std::string& path) : path_(path) {
    for (size_t i = 0; i < kCopyFiles; ++i) {
      std::string file = path + kCopySuffixes[i];
      if (file.size() >= sizeof gCopyPaths[i])
        throw CLIError::failure("The temporary folder's path is too long.");
      std::memcpy(gCopyPaths[i], file.c_str(), file.size() + 1);
    }
    gCopyArmed.store(true);
    struct sigaction action {};
    action.sa_handler = removeCopyOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~ThrowawayCopy() {
    removeCopyFiles();
    gCopyArmed.store(false);
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    for (auto& path : gCopyPaths) path[0] = '\0';
  }
  ThrowawayCopy(const ThrowawayCopy&) = delete;
  ThrowawayCopy& operator=(const ThrowawayCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// "hour 3 · day 1", or "none".
std::string levels(const Counts& counts) {
  std::vector<std::string> parts;
  for (const char* level : {"hour", "day", "week", "month", "year"}) {
    auto found = counts.find(level);
    if (found != counts.end())
      parts.push_back(std::string(level) + " " + std::to_string(found->second));
  }
  return parts.empty() ? "none" : platform::join(parts, " \u00b7 ");
}

Counts levelCounts(const memory::CountMap<store::ChronicleLevel>& counts) {
  Counts out;
  for (const auto& [level, count] : counts) out[std::string(enumText(level))] = count;
  return out;
}

}  // namespace

void runMemoryPlan(store::TavrelStore& store, const std::string& databasePath,
                   const std::vector<std::string>& arguments, bool json) {
  ArgumentList args(arguments);
  const bool apply = args.flag("apply");
  args.flag("dry");
  const std::optional<std::string> atWord = args.option("at");
  if (!args.rest().empty()) throw CLIError::usage(kMemoryPlanUsage);
  const int64_t now = nowMs();
  int64_t at = now;
  if (atWord) {
    auto parsed = TimeParse::instant(*atWord, now);
    if (!parsed) {
      throw CLIError::usage(
          "--at takes 2025-09-06T10:00:00Z, 2025-09-06, or a span: 30m, 12h, 3d, 2w.");
    }
    at = *parsed;
  }
  const std::string zoneID = platform::ZoneCalendar().zoneID();
  int64_t since = 0;
  if (__builtin_sub_overflow(at, MemoryPlan::kDoneWindowMs, &since)) since = INT64_MIN;

  MemoryPlan::Payload out;
  out.at = at;
  out.dry = !apply;
  for (const auto& row : store::completedJobsPerDay(store, since, zoneID)) {
    out.donePerDay.push_back({row.day, row.count, std::string(enumText(row.kind))});
  }

  // The target: the database itself with --apply, else a copy of its own that the
  // planner may write.
  std::optional<ThrowawayCopy> copy;
  std::unique_ptr<store::TavrelStore> copyStore;
  store::TavrelStore* target = &store;
  if (!apply) {
    copy.emplace(platform::joinPath(platform::temporaryDirectory(),
                                    "tavrel-plan-" + platform::makeUUID() + ".sqlite"));
    store::recoveryCopy(store.dbQueue(), store.path(), copy->path(), /*replaceExisting=*/false);
    copyStore = store::TavrelStore::open(copy->path());
    target = copyStore.get();
  }
  memory::RunReport report;
  {
    auto client =
        std::make_shared<memory::DecisionOnlyClient>(std::make_shared<llm::MockDecisionModel>());
    memory::MemoryPipeline pipeline(*target, client, platform::temporaryDirectory(), zoneID,
                                    memory::MemoryConfig::defaults());
    report = pipeline.planOnce(at);
  }
  for (const auto& job :
       store::jobs(*target, std::nullopt, store::JobState::queued, MemoryPlan::kQueuedCountLimit)) {
    ++out.queuedByKind[std::string(enumText(job.kind))];
  }
  if (copyStore) copyStore->close();

  out.digestsPlanned = report.digestsPlanned;
  out.digestsSkipped = report.digestsSkipped;
  out.digestsUnparked = report.digestsUnparked;
  out.rollupsPlanned = levelCounts(report.rollupsPlanned);
  out.rollupsHeld = levelCounts(report.rollupsHeld);
  out.wikiPagesPlanned = report.wikiPagesPlanned;
  out.wikiPagesCapped = report.wikiPagesCapped;
  out.judgeRunsPlanned = report.judgeRunsPlanned;
  out.reviewsPlanned = report.reviewsPlanned;
  out.errors = report.errors;
  if (json) {
    Out::json(out.toJSON());
    return;
  }
  const std::string dot = " \u00b7 ";
  std::vector<std::string> lines = {"memory plan" + dot + databasePath + dot + "at " +
                                    TimeFormat::local(at) + dot +
                                    (apply ? "applied" : "dry (a throwaway copy)")};
  lines.push_back("done jobs per kind per day (last 3 days):");
  if (out.donePerDay.empty()) lines.push_back("    none");
  for (size_t i = 0; i < out.donePerDay.size(); ++i) {
    const auto& row = out.donePerDay[i];
    if (i == 0 || row.day != out.donePerDay[i - 1].day) lines.push_back("    " + row.day);
    lines.push_back("        " + row.kind + " " + std::to_string(row.done));
  }
  lines.push_back("this pass would enqueue:");
  lines.push_back("    digests " + std::to_string(report.digestsPlanned) + " (skipped " +
                  std::to_string(report.digestsSkipped) + ", unparked after an outage " +
                  std::to_string(report.digestsUnparked) + ")");
  lines.push_back("    roll-ups " + levels(out.rollupsPlanned) + dot + "held " +
                  levels(out.rollupsHeld));
  lines.push_back("    wiki pages " + std::to_string(report.wikiPagesPlanned) + " (capped " +
                  std::to_string(report.wikiPagesCapped) + ")" + dot + "judge " +
                  std::to_string(report.judgeRunsPlanned) + dot + "review " +
                  std::to_string(report.reviewsPlanned) + dot + "identity " +
                  std::to_string(report.identityRefreshesPlanned) + dot + "remask " +
                  std::to_string(report.remasksPlanned));
  std::vector<std::string> queued;
  for (const auto& [kind, count] : out.queuedByKind)
    queued.push_back(kind + " " + std::to_string(count));
  lines.push_back("queued after the pass: " +
                  (queued.empty() ? "nothing" : platform::join(queued, dot)));
  for (const auto& error : report.errors) lines.push_back("    ! " + error);
  Out::lines(lines);
}

}  // namespace tavrel::cli
