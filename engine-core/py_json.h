// PyJSON: the engine's JSON value, read and written exactly as Python 3.12's json module
// reads and writes it.
//
//   PyJSON v = PyJSON::parse(R"({"b": 1, "a": [true, null]})");
//   v.jdump();                 // {"a":[true,null],"b":1}   sorted keys, no blanks
//   v.dumps(true);             // {"b": 1, "a": [true, null]}   json.dumps defaults
//
// The engine holds 64-bit integers, finite doubles and text without lone surrogates; input
// that Python would read into something else (a big int, NaN, a lone surrogate, UTF-16,
// nesting deeper than 512) is refused with PyJSONError::Kind::unsupported, plain syntax
// errors are `invalid` with Python's message text and a byte offset into the UTF-8 input.
//
// PyJSON and PyJSONObject are values; copies may be read from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine-core/core_errors.h"

namespace tavrel::engine {

// A key compared and hashed by its exact code points (its UTF-8 bytes).
struct PyExactKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};

class PyJSON;

// An insertion-ordered object with Python dict semantics: a repeated key keeps its first
// position and takes the last value. Lookup goes through a hash index once the object has
// more than a handful of members; small objects are scanned.
class PyJSONObject {
 public:
  PyJSONObject() = default;
  PyJSONObject(std::initializer_list<std::pair<std::string, PyJSON>> pairs);
  explicit PyJSONObject(std::vector<std::pair<std::string, PyJSON>> pairs);

  int64_t count() const { return static_cast<int64_t>(keys_.size()); }
  bool isEmpty() const { return keys_.empty(); }
  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<PyJSON>& values() const { return values_; }

  // The value under the exact key, or null when absent.
  const PyJSON* find(std::string_view key) const;
  PyJSON* find(std::string_view key);
  std::optional<PyJSON> get(std::string_view key) const;
  // Replaces a present key's value in place, or appends the key.
  void set(std::string key, PyJSON value);
  // Removes the key (no-op when absent); the others keep their order.
  void remove(std::string_view key);
  // set(key, *value) or remove(key) for nothing.
  void set(std::string key, std::optional<PyJSON> value);

  friend bool operator==(const PyJSONObject& a, const PyJSONObject& b);

 private:
  friend class PyJSON;
  std::optional<size_t> indexOf(std::string_view key) const;
  void rebuildSlots();

  std::vector<std::string> keys_;
  std::vector<PyJSON> values_;
  // key -> index; built once the object passes kScanLimit members.
  std::unique_ptr<std::unordered_map<std::string, size_t, PyExactKeyHash, std::equal_to<>>> slots_;
  static constexpr size_t kScanLimit = 8;

 public:
  PyJSONObject(const PyJSONObject& other);
  PyJSONObject& operator=(const PyJSONObject& other);
  PyJSONObject(PyJSONObject&&) noexcept = default;
  PyJSONObject& operator=(PyJSONObject&&) noexcept = default;
  ~PyJSONObject();
};

class PyJSON {
 public:
  enum class Type { boolean, integer, floating, string, array, object, null };
  using Array = std::vector<PyJSON>;

  PyJSON() : v_(nullptr) {}
  PyJSON(std::nullptr_t) : v_(nullptr) {}
  PyJSON(bool b) : v_(b) {}
  PyJSON(int v) : v_(static_cast<int64_t>(v)) {}
  PyJSON(int64_t v) : v_(v) {}
  PyJSON(double v) : v_(v) {}
  PyJSON(const char* s) : v_(std::string(s)) {}
  PyJSON(std::string s) : v_(std::move(s)) {}
  PyJSON(std::string_view s) : v_(std::string(s)) {}
  PyJSON(Array a) : v_(std::move(a)) {}
  PyJSON(PyJSONObject o) : v_(std::move(o)) {}
  static PyJSON array(std::initializer_list<PyJSON> items) { return PyJSON(Array(items)); }
  PyJSON(const PyJSON&) = default;
  PyJSON(PyJSON&&) noexcept = default;
  PyJSON& operator=(const PyJSON&) = default;
  PyJSON& operator=(PyJSON&&) noexcept = default;
  // Past a fixed depth, nested members are released from a list instead of recursively, so
  // a value of any depth can be destroyed.
  ~PyJSON();

  // Readers. Text entries are UTF-8; text that is not well-formed UTF-8 fails `invalid`
  // "invalid UTF-8" at 0. parse: lone surrogate escapes are refused. jparse: they read as
  // U+FFFD, as Python would keep them.
  static PyJSON parse(std::string_view text);
  static PyJSON parseUTF8(std::span<const uint8_t> bytes);
  static PyJSON jparse(std::string_view text);
  // Python's json.loads of bytes: a UTF-8 BOM is dropped, UTF-8-encoded surrogates pass.
  static PyJSON jparseUTF8(std::span<const uint8_t> bytes);
  // Nothing or empty text gives `fallback`; an `invalid` text gives `fallback`;
  // `unsupported` is thrown.
  static std::optional<PyJSON> load(const std::optional<std::string>& text,
                                    std::optional<PyJSON> fallback);

