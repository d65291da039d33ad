// The splitter walks the request's lines once. A line that begins with three backquotes
// opens or closes a fenced block, which becomes one span from its first backquote through
// the closing line's line feed (or to the end of the text when it never closes); lines
// inside a block give nothing of their own. Outside blocks a bullet is one span and any
// other line gives its sentences. Spans whose text holds no letter or number are dropped,
// and past 39 spans the fortieth takes in everything that follows.
#include "flow/next_step/requirements.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace tavrel::flow {

namespace {

bool isSplitterSpace(unsigned char b) { return b == 9 || b == 10 || b == 13 || b == 32; }

bool isTerminator(unsigned char b) { return b == '.' || b == '!' || b == '?'; }

bool isNumberCharacter(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER ||
         platform::hasNumericType(c);
}

bool holdsLetterOrNumber(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    char32_t c = platform::nextCodePoint(text, offset);
    if (c == 0xFFFD) continue;
    if (u_isalpha(static_cast<UChar32>(c)) || isNumberCharacter(c)) return true;
  }
  return false;
}

bool splitterStartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> decodedRange(std::string_view bytes, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0) return std::nullopt;
  auto size = static_cast<int64_t>(bytes.size());
  if (offset > size || length > size - offset) return std::nullopt;
  return platform::repairedUTF8(
      bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
}

std::optional<std::string> RequirementSpan::text(std::string_view request) const {
  return decodedRange(request, offset, length);
}

namespace RequirementSplitter {

std::vector<ByteRange> lineRanges(std::string_view bytes) {
  std::vector<ByteRange> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      lines.push_back({static_cast<int64_t>(start), static_cast<int64_t>(i + 1 - start)});
      start = i + 1;
    }
  }
  if (start < bytes.size()) {
    lines.push_back({static_cast<int64_t>(start), static_cast<int64_t>(bytes.size() - start)});
  }
  return lines;
}

bool isBullet(std::string_view line) {
  static constexpr std::array<std::string_view, 6> markers = {"- ",      "* ",      "+ ",
                                                              "\u2022 ", "\u2013 ", "\u2014 "};
  for (std::string_view marker : markers) {
    if (splitterStartsWith(line, marker)) return true;
  }
  size_t offset = 0;
  int numbers = 0;
  while (offset < line.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(line, offset);
    if (!isNumberCharacter(c)) {
      offset = at;
      break;
    }
    if (++numbers > 3) return false;
  }
  if (numbers == 0) return false;
  std::string_view rest = line.substr(offset);
  return splitterStartsWith(rest, ". ") || splitterStartsWith(rest, ") ");
}

ByteRange trimmedRange(std::string_view bytes, ByteRange range) {
  int64_t begin = range.offset;
  int64_t end = range.offset + range.length;
  while (begin < end && isSplitterSpace(static_cast<unsigned char>(bytes[begin]))) ++begin;
  while (end > begin && isSplitterSpace(static_cast<unsigned char>(bytes[end - 1]))) --end;
  return {begin, end - begin};
}

std::vector<ByteRange> sentenceRanges(std::string_view bytes, ByteRange range) {
  std::vector<ByteRange> sentences;
  int64_t end = range.offset + range.length;
  int64_t start = range.offset;
  auto keep = [&](int64_t from, int64_t to) {
    ByteRange trimmed = trimmedRange(bytes, {from, to - from});
    if (trimmed.length > 0) sentences.push_back(trimmed);
  };
  for (int64_t i = range.offset; i < end; ++i) {
    if (!isTerminator(static_cast<unsigned char>(bytes[i]))) continue;
    bool last = i + 1 == end;
    if (!last && !isSplitterSpace(static_cast<unsigned char>(bytes[i + 1]))) continue;
    keep(start, i + 1);
    start = i + 1;
  }
  if (start < end) keep(start, end);
  return sentences;
}

std::vector<RequirementSpan> split(std::string_view request) {
  std::vector<ByteRange> ranges;
  bool inBlock = false;
  int64_t blockStart = 0;
  for (const ByteRange& line : lineRanges(request)) {
    ByteRange trimmed = trimmedRange(request, line);
    std::string_view text =
        request.substr(static_cast<size_t>(trimmed.offset), static_cast<size_t>(trimmed.length));
    if (splitterStartsWith(text, "```")) {
      if (!inBlock) {
        inBlock = true;
        blockStart = trimmed.offset;
      } else {
        inBlock = false;
        ranges.push_back({blockStart, line.offset + line.length - blockStart});
      }
      continue;
    }
    if (inBlock || text.empty()) continue;
    if (isBullet(text)) {
      ranges.push_back(trimmed);
    } else {
      for (const ByteRange& sentence : sentenceRanges(request, trimmed)) ranges.push_back(sentence);
    }
  }
  auto size = static_cast<int64_t>(request.size());
  if (inBlock) ranges.push_back({blockStart, size - blockStart});

  std::vector<ByteRange> kept;
  for (const ByteRange& range : ranges) {
    if (range.length < 1 || range.offset < 0 || range.offset + range.length > size) continue;
    std::optional<std::string> text = decodedRange(request, range.offset, range.length);
    if (text && holdsLetterOrNumber(*text)) kept.push_back(range);
  }
  if (static_cast<int64_t>(kept.size()) > maxSpans) {
    kept.resize(static_cast<size_t>(maxSpans - 1));
    int64_t restStart = kept.back().offset + kept.back().length;
    kept.push_back({restStart, size - restStart});
  }
  std::vector<RequirementSpan> spans;
  spans.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    spans.push_back({static_cast<int64_t>(i + 1), kept[i].offset, kept[i].length});
  }
  return spans;
}

}  // namespace RequirementSplitter

namespace FlowByteSpan {

std::optional<int64_t> firstIndex(std::string_view needle, std::string_view haystack) {
  if (needle.empty() || needle.size() > haystack.size()) return std::nullopt;
  size_t at = haystack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int64_t>(at);
}

}  // namespace FlowByteSpan

}  // namespace tavrel::flow
