// The engine's coding of PyJSON records: field tables from which a record is read from a
// PyJSON value and written back, as a value or straight as its canonical text.
//
// A record declares its members once, in its writing order, each with its JSON key:
//
//   constexpr pyrecord::Field<Due> kDueFields[] = {
//       pyrecord::field<&Due::t>("t"), pyrecord::field<&Due::at>("at"),
//       pyrecord::field<&Due::label>("label")};
//   constexpr pyrecord::Record<Due> kDue{kDueFields};
//
//   Due due = kDue.read(json, {});          // throws PyRecordError ("at: missing")
//   PyJSONObject object = kDue.write(due);
//   std::string text;
//   kDue.appendText(due, text);             // the same text as PyJSON(object).jdump()
//
// The reading kind follows from the member's type, so the rules of each kind live once,
// here: a string; an int (a float or a bool is refused); a number (an int converted to a
// double); a bool; a word type (`T::fromRaw(text)` and `rawValue()`, any string); a record
// type (`T::fromJSON(json, path)` and `json()`, declared with TAVREL_PY_RECORD); a map of
// texts to numbers; std::optional of these; std::vector of these; `PyJSON` itself (held as it
// is; std::optional<PyJSON> tells an absent member from null). A type read only loosely (an
// act's payload) names its reading in a `LaxValue` specialization. Three dialects share the
// tables:
//   strict  (`field`)        the first bad member throws PyRecordError (missing key, or a
//                            value of the wrong kind); an absent optional is written as null;
//   lax     (`laxField`)     a bad member refuses the whole record (`readFields` gives false);
//                            an absent optional is left out;
//   lenient (`lenientField`) a bad optional member reads as absent, a bad defaulted one keeps
//                            its default, lists keep only their good elements; a bad required
//                            member refuses the record (throws under kRaise).
// Unknown keys are ignored. Reading and writing are pure; the tables are constants, safe to
// share between threads.
#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine-core/core_errors.h"
#include "engine-core/py_json.h"

namespace tavrel::engine {

// Where a value lies in the document being read. Readers build one on the stack for each
// member and element they descend into and render it only for an error:
//   ""            the document itself (shown as "$" in a wrong-type error)
//   "due"         a member of the document
//   "items[3].due"  a member of an element
// A member or element position refers to its parent, which must outlive it; the root text
// of a path given as text must outlive the path too.
class PyJSONPath {
 public:
  PyJSONPath() = default;
  PyJSONPath(std::string_view text) : text_(text) {}
  PyJSONPath(const char* text) : text_(text) {}
  PyJSONPath(const std::string& text) : text_(text) {}

  PyJSONPath member(std::string_view key) const { return PyJSONPath(this, key, -1); }
  PyJSONPath element(int64_t index) const { return PyJSONPath(this, {}, index); }

  // The path text: "key" under the empty path, "parent.key" otherwise; "parent[3]" for an
  // element, with "$" for an empty parent ("$[0]").
  std::string text() const;
  // The text, or "$" when it is empty (the form of wrong-type errors).
  std::string shown() const;
  bool isEmpty() const;

 private:
  PyJSONPath(const PyJSONPath* parent, std::string_view key, int64_t index)
      : parent_(parent), text_(key), index_(index) {}
  void appendTo(std::string& out) const;

