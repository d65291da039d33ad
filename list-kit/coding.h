// The field tables from which every record of the kit is read and written. Internal to the
// kit: only list-kit/*.cc include this header.
//
// A record declares its members once, in its writing order, each with its JSON key:
//
//   constexpr Field<Due> kDueFields[] = {
//       field<&Due::t>("t"), field<&Due::at>("at"), field<&Due::day>("day"),
//       field<&Due::label>("label")};
//   constexpr Record<Due> kDue{kDueFields};
//
// The reading kind follows from the member's type (std::string: a required string;
// std::optional<int64_t>: an optional int; a word enumeration; a nested record; a list of any
// of them; std::optional<PyJSON>: a raw member that tells absent from null), so the rules of
// each kind live once, here. Three dialects share the tables:
//   strict  (`field`)        the list records: the first bad member throws ListKitError;
//                            an absent optional is written as null;
//   lax     (`laxField`)     an act's payload: a bad member refuses the whole act (which the
//                            act reader keeps as `other`); an absent optional is left out;
//   lenient (`lenientField`) the List Zuzud's records: a bad optional member reads as absent,
//                            a bad defaulted one keeps its default, lists keep only their
//                            good elements; a bad required member fails the record.
#pragma once

#include <concepts>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "list-kit/act.h"
#include "list-kit/list_json.h"

namespace tavrel::listkit::list {
struct ZuzudLine;
}

namespace tavrel::listkit::coding {

// The kind name of a value in errors: "bool", "int", "float", "string", "array", "object",
// "null".
std::string_view kindName(const PyJSON& value);
// missingKey at `at`.
[[noreturn]] void failMissing(const ListPath& at);
// wrongType at `at` (shown as "$" when empty); a null `found` is reported as "null".
[[noreturn]] void failWrong(const PyJSON* found, const ListPath& at, std::string_view expected);
// The value's object, or wrongType "object" at `at`.
const PyJSONObject& objectAt(const PyJSON& value, const ListPath& at);

// Reading modes.
enum : unsigned {
  kRaise = 1,    // a lenient record throws for a required member (else it only refuses)
  kConsume = 2,  // the value read is the reader's own: texts and raw members are moved out
};

// Field flags.
enum : unsigned {
  kOmitAbsent = 1,  // an absent optional leaves its key out (strict records write null)
  kNullAbsent = 2,  // an absent optional is written as null (acts leave it out)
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
  // Records have at most 40 keys (an item and its zuzud line).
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
  bool (*read)(const PyJSONObject& object, const ListPath& at, const Field& field, R& out,
               unsigned mode);
  // Writes the member into `out` under the field's rules; `flags` may differ from the
  // field's own where a record writes a key in another shape.
  void (*write)(const R& record, const Field& field, PyJSONObject& out, unsigned flags);
  // Run right after the member is read (the document's schema rule); may throw.
  void (*check)(const R& record, const ListPath& at);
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
    // Room for the record's keys, a flattened zuzud line and an act's "action".
    static_assert(N + 10 <= TextEntries::kCapacity, "too many keys for one object's text");
  }

  // Reads every field of `object`, the first-read key first. Returns false when a lax or
  // lenient field refused; strict fields throw.
  bool readFields(const PyJSONObject& object, const ListPath& at, R& out,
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
  R read(const PyJSON& value, const ListPath& at, bool consume = false) const {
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
  // Appends the record's canonical text, with `extra` entries (an act's "action") first.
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
  static bool readOne(const Field<R>& f, const PyJSONObject& object, const ListPath& at, R& out,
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
template <class T>
concept WordType = std::derived_from<T, ListKitWord>;
template <class T>
concept RecordType = requires(const PyJSON& j, const ListPath& p, const T& t) {
  { T::fromJSON(j, p) } -> std::same_as<T>;
  { t.json() } -> std::same_as<PyJSON>;
};
using Contributions = std::map<std::string, double>;

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// The record table of a type read leniently as a list element or optional member (the
// zuzud line's anchor and pieces, the status's unsorted items); specialized beside it.
template <class T>
inline constexpr const Record<T>* lenientRecord = nullptr;

// ---- writing ----

inline PyJSON toJSON(const std::string& v) { return PyJSON(v); }
inline PyJSON toJSON(int64_t v) { return PyJSON(v); }
inline PyJSON toJSON(double v) { return PyJSON(v); }
inline PyJSON toJSON(bool v) { return PyJSON(v); }
inline PyJSON toJSON(const PyJSON& v) { return v; }
inline PyJSON toJSON(const Until& v) { return v.json(); }
PyJSON toJSON(const Contributions& v);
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
void appendText(const Until& v, std::string& out);
void appendText(const Contributions& v, std::string& out);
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
// An item's zuzud line adds its keys to the item's own.
void collectZuzudLine(const list::ZuzudLine& line, TextEntries& out);
// The canonical text of an object held as it is (an `other` act).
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
void readStrict(const PyJSON* v, const ListPath& at, T& out, bool consume) {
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
    } else if constexpr (std::is_same_v<T, Contributions>) {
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
bool readStrictMember(const PyJSONObject& object, const ListPath& at,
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

// ---- lax reading (act payloads) ----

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
    } else if constexpr (std::is_same_v<T, Until>) {
      if (auto d = v->numberValue()) {
        out = Until::epoch(*d);
        return true;
      }
      const std::string* s = v->stringValue();
      if (s) out = Until::fromString(*s);
      return s != nullptr;
    } else if constexpr (std::is_same_v<T, ActAction>) {
      const PyJSONObject* o = v->objectValue();
      if (o) out = ActCoding::action(*o);
      return o != nullptr;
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
bool readLaxMember(const PyJSONObject& object, const ListPath&,
                   const Field<typename MemberOf<decltype(M)>::Class>& field,
                   typename MemberOf<decltype(M)>::Class& record, unsigned) {
  using T = typename MemberOf<decltype(M)>::Type;
  const PyJSON* v = object.find(field.key);
  if constexpr (std::is_same_v<T, bool>) {
    // Every flag of an act reads a missing or null key as false.
    if (!v || v->isNull()) {
      record.*M = false;
      return true;
    }
  }
  return readLax(v, record.*M);
}

// An act's payload field; absent optionals are left out when written unless kNullAbsent,
// and a bool is a flag written only when true.
template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class> laxField(std::string_view key,
                                                                unsigned flags = 0) {
  unsigned f = (flags & kNullAbsent) ? flags : (flags | kOmitAbsent);
  return {key, f | kFlag, &readLaxMember<M>, &writeMember<M>, nullptr, &collectMember<M>};
}

// ---- lenient reading (the List Zuzud's records) ----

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
      return o && lenientRecord<T>->readFields(*o, ListPath(), out, 0);
    }
  }
}

template <auto M>
bool readLenientMember(const PyJSONObject& object, const ListPath& at,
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

}  // namespace tavrel::listkit::coding

// The entry points of a record read strictly and written by its table `table`.
#define TAVREL_LIST_RECORD_CODING(Type, table)                                                  \
  Type Type::fromJSON(const PyJSON& json, const ListPath& at) { return table.read(json, at); }  \
  Type Type::fromJSON(PyJSON&& json, const ListPath& at) { return table.read(json, at, true); } \
  PyJSON Type::json() const { return PyJSON(table.write(*this)); }                              \
  void Type::appendJSONText(std::string& out) const { table.appendText(*this, out); }
