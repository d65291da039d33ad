// The memory commands: "memory labels", "facts", "review", "report", "hour", "plan",
// "doctor", "label", "replay" and "rebuild", each a row of the command table
// (cli/command_table.cc), and the results they print under --json. Each result is a plain
// value record built once after its command's work; the keys are the printed ones, and
// optional members are left out when absent. ("memory report" prints the stored review
// records through their own coding.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "platform/json.h"
#include "platform/record.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::cli {

// memory labels
struct MemoryLabels {
  // One role, question kind, serving model and confidence bucket of the fresh labels.
  struct Row {
    std::optional<double> agreement;  // confirmed / (confirmed + overruled); absent at 0
    std::optional<double> bucket;     // 0.9, 0.8, 0.7, 0.6 or 0.0; absent without confidence
    int64_t cannotTell = 0;
    int64_t confirmed = 0;
    int64_t judged = 0;
    std::string kind;
    int64_t overruled = 0;
    std::string role;
    std::string servedBy;
    int64_t total = 0;
    static constexpr auto members() {
      using R = Row;
      return Members{member("agreement", &R::agreement),    member("bucket", &R::bucket),
                     member("cannot_tell", &R::cannotTell), member("confirmed", &R::confirmed),
                     member("judged", &R::judged),          member("kind", &R::kind),
                     member("overruled", &R::overruled),    member("role", &R::role),
                     member("served_by", &R::servedBy),     member("total", &R::total)};
    }
    TAVREL_RECORD(Row)
  };
  // Labels of a role the judge has not graded yet.
  struct Pending {
    int64_t count = 0;
    int64_t oldestAt = 0;
    std::string role;
    static constexpr auto members() {
      using R = Pending;
      return Members{member("count", &R::count), member("oldest_at", &R::oldestAt),
                     member("role", &R::role)};
    }
    TAVREL_RECORD(Pending)
  };
  struct Bin {
    double accuracy = 0;  // confirmed / count, 0 when count is 0
    int64_t count = 0;
    double lower = 0;
    double meanConfidence = 0;
    static constexpr auto members() {
      using R = Bin;
      return Members{member("accuracy", &R::accuracy), member("count", &R::count),
                     member("lower", &R::lower), member("mean_confidence", &R::meanConfidence)};
    }
    TAVREL_RECORD(Bin)
  };
  struct Calibration {
    std::vector<Bin> bins;
    double ece = 0;
    int64_t judged = 0;
    std::string role;
    std::string servedBy;
    static constexpr auto members() {
      using R = Calibration;
      return Members{member("bins", &R::bins), member("ece", &R::ece), member("judged", &R::judged),
                     member("role", &R::role), member("served_by", &R::servedBy)};
    }
    TAVREL_RECORD(Calibration)
  };
  struct Payload {
    std::vector<Calibration> calibration;
    std::vector<Row> rows;
    std::vector<Pending> unjudged;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("calibration", &R::calibration), member("rows", &R::rows),
                     member("unjudged", &R::unjudged)};
    }
    TAVREL_RECORD(Payload)
  };

  // One confidence bin of a role and serving model as the calibration query gives it.
  struct BinCounts {
    double lower = 0;
    int64_t count = 0;
    int64_t confirmed = 0;
    double meanConfidence = 0;
  };

  // confirmed / (confirmed + overruled); none when both are 0.
  static std::optional<double> agreement(int64_t confirmed, int64_t overruled);
  // The highest of 0.9, 0.8, 0.7 and 0.6 not above `confidence`, else 0.0.
  static double bucket(double confidence);
  // A bin's lower bound: the confidence cut down to one decimal, at most 0.9.
  static double binLower(double confidence);
  // The calibration entry of one role and serving model, bins lowest first: `judged` is the
  // sum of the counts, `ece` the count-weighted mean of |accuracy - mean confidence|. None
  // when the bins count nothing.
  static std::optional<Calibration> calibration(const std::string& role,
                                                const std::string& servedBy,
                                                const std::vector<BinCounts>& bins);
};

