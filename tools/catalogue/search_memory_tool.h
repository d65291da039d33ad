// `search_memory`: where something appeared in the user's captured history.
//
// One call reads the query as up to four phrasings ("a | b", "a OR b"), runs the store's
// full-text search for each (asking for more rows while the page is full, within a fixed
// allowance), makes sure the newest matching moment before now is looked at, folds repeats of
// one screen into one hit, merges the phrasings' hits and ranks first-hand sources above AI
// agents' words. When nothing in the window holds every word, it retries with any word and,
// for a window that ended in the past, counts the matching moments written after it.
//
//   auto tool = std::make_shared<SearchMemoryTool>(std::make_shared<StoreRecords>(store));
//
// The tool holds no mutable state; it reads through the reader one query at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/snapshots/search.h"
#include "tools/catalogue/snapshot_reading.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

namespace SearchQuery {
// The alternative phrasings of a query whose pieces (split at whitespace) include "|" or
// "OR": the groups between separators, each joined with single spaces. None when there is no
// separator or only separators.
std::optional<std::vector<std::string>> phrasings(std::string_view query);
}  // namespace SearchQuery

class SearchMemoryTool : public MemoryTool {
 public:
  // The most phrasings one call runs, and the most repeat ids a hit lists.
  static constexpr size_t maxPhrasings = 4;

  // A hit with the phrasing that found it.
  using PhrasingHit = std::pair<store::SearchHit, std::string>;
  // (phrasing, rows wanted, from, to) to hits.
  using Search = std::function<std::vector<store::SearchHit>(
      const std::string&, int64_t, std::optional<int64_t>, std::optional<int64_t>)>;

  // One hit of the page: the group's newest moment standing for all of it.
  struct FoldedHit {
    store::SearchHit hit;
    std::string matched;
    int64_t repeats = 1;
    int64_t firstAt = 0;
    int64_t lastAt = 0;
    std::vector<std::pair<int64_t, int64_t>> sources;  // (id, capture time), arrival order
    bool isNewestMatch = false;
    // The source ids by capture time, then id, both descending.
    std::vector<int64_t> sourceIDs() const;
  };

  struct LaterMatches {
    int64_t count = 0;
    int64_t first = 0;
    int64_t last = 0;
    bool complete = true;
  };

  explicit SearchMemoryTool(std::shared_ptr<SnapshotRecordReading> records);
  explicit SearchMemoryTool(store::TavrelStore& store);
  const ToolDefinition& definition() const override { return definition_; }
  ToolResult invoke(const ToolJSON& arguments, const ToolContext& context) override;

  // One pair per snapshot (a later pair replaces the kept one only with a strictly better
  // rank), first-hand before agent-authored, then rank, newest, id.
  static std::vector<PhrasingHit> merged(const std::vector<PhrasingHit>& hits);
  // The place (session, or app, title and address) and the normalised excerpt.
  static std::string foldKey(const store::SearchHit& hit);
  // Groups hits of equal keys, moves the newest match onto the page when the hits span more
  // than an hour, puts agent-authored groups last and keeps `limit`.
  static std::vector<FoldedHit> fold(const std::vector<PhrasingHit>& hits, int64_t limit,
                                     int64_t now);
  // The distinct matching moments captured after `after` up to `now`.
  static std::optional<LaterMatches> laterMatches(const std::vector<std::string>& phrasings,
                                                  int64_t after, int64_t now, const Search& search);

 private:
  std::shared_ptr<SnapshotRecordReading> records_;
  ToolDefinition definition_;
};

}  // namespace tavrel::tools
