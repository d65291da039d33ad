// The day's proposal and its morning and evening moments.
#include "memory/work/work_day_proposal.h"

#include <algorithm>
#include <set>

#include "memory/work/work_day_plan.h"

namespace tavrel::memory::WorkDay {

namespace {

// Whether the person counts as present at the moment.
bool proposalPresent(const Moment& m) {
  return m.lastRememberedAt && *m.lastRememberedAt >= m.startOfDay &&
         m.now - *m.lastRememberedAt <= Limits::activeWithinMs;
}

// The `asked` rule: shown twice, or once and not ignored long enough ago.
bool proposalAsked(const Moment& m, int64_t retryAfterMs) {
  if (m.shownToday > 1) return true;
  if (m.shownToday == 1) {
    bool retry = m.lastOutcome == store::AttentionOutcome::ignored && m.lastShownAt &&
                 m.now - *m.lastShownAt >= retryAfterMs;
    return !retry;
  }
  return false;
}

}  // namespace

std::string dayString(int64_t time, int minusDays, const platform::ZoneCalendar& calendar) {
  int64_t moved = calendar.adding(platform::CalendarUnit::day, -minusDays, time).value_or(time);
  return WorkPlan::local(moved, calendar).day.today;
}

bool inQuietHours(int hour, int start, int end) {
  if (start == end) return false;
  if (start < end) return hour >= start && hour < end;
  return hour >= start || hour < end;
}

Proposal propose(const std::vector<WorkSay::Task>& tasks, const std::vector<int64_t>& order,
                 int64_t now, const platform::ZoneCalendar& calendar) {
  WorkPlan::Local local = WorkPlan::local(now, calendar);
  const std::string& today = local.day.today;
  int64_t endOfDay = local.day.endOfDay;
  std::set<std::string> recent;
  for (int d = 1; d <= Limits::carriedDays; ++d) recent.insert(dayString(now, d, calendar));
  std::vector<const WorkSay::Task*> open;
  for (const WorkSay::Task& t : tasks) {
    if (WorkSay::isOpenState(t.state) && (!t.snoozedUntil || *t.snoozedUntil <= endOfDay)) {
      open.push_back(&t);
    }
  }
  struct Candidate {
    const WorkSay::Task* task;
    Reason reason;
    size_t position;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < open.size(); ++i) {
    const WorkSay::Task& t = *open[i];
    std::optional<Reason> reason;
    if (t.state == store::WorkState::doing) {
      reason = Reason::started;
    } else if (t.dueAt && *t.dueAt <= endOfDay) {
      reason = Reason::due;
    } else if (t.scheduledFor && *t.scheduledFor == today) {
      reason = Reason::planned;
    } else if (t.snoozedUntil) {
      reason = Reason::backToday;
    } else if (t.scheduledFor && recent.count(*t.scheduledFor)) {
      reason = Reason::carried;
    }
    if (reason) candidates.push_back({&t, *reason, i});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.reason != b.reason) return a.reason < b.reason;
                     if (a.reason == Reason::planned && a.task->dayRank != b.task->dayRank) {
                       if (!a.task->dayRank) return false;
                       if (!b.task->dayRank) return true;
                       return *a.task->dayRank < *b.task->dayRank;
                     }
                     return false;
                   });
  if (candidates.size() > Limits::maximumToday) candidates.resize(Limits::maximumToday);
  Proposal out;
  std::set<int64_t> inToday;
  for (const Candidate& c : candidates) {
    out.today.push_back(*c.task);
    inToday.insert(c.task->id);
    if (c.reason == Reason::carried) ++out.carried;
  }
  auto openByID = [&](int64_t id) -> const WorkSay::Task* {
    for (const WorkSay::Task* t : open) {
      if (t->id == id) return t;
    }
    return nullptr;
  };
  for (int64_t id : order) {
    if (out.today.size() >= Limits::minimumToday) break;
    const WorkSay::Task* t = openByID(id);
    if (t && !inToday.count(id)) {
      out.today.push_back(*t);
      inToday.insert(id);
    }
  }
  out.shown = out.today;
  std::set<int64_t> inShown = inToday;
  for (int64_t id : order) {
    if (out.shown.size() >= Limits::shown) break;
    const WorkSay::Task* t = openByID(id);
    if (t && !inShown.count(id)) {
      out.shown.push_back(*t);
      inShown.insert(id);
    }
  }
  if (out.shown.size() > Limits::shown) out.shown.resize(Limits::shown);
  for (const WorkSay::Task& t : tasks) {
    if (WorkSay::isOpen(t, now)) ++out.openCount;
  }
  return out;
}

std::optional<Hold> morning(const Moment& m, int64_t openTasks) {
  if (!m.requested) {
    if (proposalAsked(m, Limits::morningRetryAfterMs)) return Hold::asked;
    if (inQuietHours(m.hour, m.quietStartHour, m.quietEndHour)) return Hold::quiet;
  }
  if (!proposalPresent(m)) return Hold::away;
  if (openTasks == 0) return Hold::empty;
  return std::nullopt;
}

std::optional<Hold> evening(const Evening& e) {
  const Moment& m = e.moment;
  if (!e.eveningOn && !m.requested) return Hold::off;
  if (proposalAsked(m, Limits::eveningRetryAfterMs)) return Hold::asked;
  if (!e.workedToday) return Hold::noDay;
  if (m.minuteOfDay < e.eveningMinute) return Hold::early;
  if (inQuietHours(m.hour, m.quietStartHour, m.quietEndHour)) return Hold::quiet;
  if (!proposalPresent(m)) return Hold::away;
  if (e.closedToday == 0 && e.leftToday == 0) return Hold::empty;
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkDay
