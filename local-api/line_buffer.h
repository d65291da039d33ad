// `LineBuffer`: turns the bytes received on a connection into line frames under a frame
// limit L (bytes per line, not counting the line feed).
//
// - A line of at most L bytes followed by a line feed is one `line` frame (without the line
//   feed); an empty line gives no frame; a carriage return stays in the line.
// - A line longer than L gives one `oversize` frame as soon as more than L bytes of it are
//   buffered, before its line feed arrives; the rest of it is dropped as it arrives, up to
//   and including its line feed, and the next line is framed normally. At most L bytes of
//   one line are ever held.
// - The search for a line feed never goes over the same bytes twice.
//
//   LineBuffer buffer(8'000'000);
//   buffer.append(data, n);
//   for (LineBuffer::Frame& f : buffer.drain()) ...
//
// Not thread-safe; one buffer per connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::localapi {

class LineBuffer {
 public:
  struct Frame {
    enum class Kind { line, oversize };
    Kind kind;
    // `line` only: the bytes of the line without its line feed; never empty.
    std::string bytes;

    bool operator==(const Frame&) const = default;
  };

  explicit LineBuffer(size_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

  void append(const char* data, size_t size) { bytes_.append(data, size); }
  // The frames that the buffered bytes complete, in order; the rest is kept.
  std::vector<Frame> drain();
  // At the end of the input: the last line when it lacks its line feed (none when it is
  // empty or is the rest of an over-long line). The buffer is empty afterwards.
  std::optional<std::string> finish();

  size_t maxFrameBytes() const { return maxFrameBytes_; }
  // Bytes held (at most `maxFrameBytes`, plus one read's worth before `drain`).
  size_t bufferedBytes() const { return bytes_.size() - start_; }

 private:
  size_t maxFrameBytes_;
  std::string bytes_;
  // Bytes before `start_` are consumed and erased at the end of each drain.
  size_t start_ = 0;
  // Bytes after `start_` known to hold no line feed.
  size_t scanned_ = 0;
  bool discarding_ = false;
};

}  // namespace tavrel::localapi
