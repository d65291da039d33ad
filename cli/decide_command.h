// "decide replay", the one verb of "decide" and a row of the command table
// (cli/command_table.cc), and the result it prints under --json. The result is a plain
// value record built once after the replay; the keys are the printed ones, and optional
// members are left out when absent. "decide" opens the database itself (read-write only for
// a --db copy it may write labels into), so its rows open nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/output.h"
#include "platform/record.h"

namespace tavrel::cli {

namespace DecideCLI {
// The decide row for a missing or unknown verb: the verb usage, "decide takes one verb:
// replay." and the options of "decide replay" on five more lines.
[[noreturn]] int refuseVerb(const CommandCall& call);
}  // namespace DecideCLI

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

}  // namespace tavrel::cli
