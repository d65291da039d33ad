// `tavrel` given files that are not what it expects, as a careless script or a second user
// would give them: FIFOs, devices, dangling links, folders, truncated and foreign files,
// read-only files and folders, another user's support folder. Each command must end with a
// clear message and leave every file as it was, with nothing new beside it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string& tavrelOddFiles() {
  static const std::string path = built("cli/tavrel");
  return path;
}

// Writes the sample support folder (database and lock file) into `dir`.
void writeSample(const std::string& dir) {
  auto r = run(built("tests/tavrel-test-sample-support-dir"), {dir});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Everything under a folder, the folder included: type, mode, owner, size and a digest of
// the bytes of regular files (FIFOs and devices are never opened).
using Entry = std::tuple<mode_t, uid_t, gid_t, off_t, size_t>;
std::map<std::string, Entry> folderState(const std::string& dir) {
  std::map<std::string, Entry> state;
  auto add = [&](const std::string& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    std::string body;
    if (S_ISREG(st.st_mode)) body = readFile(p);
    if (S_ISLNK(st.st_mode)) body = fs::read_symlink(p).string();
    state[p] = {st.st_mode, st.st_uid, st.st_gid, S_ISDIR(st.st_mode) ? 0 : st.st_size,
                std::hash<std::string>{}(body)};
  };
  add(dir);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    add(it->path().string());
  }
  return state;
}

std::string names(const std::map<std::string, Entry>& state) {
  std::string out;
  for (const auto& [path, entry] : state) out += path + "\n";
  return out;
}

// The built program, copied where any user may run it (the build tree may be private).
const std::string& tavrelForAnyone() {
  static TempDir dir;
  static const std::string path = [] {
    ::chmod(dir.path().c_str(), 0755);
    std::string copy = dir.file("tavrel");
    fs::copy_file(tavrelOddFiles(), copy);
    ::chmod(copy.c_str(), 0755);
    return copy;
  }();
  return path;
}

uid_t nobodyUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

void chownTree(const std::string& dir, uid_t uid) {
  ASSERT_EQ(::lchown(dir.c_str(), uid, static_cast<gid_t>(-1)), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, static_cast<gid_t>(-1)), 0);
  }
}

// Files that are not database files of ours, given to a reading and a writing command.
TEST(OddFiles, RefusedClearlyAndLeftAsTheyWere) {
  TempDir dir;
  writeSample(dir.file("sample"));
  const std::string sample = dir.file("sample/tavrel.sqlite");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int exitCode;
    std::string message;
    bool write;  // also try the writing command
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 1,
       "is a FIFO, not a database file", true},
      {"device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, 1,
       "is a character device, not a database file", true},
      {"dangling", [](const std::string& p) { fs::create_symlink("nowhere.sqlite", p); }, 2,
       "No Tavrel database at ", true},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, 1,
       "is a directory, not a database file", true},
      {"truncated",
       [&](const std::string& p) {
         fs::copy_file(sample, p);
         fs::resize_file(p, 8192);
       },
       1, "database disk image is malformed", true},
      {"foreign",
       [](const std::string& p) {
         auto r = run("/usr/bin/sqlite3", {p,
                                           "CREATE TABLE notes(body); INSERT INTO notes "
                                           "VALUES ('keep'); PRAGMA journal_mode = WAL;"});
         ASSERT_EQ(r.exitCode, 0) << r.err;
       },
       1, "not a Tavrel database: it holds tables but no record of applied migrations", true},
      {"text", [](const std::string& p) { writeFile(p, "just some words, not a database\n"); }, 1,
       "not a Tavrel database: it is not a SQLite database file", true},
      // A writer makes a new database of an empty file; a reader has nothing to read.
      {"empty", [](const std::string& p) { writeFile(p, ""); }, 1,
       "not a Tavrel database: the file is empty", false},
      // Sidecars SQLite cannot use: refused before a lock file or another sidecar is made.
      {"shm-fifo",
       [&](const std::string& p) {
         fs::copy_file(sample, p);
         ASSERT_EQ(::mkfifo((p + "-shm").c_str(), 0600), 0);
       },
       1, "-shm\", reason: \"is a FIFO, not a database file\")", true},
      {"wal-folder",
       [&](const std::string& p) {
         fs::copy_file(sample, p);
         fs::create_directory(p + "-wal");
       },
       1, "-wal\", reason: \"is a directory, not a database file\")", true},
      {"wal-dangling",
       [&](const std::string& p) {
         fs::copy_file(sample, p);
         fs::create_symlink("gone/nowhere-wal", p + "-wal");
       },
       1, "-wal\", reason: \"is a symbolic link to a file that does not exist\")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir place;
    const std::string db = place.file(std::string(c.name) + ".sqlite");
    c.make(db);
    const auto before = folderState(place.path());
    for (const char* command : {"stats", "pause"}) {
      if (std::string(command) == "pause" && !c.write) continue;
      RunOptions o;
      o.timeoutSeconds = 20;
      auto r = run(tavrelOddFiles(), {command, "--db", db}, o);
      EXPECT_FALSE(r.timedOut) << command;
      EXPECT_EQ(r.exitCode, c.exitCode) << command << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << command << ": " << r.err;
      EXPECT_EQ(r.out, "") << command;
      EXPECT_EQ(folderState(place.path()), before) << command << " left:\n"
                                                   << names(folderState(place.path()));
    }
  }
  EXPECT_FALSE(fs::exists("/dev/null.tavrel-write.lock"));
}

