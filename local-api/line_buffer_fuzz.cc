// Fuzz target: the socket's line framing (local-api/line_buffer.h). The input's first byte
// picks the frame limit and the read sizes; the frames must equal a plain reference reading
// of the same bytes, and the buffer never holds more than the limit plus one read.
//
// Seeds: tests/fixtures/local-api/lines-*.bin
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "local-api/line_buffer.h"

using tavrel::localapi::LineBuffer;

namespace {

// Every line of the whole input, judged at once: over the limit → oversize, empty → nothing.
std::vector<LineBuffer::Frame> reference(const std::string& bytes, size_t limit) {
  std::vector<LineBuffer::Frame> out;
  size_t start = 0;
  for (;;) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t length = end - start;
    if (length > limit) {
      out.push_back({LineBuffer::Frame::Kind::oversize, {}});
    } else if (lf != std::string::npos && length > 0) {
      out.push_back({LineBuffer::Frame::Kind::line, bytes.substr(start, length)});
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t limit = data[0] % 64;
  size_t chunk = 1 + data[1] % 16;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  LineBuffer buffer(limit);
  std::vector<LineBuffer::Frame> frames;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    size_t n = std::min(chunk, bytes.size() - at);
    buffer.append(bytes.data() + at, n);
    for (auto& f : buffer.drain()) frames.push_back(std::move(f));
    if (buffer.bufferedBytes() > limit) std::abort();
  }
  if (frames != reference(bytes, limit)) std::abort();
  return 0;
}
