#include "store/foreign_copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "store/opening/opening.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

using testing::ScratchDir;

ExternalSQLiteError externalErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ExternalSQLiteError& e) {
    return e;
  }
  ADD_FAILURE() << "no ExternalSQLiteError thrown";
  return ExternalSQLiteError::unreadable("none");
}

// Another program's WAL database, kept open so that its "-wal" holds the last rows.
struct ForeignDatabase {
  ScratchDir dir;
  ScratchDir workspace;
  std::string path = dir / "History.db";
  sqlite3* db = nullptr;
  explicit ForeignDatabase(int rows = 5, bool keepOpen = true) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec("PRAGMA journal_mode = WAL");
    exec("CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT, score REAL, icon BLOB, note TEXT)");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int i = 1; i <= rows; ++i) {
      exec("INSERT INTO urls (url, score, icon) VALUES ('https://e.test/" + std::to_string(i) +
           "', " + std::to_string(i) + ".5, x'00ff')");
    }
    if (!keepOpen) {
      sqlite3_close(db);
      db = nullptr;
    }
  }
  ~ForeignDatabase() {
    if (db) sqlite3_close(db);
  }
  void exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  bool workspaceEmpty() { return std::filesystem::is_empty(workspace.path()); }
};

TEST(ExternalSQLite, ReadsRowsCommittedOnlyInTheSidecarAndLeavesTheSourceAlone) {
  ForeignDatabase f;
  ASSERT_GT(std::filesystem::file_size(f.path + "-wal"), 0u);
  auto before = testing::folderState(f.dir.path());
  std::vector<size_t> pages;
  ExternalPage rows;
  readExternalSQLite(f.path, "SELECT id, url, score, icon, note, id AS url FROM urls WHERE id >= ?",
                     {std::any(int64_t{2})}, 2, f.workspace.path(), [&](const ExternalPage& page) {
                       pages.push_back(page.size());
                       rows.insert(rows.end(), page.begin(), page.end());
                     });
  EXPECT_EQ(pages, (std::vector<size_t>{2, 2}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::get<int64_t>(rows[0].at("id")), 2);
  EXPECT_EQ(std::get<double>(rows[0].at("score")), 2.5);
  EXPECT_EQ(std::get<platform::Blob>(rows[0].at("icon")).bytes, std::string("\x00\xff", 2));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0].at("note")));
  EXPECT_EQ(std::get<int64_t>(rows[0].at("url")), 2);  // the later column of that name
  EXPECT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(testing::folderState(f.dir.path()), before);
  EXPECT_TRUE(f.workspaceEmpty());
}

TEST(ExternalSQLite, PagingForms) {
  ForeignDatabase f(3, false);
  int calls = 0;
  readExternalSQLite(f.path, "SELECT * FROM urls", {}, 0, f.workspace.path(),
                     [&](const ExternalPage& page) {
                       EXPECT_EQ(page.size(), 1u);
                       ++calls;
                     });
  EXPECT_EQ(calls, 3);
  readExternalSQLite(f.path, "SELECT * FROM urls WHERE id > 99", {}, 10, f.workspace.path(),
                     [&](const ExternalPage&) { ADD_FAILURE() << "empty page"; });
  EXPECT_EQ(readExternalSQLite(f.path, "SELECT url FROM urls").size(), 3u);
  EXPECT_TRUE(f.workspaceEmpty());
}

TEST(ExternalSQLite, ReadsThroughASymbolicLinkUnderTheTargetsName) {
  ForeignDatabase f(2, false);
  std::string link = f.dir / "link.sqlite";
  ASSERT_EQ(::symlink(f.path.c_str(), link.c_str()), 0);
  std::vector<std::string> copied;
  setExternalCopyHook([&](const std::string& source) { copied.push_back(source); });
  std::string workspaceFile;
  readExternalSQLite(
      link, "SELECT file FROM pragma_database_list WHERE name = 'main'", {}, 10, f.workspace.path(),
      [&](const ExternalPage& page) { workspaceFile = std::get<std::string>(page[0].at("file")); });
  setExternalCopyHook(nullptr);
  EXPECT_EQ(copied, std::vector<std::string>{f.path});
  EXPECT_EQ(workspaceFile.substr(workspaceFile.rfind('/') + 1), "History.db");
  EXPECT_NE(workspaceFile.find("/tavrel-external-"), std::string::npos);
}

