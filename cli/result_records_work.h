// The results that "time report", the work commands, "decide replay", "intent list",
// "intent stats" and "zuzud-replay" print under --json. Each is a plain value record
// built once after its command's work; the keys are the printed ones, and optional members
// are left out when absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/result_records.h"
#include "store/records/work_records.h"

namespace tavrel::cli {

// time report
struct TimeReportOut {
  struct Bucket {
    int64_t entries = 0;
    std::string kind;  // "project", "category", "app", "domain", "day" or "unclassified"
    std::string label;
    int64_t totalMs = 0;
    static constexpr auto members() {
      using R = Bucket;
      return Members{member("entries", &R::entries), member("kind", &R::kind),
                     member("label", &R::label), member("total_ms", &R::totalMs)};
    }
    TAVREL_RECORD(Bucket)
  };
  struct Payload {
    std::vector<Bucket> buckets;
    int64_t from = 0;
    std::string groupBy;
    int64_t to = 0;
    int64_t totalMs = 0;
    int64_t unclassifiedMs = 0;
    static constexpr auto members() {
      using R = Payload;
      return Members{
          member("buckets", &R::buckets),  member("from", &R::from),
          member("group_by", &R::groupBy), member("to", &R::to),
          member("total_ms", &R::totalMs), member("unclassified_ms", &R::unclassifiedMs)};
    }
    TAVREL_RECORD(Payload)
  };
};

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

// decide replay: one role's recorded decisions replayed and scored.
struct DecideReplayOut {
  struct Threshold {
    std::optional<double> coverage;  // covered / of
    int64_t covered = 0;
    int64_t hits = 0;
    int64_t of = 0;
    std::optional<double> precision;  // hits / covered
    double precisionHigh = 0;
    double precisionLow = 0;
    double tau = 0;
    static constexpr auto members() {
      using R = Threshold;
      return Members{member("coverage", &R::coverage),
                     member("covered", &R::covered),
                     member("hits", &R::hits),
                     member("of", &R::of),
                     member("precision", &R::precision),
                     member("precision_high", &R::precisionHigh),
                     member("precision_low", &R::precisionLow),
                     member("tau", &R::tau)};
    }
    TAVREL_RECORD(Threshold)
  };
  struct Bin {
    std::optional<double> accuracy;  // hits / items
    int64_t hits = 0;
    int64_t items = 0;
    double lower = 0;
    std::optional<double> meanConfidence;
    double upper = 0;
    static constexpr auto members() {
      using R = Bin;
      return Members{member("accuracy", &R::accuracy),
                     member("hits", &R::hits),
                     member("items", &R::items),
                     member("lower", &R::lower),
                     member("mean_confidence", &R::meanConfidence),
                     member("upper", &R::upper)};
    }
    TAVREL_RECORD(Bin)
  };
  struct Stratum {
    std::optional<double> accuracy;
    std::optional<double> ece;
    int64_t optionsCount = 0;
    int64_t points = 0;
    std::optional<Threshold> threshold;
    static constexpr auto members() {
      using R = Stratum;
      return Members{member("accuracy", &R::accuracy), member("ece", &R::ece),
                     member("options_count", &R::optionsCount), member("points", &R::points),
                     member("threshold", &R::threshold)};
    }
    TAVREL_RECORD(Stratum)
  };
  struct ClassCount {
    int64_t predicted = 0;
    int64_t truePositives = 0;
    int64_t truth = 0;
    std::string value;
    static constexpr auto members() {
      using R = ClassCount;
      return Members{member("predicted", &R::predicted),
                     member("true_positives", &R::truePositives), member("truth", &R::truth),
                     member("value", &R::value)};
    }
    TAVREL_RECORD(ClassCount)
  };
  struct Group {
    std::optional<double> accuracy;
    int64_t agreed = 0;
    std::optional<double> agreement;
    std::vector<Bin> bins;
    Counts byModel;
    Counts byServedBy;
    int64_t calibrated = 0;
    std::vector<ClassCount> classes;
    int64_t compared = 0;
    std::optional<double> ece;
    int64_t errors = 0;
    int64_t excluded = 0;
    Counts excludedReasons;
    std::string group;
    int64_t hits = 0;
    std::vector<Threshold> ladder;
    int64_t medianLatencyMs = 0;
    int64_t p95LatencyMs = 0;
    double precisionTarget = 0.85;
    std::string questionClass;
    int64_t rows = 0;
    int64_t scored = 0;
    std::vector<Stratum> strata;
    std::optional<Threshold> threshold;
    Counts truthSources;
    int64_t unlabelled = 0;
    static constexpr auto members() {
      using R = Group;
      return Members{member("accuracy", &R::accuracy),
                     member("agreed", &R::agreed),
                     member("agreement", &R::agreement),
                     member("bins", &R::bins),
                     member("by_model", &R::byModel),
                     member("by_served_by", &R::byServedBy),
                     member("calibrated", &R::calibrated),
                     member("classes", &R::classes),
                     member("compared", &R::compared),
                     member("ece", &R::ece),
                     member("errors", &R::errors),
                     member("excluded", &R::excluded),
                     member("excluded_reasons", &R::excludedReasons),
                     member("group", &R::group),
                     member("hits", &R::hits),
                     member("ladder", &R::ladder),
                     member("median_latency_ms", &R::medianLatencyMs),
                     member("p95_latency_ms", &R::p95LatencyMs),
                     member("precision_target", &R::precisionTarget),
                     member("question_class", &R::questionClass),
                     member("rows", &R::rows),
                     member("scored", &R::scored),
                     member("strata", &R::strata),
                     member("threshold", &R::threshold),
                     member("truth_sources", &R::truthSources),
                     member("unlabelled", &R::unlabelled)};
    }
    TAVREL_RECORD(Group)
  };
  struct Spend {
    int64_t answered = 0;
    int64_t calls = 0;
    int64_t inputTokens = 0;
    int64_t tokensPerCall = 0;
    double usd = 0;
    static constexpr auto members() {
      using R = Spend;
      return Members{member("answered", &R::answered), member("calls", &R::calls),
                     member("input_tokens", &R::inputTokens),
                     member("tokens_per_call", &R::tokensPerCall), member("usd", &R::usd)};
    }
    TAVREL_RECORD(Spend)
  };
  struct Summary {
    std::string backend;
    int64_t examples = 0;
    std::vector<Group> groups;
    int64_t labelsWritten = 0;
    std::string role;
    std::string source;
    std::optional<Spend> spend;  // always present in the command's output
    static constexpr auto members() {
      using R = Summary;
      return Members{member("backend", &R::backend), member("examples", &R::examples),
                     member("groups", &R::groups),   member("labels_written", &R::labelsWritten),
                     member("role", &R::role),       member("source", &R::source),
                     member("spend", &R::spend)};
    }
    TAVREL_RECORD(Summary)
  };
};

// intent list: one tap of the trigger key.
struct IntentListOut {
  struct Row {
    std::string act;
    std::string app;
    int64_t at = 0;
    std::optional<double> confidence;
    std::optional<std::string> correction;
    int64_t fieldChars = 0;
    int64_t id = 0;
    int64_t latencyMs = 0;
    std::optional<std::string> model;
    std::optional<std::string> outcome;
    std::string prior;
    std::optional<std::string> proposed;
    std::string register_;
    int64_t selectionChars = 0;
    std::string source;
    std::optional<int64_t> totalMs;
    static constexpr auto members() {
      using R = Row;
      return Members{member("act", &R::act),
                     member("app", &R::app),
                     member("at", &R::at),
                     member("confidence", &R::confidence),
                     member("correction", &R::correction),
                     member("field_chars", &R::fieldChars),
                     member("id", &R::id),
                     member("latency_ms", &R::latencyMs),
                     member("model", &R::model),
                     member("outcome", &R::outcome),
                     member("prior", &R::prior),
                     member("proposed", &R::proposed),
                     member("register", &R::register_),
                     member("selection_chars", &R::selectionChars),
                     member("source", &R::source),
                     member("total_ms", &R::totalMs)};
    }
    TAVREL_RECORD(Row)
  };
  static constexpr int64_t kDefaultLimit = 30;
};

// intent stats: one source, act and confidence bucket.
struct IntentStatsOut {
  struct Row {
    std::string act;
    std::optional<double> bucket;  // absent for "rules" and for taps without a confidence
    int64_t judged = 0;
    std::optional<double> precision;  // right / judged
    int64_t reverted = 0;
    int64_t right = 0;
    std::string source;
    int64_t total = 0;
    int64_t wrong = 0;
    static constexpr auto members() {
      using R = Row;
      return Members{member("act", &R::act),           member("bucket", &R::bucket),
                     member("judged", &R::judged),     member("precision", &R::precision),
                     member("reverted", &R::reverted), member("right", &R::right),
                     member("source", &R::source),     member("total", &R::total),
                     member("wrong", &R::wrong)};
    }
    TAVREL_RECORD(Row)
  };
  // right / judged; none when nothing was judged.
  static std::optional<double> precision(int64_t right, int64_t judged);
};

// zuzud-replay
struct ZuzudReplayOut {
  struct Payload {
    int64_t adopted = 0;
    double costUSD = 0;  // rounded to 4 decimals
    std::string day;
    std::string decisions;
    bool dryRun = false;
    double end = 0;   // seconds since 1970
    double from = 0;  // seconds since 1970
    int64_t lines = 0;
    int64_t msP50 = 0;
    int64_t msP95 = 0;
    std::optional<std::string> replay;  // absent when the replay failed and wrote no file
    int64_t rowsShown = 0;
    std::string scratch;
    int64_t spans = 0;
    std::optional<std::string> stopped;
    double to = 0;  // seconds since 1970
    int64_t wakes = 0;
    Counts wakesByKind;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("adopted", &R::adopted), member("cost_usd", &R::costUSD),
                     member("day", &R::day),         member("decisions", &R::decisions),
                     member("dry_run", &R::dryRun),  member("end", &R::end),
                     member("from", &R::from),       member("lines", &R::lines),
                     member("ms_p50", &R::msP50),    member("ms_p95", &R::msP95),
                     member("replay", &R::replay),   member("rows_shown", &R::rowsShown),
                     member("scratch", &R::scratch), member("spans", &R::spans),
                     member("stopped", &R::stopped), member("to", &R::to),
                     member("wakes", &R::wakes),     member("wakes_by_kind", &R::wakesByKind)};
    }
    TAVREL_RECORD(Payload)
  };
  // The p-th percentile of the durations (milliseconds) of the wakes that made a model
  // call: sorted ascending, the one at min(n - 1, floor(n * p)), rounded half away from
  // zero; 0 when there are none.
  static int64_t percentile(std::vector<double> durationsMs, double p);
  // A cost in US dollars rounded to 4 decimals, halves away from zero.
  static double roundedCost(double usd);
};

}  // namespace tavrel::cli
