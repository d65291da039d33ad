#include "ingest/erase/memory_erase_journal.h"

#include <gtest/gtest.h>

#include "engine-core/digest.h"
#include "engine-store/memory_admission.h"
#include "ingest/erase/erase_test_support.h"
#include "ingest/erase/run_erase_journal.h"

namespace tavrel::ingest {
namespace {

using engine::MemoryEraseSQLSelection;
using testing::EngineFolder;
using testing::eraseErrorOf;
using testing::kAccount;
using testing::kRun;
using K = RunEraseError::Kind;

MemoryEraseSQLSelection spansSelection() {
  MemoryEraseSQLSelection sql;
  // Tables ascending by name within a database.
  sql.rows.push_back({MemoryEraseSQLSelection::Database::primaryDatabase(),
                      MemoryEraseSQLSelection::Table::episodes,
                      {MemoryEraseSQLSelection::Key::rowid(3)}});
  sql.rows.push_back(
      {MemoryEraseSQLSelection::Database::primaryDatabase(),
       MemoryEraseSQLSelection::Table::spans,
       {MemoryEraseSQLSelection::Key::rowid(1), MemoryEraseSQLSelection::Key::rowid(2)}});
  sql.snapshots = 1;
  return sql;
}

std::vector<RunEraseInput> s2Erasure() {
  RunFileErasure e;
  e.snapshots = {"s2"};
  return {{kRun, e}};
}

engine::MemoryEraseSQLCompletion completionOf(const MemoryEraseRecoveryPlan& plan) {
  return {plan.operationID, plan.planDigest, plan.databaseDigest};
}

std::string documentOf(const EngineFolder& f) {
  return testing::readFile(f.dir / ".erase-journal/pending.json");
}

TEST(MemoryEraseJournalTest, AWholeEraseAndItsReceipt) {
  EngineFolder f;
  f.addRun(kRun);
  auto before = testing::snapshotTree(f.root());
  MemoryEraseJournal journal(f.root(), kAccount);
  EXPECT_EQ(journal.state().kind, MemoryEraseJournalState::Kind::empty);
  auto prepared = journal.prepare(spansSelection(), f.observe(), s2Erasure());
  ASSERT_TRUE(prepared.has_value());
  EXPECT_FALSE(prepared->previousState.has_value());
  EXPECT_EQ(journal.state().kind, MemoryEraseJournalState::Kind::empty);  // prepare never writes
  journal.publish(*prepared);
  std::string published = documentOf(f);
  journal.publish(*prepared);  // again: nothing written
  EXPECT_EQ(documentOf(f), published);
  MemoryEraseJournalState state = journal.state();
  EXPECT_EQ(state.kind, MemoryEraseJournalState::Kind::pending);
  EXPECT_EQ(state.operationID, prepared->operationID());

  MemoryEraseRecoveryPlan plan = journal.recovery(prepared->operationID());
  EXPECT_EQ(plan.planDigest, engine::Hashlib::sha256(published));
  EXPECT_EQ(plan.sql, spansSelection());
  // Completion before the ranges are blank is refused and leaves the erase pending.
  EXPECT_EQ(eraseErrorOf([&] { journal.complete(completionOf(plan)); }).kind(), K::changedFile);
  EXPECT_EQ(journal.state().kind, MemoryEraseJournalState::Kind::pending);
  EXPECT_EQ(eraseErrorOf([&] { journal.replayFiles(plan.operationID, 0); }).kind(),
            K::invalidInput);
  EXPECT_EQ(eraseErrorOf([&] { journal.replayFiles(plan.operationID, 65537); }).kind(),
            K::invalidInput);
  EXPECT_EQ(journal.replayFiles(plan.operationID, 7), 3);  // s2's line, its end marker, its "snap"
  // Only the chosen lines changed, to spaces of the same length.
  auto after = testing::snapshotTree(f.root());
  std::string snaps = after[f.runPath(kRun, "snapshots.jsonl")];
  EXPECT_EQ(snaps.size(), before[f.runPath(kRun, "snapshots.jsonl")].size());
  EXPECT_EQ(snaps.find("s2"), std::string::npos);
  EXPECT_NE(snaps.find("s1"), std::string::npos);
  EXPECT_EQ(after[f.runPath(kRun, "blocks.jsonl")], before[f.runPath(kRun, "blocks.jsonl")]);

  engine::MemoryEraseSQLCompletion other = completionOf(plan);
  other.databaseDigest[0] ^= 1;
  EXPECT_EQ(eraseErrorOf([&] { journal.complete(other); }).kind(), K::invalidPlan);
  other = completionOf(plan);
  other.operationID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  EXPECT_EQ(eraseErrorOf([&] { journal.complete(other); }).kind(), K::invalidPlan);

  MemoryEraseReceipt receipt = journal.complete(completionOf(plan));
  EXPECT_EQ(receipt.counts.snapshots, 1);
  ASSERT_EQ(receipt.counts.rows.size(), 2u);  // "episodes" before "spans"
  EXPECT_EQ(receipt.counts.rows[0].table, MemoryEraseSQLSelection::Table::episodes);
  EXPECT_EQ(receipt.counts.rows[1].count, 2);
  EXPECT_EQ(receipt.counts.ranges, 3);
  EXPECT_EQ(journal.complete(completionOf(plan)), receipt);
  EXPECT_EQ(journal.state().kind, MemoryEraseJournalState::Kind::completed);

  // The engine store's readers accept the receipt as a completed erase of this folder.
  std::string receiptBytes = documentOf(f);
  struct stat st;
  ASSERT_EQ(::stat(f.root().c_str(), &st), 0);
  auto generation = engine::MemoryAdmissionReceipt::decode(
      receiptBytes, kAccount, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  EXPECT_EQ(generation.operationID, plan.operationID);

  // The next erase starts over the receipt and names it.
  auto next = journal.prepare(spansSelection(), f.observe(), {});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->previousState, engine::Hashlib::sha256(receiptBytes));
}

TEST(MemoryEraseJournalTest, NothingToEraseAndPendingConflicts) {
  EngineFolder f;
  f.addRun(kRun);
  MemoryEraseJournal journal(f.root(), kAccount);
  EXPECT_FALSE(journal.prepare(MemoryEraseSQLSelection{}, f.observe(), {{kRun, RunFileErasure{}}})
                   .has_value());
  EXPECT_FALSE(testing::exists(f.dir / ".erase-journal/pending.json"));
  auto a = journal.prepare(spansSelection(), f.observe(), {});
  auto b = journal.prepare(spansSelection(), f.observe(), s2Erasure());
  ASSERT_TRUE(a && b);
  // Nothing is pending until published.
  EXPECT_EQ(eraseErrorOf([&] { journal.replayFiles(a->operationID(), 10); }).kind(),
            K::invalidPlan);
  journal.publish(*a);
  EXPECT_EQ(eraseErrorOf([&] { journal.publish(*b); }).kind(), K::pendingOperation);
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(spansSelection(), f.observe(), {}); }).kind(),
            K::pendingOperation);
  EXPECT_EQ(journal.replayFiles(a->operationID(), 10), 0);  // an erase without files
  EXPECT_EQ(eraseErrorOf([&] { journal.recovery(b->operationID()); }).kind(), K::invalidPlan);
}

