// Fuzz target: Python-compatible regular expressions, compiled and matched.
//
// The input is a pattern, a line feed and a subject (the first byte, before the pattern,
// picks flags). Properties: compiling never crashes and fails only with PyRegexError;
// matching never crashes; the input operations give the same matches with the literal
// prefilter on as with it off, and the same as the string operations; a pattern that runs
// on ICU gives the same matches on the sre-compatible backtracking matcher (subjects of up
// to 256 bytes).
//
// Seed lines: tests/fixtures/engine-core/python-regex.golden
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "engine-core/py_regex.h"

namespace {

using namespace tavrel::engine;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

std::vector<int64_t> offsets(const std::optional<PyRegexMatch>& m) {
  return m ? m->allOffsets() : std::vector<int64_t>{-2};
}

std::vector<std::vector<int64_t>> offsets(const std::vector<PyRegexMatch>& ms) {
  std::vector<std::vector<int64_t>> out;
  for (const auto& m : ms) out.push_back(m.allOffsets());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // Case-insensitive, multi-line, dot-all and verbose, in any combination.
  static const int64_t kFlags[] = {PyRegexFlags::ignoreCase, PyRegexFlags::multiline,
                                   PyRegexFlags::dotAll, PyRegexFlags::verbose};
  int64_t flags = 0;
  for (int i = 0; i < 4; ++i) {
    if (data[0] & (1 << i)) flags |= kFlags[i];
  }
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\n');
  const std::string_view pattern = rest.substr(0, cut);
  const std::string_view subject = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
  std::optional<PyRegex> re;
  try {
    re.emplace(pattern, PyRegexFlags(flags));
  } catch (const PyRegexError&) {
    return 0;
  }
  try {
    const PyRegexInput input(subject);
    std::vector<int64_t> plain = offsets(re->search(subject));
    std::vector<std::vector<int64_t>> all = offsets(re->finditer(subject));
    std::vector<int64_t> filtered = offsets(re->search(input));
    std::vector<std::vector<int64_t>> filteredAll = offsets(re->finditer(input));
    PyRegex::ScopedPrefiltering off(false);
    require(offsets(re->search(input)) == filtered);
    require(offsets(re->finditer(input)) == filteredAll);
    require(filtered == plain);
    require(filteredAll == all);
    require(offsets(re->match(input)) == offsets(re->match(subject)));
    require(offsets(re->fullmatch(input)) == offsets(re->fullmatch(subject)));
    if (!re->backtracking() && re->isExact() && subject.size() <= 256) {
      std::optional<PyRegex> sre;
      {
        PyRegex::ScopedBacktracking on(true);
        sre.emplace(pattern, PyRegexFlags(flags));
      }
      require(offsets(sre->search(subject)) == plain);
      require(offsets(sre->finditer(subject)) == all);
      require(offsets(sre->match(subject)) == offsets(re->match(subject)));
      require(offsets(sre->fullmatch(subject)) == offsets(re->fullmatch(subject)));
    }
  } catch (const PyRegexError& e) {
    // ICU's own limits (its backtracking stack) end a match; they are reported, not hidden.
    require(e.kind() == PyRegexError::Kind::engine);
  }
  return 0;
}