  const PyJSONPath* parent_ = nullptr;
  std::string_view text_;
  int64_t index_ = -1;  // an element's index; -1 for a member or the root
};

namespace pyrecord {

// The kind name of a value in errors: "bool", "int", "float", "string", "array", "object",
// "null".
std::string_view kindName(const PyJSON& value);
// missingKey at `at`.
[[noreturn]] void failMissing(const PyJSONPath& at);
// wrongType at `at` (shown as "$" when empty); a null `found` is reported as "null".
[[noreturn]] void failWrong(const PyJSON* found, const PyJSONPath& at, std::string_view expected);
// The value's object, or wrongType "object" at `at`.
const PyJSONObject& objectAt(const PyJSON& value, const PyJSONPath& at);

// Reading modes.
enum : unsigned {
  kRaise = 1,    // a lenient record throws for a required member (else it only refuses)
  kConsume = 2,  // the value read is the reader's own: texts and raw members are moved out
};

// Field flags.
enum : unsigned {
  kOmitAbsent = 1,  // an absent optional leaves its key out (strict records write null)
  kNullAbsent = 2,  // an absent optional is written as null (lax records leave it out)
  kFlag = 4,        // a bool that reads missing or null as false and is written only when true
  kDefaulted = 8,   // lenient: a missing or unusable value keeps the field's default
};

// The canonical text (PyJSON::jdump's form) written straight from a record, without
// building its JSON value: each field adds entries (a key and how to write its value), the
// object's entries are sorted by key bytes and written in that order. jdump orders keys by
// their bytes too, so both give the same text.
struct TextEntry {
  std::string_view key;
  const void* value;
  void (*emit)(const void* value, std::string& out);
};

class TextEntries {
 public:
  // Records have at most a few dozen keys (with a flattened record's).
  static constexpr size_t kCapacity = 64;
  void add(std::string_view key, const void* value, void (*emit)(const void*, std::string&)) {
    if (n_ < kCapacity) entries_[n_++] = {key, value, emit};
  }
  void add(const TextEntry& e) { add(e.key, e.value, e.emit); }
  // Writes the object: its entries in the byte order of their keys.
  void write(std::string& out);

 private:
  TextEntry entries_[kCapacity];
  size_t n_ = 0;
};

template <class R>
struct Field {
  std::string_view key;
  unsigned flags;
  // Reads the member under `key` of `object`, which lies at `at`. Strict fields throw;
  // lax and lenient fields return false when the member refuses the record (a lenient
  // required member throws instead under kRaise). Under kConsume the caller owns `object`
  // (it is not const underneath) and the member may be moved out of it.
  bool (*read)(const PyJSONObject& object, const PyJSONPath& at, const Field& field, R& out,
               unsigned mode);
  // Writes the member into `out` under the field's rules; `flags` may differ from the
  // field's own where a record writes a key in another shape.
  void (*write)(const R& record, const Field& field, PyJSONObject& out, unsigned flags);
  // Run right after the member is read (the document's schema rule); may throw.
  void (*check)(const R& record, const PyJSONPath& at);
  // Adds the member's entries for the canonical text, by the same rules as `write`.
  void (*collect)(const R& record, const Field& field, TextEntries& out, unsigned flags);
};

// A record's field table, in writing order; reading takes the same order, except that a
// record may name one key it reads first.
template <class R>
class Record {
 public:
  constexpr Record() = default;
  template <size_t N>
  constexpr Record(const Field<R> (&fields)[N], std::string_view readFirst = {})
      : fields_(fields, N), first_(readFirst) {
    // Room for the record's keys, a flattened record's and a few written before them.
    static_assert(N + 10 <= TextEntries::kCapacity, "too many keys for one object's text");
  }

  // Reads every field of `object`, the first-read key first. Returns false when a lax or
  // lenient field refused; strict fields throw.
  bool readFields(const PyJSONObject& object, const PyJSONPath& at, R& out,
                  unsigned mode = kRaise) const {
    if (!first_.empty()) {
      const Field<R>* f = find(first_);
      if (f && !readOne(*f, object, at, out, mode)) return false;
    }
    for (const auto& f : fields_) {
      if (!first_.empty() && f.key == first_) continue;
      if (!readOne(f, object, at, out, mode)) return false;
    }
    return true;
  }
  // A strict record: the value must be an object, then every field is read. With
  // `consume`, `value` is the caller's own (not const underneath) and its texts are moved.
  R read(const PyJSON& value, const PyJSONPath& at, bool consume = false) const {
    const PyJSONObject& object = objectAt(value, at);
    R out{};
    readFields(object, at, out, consume ? (kRaise | kConsume) : unsigned{kRaise});
    return out;
  }
  void writeInto(const R& record, PyJSONObject& out) const {
    for (const auto& f : fields_) f.write(record, f, out, f.flags);
  }
  PyJSONObject write(const R& record) const {
    PyJSONObject out;
    writeInto(record, out);
    return out;
  }
  // Appends the record's canonical text, with `extra` entries (a key written before the
  // record's own, such as an act's "action") first.
  void appendText(const R& record, std::string& out, std::span<const TextEntry> extra = {}) const {
    TextEntries entries;
    for (const auto& e : extra) entries.add(e);
    for (const auto& f : fields_) f.collect(record, f, entries, f.flags);
    entries.write(out);
  }
  // Adds the record's entries to those of an enclosing object (a flattened record).
  void collectInto(const R& record, TextEntries& entries) const {
    for (const auto& f : fields_) f.collect(record, f, entries, f.flags);
  }
  // Writes the one field under `key` with `flags` in place of its own.
  void writeKey(const R& record, std::string_view key, PyJSONObject& out, unsigned flags) const {
    if (const Field<R>* f = find(key)) f->write(record, *f, out, flags);
  }
  const Field<R>* find(std::string_view key) const {
    for (const auto& f : fields_) {
      if (f.key == key) return &f;
    }
    return nullptr;
  }

