// Writes a small sample support directory: an app database holding captured-looking
// moments in several apps and sites, grouped into sessions, with a capture pause and an app
// heartbeat, the memory's summaries of the finished clock hours those sessions touch (in the
// process's time zone; the hour still running has none), and four follow-ups read off the
// screen (three open, one done). Everything is written through the store's own operations.
//
//   tavrel-test-sample-support-dir <folder> [--now <ms since 1970>] [--privacy-floor]
//                                  [--work] [--finished-work] [--reviews]
//
// --privacy-floor adds the built-in exclusion rules the app keeps (a password manager and a
// bank's site), which no tool may remove.
//
// --work adds a task list in every state (ids 1 to 10 in the order of `kWorkItems`; days
// and the end of today in the process's time zone), two answers about today's tasks, an
// hour and a quarter of measured foreground time in three apps and a time rule giving the
// Terminal's time to the project "Tavrel". --finished-work adds tasks finished over the
// last two months: ten "Send …" (seven in the afternoon, three in the morning), six
// "Call …" (in the evening) and ten "Write …" (five in the morning, three in the afternoon,
// two in the evening). --reviews adds two nightly reviews: an applied one of yesterday at
// 03:00 with a backup, a vacuum and five unanswered questions of which three are listed,
// and an older dry run whose report is not JSON and whose finish precedes its start; and
// done jobs: two hour roll-ups and a digest 20 hours before --now, a digest 50 hours before
// and a week roll-up 108 hours before.
//
// Times are placed in the two hours before --now (default: the current time), so the
// commands' default windows find them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/zone_calendar.h"
#include "store/capture/capture_state.h"
#include "store/memory/chronicle.h"
#include "store/memory/fact_review.h"
#include "store/memory/followups.h"
#include "store/memory/jobs.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"
#include "store/work/work_items.h"
#include "store/work/work_labels.h"

using namespace tavrel;

