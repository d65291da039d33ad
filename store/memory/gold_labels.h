// Gold labels of the fact selector and the selector's lines they are measured against.
//
// When a session is digested, the fact selector (decision role "memory_select") answers one
// choice question per candidate line: fact, decision, task_mine, task_theirs, task_agent or
// noise. Its answers are decision labels under one decision batch per request; the question
// is "line_<n>" and the batch's meta_json holds, under the member "<n>", the line's span of
// the snapshot text (snapshot_id, revision, text_hash, offset and length in UTF-8 bytes).
// A person or an agent gives some lines a gold label: the kind they should have had, one
// label per span in "memory_gold_labels". Pairing each gold label with the selector's newest
// decision on its span scores the selector per kind, before and after the memory judge's
// corrections.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The six line kinds, in their fixed order.
inline constexpr std::array<std::string_view, 6> kLineKinds = {
    "fact", "decision", "task_mine", "task_theirs", "task_agent", "noise"};

// One decision of the selector on one line.
struct SelectedLine {
  int64_t labelID = 0;
  std::optional<int64_t> sessionID{};
  int64_t snapshotID = 0;
  // 1 when the batch meta has none.
  int64_t revision = 1;
  // Empty when the batch meta has none.
  std::string textHash{};
  int64_t offset = 0;
  int64_t length = 0;
  // The selector's choice; "?" when its answer names none.
  std::string modelKind{};
  std::optional<double> confidence{};
  std::string servedBy{};
  // The memory judge's choice, when it gave one.
  std::optional<std::string> judgeKind{};
  std::optional<std::string> judgeVerdict{};
  int64_t createdAt = 0;
  std::string appBundleID{};
  std::optional<std::string> windowTitle{};

  // The kind the memory finally wrote: the judge's when present, else the selector's.
  const std::string& writtenKind() const { return judgeKind ? *judgeKind : modelKind; }
  bool operator==(const SelectedLine&) const = default;
};

// A gold label and the selector's decision on the same span, when there is one.
struct GoldComparison {
  MemoryGoldLabelRecord gold{};
  std::optional<SelectedLine> line{};
  bool operator==(const GoldComparison&) const = default;
};

// The score of one kind.
struct GoldKindScore {
  std::string kind{};
  int64_t gold = 0;
  int64_t predicted = 0;
  int64_t truePositive = 0;
  std::optional<double> precision() const {
    if (predicted == 0) return std::nullopt;
    return static_cast<double>(truePositive) / static_cast<double>(predicted);
  }
  std::optional<double> recall() const {
    if (gold == 0) return std::nullopt;
    return static_cast<double>(truePositive) / static_cast<double>(gold);
  }
  bool operator==(const GoldKindScore&) const = default;
};

// Stores the label of its span (snapshot, offset, length), replacing kind, source, policy
// version, note and time of an earlier label there (its revision and hash stay as first
// stored), and returns the span's row id. The label's id is ignored. Throws
// StoreError::invalidArgument for a negative offset or length, or, while the snapshot still
// holds the labelled text (same hash), a span that runs past it or cuts a character; a
// missing snapshot fails with the database's foreign-key error. Nothing is written then.
int64_t upsertGoldLabel(TavrelStore& store, const MemoryGoldLabelRecord& label);
// At most `limit` labels by ascending id (a negative limit: all).
std::vector<MemoryGoldLabelRecord> goldLabels(TavrelStore& store, int64_t limit);
// Labels per label source.
std::map<std::string, int64_t> goldLabelCounts(TavrelStore& store);

// The selector's fresh decisions (not those a replay wrote) on lines whose snapshot still
// exists, newest first (equal times by the higher label id), optionally of one session, made
// at or after `since`, or without a gold label on their span. Decisions whose batch meta
// lacks the line's snapshot, offset or length are left out after the limit was applied.
std::vector<SelectedLine> selectedLines(TavrelStore& store, int64_t limit,
                                        std::optional<int64_t> sessionID = std::nullopt,
                                        std::optional<int64_t> since = std::nullopt,
                                        bool unlabelled = false);
// The selector's newest fresh decision on exactly this span, or none.
std::optional<SelectedLine> selectedLine(TavrelStore& store, int64_t snapshotID, int64_t offset,
                                         int64_t length);
// The first 10,000 gold labels by id, each with the selector's line on its span (one read per
// label).
std::vector<GoldComparison> goldComparisons(TavrelStore& store);
// Per-kind counts of the comparisons that have a line, scoring the selector's own kind or,
// with `afterJudge`, the written kind. The six line kinds come first in their order (always
// present), then any other kind seen, by ascending text.
std::vector<GoldKindScore> goldScores(const std::vector<GoldComparison>& comparisons,
                                      bool afterJudge);

// The text after the first `"choice":"` of an answer up to the next double quote, as is;
// none when the needle is missing or no closing quote follows.
std::optional<std::string> choiceInAnswer(std::string_view answerJSON);

}  // namespace tavrel::store
