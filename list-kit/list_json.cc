// The kit's reading error, word matching and text entry points.
#include "list-kit/list_json.h"

#include <cstdio>

namespace tavrel::listkit {

ListKitError ListKitError::invalidJSON(PyJSONError error) {
  ListKitError e(Kind::invalidJSON);
  e.jsonError_ = std::move(error);
  return e;
}

ListKitError ListKitError::unsupportedSchema(std::string found) {
  ListKitError e(Kind::unsupportedSchema);
  e.path_ = std::move(found);
  return e;
}

ListKitError ListKitError::missingKey(std::string path) {
  ListKitError e(Kind::missingKey);
  e.path_ = std::move(path);
  return e;
}

ListKitError ListKitError::wrongType(std::string path, std::string expected, std::string found) {
  ListKitError e(Kind::wrongType);
  e.path_ = std::move(path);
  e.expected_ = std::move(expected);
  e.found_ = std::move(found);
  return e;
}

ListKitError ListKitError::fromRecordError(const engine::PyRecordError& error) {
  if (error.kind() == engine::PyRecordError::Kind::missingKey) return missingKey(error.path());
  return wrongType(error.path(), error.expected(), error.found());
}

bool operator==(const ListKitError& a, const ListKitError& b) {
  return a.kind_ == b.kind_ && a.path_ == b.path_ && a.expected_ == b.expected_ &&
         a.found_ == b.found_ && a.jsonError_ == b.jsonError_;
}

namespace {

// The parser's error as its case name with labelled values:
// invalid(offset: 3, reason: "Expecting value").
std::string render(const PyJSONError& e) {
  const char* name = "nonFiniteFloat";
  switch (e.kind()) {
    case PyJSONError::Kind::invalid:
      name = "invalid";
      break;
    case PyJSONError::Kind::unsupported:
      name = "unsupported";
      break;
    case PyJSONError::Kind::nonFiniteFloat:
      return name;
  }
  return std::string(name) + "(offset: " + std::to_string(e.offset()) +
         ", reason: " + quotedForMessage(e.reason()) + ")";
}

}  // namespace

std::string ListKitError::description() const {
  switch (kind_) {
    case Kind::invalidJSON:
      return "not JSON: " + (jsonError_ ? render(*jsonError_) : std::string());
    case Kind::unsupportedSchema:
      return "unsupported list schema " + quotedForMessage(path_) + " (this kit reads " +
             "tavrel.list/1)";
    case Kind::missingKey:
      return path_ + ": missing";
    case Kind::wrongType:
      return path_ + ": expected " + expected_ + ", found " + found_;
  }
  return {};
}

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
