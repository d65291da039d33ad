// The ledger read: rows stored as the store writes them are read column by column; rows of
// other storage classes (a foreign writer, an old file) read as the record coding reads them.
#include "store/capture/capture_state.h"

#include <gtest/gtest.h>

#include "platform/platform_errors.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;

TEST(LedgerRead, ReadsTypedRowsAndOddStorageClassesAlikeAndRefusesUndecodableOnes) {
  auto store = TavrelStore::inMemory();
  TimeLedgerRecord full{.startedAt = 1'000,
                        .endedAt = 5'000,
                        .appBundleID = "com.example.browser",
                        .appName = "Browser",
                        .domain = "example.org",
                        .url = "https://example.org/a",
                        .windowTitle = "A page, with a comma",
                        .documentPath = "/tmp/a.txt",
                        .snapshotID = 7};
  full.id = insertLedgerEntry(*store, full);
  TimeLedgerRecord sparse{.startedAt = 2'000, .endedAt = 3'000, .appBundleID = "com.example.x"};
  sparse.id = insertLedgerEntry(*store, sparse);
  // Texts stored as BLOBs, as another writer may leave them.
  exec(*store,
       "INSERT INTO time_ledger (id, started_at, ended_at, app_bundle_id, window_title) "
       "VALUES (10, 4000, 4500, CAST('com.example.y' AS BLOB), CAST('blob title' AS BLOB))");
  TimeLedgerRecord odd{.id = 10,
                       .startedAt = 4'000,
                       .endedAt = 4'500,
                       .appBundleID = "com.example.y",
                       .windowTitle = "blob title"};

  EXPECT_EQ(ledgerEntries(*store, 0, 10'000), (std::vector<TimeLedgerRecord>{full, sparse, odd}));
  EXPECT_EQ(ledgerEntryCount(*store, 0, 10'000), 3);
  // The range is closed at both ends.
  EXPECT_EQ(ledgerEntries(*store, 5'000, 5'000), (std::vector<TimeLedgerRecord>{full}));
  EXPECT_EQ(ledgerEntryCount(*store, 5'001, 9'000), 0);

  // A visitor's error ends the read; the next read starts afresh.
  int seen = 0;
  EXPECT_THROW(forEachLedgerEntry(*store, 0, 10'000,
                                  [&](const TimeLedgerRecord&) {
                                    ++seen;
                                    throw std::runtime_error("stop");
                                  }),
               std::runtime_error);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ledgerEntries(*store, 0, 10'000).size(), 3u);

  // The report's columns: the same rows, odd ones included, with the other columns absent
  // (the record passed along is reused, so what an earlier row had must not stay).
  std::vector<TimeLedgerRecord> reported;
  forEachLedgerEntry(
      *store, 0, 10'000, [&](const TimeLedgerRecord& e) { reported.push_back(e); },
      LedgerColumns::reported);
  std::vector<TimeLedgerRecord> expected = {full, sparse, odd};
  for (TimeLedgerRecord& e : expected) {
    e.id.reset();
    e.appName.reset();
    e.documentPath.reset();
    e.snapshotID.reset();
  }
  EXPECT_EQ(reported, expected);

  // A time that is not a number is refused, not read as 0.
  exec(*store,
       "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id) "
       "VALUES (6000, 'later', 'com.example.z')");
  EXPECT_THROW(ledgerEntries(*store, 0, 10'000), Error);
}

}  // namespace
}  // namespace tavrel::store