TEST(ExternalSQLite, RefusalsAndFailures) {
  ForeignDatabase f(2, false);
  // A query with a syntax error: its own case, no retry.
  int copies = 0;
  setExternalCopyHook([&](const std::string&) { ++copies; });
  auto syntax = externalErrorOf(
      [&] { readExternalSQLite(f.path, "SELEC 1", {}, 10, f.workspace.path(), [](auto&) {}); });
  EXPECT_EQ(syntax.kind(), ExternalSQLiteError::Kind::query);
  EXPECT_EQ(syntax.code(), SQLITE_ERROR);
  EXPECT_EQ(copies, 1);

  auto unsupported = externalErrorOf([&] {
    readExternalSQLite(f.path, "SELECT ?, ?, ?", {std::any(1), std::any(true), std::any(1.5f)}, 10,
                       f.workspace.path(), [](auto&) {});
  });
  EXPECT_EQ(unsupported, ExternalSQLiteError::unsupportedArgument(2, "float"));

  // Not a database: copied once more, then refused with the explanation.
  std::string notes = f.dir / "notes";
  { std::ofstream(notes) << std::string(4096, 'z'); }
  copies = 0;
  auto torn = externalErrorOf([&] {
    readExternalSQLite(notes, "SELECT 1 FROM x", {}, 10, f.workspace.path(), [](auto&) {});
  });
  setExternalCopyHook(nullptr);
  EXPECT_EQ(torn.kind(), ExternalSQLiteError::Kind::readFailed);
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(torn.reason().rfind("notes could not be read as a database (", 0), 0u) << torn.reason();
  EXPECT_TRUE(
      torn.reason().ends_with("It may be corrupt, or it may not be a history database at all."))
      << torn.reason();

  EXPECT_EQ(externalErrorOf([&] { readExternalSQLite(f.dir / "missing.db", "SELECT 1"); }).kind(),
            ExternalSQLiteError::Kind::unreadable);
  EXPECT_EQ(externalErrorOf([&] { readExternalSQLite(f.dir.path(), "SELECT 1"); }),
            ExternalSQLiteError::notARegularFile(f.dir.path()));

  // A path that names no file: the empty one (not the working folder), and one with a NUL
  // byte (not the file named by the text before it, which is a real database here).
  copies = 0;
  setExternalCopyHook([&](const std::string&) { ++copies; });
  EXPECT_EQ(externalErrorOf([&] {
              readExternalSQLite("", "SELECT 1", {}, 10, f.workspace.path(), [](auto&) {});
            }),
            ExternalSQLiteError::readFailed("", kEmptyDatabasePath));
  const std::string withNUL = f.path + std::string(1, '\0') + "-other";
  EXPECT_EQ(externalErrorOf([&] {
              readExternalSQLite(withNUL, "SELECT 1", {}, 10, f.workspace.path(), [](auto&) {});
            }),
            ExternalSQLiteError::readFailed(withNUL, kDatabasePathWithNUL));
  setExternalCopyHook(nullptr);
  EXPECT_EQ(copies, 0);

  // Larger than 2 GiB: refused before anything is copied (a sparse file costs no space).
  std::string huge = f.dir / "huge.db";
  { std::ofstream(huge) << ""; }
  std::filesystem::resize_file(huge, maxExternalDatabaseBytes + 1);
  EXPECT_EQ(
      externalErrorOf(
          [&] { readExternalSQLite(huge, "SELECT 1", {}, 10, f.workspace.path(), [](auto&) {}); }),
      ExternalSQLiteError::tooLarge(huge, maxExternalDatabaseBytes + 1, maxExternalDatabaseBytes));
  EXPECT_TRUE(f.workspaceEmpty());
}

TEST(ExternalSQLite, SidecarCopy) {
  ForeignDatabase f;
  ScratchDir out;
  EXPECT_TRUE(copyWALSidecar(f.path, out / "copy.db"));
  EXPECT_TRUE(platform::fileExists(out / "copy.db-wal"));
  ForeignDatabase closed(1, false);  // closing checkpointed and removed its "-wal"
  EXPECT_FALSE(copyWALSidecar(closed.path, out / "other.db"));
  { std::ofstream(closed.path + "-wal") << ""; }
  EXPECT_FALSE(copyWALSidecar(closed.path, out / "empty.db"));  // empty: nothing to fold
}

}  // namespace
}  // namespace tavrel::store
