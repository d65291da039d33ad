#include "ingest/erase/run_erase_storage.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "engine-core/digest.h"
#include "ingest/erase/erase_test_support.h"

namespace tavrel::ingest {
namespace {

using testing::EngineFolder;
using testing::eraseErrorOf;
using testing::kAccount;
using K = RunEraseError::Kind;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RunEraseStorageTest, MalformedAccountsAndRootsTouchNothing) {
  EngineFolder f;
  for (const char* account : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", ""}) {
    EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(f.root(), account); }).kind(), K::invalidInput)
        << account;
  }
  std::string deep;
  for (int i = 0; i < 129; ++i) deep += "/a";
  for (const std::string& root :
       {std::string("/"), f.root() + "/", f.root() + "/.", f.root() + "/../x",
        std::string("relative/path"), std::string("/tmp//x"), deep}) {
    EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(root, kAccount); }).kind(), K::invalidInput)
        << root;
  }
  EXPECT_FALSE(testing::exists(f.dir / ".erase-journal"));
}

TEST(RunEraseStorageTest, RefusesFoldersAndLocksThatAreNotPrivate) {
  EngineFolder f;
  ::chmod(f.root().c_str(), 0755);
  EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(f.root(), kAccount); }).kind(), K::changedFile);
  ::chmod(f.root().c_str(), 0700);
  { RunEraseStorage ok(f.root(), kAccount); }
  ::chmod((f.dir / ".erase-journal/lock").c_str(), 0644);
  EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(f.root(), kAccount); }).kind(), K::changedFile);
  ::chmod((f.dir / ".erase-journal/lock").c_str(), 0600);
  // Once open, a root that loses its private mode is refused at the next check.
  RunEraseStorage s(f.root(), kAccount);
  ::chmod(f.root().c_str(), 0750);
  EXPECT_EQ(eraseErrorOf([&] { s.currentRoot(); }).kind(), K::changedFile);
  ::chmod(f.root().c_str(), 0700);
  EXPECT_NO_THROW(s.currentRoot());
}