TEST(MemoryEraseJournalTest, InputsChangedAfterPrepare) {
  EngineFolder f;
  f.addRun(kRun);
  MemoryEraseJournal journal(f.root(), kAccount);
  auto prepared = journal.prepare(spansSelection(), f.observe(), s2Erasure());
  journal.publish(*prepared);
  // A new raw month database.
  std::string added = f.dir / "raw/raw-2024-01.db";
  std::filesystem::copy_file(
      f.dir / ("raw/" + RunEraseStorage::databaseName(f.observe()[1].database)), added);
  ::chmod(added.c_str(), 0600);
  EXPECT_EQ(eraseErrorOf([&] { journal.recovery(prepared->operationID()); }).kind(),
            K::changedFile);
  EXPECT_EQ(eraseErrorOf([&] { journal.replayFiles(prepared->operationID(), 100); }).kind(),
            K::changedFile);
  std::filesystem::remove(added);
  // A run file that grew: nothing is written.
  std::string snaps = f.runPath(kRun, "snapshots.jsonl");
  std::string grown = testing::readFile(snaps) + "{\"id\":\"s9\"}\n";
  testing::writeFile(snaps, grown);
  EXPECT_EQ(eraseErrorOf([&] { journal.replayFiles(prepared->operationID(), 100); }).kind(),
            K::changedFile);
  EXPECT_EQ(testing::readFile(snaps), grown);
}

