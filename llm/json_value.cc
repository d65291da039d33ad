#include "llm/json_value.h"

#include <algorithm>
#include <cmath>

#include "platform/json.h"
#include "platform/platform_errors.h"
#include "platform/text.h"

namespace tavrel::llm {

namespace {

bool keyLess(const JSONValue::Member& a, const JSONValue::Member& b) { return a.first < b.first; }

// Sorts members by key; when a key repeats, the later member wins.
void sortUnique(JSONValue::Object& o) {
  if (o.size() < 2) return;
  std::stable_sort(o.begin(), o.end(), keyLess);
  size_t out = 0;
  for (size_t i = 0; i < o.size(); ++i) {
    if (out > 0 && o[out - 1].first == o[i].first) {
      o[out - 1].second = std::move(o[i].second);
    } else {
      if (out != i) o[out] = std::move(o[i]);
      ++out;
    }
  }
  o.resize(out);
}

bool sortedUnique(const JSONValue::Object& o) {
  for (size_t i = 1; i < o.size(); ++i)
    if (!(o[i - 1].first < o[i].first)) return false;
  return true;
}

}  // namespace

// Builds a tree from reader events. Open containers keep their elements on two shared
// scratch stacks (one of values, one of members); a container that closes moves its
// range into a vector of exactly its size, so no container grows by reallocation.
// Objects are sorted once, when they close.
class JSONValueBuilder {
 public:
  void null() { put(JSONValue()); }
  void boolean(bool b) { put(JSONValue(b)); }
  void string(std::string&& s) { put(JSONValue(std::move(s))); }
  // The reader refuses numbers beyond the range of a double.
  void number(std::string_view text, bool) { put(JSONValue(json::numberValue(text))); }
  void beginArray() { frames_.push_back(Frame{true, values_.size()}); }
  void endArray() {
    size_t start = frames_.back().start;
    frames_.pop_back();
    JSONValue::Array a(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(start)),
                       std::make_move_iterator(values_.end()));
    values_.resize(start);
    put(JSONValue(std::move(a)));
  }
  void beginObject() { frames_.push_back(Frame{false, members_.size()}); }
  void key(std::string&& k) { members_.emplace_back(std::move(k), JSONValue()); }
  void endObject() {
    size_t start = frames_.back().start;
    frames_.pop_back();
    JSONValue::Object o(std::make_move_iterator(members_.begin() + static_cast<ptrdiff_t>(start)),
                        std::make_move_iterator(members_.end()));
    members_.resize(start);
    if (!sortedUnique(o)) sortUnique(o);
    put(JSONValue(std::move(o), 0));
  }
  JSONValue take() { return std::move(root_); }

 private:
  struct Frame {
    bool isArray;
    size_t start;
  };

  void put(JSONValue v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().isArray) {
      values_.push_back(std::move(v));
    } else {
      // The member was opened by its key.
      members_.back().second = std::move(v);
    }
  }

  std::vector<Frame> frames_;
  std::vector<JSONValue> values_;
  std::vector<JSONValue::Member> members_;
  JSONValue root_;
};

JSONValue::JSONValue(Array a) : kind_(Kind::array) { u_.a = new Array(std::move(a)); }
JSONValue::JSONValue(Object&& sorted, int) : kind_(Kind::object) {
  u_.o = new Object(std::move(sorted));
}

JSONValue JSONValue::object(std::vector<Member> members) {
  sortUnique(members);
  return JSONValue(std::move(members), 0);
}

JSONValue JSONValue::objectDropNils(
    std::vector<std::pair<std::string, std::optional<JSONValue>>> entries) {
  std::vector<Member> members;
  for (auto& e : entries)
    if (e.second) members.emplace_back(std::move(e.first), std::move(*e.second));
  return object(std::move(members));
}

JSONValue::JSONValue(const JSONValue& other) : kind_(other.kind_), u_(other.u_) {
  switch (kind_) {
    case Kind::string:
      u_.s = new std::string(*other.u_.s);
      break;
    case Kind::array:
      u_.a = new Array(*other.u_.a);
      break;
    case Kind::object:
      u_.o = new Object(*other.u_.o);
      break;
    default:
      break;
  }
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
  if (this != &other) {
    JSONValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = other.kind_;
    u_ = other.u_;
    other.kind_ = Kind::null;
  }
  return *this;
}

void JSONValue::release() noexcept {
  switch (kind_) {
    case Kind::string:
      delete u_.s;
      break;
    case Kind::array:
      delete u_.a;
      break;
    case Kind::object:
      delete u_.o;
      break;
    default:
      break;
  }
  kind_ = Kind::null;
}

JSONValue JSONValue::fromData(std::string_view data) {
  JSONValueBuilder builder;
  try {
    json::read(data, builder);
  } catch (const json::ParseError& e) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data was not valid JSON: " + e.message() + " at byte " +
                            std::to_string(e.offset()));
  }
  return builder.take();
}

JSONValue JSONValue::fromDocument(const json::Value& d) {
  switch (d.type()) {
    case json::Type::null:
      return JSONValue();
    case json::Type::boolean:
      return JSONValue(d.asBool());
    case json::Type::integer:
    case json::Type::number:
      return JSONValue(d.asDouble());
    case json::Type::string:
      return JSONValue(d.asString());
    case json::Type::array: {
      Array elements;
      elements.reserve(d.asArray().size());
      for (const json::Value& e : d.asArray()) elements.push_back(fromDocument(e));
      return JSONValue(std::move(elements));
    }
    case json::Type::object: {
      std::vector<Member> members;
      members.reserve(d.asObject().size());
      for (const auto& [k, v] : d.asObject()) members.emplace_back(k, fromDocument(v));
      return object(std::move(members));
    }
  }
  return JSONValue();
}

