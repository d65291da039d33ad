#include "sessions/recent_activity.h"

#include <functional>
#include <limits>

#include "platform/civil_days.h"
#include "platform/clock.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "sessions/characters.h"
#include "store/snapshots/moment_windows.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::sessions {

namespace {

constexpr int64_t kMaxSpanMs = 3'153'600'000'000;  // 100 years of 365 days

int64_t span(int64_t count, int64_t unitMs) {
  if (count < 1) return 0;
  if (count > kMaxSpanMs / unitMs) return kMaxSpanMs;
  return count * unitMs;
}

int64_t minus(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return std::numeric_limits<int64_t>::min();
  return out;
}

int64_t nowOr(std::optional<int64_t> now) { return now ? *now : platform::wallClock().nowMs(); }

}  // namespace

namespace Excerpt {

std::string make(std::string_view text, int64_t limit) {
  if (limit < 1) return {};
  const std::string_view head = platform::graphemePrefix(text, static_cast<size_t>(limit));
  if (head.size() == text.size()) return std::string(text);
  // The last white-space character of the head, and whether anything else comes before it.
  size_t lastWhite = std::string_view::npos;
  size_t at = 0;
  bool wordBefore = false;
  bool wordBeforeLastWhite = false;
  for (std::string_view c : platform::graphemes(head)) {
    if (isWhiteCharacter(c)) {
      lastWhite = at;
      wordBeforeLastWhite = wordBefore;
    } else {
      wordBefore = true;
    }
    at += c.size();
  }
  std::string_view cut = head;
  if (lastWhite != std::string_view::npos && wordBeforeLastWhite) cut = head.substr(0, lastWhite);
  std::string out(trimmedTrailingWhite(cut));
  out += "\u2026";
  return out;
}

}  // namespace Excerpt

std::vector<ActivityItem> recentActivity(store::TavrelStore& store, int64_t minutes, int64_t limit,
                                         int64_t excerptChars, std::optional<int64_t> now) {
  const int64_t since = minus(nowOr(now), span(minutes, 60'000));
  std::vector<ActivityItem> out;
  for (const store::SnapshotRecord& r :
       store::recentSnapshots(store, since, std::numeric_limits<int64_t>::max(), limit, false)) {
    if (!r.id) continue;
    out.push_back(ActivityItem{*r.id, r.sessionID, r.capturedAt, r.lastSeenAt, r.durationMs,
                               r.appName, r.appBundleID, r.windowTitle, r.url, r.domain,
                               Excerpt::make(r.text, excerptChars)});
  }
  return out;
}

namespace {

// Visits the sessions of the working memory of `hours` at `at`, newest start first (ties:
// higher id first), until `visit` returns false: those that started at most a day before the
// cutoff (at minus `hours`) and no later than `at`, plus every open one, that are open or
// ended at or after the cutoff. Sessions without moments are visited too.
void forEachWorkingSession(platform::Database& db, int64_t hours, int64_t at,
                           const std::function<bool(const store::SessionSpan&)>& visit) {
  const int64_t cutoff = minus(at, span(hours, 3'600'000));
  store::forEachSessionSpanStartedBetweenOrOpen(
      db, minus(cutoff, platform::kDayMs), at, [&](store::SessionSpan&& s) {
        if (s.startedAt > at || (s.endedAt && *s.endedAt < cutoff)) return true;
        return visit(s);
      });
}

}  // namespace

std::vector<WorkingMemoryItem> workingMemory(store::TavrelStore& store, int64_t hours,
                                             std::optional<int64_t> now) {
  const int64_t at = nowOr(now);
  // The sessions, and the newest moment and count of each, read together.
  return store.dbQueue().read([&](platform::Database& db) {
    std::vector<WorkingMemoryItem> items;
    forEachWorkingSession(db, hours, at, [&](const store::SessionSpan& s) {
      std::optional<store::SnapshotRecord> newest = store::latestSnapshotInSession(db, s.id);
      if (!newest || !newest->id) return true;
      items.push_back(WorkingMemoryItem{s.id, s.startedAt, s.endedAt, newest->appName,
                                        s.appBundleID, s.key, *newest->id, newest->windowTitle,
                                        newest->url, newest->domain, newest->text,
                                        store::snapshotCountInSession(db, s.id)});
      return true;
    });
    return items;
  });
}

std::vector<WorkingMemoryWindow> workingMemoryWindows(store::TavrelStore& store, int64_t hours,
                                                      int64_t maxAgeMs, int64_t limit,
                                                      std::optional<int64_t> now) {
  if (limit < 1) return {};
  const int64_t at = nowOr(now);
  return store.dbQueue().read([&](platform::Database& db) {
    std::vector<WorkingMemoryWindow> windows;
    forEachWorkingSession(db, hours, at, [&](const store::SessionSpan& s) {
      // Starts only grow older from here on, so the first session too old ends the walk.
      if (platform::saturatingSub(at, s.startedAt) > maxAgeMs) return false;
      std::optional<store::SnapshotWindow> newest = store::latestSnapshotWindowInSession(db, s.id);
      if (newest) {
        windows.push_back({s.id, s.startedAt, newest->appName, newest->windowTitle, newest->id});
      }
      return static_cast<int64_t>(windows.size()) < limit;
    });
    return windows;
  });
}

}  // namespace tavrel::sessions
