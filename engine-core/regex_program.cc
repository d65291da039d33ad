// Running the ICU programs of a pattern.
#include "engine-core/regex_program.h"

#include <atomic>

#include "engine-core/regex_backtrack.h"

namespace tavrel::engine {
namespace {

std::atomic<int32_t> gStackLimit{kPyRegexStackLimit};

std::unique_ptr<icu::RegexPattern> compileText(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe{};
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(pattern, 0, pe, status));
  if (U_FAILURE(status) || !p) {
    throw PyRegexError::unsupported(std::string("ICU refused the translated pattern: ") +
                                    u_errorName(status));
  }
  return p;
}

void check(UErrorCode status) {
  if (U_FAILURE(status)) {
    throw PyRegexError::engine(std::string("the regular expression engine failed: ") +
                               u_errorName(status));
  }
}

// A matcher over `text` (aliased, not copied) with the process stack limit.
struct Matcher {
  icu::UnicodeString alias;
  std::unique_ptr<icu::RegexMatcher> m;
  Matcher(const icu::RegexPattern& pattern, const PyText& text)
      : alias(false, text.matchString.data(), static_cast<int32_t>(text.utf16Count)) {
    UErrorCode status = U_ZERO_ERROR;
    m.reset(pattern.matcher(alias, status));
    check(status);
    m->useTransparentBounds(true);
    m->useAnchoringBounds(false);
    m->setStackLimit(gStackLimit.load(std::memory_order_relaxed), status);
    check(status);
  }
  void region(int64_t from, int64_t to) {
    UErrorCode status = U_ZERO_ERROR;
    m->region(from, to, status);
    check(status);
  }
};

PyOffsets spans(icu::RegexMatcher& m, const PyText& text, int64_t groups) {
  PyOffsets out(static_cast<size_t>(2 * (groups + 1)), -1);
  for (int64_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    int64_t s = m.start64(static_cast<int32_t>(g), status);
    check(status);
    if (s < 0) continue;
    int64_t e = m.end64(static_cast<int32_t>(g), status);
    check(status);
    out[static_cast<size_t>(2 * g)] = text.toCP(s);
    out[static_cast<size_t>(2 * g + 1)] = text.toCP(e);
  }
  return out;
}

}  // namespace

int32_t PyRegexEngine::stackLimit() { return gStackLimit.load(); }

void PyRegexEngine::setStackLimit(int32_t bytes) { gStackLimit.store(bytes); }

PyRegexProgram::PyRegexProgram(const PyRegexCompiled& compiled,
                               std::unique_ptr<const PyBacktrackProgram> backtracking)
    : compiled_(compiled), backtracking_(std::move(backtracking)) {
  if (backtracking_) return;
  regex_ = compileText(compiled.icu);
  full_ = compileText(compiled.icuFull);
  if (compiled.icuNonEmpty) nonEmpty_ = compileText(*compiled.icuNonEmpty);
}

PyRegexProgram::~PyRegexProgram() = default;

std::optional<PyOffsets> PyRegexProgram::run(Which which, const PyText& text, int64_t from,
                                             bool anchored) const {
  if (backtracking_) {
    using Mode = PyBacktrackProgram::Mode;
    const Mode mode = !anchored                ? Mode::search
                      : which == Which::search ? Mode::match
                      : which == Which::full   ? Mode::fullmatch
                                               : Mode::nonEmpty;
    return backtracking_->run(mode, text, from);
  }
  const icu::RegexPattern* p = which == Which::search ? regex_.get()
                               : which == Which::full ? full_.get()
                                                      : nonEmpty_.get();
  Matcher mt(*p, text);
  mt.region(text.toU16(from), text.utf16Count);
  UErrorCode status = U_ZERO_ERROR;
  bool found = anchored ? mt.m->lookingAt(status) : mt.m->find(status);
  check(status);
  if (!found) return std::nullopt;
  return spans(*mt.m, text, compiled_.groups);
}

// Python 3.7+ scan on top of ICU's own iteration: ICU moves one code point on after an
// empty match, where Python first looks for a non-empty match at the same place. The probe
// restores that; each restart follows a non-empty match, so the loop always advances.
std::vector<PyOffsets> PyRegexProgram::scan(const PyText& text, int64_t from, int64_t limit) const {
  if (backtracking_) return backtracking_->scan(text, from, limit);
  std::vector<PyOffsets> out;
  Matcher mt(*regex_, text);
  std::unique_ptr<Matcher> probe;
  int64_t x = text.toU16(from);
  while (true) {
    mt.region(x, text.utf16Count);
    bool restarted = false;
    while (true) {
      UErrorCode status = U_ZERO_ERROR;
      bool found = mt.m->find(status);
      check(status);
      if (!found) break;
      out.push_back(spans(*mt.m, text, compiled_.groups));
      if (limit > 0 && static_cast<int64_t>(out.size()) >= limit) return out;
      int64_t s = mt.m->start64(status);
      int64_t e = mt.m->end64(status);
      check(status);
      if (s != e || !nonEmpty_) continue;
      if (!probe) probe = std::make_unique<Matcher>(*nonEmpty_, text);
      probe->region(s, text.utf16Count);
      bool pf = probe->m->lookingAt(status);
      check(status);
      if (!pf) continue;
      out.push_back(spans(*probe->m, text, compiled_.groups));
      if (limit > 0 && static_cast<int64_t>(out.size()) >= limit) return out;
      x = probe->m->end64(status);
      check(status);
      restarted = true;
      break;
    }
    if (!restarted) return out;
  }
}

}  // namespace tavrel::engine
