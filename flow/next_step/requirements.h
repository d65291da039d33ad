// The requirements of a request: the user's request to an AI agent cut into numbered spans
// (bullets, fenced code blocks and sentences), each a byte range of the request's UTF-8
// text. The intent check (intent_verdicts.h) shows the spans to the model one by one and
// stores them with the check; the model's verdicts name them by number.
//
//   auto spans = RequirementSplitter::split("Fix the login page. Then add tests!");
//   spans[1].text(request);      // "Then add tests!"
//
// White space, wherever the splitter trims or tests bytes, is exactly tab, line feed,
// carriage return and blank. Offsets and lengths count bytes, never characters. Everything
// here is pure and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::flow {

// One requirement: number `id` (1-based, in request order) and a byte range of the request.
// Stored as {"id", "offset", "length"} (intent_verdicts.h writes and reads the list).
struct RequirementSpan {
  int64_t id = 0;
  int64_t offset = 0;
  int64_t length = 0;

  bool operator==(const RequirementSpan&) const = default;

  // The span's bytes of `request`, with every ill-formed sequence (a cut character) read as
  // U+FFFD; none when offset or length is negative or the span ends past the request.
  std::optional<std::string> text(std::string_view request) const;
};

// A byte range [offset, offset + length).
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// `bytes[offset, offset + length)` decoded with U+FFFD for ill-formed sequences; none when
// the range is negative or ends past `bytes`.
std::optional<std::string> decodedRange(std::string_view bytes, int64_t offset, int64_t length);

namespace RequirementSplitter {

// The most spans a request yields; the last one then takes in the rest of the text.
inline constexpr int64_t maxSpans = 40;

// The spans of `request`, numbered from 1, at most `maxSpans`.
std::vector<RequirementSpan> split(std::string_view request);
// Every line of `bytes`: each runs up to and including its line feed; text after the last
// line feed is the last line. No bytes, no lines.
std::vector<ByteRange> lineRanges(std::string_view bytes);
// Whether a line already trimmed of white space is a bullet: "- ", "* ", "+ ", "• ",
// "– " or "— " first, or one to three number characters followed by ". " or ") ".
bool isBullet(std::string_view trimmedLine);
// `range` without white space at either end (possibly empty).
ByteRange trimmedRange(std::string_view bytes, ByteRange range);
// The sentences of `range`: each ends at ".", "!" or "?" that is the range's last byte or is
// followed by white space; the rest of the range is the last sentence. Each is trimmed, and
// empty ones are dropped.
std::vector<ByteRange> sentenceRanges(std::string_view bytes, ByteRange range);

}  // namespace RequirementSplitter

namespace FlowByteSpan {

// The smallest index at which `haystack` holds `needle` byte for byte; none when the needle
// is empty, longer than the haystack, or absent. No normalisation of any kind.
std::optional<int64_t> firstIndex(std::string_view needle, std::string_view haystack);

}  // namespace FlowByteSpan

}  // namespace tavrel::flow
