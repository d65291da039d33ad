// The ingest's counters and library-wide constants.
//
// IngestStats: named 64-bit counters of one import or derivation step, plus the per-reason
// counts of sends the sent-message derivation did not record. Every import operation counts
// into one in-out value; the ingest pass merges them.
//
//   IngestStats s;
//   s.add("bad_line", 0);     // present, with 0
//   s["bad_line"];            // 0, not nothing
//   s.set("runs", 3);
//
// TavrelIngest: the library's version, the tag of the masking oracle it works with, the
// version of the thing-key rules, the five files of a capture run folder (in reading order)
// and the capture events the run import keeps in the engine's journal table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tavrel::ingest {

class IngestStats {
 public:
  IngestStats() = default;

  // Adds n to the counter, which starts from 0 when missing; the entry exists afterwards
  // even when n is 0.
  void add(const std::string& name, int64_t n);
  // Sets the counter to n.
  void set(const std::string& name, int64_t n) { counts_[name] = n; }
  // The count, or nothing when there is no such counter.
  std::optional<int64_t> operator[](const std::string& name) const;
  // Removes the counter when present.
  void remove(const std::string& name) { counts_.erase(name); }

  // Ordered by name for stable printing; the order carries no meaning.
  const std::map<std::string, int64_t>& counts() const { return counts_; }
  const std::optional<std::map<std::string, int64_t>>& sentSkipped() const { return sentSkipped_; }
  std::optional<std::map<std::string, int64_t>>& sentSkipped() { return sentSkipped_; }

  // Equal when the counts are, and sentSkipped is absent in both or present and equal in
  // both (an empty sentSkipped is not an absent one).
  friend bool operator==(const IngestStats&, const IngestStats&) = default;

 private:
  std::map<std::string, int64_t> counts_;
  std::optional<std::map<std::string, int64_t>> sentSkipped_;
};

namespace TavrelIngest {
inline constexpr std::string_view version = "0.1.0";
// The same tag as OracleMask's.
inline constexpr std::string_view oracleTag = "zuzud-v1.2";
// Things are re-keyed when the store's meta value "thing_rules" differs.
inline constexpr std::string_view thingRules = "3";
// The files of one capture run folder, in the order they are read.
inline constexpr std::array<std::string_view, 5> runFiles = {
    "snapshots.jsonl", "blocks.jsonl", "clicks.jsonl", "signals.jsonl", "capture.jsonl"};
// Capture events the run import writes into the journal table (with SendsFix::journalEvents
// when cleared-field sends are on); other kinds are not written there.
const std::set<std::string>& journalEvents();
}  // namespace TavrelIngest

}  // namespace tavrel::ingest
