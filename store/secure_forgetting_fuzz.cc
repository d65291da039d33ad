// Fuzz target: reading the module and the content option of a CREATE VIRTUAL TABLE statement,
// as stored in the schema (store/secure_forgetting.h).
//
// Properties: nothing throws or crashes; a table is found only for the modules fts3, fts4
// and fts5 and keeps the name it was given; a statement without the word "using" names none;
// the same text always reads the same.
//
// Input: the statement.
// Seed lines: tests/fixtures/store/fulltext-create.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/byte_scan.h"
#include "store/secure_forgetting.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  const auto table = tavrel::store::parseFullTextTable("t", sql);
  if (table) {
    require(table->name == "t");
    require(table->module == "fts3" || table->module == "fts4" || table->module == "fts5");
    require(tavrel::platform::findASCIICaseless(sql, "using") != std::string::npos);
  }
  require(tavrel::store::parseFullTextTable("t", sql) == table);
  return 0;
}
