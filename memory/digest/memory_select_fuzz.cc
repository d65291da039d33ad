// Fuzz target: reading memory-select answers back onto the lines asked.
//
// Properties: any reply either reads as a decision response or not (never a crash, never
// an exception); the labelled lines are a subsequence of the lines asked, in order, each
// with a kind its answer named; a response checked against the request either passes or
// names a violation.
//
// Seeds: tests/fixtures/llm/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/digest/memory_select.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel;
  using namespace tavrel::memory;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<llm::JSONValue> value = llm::JSONValue::parse(text);
  if (!value) return 0;
  std::optional<llm::DecisionResponse> response = llm::DecisionResponse::fromJSON(*value);
  if (!response) return 0;

  std::vector<IndexedLine> lines;
  for (int64_t n : {1, 2, 3, 7, 12}) {
    IndexedLine line;
    line.n = n;
    line.text = "line " + std::to_string(n);
    lines.push_back(line);
  }
  const std::vector<LineIndex::Labelled> labelled = MemorySelect::decode(*response, lines);
  require(labelled.size() <= lines.size());
  size_t at = 0;
  for (const LineIndex::Labelled& l : labelled) {
    while (at < lines.size() && lines[at].n != l.line.n) ++at;
    require(at < lines.size());
    const llm::DecisionAnswer* answer = (*response)[MemorySelect::questionKey(l.line.n)];
    require(answer != nullptr && answer->choice() == std::string(enumText(l.kind)));
    ++at;
  }
  const llm::DecisionRequest request = MemorySelect::request(llm::JSONValue::emptyObject(), lines);
  (void)response->invariantViolation(request.questions);
  return 0;
}