// memory facts: one row per fact.
struct MemoryFacts {
  struct Row {
    double confidence = 0;
    std::optional<std::string> delegate;
    bool gone = false;  // the first evidence span's words can no longer be read
    int64_t id = 0;
    std::string kind;
    std::string model;
    std::string origin;
    std::optional<std::string> policyVersion;
    int64_t seenCount = 0;
    std::string servedBy;
    std::optional<int64_t> sessionID;
    std::optional<int64_t> snapshotID;  // of the first evidence span
    std::string state;
    std::optional<std::string> text;  // the words the first evidence span points at

    // Fills `snapshotID`, `text` and `gone` from the fact's first evidence span (the one
    // with the lowest id): none leaves all three empty and `gone` false; a span whose words
    // could not be read (`words` none) sets `gone`.
    void setFirstEvidence(std::optional<int64_t> spanSnapshotID, std::optional<std::string> words);

    static constexpr auto members() {
      using R = Row;
      return Members{member("confidence", &R::confidence),
                     member("delegate", &R::delegate),
                     member("gone", &R::gone),
                     member("id", &R::id),
                     member("kind", &R::kind),
                     member("model", &R::model),
                     member("origin", &R::origin),
                     member("policy_version", &R::policyVersion),
                     member("seen_count", &R::seenCount),
                     member("served_by", &R::servedBy),
                     member("session_id", &R::sessionID),
                     member("snapshot_id", &R::snapshotID),
                     member("state", &R::state),
                     member("text", &R::text)};
    }
    TAVREL_RECORD(Row)
  };
};

// memory review
struct MemoryReview {
  struct Report {
    bool applied = false;
    std::optional<std::string> backup;
    int64_t cooled = 0;
    int64_t entitiesBefore = 0;
    int64_t entitiesGone = 0;
    int64_t evidenceDropped = 0;
    int64_t followupsDismissed = 0;
    int64_t gone = 0;
    int64_t groups = 0;
    int64_t openFollowupsBefore = 0;
    int64_t pagesBuilt = 0;
    std::string report;  // the review's own report, a JSON document held as text
    int64_t staled = 0;
    Counts statesAfter;
    Counts statesBefore;
    int64_t stuck = 0;
    int64_t warmed = 0;
    static constexpr auto members() {
      using R = Report;
      return Members{member("applied", &R::applied),
                     member("backup", &R::backup),
                     member("cooled", &R::cooled),
                     member("entities_before", &R::entitiesBefore),
                     member("entities_gone", &R::entitiesGone),
                     member("evidence_dropped", &R::evidenceDropped),
                     member("followups_dismissed", &R::followupsDismissed),
                     member("gone", &R::gone),
                     member("groups", &R::groups),
                     member("open_followups_before", &R::openFollowupsBefore),
                     member("pages_built", &R::pagesBuilt),
                     member("report", &R::report),
                     member("staled", &R::staled),
                     member("states_after", &R::statesAfter),
                     member("states_before", &R::statesBefore),
                     member("stuck", &R::stuck),
                     member("warmed", &R::warmed)};
    }
    TAVREL_RECORD(Report)
  };
  // Fact counts by state name as the review prints them: states without facts left out.
  static Counts stateCounts(const Counts& counts);
};

// memory hour
struct MemoryHour {
  // The marker a stored hour summary carries when it holds the facts block.
  static constexpr const char* kFactsMarker = "<!-- facts -->";
  struct Payload {
    std::optional<std::string> block;
    int64_t periodStart = 0;
    bool storedHasBlock = false;
    std::optional<std::string> storedSummary;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("block", &R::block), member("period_start", &R::periodStart),
                     member("stored_has_block", &R::storedHasBlock),
                     member("stored_summary", &R::storedSummary)};
    }
    TAVREL_RECORD(Payload)
  };
  // Without --at the hour looked at is the one holding this moment before now.
  static constexpr int64_t kDefaultLookBackMs = 3'600'000;
  // The payload for a stored summary (or none) and the block built now (or none).
  static Payload make(int64_t periodStart, std::optional<std::string> storedSummary,
                      std::optional<std::string> block);
};

