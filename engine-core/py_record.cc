// The reading positions and errors of the record coding, and the canonical text writers.
#include "engine-core/py_record.h"

#include <charconv>

namespace tavrel::engine {

void PyJSONPath::appendTo(std::string& out) const {
  if (!parent_) {
    out += text_;
    return;
  }
  if (index_ >= 0) {
    if (parent_->isEmpty()) {
      out += '$';
    } else {
      parent_->appendTo(out);
    }
    out += '[';
    out += std::to_string(index_);
    out += ']';
    return;
  }
  if (!parent_->isEmpty()) {
    parent_->appendTo(out);
    out += '.';
  }
  out += text_;
}

bool PyJSONPath::isEmpty() const {
  // A member or element is never empty; the root is empty when its text is.
  return !parent_ && text_.empty();
}

std::string PyJSONPath::text() const {
  std::string out;
  appendTo(out);
  return out;
}

std::string PyJSONPath::shown() const { return isEmpty() ? std::string("$") : text(); }

namespace pyrecord {

std::string_view kindName(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return "bool";
    case PyJSON::Type::integer:
      return "int";
    case PyJSON::Type::floating:
      return "float";
    case PyJSON::Type::string:
      return "string";
    case PyJSON::Type::array:
      return "array";
    case PyJSON::Type::object:
      return "object";
    case PyJSON::Type::null:
      break;
  }
  return "null";
}

void failMissing(const PyJSONPath& at) { throw PyRecordError::missingKey(at.text()); }

void failWrong(const PyJSON* found, const PyJSONPath& at, std::string_view expected) {
  throw PyRecordError::wrongType(at.shown(), std::string(expected),
                                 std::string(found ? kindName(*found) : "null"));
}

const PyJSONObject& objectAt(const PyJSON& value, const PyJSONPath& at) {
  const PyJSONObject* object = value.objectValue();
  if (!object) failWrong(&value, at, "object");
  return *object;
}

PyJSON toJSON(const NumberMap& v) {
  // std::map orders its keys by their bytes (char_traits compares as unsigned char).
  PyJSONObject out;
  for (const auto& [key, value] : v) out.set(key, PyJSON(value));
  return PyJSON(std::move(out));
}

void TextEntries::write(std::string& out) {
  // Insertion sort: a record has a few dozen keys at most, and they are distinct.
  for (size_t i = 1; i < n_; ++i) {
    TextEntry e = entries_[i];
    size_t j = i;
    for (; j > 0 && e.key < entries_[j - 1].key; --j) entries_[j] = entries_[j - 1];
    entries_[j] = e;
  }
  out += '{';
  for (size_t i = 0; i < n_; ++i) {
    if (i) out += ',';
    PyJSONWriter::writeString(entries_[i].key, out);
    out += ':';
    entries_[i].emit(entries_[i].value, out);
  }
  out += '}';
}

void appendNull(const void*, std::string& out) { out += "null"; }

void appendObject(const PyJSONObject& object, std::string& out) {
  TextEntries entries;
  const auto& keys = object.keys();
  if (keys.size() > TextEntries::kCapacity) {
    PyJSONWriter::write(PyJSON(object), out);
    return;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    entries.add(keys[i], &object.values()[i], &emitValue<PyJSON>);
  }
  entries.write(out);
}

void appendText(std::string_view v, std::string& out) { PyJSONWriter::writeString(v, out); }

void appendText(int64_t v, std::string& out) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

void appendText(double v, std::string& out) { PyJSONWriter::write(PyJSON(v), out); }

void appendText(bool v, std::string& out) { out += v ? "true" : "false"; }

void appendText(const PyJSON& v, std::string& out) { PyJSONWriter::write(v, out); }

void appendText(const NumberMap& v, std::string& out) {
  // The map's order is the byte order of its keys, the canonical order.
  out += '{';
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ',';
    first = false;
    PyJSONWriter::writeString(key, out);
    out += ':';
    appendText(value, out);
  }
  out += '}';
}

}  // namespace pyrecord
}  // namespace tavrel::engine