json::Value JSONValue::document() const {
  switch (kind_) {
    case Kind::null:
      return json::Value();
    case Kind::boolean:
      return json::Value(u_.b);
    case Kind::number:
      return json::Value(u_.d);
    case Kind::string:
      return json::Value(*u_.s);
    case Kind::array: {
      json::Array elements;
      elements.reserve(u_.a->size());
      for (const JSONValue& e : *u_.a) elements.push_back(e.document());
      return json::Value(std::move(elements));
    }
    case Kind::object: {
      json::Object members;
      members.reserve(u_.o->size());
      for (const auto& [k, v] : *u_.o) members.emplace_back(k, v.document());
      return json::Value(std::move(members));
    }
  }
  return json::Value();
}

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  JSONValueBuilder builder;
  try {
    json::read(text, builder);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
  return builder.take();
}

void JSONValue::write(json::Writer& w) const {
  switch (kind_) {
    case Kind::null:
      w.null();
      return;
    case Kind::boolean:
      w.boolean(u_.b);
      return;
    case Kind::number:
      w.number(u_.d);
      return;
    case Kind::string:
      w.string(*u_.s);
      return;
    case Kind::array:
      w.beginArray();
      for (const auto& e : *u_.a) e.write(w);
      w.endArray();
      return;
    case Kind::object:
      w.beginObject();
      // Members are kept sorted; insertion order and sorted order coincide.
      for (const auto& m : *u_.o) {
        w.key(m.first);
        m.second.write(w);
      }
      w.endObject();
      return;
  }
}

namespace {

// An estimate of the compact text's length (exact but for escapes and number digits), so
// that the output buffer is allocated once: growing a multi-megabyte string by doubling
// costs more in fresh pages than the writing itself.
size_t estimatedSize(const JSONValue& v) {
  switch (v.kind()) {
    case JSONValue::Kind::null:
      return 4;
    case JSONValue::Kind::boolean:
      return 5;
    case JSONValue::Kind::number:
      return 24;
    case JSONValue::Kind::string:
      return v.stringValue()->size() + 2;
    case JSONValue::Kind::array: {
      size_t n = 2;
      for (const auto& e : *v.arrayValue()) n += estimatedSize(e) + 1;
      return n;
    }
    case JSONValue::Kind::object: {
      size_t n = 2;
      for (const auto& m : *v.objectValue()) n += m.first.size() + 4 + estimatedSize(m.second);
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string JSONValue::data() const {
  std::string out;
  out.reserve(estimatedSize(*this));
  json::Writer w(out, json::WriteOptions::compact());
  write(w);
  return out;
}

std::string JSONValue::jsonText() const {
  try {
    return data();
  } catch (const json::WriteError&) {
    return "null";
  }
}

std::optional<bool> JSONValue::boolValue() const {
  if (kind_ != Kind::boolean) return std::nullopt;
  return u_.b;
}

std::optional<double> JSONValue::doubleValue() const {
  if (kind_ != Kind::number) return std::nullopt;
  return u_.d;
}

std::optional<int64_t> JSONValue::intValue() const {
  if (kind_ != Kind::number || !std::isfinite(u_.d)) return std::nullopt;
  double t = std::trunc(u_.d);
  // Outside the 64-bit range there is no integer to give.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  const Object& o = *u_.o;
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  if (it == o.end() || it->first != key) return nullptr;
  return &it->second;
}

const JSONValue* JSONValue::at(int64_t index) const {
  if (kind_ != Kind::array || index < 0 || static_cast<uint64_t>(index) >= u_.a->size())
    return nullptr;
  return &(*u_.a)[static_cast<size_t>(index)];
}

void JSONValue::set(std::string key, JSONValue value) {
  Object& o = *u_.o;
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, const std::string& k) { return m.first < k; });
  if (it != o.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    o.emplace(it, std::move(key), std::move(value));
  }
}

void JSONValue::push(JSONValue value) { u_.a->push_back(std::move(value)); }

bool operator==(const JSONValue& a, const JSONValue& b) {
  using Kind = JSONValue::Kind;
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.u_.b == b.u_.b;
    case Kind::number:
      return a.u_.d == b.u_.d;
    case Kind::string:
      return platform::canonicallyEqual(*a.u_.s, *b.u_.s);
    case Kind::array:
      return *a.u_.a == *b.u_.a;
    case Kind::object: {
      // Both are sorted by key, so equal maps have equal member sequences.
      const auto& x = *a.u_.o;
      const auto& y = *b.u_.o;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (x[i].first != y[i].first || !(x[i].second == y[i].second)) return false;
      return true;
    }
  }
  return false;
}

}  // namespace tavrel::llm

namespace tavrel {

json::Value JSONCoding<llm::JSONValue>::encode(const llm::JSONValue& value) {
  return value.document();
}

llm::JSONValue JSONCoding<llm::JSONValue>::decode(const json::Value& value,
                                                  std::vector<std::string>&) {
  return llm::JSONValue::fromDocument(value);
}

}  // namespace tavrel