// memory plan
struct MemoryPlan {
  struct Day {
    std::string day;  // local "yyyy-MM-dd"
    int64_t done = 0;
    std::string kind;
    static constexpr auto members() {
      using R = Day;
      return Members{member("day", &R::day), member("done", &R::done), member("kind", &R::kind)};
    }
    TAVREL_RECORD(Day)
  };
  struct Payload {
    int64_t at = 0;
    int64_t digestsPlanned = 0;
    int64_t digestsSkipped = 0;
    int64_t digestsUnparked = 0;
    std::vector<Day> donePerDay;  // newest day first, then kind ascending
    bool dry = true;
    std::vector<std::string> errors;
    int64_t judgeRunsPlanned = 0;
    Counts queuedByKind;
    int64_t reviewsPlanned = 0;
    Counts rollupsHeld;     // by chronicle level
    Counts rollupsPlanned;  // by chronicle level
    int64_t wikiPagesCapped = 0;
    int64_t wikiPagesPlanned = 0;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("at", &R::at),
                     member("digests_planned", &R::digestsPlanned),
                     member("digests_skipped", &R::digestsSkipped),
                     member("digests_unparked", &R::digestsUnparked),
                     member("done_per_day", &R::donePerDay),
                     member("dry", &R::dry),
                     member("errors", &R::errors),
                     member("judge_runs_planned", &R::judgeRunsPlanned),
                     member("queued_by_kind", &R::queuedByKind),
                     member("reviews_planned", &R::reviewsPlanned),
                     member("rollups_held", &R::rollupsHeld),
                     member("rollups_planned", &R::rollupsPlanned),
                     member("wiki_pages_capped", &R::wikiPagesCapped),
                     member("wiki_pages_planned", &R::wikiPagesPlanned)};
    }
    TAVREL_RECORD(Payload)
  };
  // The window of done jobs: this long before the moment planned for.
  static constexpr int64_t kDoneWindowMs = 259'200'000;
  // At most this many queued jobs are counted.
  static constexpr int64_t kQueuedCountLimit = 10'000;
  // Orders done-per-day rows newest day first, then by job kind ascending.
  static void sortDays(std::vector<Day>& days);
};

// memory doctor
struct MemoryDoctor {
  struct Line {
    std::string level;  // "ok", "warn" or "red"
    std::string text;
    static constexpr auto members() {
      using R = Line;
      return Members{member("level", &R::level), member("text", &R::text)};
    }
    TAVREL_RECORD(Line)
  };
  struct Payload {
    std::vector<Line> lines;
    int64_t live = 0;
    int64_t pendingReplay = 0;
    std::string policyVersion;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("lines", &R::lines), member("live", &R::live),
                     member("pending_replay", &R::pendingReplay),
                     member("policy_version", &R::policyVersion)};
    }
    TAVREL_RECORD(Payload)
  };
};

// memory label --stats and --import
struct MemoryLabelGold {
  struct Score {
    int64_t gold = 0;
    std::string kind;
    std::optional<double> precision;  // truePositive / predicted
    int64_t predicted = 0;
    std::optional<double> recall;  // truePositive / gold
    int64_t truePositive = 0;
    static Score make(std::string kind, int64_t gold, int64_t predicted, int64_t truePositive);
    static constexpr auto members() {
      using R = Score;
      return Members{member("gold", &R::gold),           member("kind", &R::kind),
                     member("precision", &R::precision), member("predicted", &R::predicted),
                     member("recall", &R::recall),       member("true_positive", &R::truePositive)};
    }
    TAVREL_RECORD(Score)
  };
  // One label source ("human" or "agent").
  struct Block {
    std::vector<Score> afterJudge;
    std::optional<double> afterJudgeAccuracy;
    int64_t gold = 0;
    std::vector<Score> selector;
    std::optional<double> selectorAccuracy;
    std::string source;
    int64_t withLine = 0;
    static constexpr auto members() {
      using R = Block;
      return Members{member("after_judge", &R::afterJudge),
                     member("after_judge_accuracy", &R::afterJudgeAccuracy),
                     member("gold", &R::gold),
                     member("selector", &R::selector),
                     member("selector_accuracy", &R::selectorAccuracy),
                     member("source", &R::source),
                     member("with_line", &R::withLine)};
    }
    TAVREL_RECORD(Block)
  };
  // The summed true positives over the summed gold labels; none when there is no gold.
  static std::optional<double> accuracy(const std::vector<Score>& scores);

