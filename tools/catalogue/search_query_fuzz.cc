// Fuzz target: search_memory's reading of a query into phrasings, and the fold key of a hit
// whose excerpt is the input.
//
// Properties: reading never crashes; with phrasings, there is at least one, none is empty,
// none holds a separator word, leading or trailing blanks or a run of blanks; the fold key of a hit
// never holds the excerpt markers « » … and does not change when markers are added around the
// excerpt. Seed lines: tests/fixtures/tools/search_queries.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "tools/catalogue/search_memory_tool.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrel::tools::SearchMemoryTool;
  namespace SearchQuery = tavrel::tools::SearchQuery;
  const std::string text =
      tavrel::platform::repairedUTF8(std::string(reinterpret_cast<const char*>(data), size));
  if (auto phrasings = SearchQuery::phrasings(text)) {
    require(!phrasings->empty());
    for (const std::string& p : *phrasings) {
      require(!p.empty());
      require(p != "|" && p != "OR");
      require(p.find(" | ") == std::string::npos && p.find(" OR ") == std::string::npos);
      require(p.front() != ' ' && p.back() != ' ');
      require(p.find("  ") == std::string::npos);
    }
  }
  tavrel::store::SearchHit hit;
  hit.sessionID = 1;
  hit.excerpt = text;
  const std::string key = SearchMemoryTool::foldKey(hit);
  require(key.find("\u00AB") == std::string::npos && key.find("\u2026") == std::string::npos);
  hit.excerpt = "\u00AB" + text + "\u00BB\u2026";
  require(SearchMemoryTool::foldKey(hit) == key);
  return 0;
}
