// The morning question: whether it may be asked now (not asked today, outside the quiet
// hours, the person present, something open) and its text, as a title with a body of short
// lines and as one line, naming the tasks due today, the first ranked ones and what the
// connected apps brought this morning. The person's answer is the sentence the plan of the
// day reads. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/work/work_day_plan.h"
#include "platform/enum_texts.h"

namespace tavrel::memory::WorkMorning {

inline constexpr int64_t activeWithinMs = 300000;
inline constexpr size_t namedSources = 3;

struct Moment {
  int64_t now = 0;
  int hour = 0;
  int64_t startOfDay = 0;
  std::optional<int64_t> lastRememberedAt{};
  bool askedToday = false;
  int quietStartHour = 0;
  int quietEndHour = 0;
  int64_t openTasks = 0;
  bool operator==(const Moment&) const = default;
};

enum class Hold { asked, quiet, away, empty };
TAVREL_ENUM_TEXTS(Hold, "asked", "quiet", "away", "empty");

struct Question {
  std::string title;
  std::string body;
  std::string line;
  bool operator==(const Question&) const = default;
};

// One connected app and how many items it brought this morning.
struct Source {
  std::string name;
  int64_t count = 0;
  bool operator==(const Source&) const = default;
};

std::optional<Hold> hold(const Moment& moment);
Question question(const std::vector<WorkPlan::Item>& ranked, const WorkPlan::Day& day,
                  const std::vector<Source>& sources);
// "3 from Gmail, 1 from Slack"; the two largest and "N from other apps" beyond three apps;
// none when no app brought anything.
std::optional<std::string> fromApps(const std::vector<Source>& sources);

}  // namespace tavrel::memory::WorkMorning
