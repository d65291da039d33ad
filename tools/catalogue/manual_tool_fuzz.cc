// Fuzz target: the manual's Markdown reader.
//
// Properties: parsing any text never crashes; every section's body starts with its own "## "
// line and is a piece of the text; there is one outline line per heading and subheading; a
// section found by any query is one of the parsed sections; a subheading's index names a
// section.
//
// Seeds: tests/fixtures/tools/manual.md
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/catalogue/manual_tool.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavrel::tools::ManualDocument doc(text);
  require(doc.headings.size() == doc.sections.size());
  require(doc.outline.size() == doc.sections.size() + doc.subheadings.size());
  for (const auto& section : doc.sections) {
    require(section.body.rfind("## ", 0) == 0);
    require(text.find(section.body) != std::string::npos);
  }
  for (const auto& [sub, index] : doc.subheadings) require(index < doc.sections.size());
  const std::string query = text.substr(0, std::min<size_t>(text.size(), 12));
  if (auto found = doc.section(query)) {
    require(std::find(doc.sections.begin(), doc.sections.end(), *found) != doc.sections.end());
  }
  return 0;
}
