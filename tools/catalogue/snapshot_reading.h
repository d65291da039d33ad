// How the snapshot tools (search_memory, get_snapshots, read_session) read captured moments.
//
// The tools never touch the database: they read through `SnapshotRecordReading`, so the same
// tools serve the app database (`StoreRecords`) or any other source of moments a host has.
// Every operation but `screenRead` may throw the source's errors, which end the call.
//
// `ScreenRead` holds the two texts with which results mark text that was read from the
// window's pixels because the app hides its text from Accessibility. The app database records
// no such reading, so over `StoreRecords` no row is ever marked.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/records/snapshot_records.h"
#include "store/snapshots/search.h"
#include "store/tavrel_store.h"

namespace tavrel::tools {

namespace ScreenRead {
inline constexpr const char* phrase = "read from the screen";
inline constexpr const char* note =
    "Read from the screen: this app hides its text from Accessibility, so Tavrel read the "
    "window's pixels (OCR). The text is the content of those minutes \u2014 say it was read from "
    "the screen, never that the content is unknown. Line order can mix panes (a chat list with "
    "the open chat), so check a name or number before quoting it.";
}  // namespace ScreenRead

class SnapshotRecordReading {
 public:
  virtual ~SnapshotRecordReading() = default;
  // At most `limit` full-text hits, best first; `from` and `to` bound the capture time
  // inclusively; evidence rows are never searched.
  virtual std::vector<store::SearchHit> search(
      const std::string& query, std::optional<int64_t> from, std::optional<int64_t> to,
      const std::optional<std::string>& appBundleID, const std::optional<std::string>& domain,
      int64_t limit, store::SearchFallback fallback, bool groupedNumbers) = 0;
  // The moments of `ids` in their order; unknown ids left out, a repeated id repeated.
  virtual std::vector<store::SnapshotRecord> snapshots(const std::vector<int64_t>& ids) = 0;
  virtual std::optional<store::SessionRecord> session(int64_t id) = 0;
  virtual int64_t snapshotCount(int64_t sessionID) = 0;
  // The newest `limit` moments of the session, oldest first; none for a limit below 1.
  virtual std::vector<store::SnapshotRecord> snapshotsInSession(int64_t sessionID,
                                                                int64_t limit) = 0;
  // Those of `ids` whose text was read from the screen; none by default.
  virtual std::set<int64_t> screenRead(const std::vector<int64_t>& ids);
};

// The reader over the app database; `store` must outlive it.
class StoreRecords : public SnapshotRecordReading {
 public:
  explicit StoreRecords(store::TavrelStore& store) : store_(store) {}
  std::vector<store::SearchHit> search(const std::string& query, std::optional<int64_t> from,
                                       std::optional<int64_t> to,
                                       const std::optional<std::string>& appBundleID,
                                       const std::optional<std::string>& domain, int64_t limit,
                                       store::SearchFallback fallback,
                                       bool groupedNumbers) override;
  std::vector<store::SnapshotRecord> snapshots(const std::vector<int64_t>& ids) override;
  std::optional<store::SessionRecord> session(int64_t id) override;
  int64_t snapshotCount(int64_t sessionID) override;
  std::vector<store::SnapshotRecord> snapshotsInSession(int64_t sessionID, int64_t limit) override;

 private:
  store::TavrelStore& store_;
};

}  // namespace tavrel::tools
