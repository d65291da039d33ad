// Translation of a parsed Python pattern into explicit ICU pattern text.
//
// Nothing is left to ICU's own rules: every class, category, "." and case-insensitive
// literal is written as explicit code-point ranges from Python's tables (regex_unicode.h);
// anchors and word boundaries become look-arounds over "\n" and Python's word set. A
// pattern whose case-insensitive backreferences need it is matched against a lowered
// subject instead. Three program texts come out: search, full match, and the non-empty
// probe used after an empty match.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine-core/regex_tree.h"
#include "engine-core/regex_unicode.h"

namespace tavrel::engine {

// How the subject is lowered before matching (one code point to one code point).
enum class PyRegexLowering { none, unicode, ascii };

struct PyRegexCompiled {
  std::string icu;      // the body; "(?:)" when empty
  std::string icuFull;  // "(?:" body ")\z"
  // The non-empty probe, only when the pattern can match empty text: "(?:" body ")"
  // then a test that fails at the run's own start. Its last ICU group (groups + 1) is
  // auxiliary; Python group k is ICU group k in all three programs.
  std::optional<std::string> icuNonEmpty;
  int64_t groups = 0;
  std::map<std::string, int64_t> groupIndex;
  PyRegexLowering lowering = PyRegexLowering::none;
  bool isExact = true;
};

namespace PyRegexCompiler {
PyRegexCompiled compile(const PyParsed& parsed, bool isText);
PyRegexLowering chooseLowering(const std::vector<PyNode>& nodes, bool isText);
// The code points one literal node / one set node accepts, as the compiled programs see
// them: unlowered (the prefilter) or in the lowered subject's terms.
PyCodePointSet literalSet(uint32_t c, int64_t flags, bool isText,
                          PyRegexLowering lowering = PyRegexLowering::none);
PyCodePointSet classSet(const std::vector<PySetItem>& items, bool negate, int64_t flags,
                        bool isText, PyRegexLowering lowering = PyRegexLowering::none);
// ICU text of a set (exposed for tests).
std::string emitSet(const PyCodePointSet& s);
}  // namespace PyRegexCompiler

}  // namespace tavrel::engine
