#include "memory/followups/followup_sweeper.h"

#include <gtest/gtest.h>

#include <string>

#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

using store::SnapshotRecord;
using store::memtest::exec;
using store::memtest::scalar;
using store::worktest::addItem;
using store::worktest::text;

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kSweepStart = 1'773'154'800'000;  // 2026-03-10 15:00 UTC

int64_t snapshotAt(store::TavrelStore& s, const char* bundle, const std::string& body, int64_t at,
                   std::optional<int64_t> session = std::nullopt) {
  return store::insertSnapshot(s, SnapshotRecord::make({.sessionID = session,
                                                        .capturedAt = at,
                                                        .appBundleID = bundle,
                                                        .appName = "App",
                                                        .text = body}));
}

int64_t followupRow(store::TavrelStore& s, const std::string& body, int64_t snapshot, int64_t at,
                    const std::string& provenance = "observed",
                    std::optional<std::string> dismissReason = std::nullopt) {
  return s.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "INSERT INTO followups (kind, text, text_key, status, provenance, snapshot_id, created_at, "
        "updated_at, dismiss_reason) VALUES ('todo', ?, ?, 'open', ?, ?, ?, ?, ?)",
        {body, "key " + body, provenance, snapshot, at, at, platform::dbValue(dismissReason)});
    return db.lastInsertedRowID();
  });
}

int64_t promote(store::TavrelStore& s, int64_t followupID, const std::string& title) {
  return addItem(s, {.key = "followup:" +
                            *text(s, "SELECT text_key FROM followups WHERE id = ?", {followupID}),
                     .title = title,
                     .state = "queued",
                     .createdAt = kSweepStart - kHourMs,
                     .sourceID = followupID,
                     .sourceKind = "followup"});
}

std::string dismissal(store::TavrelStore& s, int64_t id) {
  return text(s,
              "SELECT status || ' ' || COALESCE(dismiss_reason, '-') FROM followups WHERE id = ?",
              {id})
      .value_or("missing");
}

TEST(FollowupSweep, DismissesRetractsAndRetitlesOnceOverARealFile) {
  store::memtest::FileStore file;
  store::TavrelStore& s = *file;
  const int64_t t0 = kSweepStart - 3 * kHourMs;
  const int64_t terminal =
      snapshotAt(s, "com.apple.Terminal", "TODO: run the migration tonight", t0);
  const int64_t notes = snapshotAt(
      s, "com.apple.Notes",
      "Call the landlord about the lease\nCall the landlord about the lease renewal", t0);
  const int64_t mail = snapshotAt(s, "com.apple.mail",
                                  "Renew the parking permit by Friday\nOrder the passport photos\n"
                                  "Message, Can you send the deck?, received from Ann",
                                  t0);
  const int64_t later =
      snapshotAt(s, "com.apple.mail", "Parking permit: already handled, thanks", t0 + kHourMs);
  snapshotAt(s, "com.apple.mail", "Permit office: already handled", t0 + 25 * kHourMs);
  snapshotAt(s, "com.apple.Safari", "Passport photos: already handled", t0 + 2 * kHourMs);

  const int64_t developer = followupRow(s, "Run the migration tonight", terminal, t0);
  const int64_t shorter = followupRow(s, "Call the landlord about the lease", notes, t0 + 2);
  const int64_t longer = followupRow(s, "Call the landlord about the lease renewal", notes, t0 + 1);
  const int64_t permit = followupRow(s, "Renew the parking permit by Friday", mail, t0);
  const int64_t confirmed = followupRow(s, "Run the migration tomorrow", terminal, t0, "confirmed");
  const int64_t reasoned = followupRow(s, "Run the build again", terminal, t0, "observed", "judge");
  const int64_t chat =
      followupRow(s, "Message, Can you send the deck?, received from Ann", mail, t0);
  const int64_t reopened = followupRow(s, "Order the passport photos", mail, t0);

  const int64_t developerItem = promote(s, developer, "Run the migration tonight");
  const int64_t permitItem = promote(s, permit, "Renew the parking permit by Friday");
  const int64_t chatItem = promote(s, chat, "Message, Can you send the deck?, received from Ann");
  // The person undid a completion of this one's item: no later screen may close it.
  const int64_t reopenedItem = promote(s, reopened, "Order the passport photos");
  exec(s,
       "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, outcome, at, "
       "outcome_at) VALUES (?, 0.9, 'screen', 'seen', 'proposed', 'undone', ?, ?)",
       {reopenedItem, t0, t0 + 1});

  const FollowupSweep::Outcome first = FollowupSweep::run(s, kSweepStart, 2000);
  EXPECT_EQ(first.read, 8);
  EXPECT_EQ(first.dismissed, (std::map<std::string, int64_t>{
                                 {"developer_tool", 1}, {"typed_over", 1}, {"fulfilled", 1}}));
  EXPECT_EQ(first.kept, 5);
  EXPECT_EQ(first.retracted, 1);
  EXPECT_EQ(first.retitled, 1);

  EXPECT_EQ(dismissal(s, developer), "dismissed rule:developer_tool");
  EXPECT_EQ(dismissal(s, shorter), "dismissed rule:typed_over");
  EXPECT_EQ(dismissal(s, longer), "open -");
  EXPECT_EQ(dismissal(s, permit), "dismissed rule:fulfilled#" + std::to_string(later));
  EXPECT_EQ(dismissal(s, confirmed), "open -");
  EXPECT_EQ(dismissal(s, reasoned), "open judge");
  EXPECT_EQ(dismissal(s, chat), "open -");
  EXPECT_EQ(dismissal(s, reopened), "open -");
  // The untouched promotion of the refused follow-up goes; the settled one keeps its item,
  // which carries the evidence; the chat row's item gets the row's title.
  EXPECT_EQ(scalar(s, "SELECT COUNT(*) FROM work_items WHERE id = ?", {developerItem}), 0);
  EXPECT_EQ(
      text(s,
           "SELECT evidence_class || ' ' || evidence_ref || ' ' || rule FROM work_completions "
           "WHERE work_item_id = ?",
           {permitItem}),
      "later_message_elsewhere resolution:fulfilled:" + std::to_string(later) + " fulfilled");
  EXPECT_EQ(text(s, "SELECT title FROM work_items WHERE id = ?", {chatItem}),
            "Can you send the deck?");

  const FollowupSweep::Outcome second = FollowupSweep::run(s, kSweepStart, 2000);
  EXPECT_EQ(second, (FollowupSweep::Outcome{5, {}, 5, 0, 0}));
}