TEST(MemoryEraseJournalTest, ForeignAndNonCanonicalDocuments) {
  EngineFolder f;
  f.addRun(kRun);
  std::string doc = f.dir / ".erase-journal/pending.json";
  {
    MemoryEraseJournal journal(f.root(), kAccount);
    journal.publish(*journal.prepare(spansSelection(), f.observe(), {}));
  }
  std::string canonical = testing::readFile(doc);
  std::string spaced = canonical;
  spaced.insert(spaced.find(',') + 1, " ");
  std::string lower = canonical;
  size_t id = lower.find("\"operationID\":\"") + 15;
  for (size_t i = id; i < id + 36; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  std::string twoStates = canonical;
  twoStates.replace(twoStates.find("\"state\":{") + 9, 0, "\"completed\":{},");
  std::string run =
      R"({"operationID":"0F8FAD5B-D9CB-469F-A165-70867728950E","version":1,"accountID":"0123456789abcdef","root":{"device":1,"inode":2},"files":[]})";
  for (const std::string& text : {spaced, lower, twoStates, run}) {
    testing::writeFile(doc, text);
    MemoryEraseJournal journal(f.root(), kAccount);
    EXPECT_EQ(eraseErrorOf([&] { journal.state(); }).kind(), K::invalidPlan) << text;
    EXPECT_EQ(eraseErrorOf([&] { journal.prepare(spansSelection(), f.observe(), {}); }).kind(),
              K::invalidPlan);
  }
  // Another account's journal does not accept this one's document.
  testing::writeFile(doc, canonical);
  MemoryEraseJournal other(f.root(), "fedcba9876543210");
  EXPECT_EQ(eraseErrorOf([&] { other.state(); }).kind(), K::invalidPlan);
}

TEST(MemoryEraseEnvelopeTest, CountsAndLimits) {
  MemoryEraseCounts c;
  c.ranges = 65536;
  EXPECT_NO_THROW(c.validate());
  c.ranges = 65537;
  EXPECT_EQ(eraseErrorOf([&] { c.validate(); }).kind(), K::invalidPlan);
  c.ranges = 0;
  c.rows = {{MemoryEraseSQLSelection::Table::spans, 100000}};
  EXPECT_NO_THROW(c.validate());
  c.rows = {{MemoryEraseSQLSelection::Table::episodes, 1},
            {MemoryEraseSQLSelection::Table::spans, 100000}};
  EXPECT_EQ(eraseErrorOf([&] { c.validate(); }).kind(), K::invalidPlan);
  c.rows = {{MemoryEraseSQLSelection::Table::spans, 1},
            {MemoryEraseSQLSelection::Table::episodes, 1}};
  EXPECT_EQ(eraseErrorOf([&] { c.validate(); }).kind(), K::invalidPlan);
  std::vector<uint8_t> atLimit(MemoryEraseEncoding::envelopeLimit, ' ');
  EXPECT_EQ(eraseErrorOf([&] { MemoryEraseEncoding::decode(atLimit); }).kind(), K::invalidPlan);
  atLimit.push_back(' ');
  EXPECT_EQ(eraseErrorOf([&] { MemoryEraseEncoding::decode(atLimit); }).kind(), K::limit);
}

TEST(RunEraseJournalTest, AWholeRunEraseAndTheNextOne) {
  EngineFolder f;
  f.addRun(kRun);
  f.addRun(testing::kRun2);
  auto before = testing::snapshotTree(f.root());
  RunEraseJournal journal(f.root(), kAccount);
  EXPECT_FALSE(journal.prepare({{kRun, RunFileErasure{}}}).has_value());
  RunFileErasure e;
  e.blocks = {"b1"};
  e.clicks = {3};
  auto plan = journal.prepare({{testing::kRun2, e}});
  ASSERT_TRUE(plan.has_value());
  EXPECT_FALSE(journal.pending().has_value());
  journal.persist(*plan);
  journal.persist(*plan);  // equal plan: only synced again
  EXPECT_EQ(journal.pending(), plan);
  EXPECT_EQ(journal.replay(), 2);
  auto once = testing::snapshotTree(f.root());
  EXPECT_EQ(journal.replay(), 2);
  EXPECT_EQ(testing::snapshotTree(f.root()), once);
  for (auto& [path, text] : before) {
    if (path.find(testing::kRun2) == std::string::npos ||
        path.find("blocks") == std::string::npos) {
      if (path.find("clicks") == std::string::npos ||
          path.find(testing::kRun2) == std::string::npos) {
        EXPECT_EQ(once[path], text) << path;
      }
    }
  }
  EXPECT_EQ(once[f.runPath(testing::kRun2, "blocks.jsonl")].find("secret"), std::string::npos);
  // Another plan is refused until this one is retired.
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(s2Erasure()); }).kind(), K::pendingOperation);
  EXPECT_EQ(eraseErrorOf([&] { journal.finish("0F8FAD5B-D9CB-469F-A165-70867728950E"); }).kind(),
            K::invalidPlan);
  journal.finish(plan->operationID);
  journal.finish(plan->operationID);  // a repeat after the removal
  EXPECT_FALSE(journal.pending().has_value());
  EXPECT_TRUE(journal.prepare(s2Erasure()).has_value());
}

