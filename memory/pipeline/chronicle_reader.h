// Read-only views of the chronicle for the tools and the flow: a period's summary with the
// capture sessions behind it, the rows one level below a period, and a level's rows over a
// range. Nothing here writes.
//
//   ChronicleReader reader(store);
//   std::optional<ChronicleView> day = reader.get(ChronicleLevel::day, nowMs, "Europe/Berlin");
//   std::vector<ChronicleView> hours = reader.children(ChronicleLevel::day, nowMs,
//   "Europe/Berlin");
//
// A row counts as written when it is not deleted and its summary is not empty. Unreadable
// topic and source lists read as empty lists. Store errors propagate; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/chronicle_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

using store::ChronicleLevel;

// One chronicle row as the tools see it.
struct ChronicleView {
  int64_t id = 0;
  ChronicleLevel level = ChronicleLevel::hour;
  int64_t periodStart = 0;
  int64_t periodEnd = 0;  // last millisecond
  std::string summaryMD{};
  std::vector<std::string> topics{};
  std::vector<int64_t> sourceIDs{};         // as stored
  std::vector<int64_t> sourceSessionIDs{};  // ascending, each once
  std::string model{};
  int64_t builtAt = 0;
  store::ChronicleState state = store::ChronicleState::fresh;
  store::Provenance provenance = store::Provenance::inferred;

  bool operator==(const ChronicleView&) const = default;
};

// Not deleted, and a summary that is not empty.
bool isWritten(const store::ChronicleRecord& row);

// The ids of a stored source list (a JSON array of whole numbers), in stored order; empty
// when the text is not such an array.
std::vector<int64_t> chronicleSourceIDs(std::string_view text);

// The level a period's rows are rolled up from: day for a month (never week), hour for a day,
// day for a week, month for a year; none for an hour.
std::optional<ChronicleLevel> chronicleChildLevel(ChronicleLevel level);

class ChronicleReader {
 public:
  explicit ChronicleReader(store::TavrelStore& store) : store_(&store) {}

  // The row of the `level` period containing `date` in `timeZone` (an IANA id; empty: the
  // process's zone). A row that is not written only when `includingUnwritten`.
  std::optional<ChronicleView> get(ChronicleLevel level, int64_t date, std::string_view timeZone,
                                   bool includingUnwritten = false) const;
  // The written rows one level below the `of` period containing `date`; empty for an hour.
  std::vector<ChronicleView> children(ChronicleLevel of, int64_t date,
                                      std::string_view timeZone) const;
  // The written rows of `level` whose period starts in [from, to], oldest first.
  std::vector<ChronicleView> list(ChronicleLevel level, int64_t from, int64_t to) const;

  // The view of one stored row (reads the rows below it for the sessions).
  ChronicleView view(const store::ChronicleRecord& row) const;

 private:
  store::TavrelStore* store_;
};

}  // namespace tavrel::memory