  // Writers; both throw PyJSONError nonFiniteFloat for NaN or an infinity anywhere.
  // Canonical: sorted keys, "," and ":", non-ASCII raw.
  std::string jdump() const;
  std::vector<uint8_t> jdumpUTF8() const;
  // json.dumps defaults: insertion order, ", " and ": ", ASCII escaping as asked.
  std::string dumps(bool ensureASCII) const;

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::null; }
  std::optional<bool> boolValue() const;
  std::optional<int64_t> intValue() const;
  std::optional<double> doubleValue() const;
  const std::string* stringValue() const { return std::get_if<std::string>(&v_); }
  const Array* arrayValue() const { return std::get_if<Array>(&v_); }
  const PyJSONObject* objectValue() const { return std::get_if<PyJSONObject>(&v_); }
  Array* arrayValue() { return std::get_if<Array>(&v_); }
  PyJSONObject* objectValue() { return std::get_if<PyJSONObject>(&v_); }
  // An int as a double, a double as it is, nothing otherwise.
  std::optional<double> numberValue() const;
  // The member under the exact key of an object; nothing otherwise.
  std::optional<PyJSON> operator[](std::string_view key) const;
  // The element of an array at 0 <= index < count; nothing otherwise.
  std::optional<PyJSON> operator[](int64_t index) const;

  // A copy in which every string value is replaced by f(key, text): `key` is the object key
  // the string sits under (inside an array, the key the array sits under), nullptr at the
  // top. Keys, order and every other value stay. Values of any depth (an explicit stack).
  PyJSON mapStrings(
      const std::function<std::string(const std::string* key, const std::string& text)>& f) const;

  // Structural equality: same case; doubles by bit pattern; objects ignore member order.
  friend bool operator==(const PyJSON& a, const PyJSON& b);

  // Raw access for the reader and writers.
  const auto& storage() const { return v_; }

 private:
  bool hasMembers() const;
  // Moves the members of an array or object to the end of `into`, leaving it empty.
  void takeMembers(std::vector<PyJSON>& into);

  std::variant<bool, int64_t, double, std::string, Array, PyJSONObject, std::nullptr_t> v_;
};

struct PyJSONEquality {
  static bool equal(const PyJSON& a, const PyJSON& b);
};

// The reader. One parser reads one document. The caller guarantees that `bytes` is
// well-formed UTF-8, apart from UTF-8-encoded surrogates under `replace` (the PyJSON entry
// points check this before they build a parser); `bytes` must outlive the parser.
class PyJSONParser {
 public:
  enum class Surrogates { refuse, replace };
  static constexpr int64_t kMaxDepth = 512;

  PyJSONParser(std::string_view bytes, Surrogates surrogates)
      : b_(bytes), surrogates_(surrogates) {}
  // Reads one whole document.
  PyJSON document();
  // Python's json.loads of bytes, with the `replace` policy.
  static PyJSON jparseUTF8(std::span<const uint8_t> bytes);

 private:
  struct Lone {
    int64_t offset;
    uint32_t value;
  };
  [[noreturn]] void fail(PyJSONError::Kind kind, int64_t at, const char* reason) const;
  void skipWhitespace();
  PyJSON value();
  PyJSON object();
  PyJSON array();
  std::string string();
  PyJSON number();
  void enter();
  uint32_t hex4();
  static void appendUTF8(std::string& out, uint32_t cp);
  static std::vector<uint32_t> identity(std::string_view text, const std::vector<Lone>& lone);

  std::string_view b_;
  Surrogates surrogates_;
  // Text from bytes, whose one BOM is already gone: a further BOM is an ordinary character.
  bool fromBytes_ = false;
  size_t i_ = 0;
  int64_t depth_ = 0;
  std::vector<Lone> lastLone_;
};

// The writers: append to a caller's buffer. Values of any depth are written (the open
// arrays and objects are kept on a list, not on the call stack).
struct PyJSONWriter {
  static void write(const PyJSON& value, std::string& out);
  static void writeSpaced(const PyJSON& value, bool ensureASCII, std::string& out);
  static void writeString(std::string_view text, std::string& out);
  static void writeASCIIString(std::string_view text, std::string& out);
  static void appendEscapedUnit(uint16_t unit, std::string& out);
};

}  // namespace tavrel::engine
