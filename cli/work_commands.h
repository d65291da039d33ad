// The work commands: "work list", "today", "add", "start", "done", "later", "drop", "edit",
// "archive", "score", "rhythm", "plan" and "labels", each a row of the command table
// (cli/command_table.cc), and the results they print under --json. Each result is a plain
// value record built once after its command's work; the keys are the printed ones, and
// optional members are left out when absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "platform/record.h"
#include "store/records/work_records.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::cli {

// One task as the work commands print it.
struct WorkItemOut {
  int64_t createdAt = 0;
  std::optional<int64_t> dueAt;
  std::optional<std::string> duePrecision;
  std::optional<std::string> externalID;
  int64_t id = 0;
  std::string key;
  double priority = 0;
  std::optional<std::string> scheduledFor;
  std::optional<int64_t> snoozedUntil;
  std::string source;
  std::string state;
  std::string title;

  // The printed form of a stored task (id 0 for one not stored yet).
  static WorkItemOut from(const store::WorkItemRecord& item);

  static constexpr auto members() {
    using R = WorkItemOut;
    return Members{member("created_at", &R::createdAt),
                   member("due_at", &R::dueAt),
                   member("due_precision", &R::duePrecision),
                   member("external_id", &R::externalID),
                   member("id", &R::id),
                   member("key", &R::key),
                   member("priority", &R::priority),
                   member("scheduled_for", &R::scheduledFor),
                   member("snoozed_until", &R::snoozedUntil),
                   member("source", &R::source),
                   member("state", &R::state),
                   member("title", &R::title)};
  }
  TAVREL_RECORD(WorkItemOut)
};

// work list, work today
struct WorkListOut {
  int64_t count = 0;
  std::vector<WorkItemOut> items;
  static WorkListOut from(const std::vector<store::WorkItemRecord>& items);
  static constexpr auto members() {
    using R = WorkListOut;
    return Members{member("count", &R::count), member("items", &R::items)};
  }
  TAVREL_RECORD(WorkListOut)
};

// work add
struct WorkAddOut {
  bool added = false;  // false when the same task was already on the list
  int64_t id = 0;
  std::string title;
  static constexpr auto members() {
    using R = WorkAddOut;
    return Members{member("added", &R::added), member("id", &R::id), member("title", &R::title)};
  }
  TAVREL_RECORD(WorkAddOut)
};

// work archive: `archived` with --apply, `wouldArchive` without.
struct WorkArchiveOut {
  std::optional<int64_t> archived;
  int64_t days = 30;
  std::optional<int64_t> wouldArchive;
  static WorkArchiveOut make(int64_t days, int64_t count, bool applied);
  static constexpr auto members() {
    using R = WorkArchiveOut;
    return Members{member("archived", &R::archived), member("days", &R::days),
                   member("would_archive", &R::wouldArchive)};
  }
  TAVREL_RECORD(WorkArchiveOut)
};

// work start, done, later, drop, edit
struct WorkVerbOut {
  int64_t id = 0;
  std::string verb;
  static constexpr auto members() {
    using R = WorkVerbOut;
    return Members{member("id", &R::id), member("verb", &R::verb)};
  }
  TAVREL_RECORD(WorkVerbOut)
};

// work score: how well the work list's suggestions and interruptions served the user.
struct WorkScoreOut {
  // `hits` out of `of` cases.
  struct Rate {
    int64_t hits = 0;
    int64_t of = 0;
    static constexpr auto members() {
      using R = Rate;
      return Members{member("hits", &R::hits), member("of", &R::of)};
    }
    TAVREL_RECORD(Rate)
  };
  struct SourceLine {
    std::string kind;
    Rate precision;
    int64_t undecided = 0;
    static constexpr auto members() {
      using R = SourceLine;
      return Members{member("kind", &R::kind), member("precision", &R::precision),
                     member("undecided", &R::undecided)};
    }
    TAVREL_RECORD(SourceLine)
  };
  struct AttentionLine {
    int64_t dismissed = 0;
    int64_t ignored = 0;
    std::string kind;
    int64_t unanswered = 0;
    Rate yield;
    static constexpr auto members() {
      using R = AttentionLine;
      return Members{member("dismissed", &R::dismissed), member("ignored", &R::ignored),
                     member("kind", &R::kind), member("unanswered", &R::unanswered),
                     member("yield", &R::yield)};
    }
    TAVREL_RECORD(AttentionLine)
  };
  struct RuleLine {
    Rate accuracy;
    std::string rule;
    static constexpr auto members() {
      using R = RuleLine;
      return Members{member("accuracy", &R::accuracy), member("rule", &R::rule)};
    }
    TAVREL_RECORD(RuleLine)
  };
  struct Completions {
    Rate accuracy;
    int64_t autoClosed = 0;
    std::vector<RuleLine> byRule;
    double current = 0;
    double earned = 0;
    int64_t undone = 0;
    static constexpr auto members() {
      using R = Completions;
      return Members{member("accuracy", &R::accuracy), member("auto_closed", &R::autoClosed),
                     member("by_rule", &R::byRule),    member("current", &R::current),
                     member("earned", &R::earned),     member("undone", &R::undone)};
    }
    TAVREL_RECORD(Completions)
  };
  struct Deadlines {
    int64_t late = 0;
    int64_t missed = 0;
    Rate nudged;
    Rate unnudged;
    static constexpr auto members() {
      using R = Deadlines;
      return Members{member("late", &R::late), member("missed", &R::missed),
                     member("nudged", &R::nudged), member("unnudged", &R::unnudged)};
    }
    TAVREL_RECORD(Deadlines)
  };
  std::vector<std::string> advice;
  std::string appetite;  // "quiet", "balanced" or "assertive"
  std::vector<AttentionLine> attention;
  Completions completions;
  int64_t days = 14;
  Deadlines deadlines;
  Rate precision;
  std::vector<SourceLine> sources;
  static constexpr auto members() {
    using R = WorkScoreOut;
    return Members{member("advice", &R::advice),       member("appetite", &R::appetite),
                   member("attention", &R::attention), member("completions", &R::completions),
                   member("days", &R::days),           member("deadlines", &R::deadlines),
                   member("precision", &R::precision), member("sources", &R::sources)};
  }
  TAVREL_RECORD(WorkScoreOut)
};

