#include "cli/text_layout.h"

#include "platform/text.h"

namespace tavrel::cli {

std::string oneLine(std::string_view text, std::optional<size_t> max) {
  // 1. Line breaks and tabs become blanks, one per cluster (CRLF is one cluster).
  std::string flat;
  flat.reserve(text.size());
  for (std::string_view cluster : platform::graphemes(text)) {
    char32_t c = platform::firstCodePoint(cluster);
    bool lineBreak = c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
                     c == 0x2029 || c == '\t';
    if (lineBreak) {
      flat.push_back(' ');
    } else {
      flat.append(cluster);
    }
  }
  // 2. Collapse runs of blanks (only U+0020).
  std::string collapsed;
  collapsed.reserve(flat.size());
  for (char ch : flat) {
    if (ch == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(ch);
  }
  // 3. Trim horizontal white space.
  std::string out = platform::trimmed(collapsed, platform::TrimSet::whitespaces);
  // 4. Cut.
  if (max && *max > 0 && *max < platform::graphemeCount(out)) {
    return std::string(platform::graphemePrefix(out, *max - 1)) + "\u2026";
  }
  return out;
}

std::string fitted(std::string_view text, size_t width) {
  std::string out(platform::graphemePrefix(text, width));
  size_t count = platform::graphemeCount(out);
  if (count < width) out.append(width - count, ' ');
  return out;
}

}  // namespace tavrel::cli