 private:
  static bool readOne(const Field<R>& f, const PyJSONObject& object, const PyJSONPath& at, R& out,
                      unsigned mode) {
    if (!f.read(object, at, f, out, mode)) return false;
    if (f.check) f.check(out, at);
    return true;
  }
  std::span<const Field<R>> fields_;
  std::string_view first_;
};

// ---- type traits ----

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using Inner = T;
};
template <class T>
struct Vector : std::false_type {};
template <class T>
struct Vector<std::vector<T>> : std::true_type {
  using Element = T;
};
// An enumeration of words that keeps any word it does not name.
template <class T>
concept WordType = requires(std::string_view word, const T& t) {
  { T::fromRaw(word) } -> std::same_as<T>;
  { t.rawValue() } -> std::same_as<std::string_view>;
};
template <class T>
concept RecordType = requires(const PyJSON& j, const PyJSONPath& p, const T& t) {
  { T::fromJSON(j, p) } -> std::same_as<T>;
  { t.json() } -> std::same_as<PyJSON>;
};
// A map of texts to numbers, written with its keys in byte order.
using NumberMap = std::map<std::string, double>;

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// The record table of a type read leniently as a list element or optional member;
// specialized beside the type's table.
template <class T>
inline constexpr const Record<T>* lenientRecord = nullptr;

// The lax reading of a type that is none of the kinds above (an act's time, a nested act):
// specialize with `static bool read(const PyJSON& value, T& out)`, false when the value does
// not read.
template <class T>
struct LaxValue;

// ---- writing ----

inline PyJSON toJSON(const std::string& v) { return PyJSON(v); }
inline PyJSON toJSON(int64_t v) { return PyJSON(v); }
inline PyJSON toJSON(double v) { return PyJSON(v); }
inline PyJSON toJSON(bool v) { return PyJSON(v); }
inline PyJSON toJSON(const PyJSON& v) { return v; }
PyJSON toJSON(const NumberMap& v);
template <WordType W>
PyJSON toJSON(const W& v) {
  return PyJSON(std::string(v.rawValue()));
}
template <class T>
requires requires(const T& t) {
  { t.json() } -> std::same_as<PyJSON>;
}
PyJSON toJSON(const T& v) { return v.json(); }
template <class T>
requires(lenientRecord<T> != nullptr) PyJSON toJSON(const T& v) {
  return PyJSON(lenientRecord<T>->write(v));
}
template <class T>
PyJSON toJSON(const std::vector<T>& v) {
  PyJSON::Array out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(toJSON(e));
  return PyJSON(std::move(out));
}

template <auto M>
void writeMember(const typename MemberOf<decltype(M)>::Class& record,
                 const Field<typename MemberOf<decltype(M)>::Class>& field, PyJSONObject& out,
                 unsigned flags) {
  using T = typename MemberOf<decltype(M)>::Type;
  const T& value = record.*M;
  if constexpr (Optional<T>::value) {
    if (!value) {
      if (!(flags & kOmitAbsent)) out.set(std::string(field.key), PyJSON());
      return;
    }
    out.set(std::string(field.key), toJSON(*value));
  } else {
    if constexpr (std::is_same_v<T, bool>) {
      if ((flags & kFlag) && !value) return;
    }
    out.set(std::string(field.key), toJSON(value));
  }
}

void appendNull(const void*, std::string& out);
void appendText(std::string_view v, std::string& out);
inline void appendText(const std::string& v, std::string& out) {
  appendText(std::string_view(v), out);
}
void appendText(int64_t v, std::string& out);
void appendText(double v, std::string& out);  // throws PyJSONError nonFiniteFloat
void appendText(bool v, std::string& out);
void appendText(const PyJSON& v, std::string& out);
void appendText(const NumberMap& v, std::string& out);
template <WordType W>
void appendText(const W& v, std::string& out) {
  appendText(v.rawValue(), out);
}
template <class T>
requires requires(const T& t, std::string& out) { t.appendJSONText(out); }
void appendText(const T& v, std::string& out) { v.appendJSONText(out); }
template <class T>
requires(lenientRecord<T> != nullptr) void appendText(const T& v, std::string& out) {
  lenientRecord<T>->appendText(v, out);
}
template <class T>
void appendText(const std::vector<T>& v, std::string& out) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    appendText(v[i], out);
  }
  out += ']';
}
template <class T>
void emitValue(const void* value, std::string& out) {
  appendText(*static_cast<const T*>(value), out);
}
// The canonical text of an object held as it is.
void appendObject(const PyJSONObject& object, std::string& out);