TEST(RunEraseStorageTest, OneHolderPerFolderAcrossProcesses) {
  EngineFolder f;
  auto first = std::make_unique<RunEraseStorage>(f.root(), kAccount);
  EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(f.root(), kAccount); }).kind(), K::locked);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  first.reset();
  pid_t child = ::fork();
  if (child == 0) {
    int code = 0;
    try {
      RunEraseStorage held(f.root(), kAccount);
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(eraseErrorOf([&] { RunEraseStorage(f.root(), kAccount); }).kind(), K::locked);
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NO_THROW(RunEraseStorage(f.root(), kAccount));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(RunEraseStorageTest, LeftoverStagingFiles) {
  EngineFolder f;
  { RunEraseStorage s(f.root(), kAccount); }
  std::string tmp = f.dir / ".erase-journal/pending.tmp";
  std::string doc = f.dir / ".erase-journal/pending.json";
  testing::writeFile(tmp, "half");
  { RunEraseStorage s(f.root(), kAccount); }
  EXPECT_FALSE(testing::exists(tmp));
  testing::writeFile(tmp, "half");
  testing::writeFile(doc, "{}");
  { RunEraseStorage s(f.root(), kAccount); }
  EXPECT_TRUE(testing::exists(tmp));
  EXPECT_TRUE(testing::exists(doc));
}

TEST(RunEraseStorageTest, PublishCompoundAdmitsOnlyTheNamedDocument) {
  EngineFolder f;
  RunEraseStorage s(f.root(), kAccount);
  std::string doc = f.dir / ".erase-journal/pending.json";
  std::vector<uint8_t> digestA = engine::Hashlib::sha256(std::string("A"));
  EXPECT_EQ(eraseErrorOf([&] { s.publishCompound(bytes("A"), digestA); }).kind(),
            K::pendingOperation);
  EXPECT_FALSE(testing::exists(doc));
  s.publishCompound(bytes("A"), std::nullopt);
  EXPECT_EQ(testing::readFile(doc), "A");
  EXPECT_EQ(engine::testing::mode(doc), 0600);
  const std::optional<std::vector<uint8_t>> wrong[] = {std::nullopt,
                                                       engine::Hashlib::sha256(std::string("B"))};
  for (const auto& replacing : wrong) {
    EXPECT_EQ(eraseErrorOf([&] { s.publishCompound(bytes("B"), replacing); }).kind(),
              K::pendingOperation);
    EXPECT_EQ(testing::readFile(doc), "A");
  }
  // A staging file left beside the document is removed before publishing.
  testing::writeFile(f.dir / ".erase-journal/pending.tmp", "stale");
  s.publishCompound(bytes("B"), digestA);
  EXPECT_EQ(testing::readFile(doc), "B");
  EXPECT_FALSE(testing::exists(f.dir / ".erase-journal/pending.tmp"));
  std::vector<uint8_t> big(RunEraseStorage::documentLimit + 1, 'x');
  EXPECT_EQ(eraseErrorOf([&] {
              s.publishCompound(big, engine::Hashlib::sha256(std::string("B")));
            }).kind(),
            K::limit);
}

TEST(RunEraseStorageTest, RootMovedOrReplaced) {
  EngineFolder f;
  RunEraseStorage s(f.root(), kAccount);
  std::string moved = f.root() + "-moved";
  ASSERT_EQ(::rename(f.root().c_str(), moved.c_str()), 0);
  RunEraseError gone = eraseErrorOf([&] { s.currentRoot(); });
  EXPECT_EQ(gone, RunEraseError::io(ENOENT));
  // Another private folder with a journal at the same path is not the held one.
  ASSERT_EQ(::mkdir(f.root().c_str(), 0700), 0);
  { RunEraseStorage other(f.root(), kAccount); }
  EXPECT_EQ(eraseErrorOf([&] { s.currentRoot(); }).kind(), K::changedFile);
  std::filesystem::remove_all(f.root());
  ASSERT_EQ(::rename(moved.c_str(), f.root().c_str()), 0);
  EXPECT_NO_THROW(s.currentRoot());
}

TEST(RunEraseStorageTest, DatabaseInventoryAndBinding) {
  EngineFolder f;
  RunEraseStorage s(f.root(), kAccount);
  auto observed = f.observe();
  ASSERT_GE(observed.size(), 2u);  // memory.db and the current raw month
  auto inventory = s.databaseInventory();
  ASSERT_EQ(inventory.size(), observed.size());
  EXPECT_TRUE(inventory[0].primary);
  auto bindings = s.bind(observed);
  ASSERT_EQ(bindings.size(), observed.size());
  EXPECT_NO_THROW(s.checkDatabase(bindings[0], true));
  // A second raw month: observations missing it, or listing the months descending.
  std::string older = f.dir / "raw/raw-2024-01.db";
  std::filesystem::copy_file(f.dir / ("raw/" + RunEraseStorage::databaseName(observed[1].database)),
                             older);
  ::chmod(older.c_str(), 0600);
  EXPECT_EQ(eraseErrorOf([&] { s.bind(observed); }).kind(), K::changedFile);
  auto three = f.observe();
  ASSERT_EQ(three.size(), observed.size() + 1);
  EXPECT_NO_THROW(s.bind(three));
  std::swap(three[1], three[2]);
  EXPECT_EQ(eraseErrorOf([&] { s.bind(three); }).kind(), K::changedFile);
  std::filesystem::remove(older);
  // Other names are ignored; a month name of the wrong length or month is refused.
  testing::writeFile(f.dir / "raw/notes.txt", "");
  testing::writeFile(f.dir / "raw/raw-2025-03.db-wal", "");
  EXPECT_EQ(s.databaseInventory().size(), observed.size());
  testing::writeFile(f.dir / "raw/raw-2025-3.db", "");
  EXPECT_EQ(eraseErrorOf([&] { s.databaseInventory(); }).kind(), K::limit);
  std::filesystem::remove(f.dir / "raw/raw-2025-3.db");
  testing::writeFile(f.dir / "raw/raw-2025-13.db", "");
  EXPECT_EQ(eraseErrorOf([&] { s.databaseInventory(); }).kind(), K::invalidPlan);
  std::filesystem::remove(f.dir / "raw/raw-2025-13.db");
  // A database replaced by another file after binding.
  std::string memory = f.dir / "memory.db";
  std::filesystem::copy_file(memory, memory + ".copy");
  std::filesystem::rename(memory + ".copy", memory);
  ::chmod(memory.c_str(), 0600);
  EXPECT_EQ(eraseErrorOf([&] { s.checkDatabase(bindings[0], false); }).kind(), K::changedFile);
}

}  // namespace
}  // namespace tavrel::ingest
