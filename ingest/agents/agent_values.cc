#include "ingest/agents/agent_values.h"

#include <cmath>

#include "engine-core/float_format.h"
#include "engine-core/unicode.h"

namespace tavrel::ingest {

using engine::PyJSON;

std::string_view AgentBads::rawValue(AgentBad bad) {
  switch (bad) {
    case AgentBad::json:
      return "json";
    case AgentBad::object:
      return "object";
    case AgentBad::field:
      return "field";
    case AgentBad::files:
      return "files";
  }
  return "files";
}

std::optional<AgentBad> AgentBads::fromRaw(std::string_view text) {
  for (AgentBad b : {AgentBad::json, AgentBad::object, AgentBad::field, AgentBad::files}) {
    if (rawValue(b) == text) return b;
  }
  return std::nullopt;
}

AgentImportStats::Entry* AgentImportStats::find(std::string_view key) {
  for (Entry& e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

std::optional<int64_t> AgentImportStats::operator[](std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return e.value;
  }
  return std::nullopt;
}

void AgentImportStats::add(std::string_view key, int64_t n) {
  if (Entry* e = find(key)) {
    e->value += n;
  } else {
    entries_.push_back({std::string(key), n});
  }
}

void AgentImportStats::set(std::string_view key, int64_t value) {
  if (Entry* e = find(key)) {
    e->value = value;
  } else {
    entries_.push_back({std::string(key), value});
  }
}

void AgentImportStats::bad(AgentBad reason, int64_t n) {
  add("bad_" + std::string(AgentBads::rawValue(reason)), n);
  if (reason != AgentBad::files) add("bad_lines", n);
}

std::string AgentImportStats::description() const {
  std::string out = "{";
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i) out += ", ";
    out += entries_[i].key + ": " + std::to_string(entries_[i].value);
  }
  return out + "}";
}

bool AgentTailMemo::unchanged(const std::string& path, int64_t offset,
                              const AgentFileIdentity& file) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return false;
  if (it->second.offset == offset && it->second.file == file) return true;
  entries_.erase(it);
  return false;
}

void AgentTailMemo::set(const std::string& path, Entry entry) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_[path] = entry;
}

void AgentTailMemo::remove(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(path);
}

std::optional<AgentTailMemo::Entry> AgentTailMemo::entry(const std::string& path) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<AgentMetaMemo::Found> AgentMetaMemo::lookup(const std::string& path,
                                                          const AgentFileIdentity& file) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.file == file)) return std::nullopt;
  return Found{it->second.meta, it->second.why};
}

void AgentMetaMemo::set(const std::string& path, Entry entry) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_[path] = std::move(entry);
}

void AgentMetaMemo::retain(const std::set<std::string>& paths) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = paths.count(it->first) ? std::next(it) : entries_.erase(it);
  }
}

size_t AgentMetaMemo::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

namespace {

void appendHex(std::string& out, char prefix, uint32_t c, int digits) {
  static const char* hex = "0123456789abcdef";
  out += '\\';
  out += prefix;
  for (int i = digits - 1; i >= 0; --i) out += hex[(c >> (4 * i)) & 0xF];
}

// Python's str.isprintable() of one code point above U+007F: not of the categories Python
// treats as unprintable.
bool printableAbove127(uint32_t c) {
  std::string_view cat = engine::PyUnicode::category(c);
  return !(cat == "Cc" || cat == "Cf" || cat == "Cs" || cat == "Co" || cat == "Cn" || cat == "Zl" ||
           cat == "Zp" || cat == "Zs");
}

void appendRepr(const PyJSON& value, std::string& out);

void appendReprString(std::string_view text, std::string& out) {
  engine::Scalars scalars = engine::PyUTF8::decode(text);
  bool single = false, dbl = false;
  for (uint32_t c : scalars) {
    single |= c == '\'';
    dbl |= c == '"';
  }
  char quote = single && !dbl ? '"' : '\'';
  out += quote;
  for (uint32_t c : scalars) {
    if (c == static_cast<uint32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 32 || c == 127) {
      appendHex(out, 'x', c, 2);
    } else if (c < 127) {
      out += static_cast<char>(c);
    } else if (printableAbove127(c)) {
      engine::PyUTF8::append(c, out);
    } else if (c <= 0xFF) {
      appendHex(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
      appendHex(out, 'u', c, 4);
    } else {
      appendHex(out, 'U', c, 8);
    }
  }
  out += quote;
}

void appendRepr(const PyJSON& value, std::string& out) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      out += *value.boolValue() ? "True" : "False";
      return;
    case PyJSON::Type::integer:
      out += std::to_string(*value.intValue());
      return;
    case PyJSON::Type::floating:
      out += engine::PyFloatFormat::repr(*value.doubleValue());
      return;
    case PyJSON::Type::string:
      appendReprString(*value.stringValue(), out);
      return;
    case PyJSON::Type::array: {
      out += '[';
      bool first = true;
      for (const PyJSON& item : *value.arrayValue()) {
        if (!first) out += ", ";
        first = false;
        appendRepr(item, out);
      }
      out += ']';
      return;
    }
    case PyJSON::Type::object: {
      const engine::PyJSONObject& object = *value.objectValue();
      out += '{';
      for (size_t i = 0; i < object.keys().size(); ++i) {
        if (i) out += ", ";
        appendReprString(object.keys()[i], out);
        out += ": ";
        appendRepr(object.values()[i], out);
      }
      out += '}';
      return;
    }
    case PyJSON::Type::null:
      out += "None";
      return;
  }
}

}  // namespace

std::string AgentJSON::repr(const PyJSON& value) {
  std::string out;
  appendRepr(value, out);
  return out;
}

std::string AgentJSON::reprString(std::string_view text) {
  std::string out;
  appendReprString(text, out);
  return out;
}

bool AgentJSON::truthy(const PyJSON* value) {
  if (!value) return false;
  switch (value->type()) {
    case PyJSON::Type::boolean:
      return *value->boolValue();
    case PyJSON::Type::integer:
      return *value->intValue() != 0;
    case PyJSON::Type::floating:
      return *value->doubleValue() != 0.0 || std::isnan(*value->doubleValue());
    case PyJSON::Type::string:
      return !value->stringValue()->empty();
    case PyJSON::Type::array:
      return !value->arrayValue()->empty();
    case PyJSON::Type::object:
      return !value->objectValue()->isEmpty();
    case PyJSON::Type::null:
      return false;
  }
  return false;
}

bool AgentJSON::truthy(const std::optional<PyJSON>& value) {
  return truthy(value ? &*value : nullptr);
}

}  // namespace tavrel::ingest