TEST(RunEraseJournalTest, FinishRefusesUnblankedRanges) {
  EngineFolder f;
  f.addRun(kRun);
  RunEraseJournal journal(f.root(), kAccount);
  auto plan = journal.prepare(s2Erasure());
  journal.persist(*plan);
  EXPECT_EQ(eraseErrorOf([&] { journal.finish(plan->operationID); }).kind(), K::changedFile);
  EXPECT_EQ(journal.pending(), plan);
}

TEST(RunEraseJournalTest, BadRunsAndDocuments) {
  EngineFolder f;
  f.addRun(kRun);
  RunEraseJournal journal(f.root(), kAccount);
  std::filesystem::remove(f.runPath(kRun, "signals.jsonl"));
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(s2Erasure()); }), RunEraseError::io(ENOENT));
  testing::writeFile(f.runPath(kRun, "signals.jsonl"), "{}\n");
  testing::writeFile(f.runPath(kRun, "blocks.jsonl"), "{}\nnot json\n");
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(s2Erasure()); }).kind(), K::invalidInput);
  testing::writeFile(f.runPath(kRun, "blocks.jsonl"), "{}\n");
  // A FIFO in a run file's place is refused without blocking.
  std::filesystem::remove(f.runPath(kRun, "clicks.jsonl"));
  ASSERT_EQ(::mkfifo(f.runPath(kRun, "clicks.jsonl").c_str(), 0600), 0);
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(s2Erasure()); }).kind(), K::changedFile);
  std::filesystem::remove(f.runPath(kRun, "clicks.jsonl"));
  testing::writeFile(f.runPath(kRun, "clicks.jsonl"), "{}\n", 0644);
  EXPECT_EQ(eraseErrorOf([&] { journal.prepare(s2Erasure()); }).kind(), K::changedFile);
  ::chmod(f.runPath(kRun, "clicks.jsonl").c_str(), 0600);
  EXPECT_EQ(eraseErrorOf([&] {
              journal.prepare({{"../x", RunFileErasure{{"s"}, {}, {}, {}, {}}}});
            }).kind(),
            K::invalidInput);
  EXPECT_EQ(eraseErrorOf([&] {
              journal.prepare({{kRun, RunFileErasure{{}, {}, {0}, {}, {}}}});
            }).kind(),
            K::invalidInput);
  // An extra key in the published plan.
  auto plan = journal.prepare(s2Erasure());
  journal.persist(*plan);
  std::string doc = f.dir / ".erase-journal/pending.json";
  std::string text = testing::readFile(doc);
  text.replace(text.find("\"start\":"), 8, "\"x\":1,\"start\":");
  testing::writeFile(doc, text);
  EXPECT_EQ(eraseErrorOf([&] { journal.pending(); }).kind(), K::invalidPlan);
  EXPECT_EQ(eraseErrorOf([&] { journal.replay(); }).kind(), K::invalidPlan);
}

TEST(RunEraseJournalTest, AMemoryReceiptLeavesNothingPendingAndJournalsExcludeEachOther) {
  EngineFolder f;
  f.addRun(kRun);
  {
    MemoryEraseJournal memory(f.root(), kAccount);
    EXPECT_EQ(eraseErrorOf([&] { RunEraseJournal(f.root(), kAccount); }).kind(), K::locked);
    auto p = memory.prepare(spansSelection(), f.observe(), {});
    memory.publish(*p);
    // A pending memory erase is no run plan.
    EXPECT_EQ(memory.state().kind, MemoryEraseJournalState::Kind::pending);
    auto plan = memory.recovery(p->operationID());
    memory.complete(completionOf(plan));
  }
  RunEraseJournal run(f.root(), kAccount);
  EXPECT_FALSE(run.pending().has_value());
  auto plan = run.prepare(s2Erasure());
  ASSERT_TRUE(plan.has_value());
  run.persist(*plan);
  EXPECT_EQ(run.replay(), 3);
  run.finish(plan->operationID);
}

