// The morning question.
#include "memory/work/work_day_morning.h"

#include <algorithm>
#include <map>

#include "memory/work/work_day_proposal.h"
#include "platform/text.h"

namespace tavrel::memory::WorkMorning {

std::optional<Hold> hold(const Moment& m) {
  if (m.askedToday) return Hold::asked;
  if (WorkDay::inQuietHours(m.hour, m.quietStartHour, m.quietEndHour)) return Hold::quiet;
  if (!m.lastRememberedAt || *m.lastRememberedAt < m.startOfDay ||
      m.now - *m.lastRememberedAt > activeWithinMs) {
    return Hold::away;
  }
  if (m.openTasks == 0) return Hold::empty;
  return std::nullopt;
}

std::optional<std::string> fromApps(const std::vector<Source>& sources) {
  std::map<std::string, int64_t> totals;
  for (const Source& s : sources) {
    if (s.count <= 0) continue;
    std::string name = platform::trimmed(s.name, platform::TrimSet::whitespacesAndNewlines);
    if (name.empty()) continue;
    totals[name] += s.count;
  }
  if (totals.empty()) return std::nullopt;
  std::vector<std::pair<std::string, int64_t>> ordered(totals.begin(), totals.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  size_t shown = ordered.size() <= namedSources ? ordered.size() : 2;
  std::vector<std::string> parts;
  for (size_t i = 0; i < shown; ++i) {
    parts.push_back(std::to_string(ordered[i].second) + " from " + ordered[i].first);
  }
  if (shown < ordered.size()) {
    int64_t rest = 0;
    for (size_t i = shown; i < ordered.size(); ++i) rest += ordered[i].second;
    parts.push_back(std::to_string(rest) + " from other apps");
  }
  return platform::join(parts, ", ");
}

Question question(const std::vector<WorkPlan::Item>& ranked, const WorkPlan::Day& day,
                  const std::vector<Source>& sources) {
  size_t n = ranked.size();
  std::string count = n == 1 ? "One task" : std::to_string(n) + " tasks";
  Question out;
  out.title = count + ". What do you want to focus on?";
  std::vector<const WorkPlan::Item*> due;
  for (const WorkPlan::Item& item : ranked) {
    if (item.dueAt && *item.dueAt <= day.endOfDay) due.push_back(&item);
  }
  std::optional<std::string> apps = fromApps(sources);
  std::vector<std::string> body;
  if (apps) body.push_back("From your apps this morning: " + *apps + ".");
  if (due.size() == 1) body.push_back("Due today: " + due[0]->title + ".");
  if (due.size() > 1) {
    body.push_back("Due today: " + due[0]->title + ", and " + std::to_string(due.size() - 1) +
                   " more.");
  }
  if (n > 0) {
    std::vector<std::string> titles;
    for (size_t i = 0; i < std::min<size_t>(3, n); ++i) titles.push_back(ranked[i].title);
    body.push_back("Up first: " + platform::join(titles, "; ") + ".");
  }
  body.push_back("Reply with what matters, or just press Start.");
  out.body = platform::join(body, "\n");
  out.line = count;
  if (due.size() == 1) out.line += ", one due today";
  if (due.size() > 1) out.line += ", " + std::to_string(due.size()) + " due today";
  if (apps) out.line += " — " + *apps;
  out.line += ". What do you want to focus on?";
  return out;
}

}  // namespace tavrel::memory::WorkMorning
