// The focus suggestion: the open task the person has been working on for a while without
// having started it. The screen moments of the last 20 minutes are matched against the open
// tasks; a task shown in at least 60% of them, over at least 15 minutes and on screen within
// the last 3 minutes, is suggested. Nothing is suggested while a task is being done. Reads
// only; starting the task is the caller's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::memory::WorkFocus {

inline constexpr int64_t lookbackMs = 1200000;
inline constexpr int64_t sustainedMs = 900000;
inline constexpr double minimumShare = 0.6;
inline constexpr int64_t stillOnItMs = 180000;
inline constexpr double confidenceFloor = 0.45;
inline constexpr int64_t momentsRead = 150;
inline constexpr int64_t tasksRead = 200;

// One moment: when it was captured and the tasks its window showed, each with the reason.
struct Frame {
  int64_t at = 0;
  std::map<int64_t, std::string> tasks;
  bool operator==(const Frame&) const = default;
};

struct Suggestion {
  int64_t workItemID = 0;
  std::string title;
  int64_t since = 0;
  std::string why;
  bool operator==(const Suggestion&) const = default;
};

struct Detected {
  int64_t workItemID = 0;
  int64_t since = 0;
  std::string why;
  bool operator==(const Detected&) const = default;
};

// Throws the store's errors.
std::optional<Suggestion> suggest(store::TavrelStore& store, int64_t now);
std::optional<Detected> detect(const std::vector<Frame>& frames, int64_t now);

}  // namespace tavrel::memory::WorkFocus
