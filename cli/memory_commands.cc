#include "cli/memory_commands.h"

#include <algorithm>
#include <cmath>

#include "platform/record_coding.h"

namespace tavrel::cli {

std::optional<double> MemoryLabels::agreement(int64_t confirmed, int64_t overruled) {
  int64_t decided = confirmed + overruled;
  if (decided == 0) return std::nullopt;
  return static_cast<double>(confirmed) / static_cast<double>(decided);
}

double MemoryLabels::bucket(double confidence) {
  for (double b : {0.9, 0.8, 0.7, 0.6}) {
    if (confidence >= b) return b;
  }
  return 0.0;
}

double MemoryLabels::binLower(double confidence) {
  // A tenth is not exact in binary: 0.7 * 10 is 7.000000000000001, and some values land
  // just below their tenth, so the cut allows for the last bit.
  double tenths = std::floor(confidence * 10 + 1e-9);
  return std::min(0.9, tenths / 10);
}

std::optional<MemoryLabels::Calibration> MemoryLabels::calibration(
    const std::string& role, const std::string& servedBy, const std::vector<BinCounts>& bins) {
  int64_t total = 0;
  for (const auto& b : bins) total += b.count;
  if (total == 0) return std::nullopt;
  Calibration c;
  c.role = role;
  c.servedBy = servedBy;
  c.judged = total;
  std::vector<BinCounts> ordered = bins;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const BinCounts& a, const BinCounts& b) { return a.lower < b.lower; });
  for (const auto& b : ordered) {
    double accuracy = b.count == 0 ? 0.0 : static_cast<double>(b.confirmed) / b.count;
    c.ece += static_cast<double>(b.count) / static_cast<double>(total) *
             std::fabs(accuracy - b.meanConfidence);
    c.bins.push_back(Bin{accuracy, b.count, b.lower, b.meanConfidence});
  }
  return c;
}

void MemoryFacts::Row::setFirstEvidence(std::optional<int64_t> spanSnapshotID,
                                        std::optional<std::string> words) {
  snapshotID = spanSnapshotID;
  text = spanSnapshotID ? std::move(words) : std::nullopt;
  gone = spanSnapshotID.has_value() && !text.has_value();
}

Counts MemoryReview::stateCounts(const Counts& counts) {
  Counts out;
  for (const auto& [state, count] : counts) {
    if (count != 0) out.emplace(state, count);
  }
  return out;
}

MemoryHour::Payload MemoryHour::make(int64_t periodStart, std::optional<std::string> storedSummary,
                                     std::optional<std::string> block) {
  Payload p;
  p.periodStart = periodStart;
  p.storedHasBlock = storedSummary && storedSummary->find(kFactsMarker) != std::string::npos;
  p.storedSummary = std::move(storedSummary);
  p.block = std::move(block);
  return p;
}

void MemoryPlan::sortDays(std::vector<Day>& days) {
  std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) {
    if (a.day != b.day) return a.day > b.day;
    return a.kind < b.kind;
  });
}

MemoryLabelGold::Score MemoryLabelGold::Score::make(std::string kind, int64_t gold,
                                                    int64_t predicted, int64_t truePositive) {
  Score s;
  s.kind = std::move(kind);
  s.gold = gold;
  s.predicted = predicted;
  s.truePositive = truePositive;
  if (predicted != 0) s.precision = static_cast<double>(truePositive) / predicted;
  if (gold != 0) s.recall = static_cast<double>(truePositive) / gold;
  return s;
}

std::optional<double> MemoryLabelGold::accuracy(const std::vector<Score>& scores) {
  int64_t hits = 0, gold = 0;
  for (const auto& s : scores) {
    hits += s.truePositive;
    gold += s.gold;
  }
  if (gold == 0) return std::nullopt;
  return static_cast<double>(hits) / static_cast<double>(gold);
}

TAVREL_DEFINE_RECORD(MemoryLabels::Row)
TAVREL_DEFINE_RECORD(MemoryLabels::Pending)
TAVREL_DEFINE_RECORD(MemoryLabels::Bin)
TAVREL_DEFINE_RECORD(MemoryLabels::Calibration)
TAVREL_DEFINE_RECORD(MemoryLabels::Payload)
TAVREL_DEFINE_RECORD(MemoryFacts::Row)
TAVREL_DEFINE_RECORD(MemoryReview::Report)
TAVREL_DEFINE_RECORD(MemoryHour::Payload)
TAVREL_DEFINE_RECORD(MemoryPlan::Day)
TAVREL_DEFINE_RECORD(MemoryPlan::Payload)
TAVREL_DEFINE_RECORD(MemoryDoctor::Line)
TAVREL_DEFINE_RECORD(MemoryDoctor::Payload)
TAVREL_DEFINE_RECORD(MemoryLabelGold::Score)
TAVREL_DEFINE_RECORD(MemoryLabelGold::Block)
TAVREL_DEFINE_RECORD(MemoryLabelGold::ImportPayload)
TAVREL_DEFINE_RECORD(MemoryReplay::Payload)
TAVREL_DEFINE_RECORD(MemoryRebuild::Side)
TAVREL_DEFINE_RECORD(MemoryRebuild::Payload)

}  // namespace tavrel::cli