// work rhythm
struct RhythmOut {
  struct Opinion {
    std::string busiest;
    int64_t busiestCount = 0;
    int64_t completions = 0;
    std::string kind;
    std::string part;  // "morning", "afternoon", "evening" or "any"
    static constexpr auto members() {
      using R = Opinion;
      return Members{member("busiest", &R::busiest), member("busiest_count", &R::busiestCount),
                     member("completions", &R::completions), member("kind", &R::kind),
                     member("part", &R::part)};
    }
    TAVREL_RECORD(Opinion)
  };
  bool applied = false;
  int64_t openTasksChanged = 0;
  std::vector<Opinion> opinions;
  // Most completions first; equal counts keep the order the rhythm pass gave them.
  static void sortOpinions(std::vector<Opinion>& opinions);
  static constexpr auto members() {
    using R = RhythmOut;
    return Members{member("applied", &R::applied),
                   member("open_tasks_changed", &R::openTasksChanged),
                   member("opinions", &R::opinions)};
  }
  TAVREL_RECORD(RhythmOut)
};

// work plan
struct PlanOut {
  bool applied = false;
  std::vector<std::string> deferred;
  bool fromSentence = false;
  std::optional<std::string> started;
  std::vector<std::string> today;
  // How a plan entry is shown: a new task's words and " (new)"; an existing task's title,
  // or "#" and its id when no task of the list has that id.
  static std::string entryText(const store::WorkPlanEntry& entry,
                               const std::map<int64_t, std::string>& titles);
  static constexpr auto members() {
    using R = PlanOut;
    return Members{member("applied", &R::applied), member("deferred", &R::deferred),
                   member("from_sentence", &R::fromSentence), member("started", &R::started),
                   member("today", &R::today)};
  }
  TAVREL_RECORD(PlanOut)
};

// One answer of `work labels` under --json; the keys are written as they stand here.
struct WorkLabelOut {
  int64_t at = 0;
  std::optional<std::string> candidate;
  std::string day;
  std::optional<int64_t> id;
  std::string label;
  std::optional<int64_t> moment;
  std::optional<std::string> source;
  std::optional<int64_t> task;
  static WorkLabelOut from(const store::WorkLabelRecord& record);
  static constexpr auto members() {
    using R = WorkLabelOut;
    return Members{member("at", &R::at),         member("candidate", &R::candidate),
                   member("day", &R::day),       member("id", &R::id),
                   member("label", &R::label),   member("moment", &R::moment),
                   member("source", &R::source), member("task", &R::task)};
  }
  TAVREL_RECORD(WorkLabelOut)
};

// ---- The commands --------------------------------------------------------------------------
//
// Each reads its words (after the verb), works through the store's task-list operations,
// prints on standard output, and throws CLIError::usage for a wrong, missing or surplus word
// before it writes anything. Store errors pass through unchanged. "Now" is the wall clock
// (cli/time_values.h); days and the end of today are those of the current time zone.

// work list [--state <s>] [--limit N] [--all]
void runWorkList(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work today
void runWorkToday(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work add <words…> [--day yyyy-MM-dd]
void runWorkAdd(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work archive [--days N] [--apply]
void runWorkArchive(store::TavrelStore& store, const std::vector<std::string>& arguments,
                    bool json);
// work start|done|later|drop|edit <id> [words]; `verb` as typed.
void runWorkVerb(const std::string& verb, store::TavrelStore& store,
                 const std::vector<std::string>& arguments, bool json);
// work score [--days N]
void runWorkScore(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work rhythm [--apply]
void runWorkRhythm(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work labels [--day yyyy-MM-dd]
void runWorkLabels(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);
// work plan [<words…>] [--apply]
void runWorkPlan(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);

// Prints tasks as text lines and a count line (`empty` alone when there is none), or as a
// WorkListOut under --json (also when empty).
void printWork(const std::vector<store::WorkItemRecord>& rows, bool json, int64_t now,
               const std::string& empty);
// "due in 45 min", "2 h overdue", "due in 3 d": minutes below an hour, hours below two
// days, days from there (whole units, cut toward zero).
std::string dueText(int64_t dueAt, int64_t now);
// The whole output of `work labels`, without its final line feed: one line per answer
// (label, tab, "task <id>" or "candidate <key>", tab, source), "No answers on that day." for
// none, or under --json one compact array with "/" escaped.
std::string formatWorkLabels(const std::vector<store::WorkLabelRecord>& labels, bool json);

}  // namespace tavrel::cli
