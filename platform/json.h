// The app side's JSON: one reader, one writer and a generic document value.
//
// Every app-side JSON type (the model layer's `JSONValue`, tool arguments, the command
// line's output, stored records) reads and writes through this file, so that all of them
// agree on what JSON they accept and on the bytes they produce.
//
// - `Reader` is an event reader: `read(text, handler)` checks one JSON document (RFC 8259,
//   UTF-8, a top-level scalar allowed, nothing but white space after it) and calls the
//   handler for each token. A document type builds its own tree from the events, so no
//   intermediate tree is made.
// - `Writer` appends tokens to a string; `WriteOptions` set the layout (compact or
//   pretty), slash escaping and the form of numbers. Key order is the caller's business
//   when it writes member by member; `sortedMembers` gives the order the writer uses.
// - `Value` is a generic document (null, boolean, 64-bit integer, double, string, array,
//   object with members in insertion order) with `parse` and `write`, whose `KeyOrder`
//   switch writes members sorted or as inserted.
//
// Usage:
//   json::Value v = json::parse(R"({"b":1,"a":[true,null]})");
//   std::string s = json::write(v);                 // {"a":[true,null],"b":1}
//   std::string p = json::write(v, json::WriteOptions::prettySorted());
//
// Sorted keys are in ascending byte order of their UTF-8 text, which is code-point order.
// All functions are thread-safe on distinct values; a `Value` is a plain value type.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform_errors.h"

namespace tavrel::json {

// ---- Reading ----------------------------------------------------------------------------

struct ReadOptions {
  // Arrays and objects nested deeper than this fail (protects the stack).
  int maxDepth = 512;
};

// The events of `read`. A handler is any type with these members (duck-typed):
//   void null(); void boolean(bool); void string(std::string&&);
//   void number(std::string_view text, bool integral);   // integral: no '.', 'e' or 'E'
//   void beginArray(); void endArray();
//   void beginObject(); void key(std::string&&); void endObject();
// Handlers may throw; the exception passes through `read`.

// Reads one JSON document from `text` and feeds its tokens to `handler`. Throws
// `ParseError` when the text is not exactly one JSON document.
template <typename Handler>
void read(std::string_view text, Handler& handler, const ReadOptions& options = {});

// Parses a number token given by the reader (always valid JSON number text).
double numberValue(std::string_view text);
// The integer value of an integral number token, or none when it does not fit 64 bits.
std::optional<int64_t> integerValue(std::string_view text);

// ---- Writing ----------------------------------------------------------------------------

enum class KeyOrder { sorted, insertion };

enum class NumberForm {
  // Integral doubles without a fractional part ("1"), others in the shortest form that
  // reads back to the same double ("0.5", "1e+20").
  shortest,
  // Integral doubles with ".0" ("1.0"); others as `shortest`.
  decimalPoint,
};

struct WriteOptions {
  KeyOrder keyOrder = KeyOrder::sorted;
  bool escapeSlashes = false;
  bool pretty = false;
  // Pretty layout only: spaces per level, the text between a key and its value, and
  // whether an empty array or object is written with an empty line inside.
  int indent = 2;
  std::string_view keySeparator = " : ";
  bool emptyLineInEmptyContainers = true;
  NumberForm numberForm = NumberForm::shortest;

  // No white space, sorted keys, "/" unescaped.
  static WriteOptions compact() { return {}; }
  // The command line's layout: sorted keys, two-space indentation, `"key" : value`,
  // empty containers as "[", an empty line, "]"; "/" unescaped.
  static WriteOptions prettySorted() {
    WriteOptions o;
    o.pretty = true;
    return o;
  }
};

// Appends tokens to a string, placing separators and (pretty) line breaks itself.
class Writer {
 public:
  explicit Writer(std::string& out, const WriteOptions& options = {})
      : out_(out), options_(options) {}

