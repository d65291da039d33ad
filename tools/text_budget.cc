// Text budgets, windows and excerpts (see text_budget.h).
#include "tools/text_budget.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace tavrel::tools {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

int64_t characterCount(std::string_view s) {
  return static_cast<int64_t>(platform::graphemeCount(s));
}

// Characters [from, to) of `characters` as one text.
std::string joined(const std::vector<std::string_view>& characters, int64_t from, int64_t to) {
  std::string out;
  for (int64_t i = from; i < to; ++i) out += characters[static_cast<size_t>(i)];
  return out;
}

// The character offset at which the earliest match of any term begins, comparing with case
// and diacritics folded away; none when no term matches. Each character is folded on its
// own, so a match maps back to the character in which it begins.
std::optional<int64_t> earliestMatch(const std::vector<std::string_view>& characters,
                                     const std::vector<std::string>& terms) {
  const platform::FoldOptions fold{true, true, false};
  std::string folded;
  std::vector<size_t> startOf;  // the byte offset in `folded` where each character begins
  startOf.reserve(characters.size());
  for (std::string_view c : characters) {
    startOf.push_back(folded.size());
    folded += platform::folded(c, fold);
  }
  std::optional<size_t> best;
  for (const std::string& term : terms) {
    std::string needle = platform::folded(term, fold);
    if (needle.empty()) continue;
    size_t at = folded.find(needle);
    if (at != std::string::npos && (!best || at < *best)) best = at;
  }
  if (!best) return std::nullopt;
  auto it = std::upper_bound(startOf.begin(), startOf.end(), *best);
  return static_cast<int64_t>(it - startOf.begin()) - 1;
}

}  // namespace

TextBudget TextBudget::from(const ToolContext& context) {
  TextBudget b;
  b.remaining = std::max<int64_t>(context.maxTextChars, 0);
  if (!context.allowFullText) b.perItem = ToolContext::previewChars;
  return b;
}

std::optional<std::string> textWindow(std::string_view text, int64_t limit,
                                      const std::vector<std::string>& terms) {
  if (limit < 1 || terms.empty()) return std::nullopt;
  std::vector<std::string_view> characters = platform::graphemes(text);
  const auto count = static_cast<int64_t>(characters.size());
  if (count <= limit) return std::nullopt;
  std::optional<int64_t> match = earliestMatch(characters, terms);
  if (!match) return std::nullopt;
  // Try windows with no marker, one and two; the text is longer than the limit, so at least
  // one marker is always needed.
  for (int64_t k = 0; k <= 2; ++k) {
    if (k == 1 && limit == 1) continue;
    if (k == 2 && limit <= 2) continue;
    int64_t length = limit - k;
    int64_t g = *match - length / 4;
    int64_t s = count < std::max<int64_t>(g, 0) + length ? count - length : g;
    int64_t start = std::max<int64_t>(s, 0);
    int64_t end = std::min(start + length, count);
    bool leading = s >= 1;
    bool trailing = start + length < count;
    if (start < end && (leading ? 1 : 0) + (trailing ? 1 : 0) == k) {
      std::string out = leading ? std::string(kEllipsis) : std::string();
      out += joined(characters, start, end);
      if (trailing) out += kEllipsis;
      return out;
    }
  }
  return std::nullopt;
}

std::string excerpt(std::string_view text, int64_t limit) {
  std::vector<std::string_view> characters = platform::graphemes(text);
  const auto count = static_cast<int64_t>(characters.size());
  if (count <= limit) return std::string(text);
  int64_t keep = std::max<int64_t>(limit, 0);
  // Only the last whitespace character of the prefix counts.
  for (int64_t i = keep - 1; i >= 0; --i) {
    std::string_view c = characters[static_cast<size_t>(i)];
    if (platform::isWhiteSpace(platform::firstCodePoint(c))) {
      if (i > keep / 2) keep = i;
      break;
    }
  }
  return joined(characters, 0, keep) + std::string(kEllipsis);
}

void TextBudget::apply(std::string_view text, ToolJSON& row,
                       const std::vector<std::string>& terms) {
  const int64_t count = characterCount(text);
  const int64_t limit = std::max<int64_t>(
      std::min(perItem.value_or(std::numeric_limits<int64_t>::max()), remaining), 0);
  std::string out;
  if (limit >= count) {
    out = std::string(text);
    remaining -= count;
  } else if (!perItem) {
    if (std::optional<std::string> window = textWindow(text, limit, terms)) {
      out = std::move(*window);
      remaining -= characterCount(out);
    } else {
      out = std::string(platform::graphemePrefix(text, static_cast<size_t>(limit)));
      remaining -= limit;
    }
  } else {
    out = std::string(platform::graphemePrefix(text, static_cast<size_t>(limit)));
    remaining -= limit;
  }
  if (!row.isObject()) row = ToolJSON(json::Object{});
  row.set("text", std::move(out));
  row.set("truncated", limit < count);
  row.set("text_chars", count);
}

void TextBudget::applyExcerpt(std::string_view text, int64_t limit, ToolJSON& row) {
  int64_t cap = limit;
  if (perItem && *perItem < cap) cap = *perItem;
  const int64_t c = std::max<int64_t>(std::min(remaining, cap), 0);
  std::string e = c > 0 ? excerpt(text, c) : std::string();
  int64_t handed = characterCount(e);
  if (handed > c) {
    e = std::string(platform::graphemePrefix(e, static_cast<size_t>(c)));
    handed = c;
  }
  remaining -= handed;
  const int64_t count = characterCount(text);
  if (!row.isObject()) row = ToolJSON(json::Object{});
  row.set("excerpt", std::move(e));
  row.set("truncated", handed < count);
  row.set("text_chars", count);
}

}  // namespace tavrel::tools