TEST(RunFilesTest, DirectoryOfARun) {
  EXPECT_EQ(RunFiles::directory("/x", "/r"), "/x");
  EXPECT_EQ(RunFiles::directory(".", "/r"), "/r");
  EXPECT_EQ(RunFiles::directory("a", "/r"), "/r/a");
  EXPECT_EQ(RunFiles::directory("a..b", "/r"), "/r/a..b");
  // A stored path with a ".." component is refused, naming it.
  for (const char* bad : {"..", "../etc", "a/../../x", "/r/runs/.."}) {
    try {
      RunFiles::directory(bad, "/r");
      ADD_FAILURE() << bad;
    } catch (const IngestError& e) {
      EXPECT_EQ(e.kind(), IngestError::Kind::unreadable);
      EXPECT_EQ(e.path(), bad);
    }
  }
}

}  // namespace
}  // namespace tavrel::ingest

namespace tavrel::ingest {
namespace {

// Odd things in the journal folder's place, tried from outside.
TEST(EraseJournalOddFilesTest, TruncatedLinkedDirectoryAndReadOnly) {
  testing::EngineFolder f;
  f.addRun(testing::kRun);
  std::string journalDir = f.dir / ".erase-journal";
  std::string doc = journalDir + "/pending.json";
  {
    MemoryEraseJournal journal(f.root(), testing::kAccount);
    auto p = journal.prepare(spansSelection(), f.observe(), {});
    journal.publish(*p);
  }
  std::string full = testing::readFile(doc);
  using K = RunEraseError::Kind;
  // A document cut short by a crash of some other writer.
  testing::writeFile(doc, full.substr(0, full.size() / 2));
  {
    MemoryEraseJournal journal(f.root(), testing::kAccount);
    EXPECT_EQ(testing::eraseErrorOf([&] { journal.state(); }).kind(), K::invalidPlan);
  }
  // A link or a folder where the document belongs.
  std::filesystem::remove(doc);
  std::filesystem::create_symlink(f.dir / "memory.db", doc);
  // The link is refused when the journal is opened (its check for a leftover staging file).
  EXPECT_EQ(testing::eraseErrorOf([&] { MemoryEraseJournal(f.root(), testing::kAccount); }),
            RunEraseError::io(ELOOP));
  std::filesystem::remove(doc);
  std::filesystem::create_directory(doc);
  {
    MemoryEraseJournal journal(f.root(), testing::kAccount);
    EXPECT_EQ(testing::eraseErrorOf([&] { journal.state(); }), RunEraseError::io(EISDIR));
  }
  std::filesystem::remove(doc);
  // A document with wider permissions or a second link is not the journal's.
  testing::writeFile(doc, full, 0644);
  {
    MemoryEraseJournal journal(f.root(), testing::kAccount);
    EXPECT_EQ(testing::eraseErrorOf([&] { journal.state(); }).kind(), K::changedFile);
  }
  ::chmod(doc.c_str(), 0600);
  std::filesystem::create_hard_link(doc, f.dir / "second-link");
  {
    MemoryEraseJournal journal(f.root(), testing::kAccount);
    EXPECT_EQ(testing::eraseErrorOf([&] { journal.state(); }).kind(), K::changedFile);
  }
  std::filesystem::remove(f.dir / "second-link");
  // A read-only journal folder is not private as required: nothing is written into it.
  ::chmod(journalDir.c_str(), 0500);
  EXPECT_EQ(testing::eraseErrorOf([&] { MemoryEraseJournal(f.root(), testing::kAccount); }).kind(),
            K::changedFile);
  ::chmod(journalDir.c_str(), 0700);
  MemoryEraseJournal journal(f.root(), testing::kAccount);
  EXPECT_EQ(journal.state().kind, MemoryEraseJournalState::Kind::pending);
}

}  // namespace
}  // namespace tavrel::ingest
