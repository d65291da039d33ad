// `memory plan`: one pass of the memory planner at a chosen moment, and what it would
// enqueue, beside the jobs done per kind per day. Without --apply the planner runs on a
// throwaway copy of the database in the temporary folder, so the database itself (opened
// query-only) is only read; the copy and its companion files are removed on every way out,
// an interrupt or a termination signal included.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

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

// The entries of `folder` whose names begin with the recovery copy's private-folder prefix.
std::set<std::string> copyFolders(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(store::kCopyFolderPrefix, 0) == 0) out.insert(std::move(name));
  }
  return out;
}

// The watcher thread of the live copy. A thread started before the copy (which does not
// block the signals) that receives one hands it on to the watcher; pthread_kill is safe in
// a signal handler.
pthread_t gCopyWatcher;

extern "C" void passSignalToCopyWatcher(int signal) { pthread_kill(gCopyWatcher, signal); }

// The throwaway copy's files, removed when this leaves scope, and also when SIGINT or
// SIGTERM arrives meanwhile: both are blocked in the threads started from here on, the
// others pass them on, and a watcher thread waits for them, removes the files (with the
// private folder a copy interrupted half-way leaves beside its target) and ends the process
// by the signal.
class ThrowawayCopy {
 public:
  explicit ThrowawayCopy(std::string folder)
      : folder_(std::move(folder)),
        path_(platform::joinPath(folder_, "tavrel-plan-" + platform::makeUUID() + ".sqlite")),
        before_(copyFolders(folder_)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &oldMask_);
    watcher_ = std::thread([this] { watch(); });
    gCopyWatcher = watcher_.native_handle();
    struct sigaction pass {};
    pass.sa_handler = passSignalToCopyWatcher;
    sigemptyset(&pass.sa_mask);
    sigaction(SIGINT, &pass, &oldInt_);
    sigaction(SIGTERM, &pass, &oldTerm_);
  }
  ~ThrowawayCopy() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    stop_.store(true);
    watcher_.join();
    remove();
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  ThrowawayCopy(const ThrowawayCopy&) = delete;
  ThrowawayCopy& operator=(const ThrowawayCopy&) = delete;
  const std::string& path() const { return path_; }

  // Called by the command between its steps: once a signal came, the command thread stops
  // here for good, so that nothing writes the copy's files again while the watcher removes
  // them and ends the process.
  void checkpoint() {
    if (!dying_.load()) return;
    parked_.store(true);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }

 private:
  void remove() {
    std::error_code ignored;
    for (const char* suffix : kCopySuffixes) std::filesystem::remove(path_ + suffix, ignored);
  }
  void watch() {
    const timespec tick{0, 50'000'000};
    while (!stop_.load()) {
      const int signal = sigtimedwait(&signals_, nullptr, &tick);
      if (signal != SIGINT && signal != SIGTERM) continue;
      // Wait (a bounded while) for the command thread to stop at its next step, then remove.
      dying_.store(true);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!parked_.load() && !stop_.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      remove();
      std::error_code ignored;
      for (const std::string& name : copyFolders(folder_)) {
        if (!before_.contains(name)) {
          std::filesystem::remove_all(platform::joinPath(folder_, name), ignored);
        }
      }
      ::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
      ::raise(signal);
      ::_exit(128 + signal);
    }
  }

  std::string folder_;
  std::string path_;
  std::set<std::string> before_;
  sigset_t signals_{};
  sigset_t oldMask_{};
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::atomic<bool> stop_{false};
  std::atomic<bool> dying_{false};
  std::atomic<bool> parked_{false};
  std::thread watcher_;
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
    copy.emplace(platform::temporaryDirectory());
    store::recoveryCopy(store.dbQueue(), store.path(), copy->path(), /*replaceExisting=*/false,
                        [&](store::RecoveryCopyStep) { copy->checkpoint(); });
    copy->checkpoint();
    copyStore = store::TavrelStore::open(copy->path());
    target = copyStore.get();
    copy->checkpoint();
  }
  memory::RunReport report;
  {
    auto client =
        std::make_shared<memory::DecisionOnlyClient>(std::make_shared<llm::MockDecisionModel>());
    memory::MemoryPipeline pipeline(*target, client, platform::temporaryDirectory(), zoneID,
                                    memory::MemoryConfig::defaults());
    report = pipeline.planOnce(at);
  }
  if (copy) copy->checkpoint();
  for (const auto& job :
       store::jobs(*target, std::nullopt, store::JobState::queued, MemoryPlan::kQueuedCountLimit)) {
    ++out.queuedByKind[std::string(enumText(job.kind))];
  }
  if (copyStore) copyStore->close();
  if (copy) copy->checkpoint();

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
