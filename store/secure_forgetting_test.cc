#include "store/secure_forgetting.h"

#include <gtest/gtest.h>

namespace tavrel::store {
namespace {

using Content = FullTextTable::Content;

TEST(ParseFullTextTable, ReadsTheModuleAndWhereTheDocumentsLive) {
  struct Case {
    const char* sql;
    std::optional<FullTextTable> expected;
  };
  const Case cases[] = {
      {"CREATE VIRTUAL TABLE t USING fts5(\n  text, url,\n  content='snapshots', "
       "content_rowid='id',\n  tokenize='porter unicode61 remove_diacritics 2'\n)",
       FullTextTable{"t", "fts5", Content::external}},
      {"CREATE VIRTUAL TABLE t USING fts5(a, b, tokenize='unicode61')",
       FullTextTable{"t", "fts5", Content::own}},
      {"CREATE VIRTUAL TABLE t USING FTS5(a, content='', contentless_delete=1)",
       FullTextTable{"t", "fts5", Content::none}},
      {"create virtual table t using fts4(content=\"chronicle\", summary_md)",
       FullTextTable{"t", "fts4", Content::external}},
      {"CREATE VIRTUAL TABLE t USING fts4(body, content=\"\")",
       FullTextTable{"t", "fts4", Content::none}},
      {"CREATE VIRTUAL TABLE t USING fts3(body)", FullTextTable{"t", "fts3", Content::own}},
      {"CREATE VIRTUAL TABLE t USING fts3", FullTextTable{"t", "fts3", Content::own}},
      // A comma or an option word inside quotes is part of a value, not an option.
      {"CREATE VIRTUAL TABLE t USING fts5(a, tokenize = 'trigram, content=x')",
       FullTextTable{"t", "fts5", Content::own}},
      {"CREATE VIRTUAL TABLE \"using\" USING fts5(a, [content] = [docs])",
       FullTextTable{"t", "fts5", Content::external}},
      {"CREATE VIRTUAL TABLE t USING fts3tokenize(unicode61)", std::nullopt},
      {"CREATE VIRTUAL TABLE t USING fts4aux(docs)", std::nullopt},
      {"CREATE VIRTUAL TABLE t USING rtree(id, a, b)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseFullTextTable("t", c.sql), c.expected) << c.sql;
  }
}

TEST(SecureFullTextDeletes, SetsTheOptionOnEveryFTS5TableOnce) {
  auto store = TavrelStore::inMemory();
  store->dbQueue().write([](platform::Database& db) {
    db.execute("CREATE VIRTUAL TABLE notes_fts4 USING fts4(body)");
    const std::vector<FullTextTable> tables = fullTextTables(db);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[3], (FullTextTable{"snapshots_fts", "fts5", Content::external}));
    secureFullTextDeletes(db);
    secureFullTextDeletes(db);
    for (const char* t : {"snapshots_fts", "entities_fts", "composio_tool_index_fts"}) {
      EXPECT_EQ(
          db.fetchInt64(std::string("SELECT v FROM ") + t + "_config WHERE k = 'secure-delete'"), 1)
          << t;
    }
  });
}

}  // namespace
}  // namespace tavrel::store
