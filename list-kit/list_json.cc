// Word matching and text entry points.
#include "list-kit/list_json.h"

#include <cstdio>

namespace tavrel::listkit {

std::string quotedForMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned control = 0x100;  // none
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      control = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {
        control = d;
        ++i;
      }
    }
    if (control != 0x100) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", control);
      out += buf;
      continue;
    }
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

size_t ListKitWord::hash() const {
  if (index_ >= 0) return std::hash<int>()(index_);
  return std::hash<std::string_view>()(other_) ^ 0x9e3779b97f4a7c15ull;
}

int ListKitWord::find(std::span<const std::string_view> words, std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<int>(i);
  }
  return -1;
}

PyJSON parseDocument(std::string_view text) {
  try {
    return PyJSON::parse(text);
  } catch (const PyJSONError& e) {
    throw ListKitError::invalidJSON(e);
  }
}

PyJSON parseDocument(std::span<const uint8_t> bytes) {
  try {
    return PyJSON::parseUTF8(bytes);
  } catch (const PyJSONError& e) {
    throw ListKitError::invalidJSON(e);
  }
}

}  // namespace tavrel::listkit
