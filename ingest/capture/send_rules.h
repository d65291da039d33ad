// The pure text rules of sent-message detection: what text left a field (clearedText), the
// words of a text (words), whether a block or a prompt shows those words again (blockMatch,
// promptMatch), and where the keyed fingerprint of a cleared field's words lies in a text
// (locate).
//
//   Sends::clearedText(PyStr("hello there"), PyStr("ok"), {});      // "hello there"
//   Sends::blockMatch({PyStr("hello")}, PyStr("Sent 12:04 hello"));   // {1.0, true}
//
// Lengths and positions count code points; a word is a maximal run of characters that
// Python's \w matches, lowered with str.lower(). Everything here is stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_str.h"
#include "engine-store/store_values.h"

namespace tavrel::ingest::Sends {

using WordSet = std::unordered_set<engine::PyStr>;

// The words of a text, in order, repeats kept; none gives no words.
std::vector<engine::PyStr> words(const std::optional<engine::PyStr>& text);

// The text that left a field whose text went from `before` to `after` (none counts as
// empty): the whole stripped old text when the field was emptied, shows only one of its
// labels, or kept at most two characters of an old text longer than four; the stripped
// removed span when at least three words were deleted with nothing typed in their place;
// none otherwise, and always none when the old text has no words.
std::optional<engine::PyStr> clearedText(const std::optional<engine::PyStr>& before,
                                         const std::optional<engine::PyStr>& after,
                                         const WordSet& labels);

// Whether a block text echoes the cleared words `cw`: the score is the share of the distinct
// cleared words found in the block; a match needs a score of at least 0.7 and, for fewer
// than three distinct words, either at least half of the block's non-numeric words among
// them or the block starting with the cleared words and holding fewer than 13 words.
std::pair<double, bool> blockMatch(const std::vector<engine::PyStr>& cw,
                                   const std::optional<engine::PyStr>& blockText);

// Whether a prompt with the distinct words `sw` repeats the distinct cleared words `cs`:
// cover = |sw ∩ cs| / |cs|, back = |cs ∩ sw| / |sw|; a match when cover >= 0.7 and (|cs| >= 3
// or back >= 0.5), or back >= 0.7 and |sw| >= 8. The score is max(cover, back).
std::pair<double, bool> promptMatch(const WordSet& cs, const WordSet& sw);

// One usable field_cleared record of the capture journal.
struct ClearedField {
  int64_t seq = 0;
  double t = 0;
  engine::MaskedText window;  // run id + "/" + the record's window key
  engine::MaskedJSON field = engine::MaskedJSON::null();
  std::string print;  // "f:" + 16 hexadecimal digits
  int64_t low = 0;
  int64_t high = 0;
  bool typed = false;
};

// The code-point span of `text` whose words fingerprint to the record's print under `key`,
// trying runs of low..high words from the left; none when absent. Every fingerprint computed
// adds 1 to `budget`; past SendsFix::maxTries nothing more is computed. For fields of at most
// two words in a text with more than twice as many non-numeric words as the run, only the
// first run of a text of at most 12 words is tried.
std::optional<std::pair<int64_t, int64_t>> locate(const ClearedField& record,
                                                  const engine::PyStr& text, const std::string& key,
                                                  int64_t& budget);

// A send's text as stored: at most 200 code points, a longer text cut to 199 and "…".
engine::MaskedText shortened(const engine::MaskedText& masked);

}  // namespace tavrel::ingest::Sends
