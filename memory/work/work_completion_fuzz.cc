// Fuzz target: window matching and completion reading over arbitrary window text.
//
// Properties: neither reader fails on any bytes; every occurrence of a phrase lies inside the
// text, in order and without overlap; sentence bounds stay within 160 characters of their
// position; a proposal's confidence is 0.85 or 0.68.
//
// Seeds: tests/fixtures/cli/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory/work/work_completion.h"
#include "memory/work/work_context_matcher.h"
#include "platform/text.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t cut = bytes.find('\0');
  std::string_view title =
      cut == std::string_view::npos ? std::string_view("Send the invoice") : bytes.substr(0, cut);
  std::string text(cut == std::string_view::npos ? bytes : bytes.substr(cut + 1));

  WorkContextMatcher::Window window{
      1, "app", std::string(title), std::nullopt, std::nullopt, text, false, false};
  WorkContextMatcher::Target target{2, std::string(title), std::string(title), "project"};
  auto found = WorkContextMatcher::matches(window, {target});
  require(found.size() <= 1);

  size_t count = tavrel::platform::graphemeCount(tavrel::platform::nfc(text));
  size_t last = 0;
  for (auto range : WorkCompletion::occurrences("sent", text)) {
    require(range.lower >= last && range.lower < range.upper && range.upper <= count);
    last = range.upper;
  }
  size_t middle = count / 2;
  size_t start = WorkCompletion::sentenceStart(middle, text);
  size_t end = WorkCompletion::sentenceEnd(middle, text);
  require(start <= middle && middle - start <= 160);
  require(end >= middle && end - middle <= 160);

  std::optional<WorkContextMatcher::Match> object =
      found.empty() ? std::optional<WorkContextMatcher::Match>() : found[0];
  if (auto p = WorkCompletion::propose(title, 2, 1, text, object)) {
    require(p->confidence == 0.85 || p->confidence == 0.68);
  }
  return 0;
}