  struct ImportPayload {
    std::vector<std::string> refused;
    int64_t skipped = 0;
    std::string source;
    int64_t written = 0;
    static constexpr auto members() {
      using R = ImportPayload;
      return Members{member("refused", &R::refused), member("skipped", &R::skipped),
                     member("source", &R::source), member("written", &R::written)};
    }
    TAVREL_RECORD(ImportPayload)
  };
};

// memory replay: one replay of the write path over a copy.
struct MemoryReplay {
  struct Payload {
    std::string backend;
    int64_t calls = 0;
    int64_t candidateLines = 0;
    int64_t coldFacts = 0;
    int64_t delegated = 0;
    int64_t elapsedMs = 0;
    int64_t facts = 0;
    Counts factsByApp;
    Counts factsByKind;
    Counts factsByOrigin;
    std::vector<std::string> failures;
    int64_t followups = 0;
    Counts followupsByOwner;
    int64_t labels = 0;
    int64_t listViewSnapshots = 0;
    std::optional<std::string> servedBy;
    int64_t sessions = 0;
    int64_t sessionsFailed = 0;
    int64_t sessionsOwnApp = 0;
    int64_t sessionsUnserved = 0;
    int64_t sessionsWithoutLines = 0;
    int64_t sessionsWritten = 0;
    int64_t snapshots = 0;
    std::string version;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("backend", &R::backend),
                     member("calls", &R::calls),
                     member("candidate_lines", &R::candidateLines),
                     member("cold_facts", &R::coldFacts),
                     member("delegated", &R::delegated),
                     member("elapsed_ms", &R::elapsedMs),
                     member("facts", &R::facts),
                     member("facts_by_app", &R::factsByApp),
                     member("facts_by_kind", &R::factsByKind),
                     member("facts_by_origin", &R::factsByOrigin),
                     member("failures", &R::failures),
                     member("followups", &R::followups),
                     member("followups_by_owner", &R::followupsByOwner),
                     member("labels", &R::labels),
                     member("list_view_snapshots", &R::listViewSnapshots),
                     member("served_by", &R::servedBy),
                     member("sessions", &R::sessions),
                     member("sessions_failed", &R::sessionsFailed),
                     member("sessions_own_app", &R::sessionsOwnApp),
                     member("sessions_unserved", &R::sessionsUnserved),
                     member("sessions_without_lines", &R::sessionsWithoutLines),
                     member("sessions_written", &R::sessionsWritten),
                     member("snapshots", &R::snapshots),
                     member("version", &R::version)};
    }
    TAVREL_RECORD(Payload)
  };
};

