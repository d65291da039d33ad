// Both scans walk the text once, from one bracket pair to the next.
#include "memory/digest/citation_scrubber.h"

#include <algorithm>
#include <charconv>

#include "platform/text.h"

namespace tavrel::memory::CitationScrubber {
namespace {

std::string blanksTrimmed(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

}  // namespace

std::optional<int64_t> citedID(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read with the sign so that the most negative value fits.
  std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
    return std::nullopt;
  }
  return value;
}

std::vector<int64_t> ids(Marker marker, std::string_view text) {
  const std::string prefix = "[" + std::string(enumText(marker)) + ":";
  std::vector<int64_t> out;
  std::string_view rest = text;
  while (true) {
    size_t start = rest.find(prefix);
    if (start == std::string_view::npos) return out;
    size_t close = rest.find(']', start + prefix.size());
    if (close == std::string_view::npos) return out;
    std::string inner =
        blanksTrimmed(rest.substr(start + prefix.size(), close - start - prefix.size()));
    if (std::optional<int64_t> id = citedID(inner)) {
      if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
    }
    rest = rest.substr(close + 1);
  }
}

Result scrub(std::string_view text, const Allowed& allowed) {
  if (allowed.empty() || text.empty()) return {std::string(text), 0};
  Result result;
  std::string_view rest = text;
  while (true) {
    size_t open = rest.find('[');
    if (open == std::string_view::npos) break;
    size_t close = rest.find(']', open + 1);
    if (close == std::string_view::npos) break;
    result.text.append(rest.substr(0, open));
    std::string_view inner = rest.substr(open + 1, close - open - 1);

    bool remove = false;
    size_t colon = inner.find(':');
    if (colon != std::string_view::npos) {
      std::optional<Marker> marker = enumFromText<Marker>(blanksTrimmed(inner.substr(0, colon)));
      auto entry = marker ? allowed.find(*marker) : allowed.end();
      if (entry != allowed.end()) {
        std::optional<int64_t> id = citedID(blanksTrimmed(inner.substr(colon + 1)));
        remove = !id || !entry->second.contains(*id);
      }
    }
    if (remove) {
      ++result.stripped;
      if (!result.text.empty() && result.text.back() == ' ') result.text.pop_back();
    } else {
      result.text.append(rest.substr(open, close - open + 1));
    }
    rest = rest.substr(close + 1);
  }
  result.text.append(rest);
  return result;
}

}  // namespace tavrel::memory::CitationScrubber
