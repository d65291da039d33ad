// `JSONValue`: the model layer's in-memory JSON document.
//
// Tool arguments and input schemas, decision states and the wire form of decisions,
// output schemas and raw provider replies are all held as `JSONValue`. It has exactly six
// cases: bool, number (every JSON number is a double; there is no integer case), string,
// array, object (keys unique, no member order) and null.
//
// Reading goes through the app-side JSON reader (platform/json.h); writing produces
// compact JSON with sorted keys and "/" unescaped, integral numbers without a fractional
// part. Objects are stored sorted by key, so writing needs no sort and lookups are binary
// searches.
//
//   auto v = JSONValue::parse(R"({"b":1,"a":[true,null]})");
//   v->jsonText();                       // {"a":[true,null],"b":1}
//   JSONValue o = JSONValue::object({{"q", "text"}, {"n", 2}});
//   if (const JSONValue* q = o["q"]) ...
//
// Equality: same case, numbers as doubles (1 == 1.0, 0 == -0, NaN equals nothing),
// strings by Unicode canonical equivalence, arrays in order, objects as maps.
// A value is a plain value type; concurrent reads are safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::json {
class Writer;
class Value;
}  // namespace tavrel::json

namespace tavrel::llm {

class JSONValue {
 public:
  enum class Kind { boolean, number, string, array, object, null };
  using Array = std::vector<JSONValue>;
  using Member = std::pair<std::string, JSONValue>;
  // Sorted ascending by key (byte order), keys unique.
  using Object = std::vector<Member>;

  JSONValue() noexcept {}
  JSONValue(std::nullptr_t) noexcept {}
  JSONValue(bool b) noexcept : kind_(Kind::boolean) { u_.b = b; }
  template <std::integral I>
  requires(!std::same_as<I, bool>) JSONValue(I i)
  noexcept : kind_(Kind::number) { u_.d = static_cast<double>(i); }
  JSONValue(double d) noexcept : kind_(Kind::number) { u_.d = d; }
  JSONValue(std::string s) : kind_(Kind::string) { u_.s = new std::string(std::move(s)); }
  JSONValue(std::string_view s) : kind_(Kind::string) { u_.s = new std::string(s); }
  JSONValue(const char* s) : kind_(Kind::string) { u_.s = new std::string(s); }
  // An array in the given order.
  JSONValue(Array a);

  // An object from key-value pairs; when a key repeats, the later pair wins.
  static JSONValue object(std::vector<Member> members);
  static JSONValue object(std::initializer_list<Member> members) {
    return object(std::vector<Member>(members));
  }
  // An object of the entries that hold a value; entries without one are left out.
  static JSONValue objectDropNils(std::vector<std::pair<std::string, std::optional<JSONValue>>>);
  static JSONValue emptyObject() { return object(std::vector<Member>{}); }

  // Reads one JSON document from UTF-8 bytes. Throws `DecodingError` (data corrupted)
  // when the bytes are not exactly one JSON document; an empty input included.
  static JSONValue fromData(std::string_view data);
  // As `fromData`, none on any failure; never throws.
  static std::optional<JSONValue> parse(std::string_view text);

  // The same document as the app side's generic value (platform/json.h), and back: numbers
  // become doubles, an object's later member wins over an earlier one with its key.
  static JSONValue fromDocument(const json::Value& document);
  json::Value document() const;

  // Compact JSON, keys sorted, "/" unescaped. Throws `json::WriteError` when a number is
  // not finite.
  std::string data() const;
  // `data()`, or "null" when it fails.
  std::string jsonText() const;
  // Writes this value as one token sequence into a writer (used by enclosing documents).
  void write(json::Writer& writer) const;

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::null; }

  // Typed accessors: none (or nullptr) when the value is of another case.
  std::optional<bool> boolValue() const;
  std::optional<double> doubleValue() const;
  // A finite number truncated toward zero; none when not finite or outside 64 bits.
  std::optional<int64_t> intValue() const;
  const std::string* stringValue() const { return kind_ == Kind::string ? u_.s : nullptr; }
  const Array* arrayValue() const { return kind_ == Kind::array ? u_.a : nullptr; }
  const Object* objectValue() const { return kind_ == Kind::object ? u_.o : nullptr; }

  // The member under `key` of an object; nullptr when absent or not an object.
  const JSONValue* operator[](std::string_view key) const;
  // The element at `index` of an array; nullptr when not an array or out of range.
  const JSONValue* at(int64_t index) const;

  // Sets a member of an object, keeping the keys sorted (this must be an object).
  void set(std::string key, JSONValue value);
  // Appends an element (this must be an array).
  void push(JSONValue value);

  friend bool operator==(const JSONValue& a, const JSONValue& b);

  JSONValue(const JSONValue& other);
  JSONValue(JSONValue&& other) noexcept : kind_(other.kind_), u_(other.u_) {
    other.kind_ = Kind::null;
  }
  JSONValue& operator=(const JSONValue& other);
  JSONValue& operator=(JSONValue&& other) noexcept;
  ~JSONValue() { release(); }

 private:
  friend class JSONValueBuilder;
  explicit JSONValue(Object&& sorted, int);
  void release() noexcept;

  Kind kind_ = Kind::null;
  union Payload {
    bool b;
    double d;
    std::string* s;
    Array* a;
    Object* o;
  } u_{};
};

}  // namespace tavrel::llm

namespace tavrel {
template <class T>
struct JSONCoding;

// A JSON value member of a record holds any JSON, null included.
template <>
struct JSONCoding<llm::JSONValue> {
  static constexpr bool nullIsValue = true;
  static json::Value encode(const llm::JSONValue& value);
  static llm::JSONValue decode(const json::Value& value, std::vector<std::string>& path);
};
}  // namespace tavrel
