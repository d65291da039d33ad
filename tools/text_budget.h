// Text budgets, windows and excerpts: how much captured text one tool result may carry.
//
// Every read tool that hands out captured text (snapshot text, working-memory text, call
// turns, snapshot excerpts) passes it through a `TextBudget`. The budget enforces two limits
// of the call's context: a total number of characters shared by all rows of one result, and,
// unless the caller may see full text, a cap per text. It also writes into the row whether
// the text was cut ("truncated") and how long the whole text was ("text_chars"), so a caller
// can tell a cut text from a whole one.
//
// A character is a user-perceived character (an extended grapheme cluster); every count,
// limit and offset here is in characters, and the ellipsis "…" is one.
//
//   TextBudget budget = TextBudget::from(context);   // one per call, threaded through rows
//   for (const Record& r : records) {
//     ToolJSON row = object({{"id", r.id}});
//     budget.apply(r.text, row, terms);               // "text", "truncated", "text_chars"
//   }
//
// Nothing here fails or keeps state beyond the budget itself; a budget belongs to one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tool_json.h"
#include "tools/tool_values.h"

namespace tavrel::tools {

struct TextBudget {
  // Characters still available to the whole result; never below 0.
  int64_t remaining = 0;
  // The most characters one text may take; none means no cap.
  std::optional<int64_t> perItem;

  // The budget of a call: `maxTextChars` (0 when negative), and a cap of
  // `ToolContext::previewChars` per text unless the context allows full text.
  static TextBudget from(const ToolContext& context);

  // Hands out `text` into `row` ("text", "truncated", "text_chars") and spends it. A text that
  // fits goes out whole. Otherwise, with a cap per text, its first characters go out; without
  // one (full text allowed), a window around the earliest match of `terms` goes out, marked
  // with "…" where it was cut, or the first characters when no term matches.
  void apply(std::string_view text, ToolJSON& row, const std::vector<std::string>& terms);

  // Hands out `excerpt(text, limit)` into `row` ("excerpt", "truncated", "text_chars"), the
  // limit lowered to the cap per text and to what remains; an excerpt longer than that limit
  // loses its marker.
  void applyExcerpt(std::string_view text, int64_t limit, ToolJSON& row);
};

// A piece of `text` of at most `limit` characters, markers included, that starts a quarter
// of its length before the earliest match of any term (case and diacritics ignored), with
// "…" on each side where text was left out. None when `limit` < 1, `terms` is empty, the
// text fits in `limit`, no term matches, or no window fits (a `limit` of 1 or 2 around a
// match in the middle).
std::optional<std::string> textWindow(std::string_view text, int64_t limit,
                                      const std::vector<std::string>& terms);

// `text` when it has at most `limit` characters; otherwise its first `limit` characters, cut
// before the last whitespace character when that lies past half of them, followed by "…".
std::string excerpt(std::string_view text, int64_t limit);

}  // namespace tavrel::tools