// memory rebuild: one entity rebuild over a copy.
struct MemoryRebuild {
  struct Side {
    Counts byTier;
    Counts byType;
    double confidenceMean = 0;
    int64_t entities = 0;
    int64_t factLinks = 0;
    int64_t junkNames = 0;
    int64_t openSuggestions = 0;
    int64_t pages = 0;
    int64_t selfAliases = 0;
    int64_t selfRows = 0;
    static constexpr auto members() {
      using R = Side;
      return Members{member("by_tier", &R::byTier),
                     member("by_type", &R::byType),
                     member("confidence_mean", &R::confidenceMean),
                     member("entities", &R::entities),
                     member("fact_links", &R::factLinks),
                     member("junk_names", &R::junkNames),
                     member("open_suggestions", &R::openSuggestions),
                     member("pages", &R::pages),
                     member("self_aliases", &R::selfAliases),
                     member("self_rows", &R::selfRows)};
    }
    TAVREL_RECORD(Side)
  };
  struct Payload {
    Side after;
    int64_t aliasesMerged = 0;
    int64_t asked = 0;
    std::string backend;
    Side before;
    int64_t calls = 0;
    int64_t confidenceUpdated = 0;
    int64_t demoted = 0;
    bool dryRun = false;
    int64_t elapsedMs = 0;
    std::vector<std::string> errors;
    int64_t junkAliasesStripped = 0;
    int64_t junkRemoved = 0;
    Counts kinds;
    int64_t labels = 0;
    int64_t linksWritten = 0;
    std::optional<std::string> model;
    bool rederived = false;
    int64_t refusedByModel = 0;
    int64_t retyped = 0;
    int64_t sameNameSuggestions = 0;
    int64_t selfAliasesDropped = 0;
    int64_t selfMerged = 0;
    bool selfSeeded = false;
    int64_t selfSuggestedByModel = 0;
    std::optional<std::string> servedBy;
    int64_t suggestionsFromModel = 0;
    bool unserved = false;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("after", &R::after),
                     member("aliases_merged", &R::aliasesMerged),
                     member("asked", &R::asked),
                     member("backend", &R::backend),
                     member("before", &R::before),
                     member("calls", &R::calls),
                     member("confidence_updated", &R::confidenceUpdated),
                     member("demoted", &R::demoted),
                     member("dry_run", &R::dryRun),
                     member("elapsed_ms", &R::elapsedMs),
                     member("errors", &R::errors),
                     member("junk_aliases_stripped", &R::junkAliasesStripped),
                     member("junk_removed", &R::junkRemoved),
                     member("kinds", &R::kinds),
                     member("labels", &R::labels),
                     member("links_written", &R::linksWritten),
                     member("model", &R::model),
                     member("rederived", &R::rederived),
                     member("refused_by_model", &R::refusedByModel),
                     member("retyped", &R::retyped),
                     member("same_name_suggestions", &R::sameNameSuggestions),
                     member("self_aliases_dropped", &R::selfAliasesDropped),
                     member("self_merged", &R::selfMerged),
                     member("self_seeded", &R::selfSeeded),
                     member("self_suggested_by_model", &R::selfSuggestedByModel),
                     member("served_by", &R::servedBy),
                     member("suggestions_from_model", &R::suggestionsFromModel),
                     member("unserved", &R::unserved)};
    }
    TAVREL_RECORD(Payload)
  };
};

// ---- The commands --------------------------------------------------------------------------
//
// Each reads its words (after the verb), prints on standard output and throws CLIError for a
// wrong word before it reads anything; store errors pass through unchanged.

// memory report [--last N]: the nightly reviews that ran, newest first.
void runMemoryReport(store::TavrelStore& store, const std::vector<std::string>& arguments,
                     bool json);
// memory hour [--at <when>]: one clock hour's facts-and-time block and its stored summary.
void runMemoryHour(store::TavrelStore& store, const std::vector<std::string>& arguments, bool json);

// memory plan [--dry | --apply] [--at <when>]: one planner pass at a moment, on a throwaway
// copy unless --apply; `databasePath` is the path shown in the header.
void runMemoryPlan(store::TavrelStore& store, const std::string& databasePath,
                   const std::vector<std::string>& arguments, bool json);

// The unanswered-questions block of a review's report (a JSON object), each line beginning
// with `indent`: nothing without an "unanswered" object, the all-answered line for a count
// below 1, else the count, one line per question and how many more there were.
std::vector<std::string> unansweredLines(const json::Object& report, const std::string& indent);

}  // namespace tavrel::cli