template <auto M>
void collectMember(const typename MemberOf<decltype(M)>::Class& record,
                   const Field<typename MemberOf<decltype(M)>::Class>& field, TextEntries& out,
                   unsigned flags) {
  using T = typename MemberOf<decltype(M)>::Type;
  const T& value = record.*M;
  if constexpr (Optional<T>::value) {
    if (!value) {
      if (!(flags & kOmitAbsent)) out.add(field.key, nullptr, &appendNull);
      return;
    }
    out.add(field.key, &*value, &emitValue<typename Optional<T>::Inner>);
  } else {
    if constexpr (std::is_same_v<T, bool>) {
      if ((flags & kFlag) && !value) return;
    }
    out.add(field.key, &value, &emitValue<T>);
  }
}

// ---- scalars, the same in every dialect ----

// Moves a value out of a tree the reader owns, or copies it.
template <class T>
void take(const T& from, T& to, bool consume) {
  if (consume) {
    to = std::move(const_cast<T&>(from));
  } else {
    to = from;
  }
}

template <class T>
inline constexpr bool kScalar = std::is_same_v<T, std::string> || std::is_same_v<T, int64_t> ||
                                std::is_same_v<T, double> || std::is_same_v<T, bool> || WordType<T>;

// The word a wrong-type error expects for a scalar.
template <class T>
constexpr std::string_view expectedWord() {
  if constexpr (std::is_same_v<T, int64_t>) {
    return "int";
  } else if constexpr (std::is_same_v<T, double>) {
    return "number";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else {
    return "string";
  }
}

// A string; an int (a float is refused); a number (an int converted to a double); a bool;
// a word of an enumeration (any string). False when `v` is of another kind.
template <class T>
bool readScalar(const PyJSON& v, T& out, bool consume = false) {
  if constexpr (std::is_same_v<T, std::string>) {
    const std::string* s = v.stringValue();
    if (s) take(*s, out, consume);
    return s != nullptr;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    auto i = v.intValue();
    if (i) out = *i;
    return i.has_value();
  } else if constexpr (std::is_same_v<T, double>) {
    auto d = v.numberValue();
    if (d) out = *d;
    return d.has_value();
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = v.boolValue();
    if (b) out = *b;
    return b.has_value();
  } else {
    static_assert(WordType<T>);
    const std::string* s = v.stringValue();
    if (s) out = T::fromRaw(*s);
    return s != nullptr;
  }
}

// ---- strict reading ----

template <class T>
void readStrict(const PyJSON* v, const PyJSONPath& at, T& out, bool consume) {
  if constexpr (Optional<T>::value) {
    using I = typename Optional<T>::Inner;
    if constexpr (std::is_same_v<I, PyJSON>) {
      // A raw member: absent when missing, held as it is otherwise, null included.
      if (v) {
        out.emplace();
        take(*v, *out, consume);
      } else {
        out.reset();
      }
    } else {
      if (!v || v->isNull()) {
        out.reset();
        return;
      }
      I inner{};
      readStrict(v, at, inner, consume);
      out = std::move(inner);
    }
  } else {
    if (!v) failMissing(at);
    if constexpr (kScalar<T>) {
      if (!readScalar(*v, out, consume)) failWrong(v, at, expectedWord<T>());
    } else if constexpr (std::is_same_v<T, PyJSON>) {
      take(*v, out, consume);
    } else if constexpr (std::is_same_v<T, NumberMap>) {
      const PyJSONObject* o = v->objectValue();
      if (!o) failWrong(v, at, "object");
      T map;
      for (size_t i = 0; i < o->keys().size(); ++i) {
        auto d = o->values()[i].numberValue();
        if (!d) failWrong(&o->values()[i], at.member(o->keys()[i]), "number");
        map[o->keys()[i]] = *d;
      }
      out = std::move(map);
    } else if constexpr (Vector<T>::value) {
      const PyJSON::Array* a = v->arrayValue();
      if (!a) failWrong(v, at, "array");
      T list(a->size());
      for (size_t i = 0; i < a->size(); ++i) {
        readStrict(&(*a)[i], at.element(static_cast<int64_t>(i)), list[i], consume);
      }
      out = std::move(list);
    } else {
      static_assert(RecordType<T>, "no strict reading kind for this type");
      if (consume) {
        out = T::fromJSON(std::move(const_cast<PyJSON&>(*v)), at);
      } else {
        out = T::fromJSON(*v, at);
      }
    }
  }
}

template <auto M>
bool readStrictMember(const PyJSONObject& object, const PyJSONPath& at,
                      const Field<typename MemberOf<decltype(M)>::Class>& field,
                      typename MemberOf<decltype(M)>::Class& record, unsigned mode) {
  using T = typename MemberOf<decltype(M)>::Type;
  const PyJSON* v = object.find(field.key);
  if constexpr (std::is_same_v<T, bool>) {
    if (field.flags & kFlag) {
      if (!v || v->isNull()) {
        record.*M = false;
        return true;
      }
    }
  }
  readStrict(v, at.member(field.key), record.*M, (mode & kConsume) != 0);
  return true;
}

// A strict field: key and member; the reading kind follows from the member's type.
template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class> field(std::string_view key,
                                                             unsigned flags = 0) {
  return {key, flags, &readStrictMember<M>, &writeMember<M>, nullptr, &collectMember<M>};
}

// ---- lax reading ----

template <class T>
bool readLax(const PyJSON* v, T& out) {
  if constexpr (Optional<T>::value) {
    if (!v || v->isNull()) {
      out.reset();
      return true;
    }
    typename Optional<T>::Inner inner{};
    if (!readLax(v, inner)) return false;
    out = std::move(inner);
    return true;
  } else {
    if (!v) return false;
    if constexpr (kScalar<T>) {
      return readScalar(*v, out);
    } else if constexpr (requires { LaxValue<T>::read(*v, out); }) {
      return LaxValue<T>::read(*v, out);
    } else {
      static_assert(Vector<T>::value, "no lax reading kind for this type");
      const PyJSON::Array* a = v->arrayValue();
      if (!a) return false;
      T list(a->size());
      for (size_t i = 0; i < a->size(); ++i) {
        if (!readLax(&(*a)[i], list[i])) return false;
      }
      out = std::move(list);
      return true;
    }
  }
}

template <auto M>
bool readLaxMember(const PyJSONObject& object, const PyJSONPath&,
                   const Field<typename MemberOf<decltype(M)>::Class>& field,
                   typename MemberOf<decltype(M)>::Class& record, unsigned) {
  using T = typename MemberOf<decltype(M)>::Type;
  const PyJSON* v = object.find(field.key);
  if constexpr (std::is_same_v<T, bool>) {
    // Every flag of a lax record reads a missing or null key as false.
    if (!v || v->isNull()) {
      record.*M = false;
      return true;
    }
  }
  return readLax(v, record.*M);
}

// A lax field; absent optionals are left out when written unless kNullAbsent, and a bool is
// a flag written only when true.
template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class> laxField(std::string_view key,
                                                                unsigned flags = 0) {
  unsigned f = (flags & kNullAbsent) ? flags : (flags | kOmitAbsent);
  return {key, f | kFlag, &readLaxMember<M>, &writeMember<M>, nullptr, &collectMember<M>};
}

// ---- lenient reading ----

template <class T>
bool readLenient(const PyJSON* v, T& out) {
  if constexpr (Optional<T>::value) {
    typename Optional<T>::Inner inner{};
    if (v && readLenient(v, inner)) {
      out = std::move(inner);
    } else {
      out.reset();
    }
    return true;
  } else if constexpr (Vector<T>::value) {
    out.clear();
    const PyJSON::Array* a = v ? v->arrayValue() : nullptr;
    if (!a) return true;
    for (const auto& e : *a) {
      typename Vector<T>::Element x{};
      if (readLenient(&e, x)) out.push_back(std::move(x));
    }
    return true;
  } else {
    if (!v) return false;
    if constexpr (kScalar<T>) {
      return readScalar(*v, out);
    } else {
      static_assert(lenientRecord<T> != nullptr, "no lenient reading kind for this type");
      const PyJSONObject* o = v->objectValue();
      return o && lenientRecord<T>->readFields(*o, PyJSONPath(), out, 0);
    }
  }
}

template <auto M>
bool readLenientMember(const PyJSONObject& object, const PyJSONPath& at,
                       const Field<typename MemberOf<decltype(M)>::Class>& field,
                       typename MemberOf<decltype(M)>::Class& record, unsigned mode) {
  using T = typename MemberOf<decltype(M)>::Type;
  const PyJSON* v = object.find(field.key);
  if constexpr (Optional<T>::value || Vector<T>::value) {
    return readLenient(v, record.*M);
  } else {
    if (field.flags & kDefaulted) {
      T x{};
      if (v && readLenient(v, x)) record.*M = std::move(x);
      return true;
    }
    if (v && readLenient(v, record.*M)) return true;
    // A required member: a missing one is reported as found null.
    if (mode & kRaise) failWrong(v, at.member(field.key), expectedWord<T>());
    return false;
  }
}

template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class> lenientField(std::string_view key,
                                                                    unsigned flags = 0) {
  return {key, flags, &readLenientMember<M>, &writeMember<M>, nullptr, &collectMember<M>};
}

}  // namespace pyrecord
}  // namespace tavrel::engine

