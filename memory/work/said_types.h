// The language of a list command and the values the said-command reader works with: the
// fifteen verbs a read command can ask for, a task as the reader sees it, the commands it
// settles and the clauses it leaves open, and the word primitives every step of the reading
// shares (the normal form of a text, `fold` and `tokens`).
//
//   languageOf("перенеси «Budget review» на завтра")   // ru: quoted words are not counted
//   WorkSay::fold("Mike’s")                             // "mike"
//   WorkSay::tokens("don’t-stop")                       // {"don", "t", "stop"}
//   taskCount(WorkLanguage::ru, 22)                     // "22 задачи"
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// The language of what the person typed or said.
enum class WorkLanguage { ru, en };
TAVREL_ENUM_TEXTS(WorkLanguage, "ru", "en");

// What a read command asks for. `today`, `tomorrow` and `nextWeek` double as the day of an
// `add`.
enum class WorkVerb {
  add,
  done,
  today,
  tomorrow,
  first,
  drop,
  undo,
  yes,
  nextWeek,
  notATask,
  showToday,
  planDay,
  checkOut,
  eveningAt,
  eveningOff,
};
TAVREL_ENUM_TEXTS(WorkVerb, "add", "done", "today", "tomorrow", "first", "drop", "undo", "yes",
                  "next_week", "not_a_task", "show_today", "plan_day", "check_out", "evening_at",
                  "evening_off");

// The language of a text: `ru` when at least 3 in 10 of its letters outside quotes
// (guillemets and curly double quotes) are Cyrillic, `en` otherwise; none when no letter
// stands outside quotes.
std::optional<WorkLanguage> languageOf(std::string_view text);

// A count of tasks in words: "1 task", "3 tasks"; "1 задача", "3 задачи", "5 задач".
std::string taskCount(WorkLanguage language, int64_t count);

namespace WorkSay {

// One task as the reader sees it.
struct Task {
  int64_t id = 0;
  std::string title;
  store::WorkState state = store::WorkState::queued;
  std::optional<int64_t> dueAt{};
  std::optional<std::string> scheduledFor{};
  std::optional<int64_t> dayRank{};
  std::optional<int64_t> snoozedUntil{};
  std::optional<int64_t> doneAt{};
  bool operator==(const Task&) const = default;

  // None for a record without an id.
  static std::optional<Task> from(const store::WorkItemRecord& record);
};

// What a command acts on: an existing task, a new title, or nothing.
struct Target {
  enum class Kind { task, newTitle, none };
  Kind kind = Kind::none;
  int64_t id = 0;
  std::string title;
  bool operator==(const Target&) const = default;

  static Target task(int64_t id) { return {Kind::task, id, {}}; }
  static Target added(std::string title) { return {Kind::newTitle, 0, std::move(title)}; }
  static Target nothing() { return {}; }
};

// One command the rules settled.
struct Command {
  WorkVerb verb = WorkVerb::today;
  Target target;
  // For `add`: the day the clause names (`today`, `tomorrow` or `nextWeek`).
  std::optional<WorkVerb> day{};
  // For `eveningAt`: minutes after midnight.
  std::optional<int> minuteOfDay{};
  // The clause as written, politeness words and lead-ins dropped.
  std::string clause;
  bool operator==(const Command&) const = default;
};

// One clause the rules left open.
struct Open {
  // "c" and the clause's 1-based position.
  std::string key;
  std::string clause;
  std::optional<WorkVerb> verb{};
  // The words that name its task; may be empty.
  std::string name;
  // At most 8 open tasks sharing words with the name, most shared first.
  std::vector<int64_t> candidates;
  bool operator==(const Open&) const = default;
};

struct Reading {
  WorkLanguage language = WorkLanguage::en;
  std::vector<Command> commands;
  std::vector<Open> open;
  bool operator==(const Reading&) const = default;
};

// Whether a text clearly addresses the list, or may.
enum class Shape { command, weak };

namespace Limits {
inline constexpr int weakMaxWords = 12;
inline constexpr int maxTitleChars = 140;
inline constexpr int maxClauses = 12;
inline constexpr int maxCandidates = 8;
// How long a change stays open to `undo`; for the caller that applies commands.
inline constexpr int64_t undoWindowMs = 600000;
inline constexpr int todayNamed = 7;
}  // namespace Limits

// Queued, doing or waiting, and not snoozed past `now`.
bool isOpen(const Task& task, int64_t now);
// Queued, doing or waiting, whatever the snooze.
bool isOpenState(store::WorkState state);
// The open tasks, in the order given.
std::vector<Task> openTasks(const std::vector<Task>& tasks, int64_t now);

// The normal form of a text: lower-cased, "ё" as "е", "’" as "'", white space runs as one
// space, trimmed.
std::string normalized(std::string_view text);
// A word lower-cased, a trailing "'s" dropped, only letters and numbers kept, "ё" as "е".
std::string fold(std::string_view word);
// The folded words of a text, split at everything but letters, numbers and "'" (order and
// repeats kept; words that fold to nothing dropped).
std::vector<std::string> tokens(std::string_view text);

// `text` lower-cased with "ё" read as "е", or none when lower-casing changes its number of
// characters (then no character-by-character comparison with the original is possible).
std::optional<std::vector<std::string>> comparable(const std::vector<std::string>& chars);

// `text` with its first character replaced by its upper-case form, the rest unchanged.
std::string upperFirst(std::string_view text);

// Trims white space, line breaks and the characters :;,.!?—–-«»"'()[] from both ends.
std::string trimmedClause(std::string_view text);

}  // namespace WorkSay
}  // namespace tavrel::memory
