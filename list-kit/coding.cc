// The error helpers of the field tables.
#include "list-kit/coding.h"

#include <charconv>

namespace tavrel::listkit::coding {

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

void failMissing(const ListPath& at) { throw ListKitError::missingKey(at.text()); }

void failWrong(const PyJSON* found, const ListPath& at, std::string_view expected) {
  throw ListKitError::wrongType(at.shown(), std::string(expected),
                                std::string(found ? kindName(*found) : "null"));
}

const PyJSONObject& objectAt(const PyJSON& value, const ListPath& at) {
  const PyJSONObject* object = value.objectValue();
  if (!object) failWrong(&value, at, "object");
  return *object;
}

PyJSON toJSON(const Contributions& v) {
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
    engine::PyJSONWriter::writeString(entries_[i].key, out);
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
    engine::PyJSONWriter::write(PyJSON(object), out);
    return;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    entries.add(keys[i], &object.values()[i], &emitValue<PyJSON>);
  }
  entries.write(out);
}

void appendText(std::string_view v, std::string& out) { engine::PyJSONWriter::writeString(v, out); }

void appendText(int64_t v, std::string& out) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

void appendText(double v, std::string& out) { engine::PyJSONWriter::write(PyJSON(v), out); }

void appendText(bool v, std::string& out) { out += v ? "true" : "false"; }

void appendText(const PyJSON& v, std::string& out) { engine::PyJSONWriter::write(v, out); }

void appendText(const Until& v, std::string& out) {
  if (v.form() == Until::Form::epoch) {
    appendText(v.seconds(), out);
  } else if (v.form() == Until::Form::word) {
    appendText(rawValue(v.untilWord()), out);
  } else {
    appendText(std::string_view(v.string()), out);
  }
}

void appendText(const Contributions& v, std::string& out) {
  // The map's order is the byte order of its keys, the canonical order.
  out += '{';
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ',';
    first = false;
    engine::PyJSONWriter::writeString(key, out);
    out += ':';
    appendText(value, out);
  }
  out += '}';
}

}  // namespace tavrel::listkit::coding
