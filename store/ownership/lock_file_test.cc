#include "store/ownership/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

using testing::nobodyUid;
using testing::ScratchDir;

TEST(LockFile, OpeningCreatesAPrivateCloseOnExecFileAndNeverFollowsLinks) {
  ScratchDir dir;
  std::string path = dir / "x.lock";
  EXPECT_LT(tavrel_store_open_sidecar(path.c_str(), 0), 0);
  EXPECT_FALSE(platform::fileExists(path));

  mode_t old = ::umask(0);
  int fd = tavrel_store_open_sidecar(path.c_str(), 1);
  ::umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  tavrel_store_identity id{};
  ASSERT_EQ(tavrel_store_descriptor_identity(fd, &id), 0);
  EXPECT_EQ(id.permissions, 0600u);
  EXPECT_EQ(id.regular, 1);
  EXPECT_EQ(id.owned, 1);
  EXPECT_EQ(id.links, 1u);
  EXPECT_EQ(tavrel_store_close_descriptor(fd), 0);

  ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  for (const char* name : {"link", "folder"}) {
    for (int create : {0, 1}) {
      EXPECT_LT(tavrel_store_open_sidecar((dir / name).c_str(), create), 0) << name;
    }
  }
}

TEST(LockFile, PathIdentityDescribesThePathItself) {
  ScratchDir dir;
  std::string file = dir / "file";
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), (dir / "hard").c_str()), 0);

  tavrel_store_identity id{};
  ASSERT_EQ(tavrel_store_path_identity(file.c_str(), &id), 0);
  EXPECT_EQ(id.regular, 1);
  EXPECT_EQ(id.owned, 1);
  EXPECT_EQ(id.links, 2u);
  EXPECT_EQ(id.permissions, 0640u);
  uint64_t inode = id.inode;

  ASSERT_EQ(tavrel_store_path_identity((dir / "link").c_str(), &id), 0);
  EXPECT_EQ(id.regular, 0);
  EXPECT_NE(id.inode, inode);

  ASSERT_EQ(::chown(file.c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(tavrel_store_path_identity(file.c_str(), &id), 0);
  EXPECT_EQ(id.owned, 0);

  EXPECT_EQ(tavrel_store_path_identity((dir / "missing").c_str(), &id), 1);
  EXPECT_EQ(tavrel_store_path_identity((dir / "file/inside").c_str(), &id), -1);
  EXPECT_EQ(tavrel_store_descriptor_identity(-1, &id), -1);
}

TEST(LockFile, LocksOfSeparateOpensExcludeEachOther) {
  ScratchDir dir;
  std::string path = dir / "x.lock";
  int a = tavrel_store_open_sidecar(path.c_str(), 1);
  int b = tavrel_store_open_sidecar(path.c_str(), 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  EXPECT_EQ(tavrel_store_try_lock(a), 0);
  EXPECT_EQ(tavrel_store_try_lock(b), 1);
  EXPECT_EQ(tavrel_store_unlock(a), 0);
  EXPECT_EQ(tavrel_store_try_lock(b), 0);
  EXPECT_EQ(tavrel_store_close_descriptor(b), 0);  // closing gives the lock up
  EXPECT_EQ(tavrel_store_try_lock(a), 0);
  EXPECT_EQ(tavrel_store_close_descriptor(a), 0);

  EXPECT_EQ(tavrel_store_try_lock(-1), -1);
  EXPECT_NE(tavrel_store_protect_sidecar(-1), 0);
}

TEST(LockFile, ProtectingSetsThePermissionsOfTheOpenFile) {
  ScratchDir dir;
  std::string path = dir / "x.lock";
  int fd = tavrel_store_open_sidecar(path.c_str(), 1);
  ASSERT_GE(fd, 0);
  ::chmod(path.c_str(), 0666);
  EXPECT_EQ(tavrel_store_protect_sidecar(fd), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  tavrel_store_close_descriptor(fd);
}

// With the option on, closing the last connection of a WAL database leaves its log alone;
// without it SQLite checkpoints and removes the log.
TEST(LockFile, NoCheckpointOnCloseKeepsTheWriteAheadLog) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option ? "option on" : "option off");
    ScratchDir dir;
    std::string db = dir / "t.sqlite";
    sqlite3* conn = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(conn, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    if (option) {
      EXPECT_EQ(tavrel_sqlite_no_checkpoint_on_close(conn), 0);
      int on = -1;
      sqlite3_db_config(conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, -1, &on);
      EXPECT_EQ(on, 1);
    }
    ASSERT_EQ(sqlite3_close(conn), SQLITE_OK);
    EXPECT_EQ(platform::fileExists(db + "-wal"), option);
  }
}

}  // namespace
}  // namespace tavrel::store
