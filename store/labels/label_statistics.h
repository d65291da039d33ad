// How well the model's decisions hold up: label counts by role, question kind, server and
// confidence bucket with the judge's verdicts; answer shares of one role; calibration bins
// and their expected calibration error. Every read looks only at fresh labels.
//
// Confidence buckets (statistics): [0.9, inf) 0.9, [0.8, 0.9) 0.8, [0.7, 0.8) 0.7,
// [0.6, 0.7) 0.6, below 0.6 0.0, none for a label without confidence. Calibration bins are
// tenths (0.0 ... 0.9, the 0.9 bin holding 1.0 too) over judged labels (confirmed or
// overruled) with a confidence.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::store {

struct DecisionLabelStat {
  std::string role{};
  std::string kind{};
  std::string servedBy{};
  std::optional<double> bucket{};
  int64_t total = 0;
  // Labels with any verdict (a replay's verdict counts here only).
  int64_t judged = 0;
  int64_t confirmed = 0;
  int64_t overruled = 0;
  int64_t cannotTell = 0;

  // confirmed / (confirmed + overruled); none when both are 0.
  std::optional<double> agreement() const;
  bool operator==(const DecisionLabelStat&) const = default;
};

struct DecisionAnswerShare {
  std::string answer{};
  int64_t confirmed = 0;
  int64_t overruled = 0;

  int64_t decided() const { return confirmed + overruled; }
  // confirmed / decided; none when fewer than `minDecided` were decided.
  std::optional<double> share(int64_t minDecided) const;
  bool operator==(const DecisionAnswerShare&) const = default;
};

struct DecisionCalibrationBin {
  std::string servedBy{};
  double lower = 0;
  int64_t count = 0;
  double meanConfidence = 0;
  int64_t confirmed = 0;

  // confirmed / count, 0 for an empty bin.
  double accuracy() const;
  bool operator==(const DecisionCalibrationBin&) const = default;
};

namespace DecisionCalibration {
// Sum over bins of (count / N) * |accuracy - meanConfidence|, N the total count; none when
// N is 0.
std::optional<double> ece(const std::vector<DecisionCalibrationBin>& bins);
}  // namespace DecisionCalibration

// Every group of fresh labels, ordered by role, kind, server and bucket (none first).
std::vector<DecisionLabelStat> decisionLabelStats(TavrelStore& store);
// For the role's judged labels created at or after `since`: per answer value (the answer's
// `choice`, else "true" when its `noul` is at least 0.5, else "false") the confirmed and
// overruled counts.
std::map<std::string, DecisionAnswerShare> decisionAnswerShares(TavrelStore& store,
                                                                const std::string& role,
                                                                int64_t since);
// The role's calibration bins since `since`, by server, then lower edge.
std::vector<DecisionCalibrationBin> decisionCalibration(TavrelStore& store,
                                                        const std::string& role, int64_t since);

}  // namespace tavrel::store