// A database with a second name is refused to a writer, with nothing made beside it (no lock
// file, no "-wal", no "-shm"), as every other refusal leaves the folder; a reader reads it.
TEST(OddFiles, HardLinkedDatabaseIsRefusedToWritersLeavingNothing) {
  TempDir dir;
  writeSample(dir.file("sample"));
  TempDir place;
  const std::string db = place.file("tavrel.sqlite");
  fs::copy_file(dir.file("sample/tavrel.sqlite"), db);
  fs::create_hard_link(db, place.file("copy.sqlite"));
  const auto before = folderState(place.path());
  for (const std::string& name : {db, place.file("copy.sqlite")}) {
    auto r = run(tavrelOddFiles(), {"pause", "--db", name});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "Could not open " + name + ": storageUnavailable(path: \"" +
                         fs::canonical(name).string() +
                         "\", reason: \"a writable database must be an ordinary file without "
                         "hard links\")\n");
    EXPECT_EQ(folderState(place.path()), before) << names(folderState(place.path()));
  }
  auto r = run(tavrelOddFiles(), {"stats", "--db", db});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  snapshots      9\n"), std::string::npos) << r.out;
}

// A path too long for the file system: the writer's folders made on the way are removed again.
TEST(OddFiles, PathTooLongLeavesNoFolders) {
  TempDir place;
  std::string db = place.path();
  for (int i = 0; i < 25; ++i) db += "/" + std::string(200, 'f');
  db += "/tavrel.sqlite";
  const auto before = folderState(place.path());
  auto r = run(tavrelOddFiles(), {"pause", "--db", db});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("reason: \"File name too long\")"), std::string::npos) << r.err;
  EXPECT_EQ(folderState(place.path()), before) << names(folderState(place.path()));
}

// A database in a folder that the reader may not write is read as it stands; a read-only
// database is refused by a writer with words that say so. Both change nothing.
TEST(OddFiles, ReadOnlyFolderAndFile) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to act as a second user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string folder = dir.file("support");
  writeSample(folder);
  ::chmod(folder.c_str(), 0755);
  const std::string db = folder + "/tavrel.sqlite";
  ::chmod(db.c_str(), 0644);
  RunOptions nobody;
  nobody.asUser = "nobody";
  nobody.timeoutSeconds = 60;

  auto before = folderState(folder);
  auto r = run(tavrelForAnyone(), {"stats", "--db", db}, nobody);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  snapshots      9\n"), std::string::npos) << r.out;
  r = run(tavrelForAnyone(), {"search", "--db", db, "invoice", "--json"}, nobody);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(folderState(folder), before) << names(folderState(folder));

  // The folder is the reader's own, the file is read-only.
  chownTree(folder, nobodyUid());
  ::chmod(db.c_str(), 0444);
  before = folderState(folder);
  r = run(tavrelForAnyone(), {"pause", "--db", db}, nobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the database file is read-only for this user"), std::string::npos) << r.err;
  EXPECT_EQ(folderState(folder), before) << names(folderState(folder));
}

// The superuser writing into another user's support folder would leave a lock file that
// user's own writers can never take again. It is refused, naming the owner, and nothing
// changes; the owner's own writer still works afterwards.
TEST(OddFiles, AnotherUsersSupportFolderIsNotWritten) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to act as a second user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string folder = dir.file("support");
  writeSample(folder);
  ::chmod(folder.c_str(), 0755);
  chownTree(folder, nobodyUid());
  // The owner's lock file is not there yet (the app has not run since a restore, say).
  fs::remove(folder + "/tavrel.sqlite.tavrel-write.lock");
  const auto before = folderState(folder);
  RunOptions root;
  root.env["TAVREL_SUPPORT_DIR"] = folder;
  for (const char* command : {"pause", "resume"}) {
    auto r = run(tavrelOddFiles(), {command}, root);
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_NE(r.err.find("the database belongs to another user, nobody (uid " +
                         std::to_string(nobodyUid()) + "); only its owner may write it"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folderState(folder), before) << command << " left:\n" << names(folderState(folder));
  }
  RunOptions owner = root;
  owner.asUser = "nobody";
  auto r = run(tavrelForAnyone(), {"pause", "10m"}, owner);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A pre-migration backup killed half-way leaves its private copy folder behind; the next
// writer clears such leftovers before it makes its own copy.
TEST(OddFiles, LeftoverBackupCopiesAreRemoved) {
  TempDir dir;
  writeSample(dir.path());
  const std::string db = dir.file("tavrel.sqlite");
  auto r = run("/usr/bin/sqlite3",
               {db, "DELETE FROM grdb_migrations WHERE identifier = 'v57-work-person-rank'"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string leftover =
      dir.file("backups/.tavrel-copy-0F6E2C1A-5B3D-4E8F-9A7B-1C2D3E4F5A6B");
  fs::create_directories(leftover);
  writeFile(leftover + "/copy.sqlite", std::string(1 << 20, 'x'));
  const std::string unrelated = dir.file("backups/notes.txt");
  writeFile(unrelated, "mine");

  r = run(tavrelOddFiles(), {"pause", "--db", db});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(readFile(unrelated), "mine");
  int backups = 0;
  for (const auto& e : fs::directory_iterator(dir.file("backups"))) {
    if (e.path().extension() == ".sqlite") ++backups;
  }
  EXPECT_EQ(backups, 1);
}

// Arguments are not always UTF-8; the JSON error output always is.
TEST(OddFiles, JSONErrorsAreValidUTF8) {
  auto r = run(tavrelOddFiles(), {"fr\xff\xfe"
                                  "ob",
                                  "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "{\n  \"error\" : \"Unknown command \\\"fr\xEF\xBF\xBD\xEF\xBF\xBDob\\\".\"\n}\n");
}

}  // namespace
}  // namespace tavrel::e2e
