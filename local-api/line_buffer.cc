// The framing loop (see line_buffer.h). Step by step:
//  1. Search for the next line feed, starting `scanned_` bytes after `start_`.
//  2. Found: the candidate is the bytes before it. Take it when not discarding and it is at
//     most L bytes long; consume it and its line feed either way; `scanned_` restarts at 0.
//  3. When discarding, this line feed ends the over-long line already reported: clear the
//     flag, emit nothing. Else emit `oversize` when nothing was taken, the line when it is
//     not empty. Back to 1.
//  4. No line feed: remember how far was searched. When discarding, drop what is buffered.
//     Else, with more than L bytes buffered, drop them, start discarding and emit
//     `oversize`, once per line.
#include "local-api/line_buffer.h"

#include <cstring>

namespace tavrel::localapi {

std::vector<LineBuffer::Frame> LineBuffer::drain() {
  std::vector<Frame> frames;
  for (;;) {
    const char* base = bytes_.data() + start_;
    size_t available = bytes_.size() - start_;
    const void* lf =
        available > scanned_ ? std::memchr(base + scanned_, '\n', available - scanned_) : nullptr;
    if (!lf) break;
    size_t length = static_cast<size_t>(static_cast<const char*>(lf) - base);
    bool take = !discarding_ && length <= maxFrameBytes_;
    if (discarding_) {
      discarding_ = false;
    } else if (!take) {
      frames.push_back({Frame::Kind::oversize, {}});
    } else if (length > 0) {
      frames.push_back({Frame::Kind::line, std::string(base, length)});
    }
    start_ += length + 1;
    scanned_ = 0;
  }
  scanned_ = bytes_.size() - start_;
  if (discarding_) {
    start_ = bytes_.size();
    scanned_ = 0;
  } else if (scanned_ > maxFrameBytes_) {
    start_ = bytes_.size();
    scanned_ = 0;
    discarding_ = true;
    frames.push_back({Frame::Kind::oversize, {}});
  }
  if (start_ > 0) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  return frames;
}

std::optional<std::string> LineBuffer::finish() {
  std::optional<std::string> last;
  if (!discarding_ && bytes_.size() > start_) last = bytes_.substr(start_);
  bytes_.clear();
  start_ = 0;
  scanned_ = 0;
  discarding_ = false;
  return last;
}

}  // namespace tavrel::localapi