namespace {

struct Moment {
  int64_t minutesAgo;
  int64_t seconds;
  const char* bundle;
  const char* app;
  const char* title;
  const char* url;
  const char* domain;
  const char* text;
};

struct FollowupSpec {
  size_t snapshot;  // index into the sample's snapshots, in writing order
  int64_t minutesAgo;
  store::FollowupKind kind;
  const char* text;
  const char* owner;
  const char* dueHint;
  store::FollowupStatus status;
};

struct SessionSpec {
  const char* bundle;
  const char* key;
  int64_t startMinutesAgo;
  int64_t endMinutesAgo;  // -1: still open
  std::vector<Moment> moments;
};

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

struct WorkSpec {
  const char* title;
  store::WorkState state;
  std::optional<int64_t> dueIn;  // from now
  bool plannedToday;
  std::optional<int64_t> snoozedFor;  // from now
  int64_t touchedAgo;
};

// The task list of --work, in id order.
const WorkSpec kWorkItems[] = {
    {"Send the deck", store::WorkState::queued, 90 * kMinute, false, std::nullopt, kHour},
    {"Review the budget", store::WorkState::doing, -50 * kHour, false, std::nullopt, kHour},
    {"Email Anna about the lease", store::WorkState::waiting, std::nullopt, true, std::nullopt,
     kHour},
    {"Book the venue", store::WorkState::queued, std::nullopt, false, 2 * kHour, kHour},
    {"Sort the old receipts", store::WorkState::queued, std::nullopt, false, std::nullopt,
     40 * kDay},
    {"Call the plumber", store::WorkState::done, std::nullopt, false, std::nullopt, kHour},
    {"Water the plants", store::WorkState::dropped, std::nullopt, false, std::nullopt, kHour},
    {"Clean the garage", store::WorkState::archived, std::nullopt, false, std::nullopt, kHour},
    {"Pay the rent", store::WorkState::queued, 20 * kHour + 30 * kMinute, false, std::nullopt,
     kHour},
    {"Renew the passport", store::WorkState::queued, std::nullopt, true, 3 * kHour, kHour},
};

store::WorkItemRecord workRecord(const std::string& title, store::WorkState state,
                                 int64_t createdAt) {
  store::WorkItemRecord item;
  item.key = "sample:" + title;
  item.sourceKind = store::WorkSourceKind::followup;
  item.title = title;
  item.state = state;
  item.priority = 1;
  item.createdAt = createdAt;
  item.updatedAt = createdAt;
  item.touchedAt = createdAt;
  return item;
}

void writeWorkSample(store::TavrelStore& store, int64_t now) {
  platform::ZoneCalendar calendar;
  const std::string today = calendar.format(now, "yyyy-MM-dd");
  int64_t age = 100;
  for (const WorkSpec& spec : kWorkItems) {
    store::WorkItemRecord item = workRecord(spec.title, spec.state, now - spec.touchedAgo);
    item.sourceKind =
        age % 2 == 0 ? store::WorkSourceKind::followup : store::WorkSourceKind::manual;
    item.priority = static_cast<double>(age--);
    if (spec.dueIn) item.dueAt = now + *spec.dueIn;
    if (spec.plannedToday) item.scheduledFor = today;
    if (spec.snoozedFor) item.snoozedUntil = now + *spec.snoozedFor;
    if (spec.state == store::WorkState::doing) item.startedAt = now - 2 * kHour;
    if (spec.state == store::WorkState::done) item.doneAt = now - kHour;
    store::upsertWorkItem(store, item);
  }
  store::WorkLabelRecord real;
  real.day = today;
  real.workItemID = 1;
  real.label = store::WorkLabel::real;
  real.source = "island";
  real.labeledAt = now - 30 * kMinute;
  store::labelWork(store, real);
  store::WorkLabelRecord missed;
  missed.day = today;
  missed.candidateKey = "screen:renew/insure the car";
  missed.label = store::WorkLabel::missed;
  missed.labeledAt = now - 20 * kMinute;
  store::labelWork(store, missed);

  // Foreground time: Terminal 40 min, Safari 20 min, Mail 15 min.
  const struct {
    int64_t startAgo, minutes;
    const char* bundle;
    const char* app;
    const char* domain;
  } runs[] = {{100, 20, "com.apple.Safari", "Safari", "docs.python.org"},
              {75, 15, "com.apple.mail", "Mail", nullptr},
              {50, 40, "com.apple.Terminal", "Terminal", nullptr}};
  for (const auto& run : runs) {
    store::TimeLedgerRecord entry;
    entry.startedAt = now - run.startAgo * kMinute;
    entry.endedAt = entry.startedAt + run.minutes * kMinute;
    entry.appBundleID = run.bundle;
    entry.appName = run.app;
    if (run.domain) entry.domain = run.domain;
    store::insertLedgerEntry(store, entry);
  }
  store::TimeRuleRecord rule;
  rule.project = "Tavrel";
  rule.match = R"({"app":"com.apple.Terminal"})";
  store::upsertTimeRule(store, rule);
}

void writeFinishedWork(store::TavrelStore& store, int64_t now) {
  platform::ZoneCalendar calendar;
  const struct {
    const char* verb;
    int64_t hour;
    int count;
  } groups[] = {{"Send", 14, 7}, {"Send", 9, 3},   {"Call", 19, 6},
                {"Write", 8, 5}, {"Write", 13, 3}, {"Write", 20, 2}};
  int n = 0;
  for (const auto& group : groups) {
    for (int i = 0; i < group.count; ++i, ++n) {
      const int64_t dayAgo = 2 + n;
      auto day = calendar.interval(platform::CalendarUnit::day, now - dayAgo * kDay);
      if (!day) continue;
      const int64_t at = day->first + group.hour * kHour;
      std::string title = std::string(group.verb) + " the note " + std::to_string(n);
      store::WorkItemRecord item = workRecord(title, store::WorkState::done, at - kHour);
      item.doneAt = at;
      store::upsertWorkItem(store, item);
    }
  }
}

void writeReviews(store::TavrelStore& store, int64_t now) {
  store::MemoryReviewRecord dry;
  dry.startedAt = now - 3 * kDay;
  dry.finishedAt = dry.startedAt - 5;
  dry.dryRun = true;
  dry.stuck = 1;
  dry.reportJSON = "not json";
  store::recordMemoryReview(store, dry);
  store::MemoryReviewRecord applied;
  applied.startedAt = now - 31 * kHour;
  applied.finishedAt = applied.startedAt + 1234;
  applied.stuck = 2;
  applied.warmed = 3;
  applied.cooled = 4;
  applied.staled = 5;
  applied.gone = 6;
  applied.evidenceDropped = 7;
  applied.backupPath = "/backups/tavrel-2026-11-30.sqlite";
  applied.vacuumed = true;
  applied.pagesBuilt = 2;
  const std::string at = std::to_string(now - 26 * kHour);
  applied.reportJSON = R"({"unanswered":{"count":5,"questions":[{"at":)" + at +
                       R"(,"asked":3,"question":"who owns\nthe budget?"},{"at":)" + at +
                       R"(,"question":"when is the offsite"},{"at":)" + at +
                       R"(,"asked":1,"question":")" + std::string(120, 'x') +
                       R"("}]},"messages":[]})";
  store::recordMemoryReview(store, applied);

  const struct {
    store::JobKind kind;
    int64_t hoursAgo;
  } done[] = {{store::JobKind::chronicleWeek, 108},
              {store::JobKind::sessionDigest, 50},
              {store::JobKind::sessionDigest, 20},
              {store::JobKind::chronicleHour, 20},
              {store::JobKind::chronicleHour, 20}};
  for (const auto& job : done) {
    const int64_t at = now - job.hoursAgo * kHour;
    store::enqueueJob(store, job.kind, std::nullopt, at);
    if (auto claimed = store::nextRunnableJob(store, at)) store::completeJob(store, *claimed->id);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [--now <ms>]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  int64_t now = platform::wallClock().nowMs();
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--now") now = std::strtoll(argv[i + 1], nullptr, 10);
  }
  bool privacyFloor = false;
  bool work = false;
  bool finishedWork = false;
  bool reviews = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--privacy-floor") privacyFloor = true;
    if (std::string(argv[i]) == "--work") work = true;
    if (std::string(argv[i]) == "--finished-work") finishedWork = true;
    if (std::string(argv[i]) == "--reviews") reviews = true;
  }
  ::mkdir(folder.c_str(), 0700);
  std::string path = platform::joinPath(folder, "tavrel.sqlite");
  try {
    auto store = store::TavrelStore::open(path);
    const int64_t minute = 60'000;
    std::vector<SessionSpec> sessions = {
        {"com.apple.Safari",
         "com.apple.Safari|docs.python.org",
         100,
         80,
         {{100, 40, "com.apple.Safari", "Safari", "json — JSON encoder and decoder",
           "https://docs.python.org/3/library/json.html", "docs.python.org",
           "json.dumps(obj, *, skipkeys=False, ensure_ascii=True) serializes obj to a JSON "
           "formatted str. The invoice total was 1,234,567 dollars in the example."},
          {90, 120, "com.apple.Safari", "Safari", "sqlite3 — DB-API 2.0 interface",
           "https://docs.python.org/3/library/sqlite3.html", "docs.python.org",
           "SQLite is a C library that provides a lightweight disk-based database. Full-text "
           "search with FTS5 ranks rows with bm25."}}},
        {"com.apple.mail",
         "com.apple.mail|inbox",
         75,
         60,
         {{75, 300, "com.apple.mail", "Mail", "Quarterly report — Inbox", nullptr, nullptr,
           "Hi team, the quarterly revenue report is attached. Please review the numbers before "
           "Friday's meeting. Отчёт о выручке за квартал тоже приложен."},
          {65, 60, "com.apple.mail", "Mail", "Re: Offsite planning", nullptr, nullptr,
           "Let's book the venue for the offsite. Budget approved: 12 000 euros."}}},
        {"com.apple.Terminal",
         "com.apple.Terminal|tavrel",
         50,
         -1,
         {{50, 600, "com.apple.Terminal", "Terminal", "tavrel — zsh", nullptr, nullptr,
           "$ cmake --build build -j8\n[42/42] Linking CXX executable cli/tavrel\n$ ctest\n100% "
           "tests passed, 0 tests failed out of 12"},
          {20, 240, "com.apple.Terminal", "Terminal", "tavrel — zsh", nullptr, nullptr,
           "$ tavrel search invoice\nID  TIME  APP  TITLE  EXCERPT"},
          {5, 90, "com.apple.Terminal", "Terminal", "tavrel — zsh", nullptr, nullptr,
           "$ git log --oneline\nRefactor the search ranking and the passage excerpts"}}},
        {"com.tinyspeck.slackmacgap",
         "com.tinyspeck.slackmacgap|#design",
         30,
         10,
         {{30, 180, "com.tinyspeck.slackmacgap", "Slack", "#design — Acme",
           "https://app.slack.com/client/T1/C2", "app.slack.com",
           "Maria: the new onboarding flow is ready for review.\nIvan: Посмотрю макеты завтра "
           "утром."}}},
    };
    struct Written {
      int64_t id;
      int64_t start;
      int64_t end;
      const char* app;
    };
    std::vector<Written> written;
    std::vector<int64_t> snapshotIDs;
    for (const auto& plan : sessions) {
      store::SessionRecord s;
      s.startedAt = now - plan.startMinutesAgo * minute;
      if (plan.endMinutesAgo >= 0) s.endedAt = now - plan.endMinutesAgo * minute;
      s.appBundleID = plan.bundle;
      s.key = plan.key;
      s.digestState =
          plan.endMinutesAgo >= 0 ? store::DigestState::done : store::DigestState::pending;
      int64_t sessionID = store::openSession(*store, s);
      written.push_back({sessionID, s.startedAt, s.endedAt.value_or(now), plan.moments[0].app});
      for (const auto& m : plan.moments) {
        store::SnapshotRecord::Init init;
        init.sessionID = sessionID;
        init.capturedAt = now - m.minutesAgo * minute;
        init.lastSeenAt = init.capturedAt + m.seconds * 1000;
        init.appBundleID = m.bundle;
        init.appName = m.app;
        init.windowTitle = m.title;
        if (m.url) init.url = m.url;
        if (m.domain) init.domain = m.domain;
        init.text = m.text;
        snapshotIDs.push_back(
            store::insertSnapshot(*store, store::SnapshotRecord::make(std::move(init))));
      }
    }
    // The hour summaries: one per finished clock hour that a session touches, citing those
    // sessions; the hour holding --now is still running and has none.
    platform::ZoneCalendar calendar;
    int64_t earliest = now;
    for (const auto& w : written) earliest = std::min(earliest, w.start);
    for (const auto& [start, next] :
         calendar.intervals(platform::CalendarUnit::hour, earliest, now, 48)) {
      if (next > now) break;
      std::string sources;
      std::string apps;
      for (const auto& w : written) {
        if (w.start >= next || w.end < start) continue;
        sources += (sources.empty() ? "" : ",") + std::to_string(w.id);
        apps += (apps.empty() ? "" : ", ") + std::string(w.app);
      }
      if (sources.empty()) continue;
      store::ChronicleRecord hour;
      hour.level = store::ChronicleLevel::hour;
      hour.periodStart = start;
      hour.periodEnd = next - 1;
      hour.summaryMD = "Worked in " + apps + ".";
      hour.topicsJSON = R"(["work"])";
      hour.sourceIDs = "[" + sources + "]";
      hour.model = "sample-model";
      hour.builtAt = next + 5 * minute;
      store::upsertChronicle(*store, hour);
    }
    // Follow-ups found in the mail and chat moments (newest last).
    const FollowupSpec followups[] = {
        {2, 74, store::FollowupKind::commitment,
         "Review the quarterly revenue numbers before Friday's meeting", "me", "before Friday",
         store::FollowupStatus::open},
        {3, 64, store::FollowupKind::todo, "Book the venue for the offsite", "me", nullptr,
         store::FollowupStatus::open},
        {0, 99, store::FollowupKind::todo, "Try json.dumps with ensure_ascii=False", "me", nullptr,
         store::FollowupStatus::done},
        {7, 29, store::FollowupKind::question, "Is the new onboarding flow ready for review?",
         "other", "tomorrow morning", store::FollowupStatus::open},
    };
    for (const auto& f : followups) {
      store::FollowupRecord::Init init;
      init.kind = f.kind;
      init.text = f.text;
      init.owner = f.owner;
      if (f.dueHint) init.dueHint = f.dueHint;
      init.status = f.status;
      init.snapshotID = snapshotIDs.at(f.snapshot);
      init.createdAt = now - f.minutesAgo * minute;
      init.updatedAt = init.createdAt;
      store::stickFollowup(*store, store::FollowupRecord::make(std::move(init)));
    }
    // A moment seen by an agent hook: evidence only, outside every session and list.
    store::EvidenceSnapshot hook;
    hook.capturedAt = now - 3 * minute;
    hook.appBundleID = "com.anthropic.claude-code";
    hook.appName = "Claude Code";
    hook.text = "hook payload: tool use finished";
    hook.source = store::SnapshotSource::hook;
    store::insertEvidenceSnapshot(*store, hook);
    // The app's heartbeat a minute ago, and a pause that ends in an hour.
    store::setHeartbeat(*store, now - minute);
    store::setPausedUntil(*store, now + 60 * minute);
    if (privacyFloor) {
      store::ExclusionRecord manager;
      manager.kind = store::ExclusionKind::app;
      manager.pattern = "com.1password.1password";
      manager.builtin = true;
      manager.addedAt = now - 100 * minute;
      store::addExclusion(*store, manager);
      store::ExclusionRecord bank = manager;
      bank.kind = store::ExclusionKind::domain;
      bank.pattern = "bank.example.com";
      store::addExclusion(*store, bank);
    }
    if (work) writeWorkSample(*store, now);
    if (finishedWork) writeFinishedWork(*store, now);
    if (reviews) writeReviews(*store, now);
    store->close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sample data: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
