// The line discipline of `tavrel-mcp`'s standard input.
//
// A line ends at a line feed, which is removed together with a carriage return right before
// it; the last line may lack its line feed. A line that is empty or holds only blanks, tabs
// and other space separators is skipped (a carriage return is not whitespace here). A line
// over the frame limit (8,000,000 bytes) is reported once, as soon as it passes the limit,
// and its rest is dropped as it arrives.
//
//   InputLines lines(8'000'000);
//   for (InputLines::Item& item : lines.feed(data, n)) ...
//   for (InputLines::Item& item : lines.finish()) ...   // at the end of input
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "local-api/line_buffer.h"

namespace tavrel::mcp {

class InputLines {
 public:
  struct Item {
    enum class Kind { message, oversize };
    Kind kind;
    // `message`: the line as read (not trimmed), without its line ending.
    std::string line;

    bool operator==(const Item&) const = default;
  };

  explicit InputLines(size_t maxLineBytes) : buffer_(maxLineBytes) {}

  std::vector<Item> feed(const char* data, size_t size);
  // The last line when it lacks its line feed.
  std::vector<Item> finish();

  // Whether a line holds only whitespace (tab and the Unicode space separators).
  static bool isBlank(const std::string& line);

 private:
  void take(std::string line, std::vector<Item>& out) const;

  localapi::LineBuffer buffer_;
};

}  // namespace tavrel::mcp
