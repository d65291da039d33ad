// The export dump of one database file: its document, its values, chunks and cancellation.
#include "engine-store/export_dump.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine-store/engine_store_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;

std::string dump(const std::string& path, int64_t* rows = nullptr, int* chunks = nullptr) {
  std::string out;
  int calls = 0;
  int64_t n = StoreExportDump::write(
      path,
      [&](const std::string& bytes) {
        out += bytes;
        ++calls;
      },
      [] {});
  if (rows) *rows = n;
  if (chunks) *chunks = calls;
  return out;
}

TEST(ExportDump, DocumentAndValues) {
  TempDir dir;
  {
    platform::Database db(dir / "empty.db", {});
    db.execute("PRAGMA user_version=1");
  }
  int64_t rows = -1;
  EXPECT_EQ(dump(dir / "empty.db", &rows), "{}");
  EXPECT_EQ(rows, 0);
  {
    platform::Database db(dir / "v.db", {});
    db.executeScript(
        "CREATE TABLE b(x); CREATE TABLE a(i, r, t, z, n);"
        "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
        // An FTS5 table with its own content: only its _data, _idx, _docsize and _config
        // tables are left out.
        "CREATE VIRTUAL TABLE f USING fts5(x);"
        "INSERT INTO w VALUES('b', 1), ('a', 2);"
        "INSERT INTO a VALUES(2, 2.0, 'tab\tnl\nq\"b\\\x01\u00e9/', x'010203', NULL);"
        "INSERT INTO a VALUES(-3, 1e-05, '', x'', 1e999);");
  }
  EXPECT_EQ(dump(dir / "v.db", &rows),
            "{\"a\":[{\"i\":2,\"r\":2.0,\"t\":\"tab\\tnl\\nq\\\"b\\\\\\u0001\u00e9/\",\"z\":{"
            "\"base64\":\"AQID\"},\"n\":null},{\"i\":-3,\"r\":1e-05,\"t\":\"\",\"z\":{\"base64\":"
            "\"\"},\"n\":null}],\"b\":[],\"f_content\":[],\"w\":[{\"k\":\"a\",\"v\":2},{\"k\":"
            "\"b\",\"v\":1}]}");
  EXPECT_EQ(rows, 4);
}

TEST(ExportDump, EngineFilesChunksAndFaults) {
  TempDir dir;
  auto clock = std::make_shared<testing::TestClock>(1.7e9, "Europe/Berlin");
  {
    EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"), clock, "", {});
    store.write([](const EngineWriter& w) {
      for (int i = 0; i < 3000; ++i) {
        w.execute("INSERT INTO blocks(block_id, text) VALUES(?, ?)",
                  {MaskedText::trusted("b" + std::to_string(i)),
                   MaskedText::trusted(std::string(500, 'x'))});
      }
    });
    store.close();
  }
  int64_t rows = 0;
  int chunks = 0;
  std::string doc = dump(dir / "one.db", &rows, &chunks);
  EXPECT_GE(chunks, 2);
  EXPECT_EQ(doc.find("blocks_fts"), std::string::npos);
  EXPECT_NE(doc.find("\"grdb_migrations\":["), std::string::npos);
  EXPECT_NE(doc.find("\"snapshot_blocks\":[]"), std::string::npos);
  EXPECT_NO_THROW(PyJSON::parse(doc));
  int calls = 0;
  struct Stop {};
  EXPECT_THROW(StoreExportDump::write(
                   dir / "one.db", [](const std::string&) {},
                   [&] {
                     if (++calls == 2) throw Stop();
                   }),
               Stop);
  std::ofstream(dir / "text.db") << "not a database at all, just some words in a file";
  EXPECT_THROW(dump(dir / "text.db"), StoreExportDump::Failure);
  EXPECT_THROW(dump(dir / "missing.db"), StoreExportDump::Failure);
}

}  // namespace
}  // namespace tavrel::engine