TEST(FollowupSweep, NothingToReadDoesNothing) {
  store::memtest::FileStore file;
  EXPECT_EQ(FollowupSweep::run(*file, kSweepStart, 2000), FollowupSweep::Outcome{});
  EXPECT_EQ(FollowupSweep::run(*file, kSweepStart, -5), FollowupSweep::Outcome{});
}

store::FollowupSweepRow sweepRow(int64_t id, std::string body, int64_t snapshot, int64_t at) {
  store::FollowupSweepRow row;
  row.id = id;
  row.text = std::move(body);
  row.snapshotID = snapshot;
  row.createdAt = at;
  return row;
}

TEST(FollowupSweep, TypedOverRows) {
  SnapshotRecord notes;
  notes.appBundleID = "com.apple.Notes";
  SnapshotRecord bear = notes;
  bear.appBundleID = "net.shinyfrog.bear";
  SnapshotRecord mail = notes;
  mail.appBundleID = "com.apple.mail";
  const std::map<int64_t, SnapshotRecord> snapshots = {{1, notes}, {2, bear}, {3, mail}};
  const std::string s24 = "Write the quarterly memo";              // 24
  const std::string s35 = "Write the quarter report for Anna!!";   // 35, 17 shared: below 20
  const std::string s35b = "Write the quarterly memo for Anna!!";  // 35, 24 shared
  struct Case {
    const char* name;
    std::vector<store::FollowupSweepRow> rows;
    std::set<int64_t> typedOver;
  } cases[] = {
      {"shorter version goes, also when newer",
       {sweepRow(1, s24, 1, 20), sweepRow(2, s35b, 1, 10)},
       {1}},
      {"prefix too short", {sweepRow(1, s24, 1, 20), sweepRow(2, s35, 1, 10)}, {}},
      {"one letter missing: the older goes",
       {sweepRow(1, "Send the signed lease to Ann", 1, 10),
        sweepRow(2, "Send the signd lease to Ann", 1, 20)},
       {1}},
      {"equal times: the smaller id goes",
       {sweepRow(5, "Send the signed lease to Ann", 1, 10),
        sweepRow(4, "Send the signd lease to Ann", 1, 10)},
       {4}},
      {"same text never",
       {sweepRow(1, "Send the lease", 1, 10), sweepRow(2, " Send the lease ", 1, 20)},
       {}},
      {"short texts never", {sweepRow(1, "Call Al", 1, 10), sweepRow(2, "Call Ali", 1, 20)}, {}},
      {"other apps never", {sweepRow(1, s24, 1, 10), sweepRow(2, s35b, 2, 20)}, {}},
      {"not a document editor", {sweepRow(1, s24, 3, 10), sweepRow(2, s35b, 3, 20)}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FollowupSweep::typedOverRows(c.rows, snapshots), c.typedOver) << c.name;

  auto chars = [](const std::string& t) {
    std::vector<std::string> out;
    for (char c : t) out.emplace_back(1, c);
    return out;
  };
  EXPECT_EQ(FollowupSweep::editDistance(chars("kitten"), chars("sitting"), 5), 3u);
  EXPECT_GT(FollowupSweep::editDistance(chars("aaaaaaaa"), chars("bbbbbbbb"), 2), 2u);
  EXPECT_EQ(FollowupSweep::editDistance({"e\u0301"}, {"\u00E9"}, 1), 0u);
}

}  // namespace
}  // namespace tavrel::memory