// Declares the entry points of a record type read strictly and written by a field table:
// `fromJSON` (also from a value the caller gives up), `json()` and `appendJSONText` (the
// canonical text of json(), written straight from the record). Define them with
// TAVREL_DEFINE_PY_RECORD(Type, table).
#define TAVREL_PY_RECORD(Type)                                       \
  static Type fromJSON(const ::tavrel::engine::PyJSON& json,         \
                       const ::tavrel::engine::PyJSONPath& at = {}); \
  static Type fromJSON(::tavrel::engine::PyJSON&& json,              \
                       const ::tavrel::engine::PyJSONPath& at = {}); \
  ::tavrel::engine::PyJSON json() const;                             \
  void appendJSONText(std::string& out) const;

#define TAVREL_DEFINE_PY_RECORD(Type, table)                                                     \
  Type Type::fromJSON(const ::tavrel::engine::PyJSON& json,                                      \
                      const ::tavrel::engine::PyJSONPath& at) {                                  \
    return table.read(json, at);                                                                 \
  }                                                                                              \
  Type Type::fromJSON(::tavrel::engine::PyJSON&& json, const ::tavrel::engine::PyJSONPath& at) { \
    return table.read(json, at, true);                                                           \
  }                                                                                              \
  ::tavrel::engine::PyJSON Type::json() const {                                                  \
    return ::tavrel::engine::PyJSON(table.write(*this));                                         \
  }                                                                                              \
  void Type::appendJSONText(std::string& out) const { table.appendText(*this, out); }