  void null();
  void boolean(bool b);
  // Throws `WriteError` when `d` is not finite.
  void number(double d);
  void integer(int64_t i);
  void string(std::string_view s);
  void beginArray();
  void endArray();
  void beginObject();
  // The next member's key; the member's value follows with one value call.
  void key(std::string_view k);
  void endObject();

  const WriteOptions& options() const { return options_; }

 private:
  void beforeValue();
  void newline(int depth);

  std::string& out_;
  WriteOptions options_;
  // One entry per open container: whether it has a member or element yet.
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

// Appends `s` as a quoted JSON string.
void appendQuoted(std::string& out, std::string_view s, bool escapeSlashes);
// Appends the text of a finite double in the given form.
void appendNumber(std::string& out, double d, NumberForm form);

// The indices of `keys` in the writer's sorted order (stable for equal keys).
template <typename Members, typename KeyOf>
std::vector<size_t> sortedMembers(const Members& members, KeyOf keyOf);

// ---- The generic document ---------------------------------------------------------------

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
// Members in insertion order; keys are unique.
using Object = std::vector<Member>;

enum class Type { null, boolean, integer, number, string, array, object };

class Value {
 public:
  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : type_(Type::boolean) { u_.b = b; }
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i)
  noexcept : type_(Type::integer) { u_.i = static_cast<int64_t>(i); }
  Value(double d) noexcept : type_(Type::number) { u_.d = d; }
  Value(std::string s) : type_(Type::string) { u_.s = new std::string(std::move(s)); }
  Value(std::string_view s) : type_(Type::string) { u_.s = new std::string(s); }
  Value(const char* s) : type_(Type::string) { u_.s = new std::string(s); }
  Value(Array a);
  Value(Object o);

  Value(const Value& other);
  Value(Value&& other) noexcept : type_(other.type_), u_(other.u_) { other.type_ = Type::null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::null; }
  bool isBool() const { return type_ == Type::boolean; }
  // Integer or double.
  bool isNumber() const { return type_ == Type::integer || type_ == Type::number; }
  bool isString() const { return type_ == Type::string; }
  bool isArray() const { return type_ == Type::array; }
  bool isObject() const { return type_ == Type::object; }

  // Accessors; the caller checks the type first (a wrong type is a programming error and
  // throws std::logic_error).
  bool asBool() const { return check(Type::boolean), u_.b; }
  int64_t asInteger() const { return check(Type::integer), u_.i; }
  // The number as a double (an integer converted).
  double asDouble() const;
  const std::string& asString() const { return check(Type::string), *u_.s; }
  const Array& asArray() const { return check(Type::array), *u_.a; }
  Array& asArray() { return check(Type::array), *u_.a; }
  const Object& asObject() const { return check(Type::object), *u_.o; }
  Object& asObject() { return check(Type::object), *u_.o; }

  // The member under `key` of an object; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member of an object (replacing an existing one in place, else appending).
  void set(std::string key, Value value);
  // Appends an element to an array.
  void push(Value value);

  // Structural equality: same type and value; objects as maps (member order ignored).
  friend bool operator==(const Value& a, const Value& b);

 private:
  void check(Type t) const;
  void release() noexcept;

  Type type_ = Type::null;
  union Payload {
    bool b;
    int64_t i;
    double d;
    std::string* s;
    Array* a;
    Object* o;
  } u_{};
};

// Parses one document. Integral numbers that fit 64 bits become integers, others doubles.
// When a key repeats in an object, the later member wins. Throws `ParseError`.
Value parse(std::string_view text, const ReadOptions& options = {});
// As `parse`, none on failure.
std::optional<Value> tryParse(std::string_view text, const ReadOptions& options = {});

// Writes a document. Throws `WriteError` for a number that is not finite.
std::string write(const Value& value, const WriteOptions& options = {});
void write(Writer& writer, const Value& value);

}  // namespace tavrel::json

#include "platform/json_reader.inc"
