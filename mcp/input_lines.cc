#include "mcp/input_lines.h"

#include <unicode/uchar.h>

#include "platform/text.h"

namespace tavrel::mcp {

bool InputLines::isBlank(const std::string& line) {
  for (char32_t c : platform::codePoints(line)) {
    if (c == U'\t') continue;
    if (u_charType(static_cast<UChar32>(c)) != U_SPACE_SEPARATOR) return false;
  }
  return true;
}

void InputLines::take(std::string line, std::vector<Item>& out) const {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (isBlank(line)) return;
  out.push_back({Item::Kind::message, std::move(line)});
}

std::vector<InputLines::Item> InputLines::feed(const char* data, size_t size) {
  std::vector<Item> out;
  buffer_.append(data, size);
  for (localapi::LineBuffer::Frame& f : buffer_.drain()) {
    if (f.kind == localapi::LineBuffer::Frame::Kind::oversize) {
      out.push_back({Item::Kind::oversize, {}});
    } else {
      take(std::move(f.bytes), out);
    }
  }
  return out;
}

std::vector<InputLines::Item> InputLines::finish() {
  std::vector<Item> out;
  if (std::optional<std::string> last = buffer_.finish()) take(std::move(*last), out);
  return out;
}

}  // namespace tavrel::mcp
