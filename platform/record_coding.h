// The coding of described records (platform/record.h): the templates that turn a record's
// member list into its row coding, JSON coding and equality.
//
// Include this file only where records are coded: the .cc that defines a record family
// (TAVREL_DEFINE_RECORD / TAVREL_DEFINE_STORED_RECORD), a value's hand-made `JSONCoding`, and
// tests. Record headers include platform/record.h alone.
//
// A record's coding is a table built once from its member list (each member's key, options,
// place in the record and the coding of its type, `RecordLayout`), walked by non-template
// functions; the codings of the common member types are compiled once, in record_coding.cc.
// So defining a record costs its table and the codings of its own enumerations and nested
// types, not code per member. The rules are stated in platform/record.h.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/database.h"
#include "platform/json.h"
#include "platform/record.h"

namespace tavrel::coding {

// The member names and indices from the document's root to the value being read.
using Path = std::vector<std::string>;

// ---- Single values (record_coding.cc) -----------------------------------------------------

// JSON reads. Each throws `DecodingError` with `path` as the coding path.
int64_t readInt64(const json::Value& v, const Path& path);
double readDouble(const json::Value& v, const Path& path);
std::string readString(const json::Value& v, const Path& path);
bool readBool(const json::Value& v, const Path& path);
// Padded standard Base64 text, decoded.
std::string readBytes(const json::Value& v, const Path& path);
// The index of the text in `texts`; `dataCorrupted` naming `typeName` when it is none.
size_t readEnumIndex(const json::Value& v, const Path& path, std::string_view typeName,
                     const std::string_view* texts, size_t count);
size_t enumIndexOfKey(std::string_view key, const Path& path, std::string_view typeName,
                      const std::string_view* texts, size_t count, bool skipUnknown);
const json::Array& readArray(const json::Value& v, const Path& path);
const json::Object& readObject(const json::Value& v, const Path& path);

[[noreturn]] void throwTypeMismatch(std::string_view expected, const json::Value& found,
                                    const Path& path);
// `path` is the object's; the error's coding path ends with `key`.
[[noreturn]] void throwKeyNotFound(const Path& path, std::string_view key);
// `path` ends with the member's key.
[[noreturn]] void throwValueNotFound(const Path& path, std::string_view key);
[[noreturn]] void throwCorrupted(const Path& path, std::string message);

// Row reads of an enumeration column: the index of its text. Throw `DecodingError` naming the
// column and the text; with `unknownIsCount`, a text that names no case gives `count` instead.
size_t readEnumColumn(const platform::ColumnCell& cell, std::string_view column,
                      std::string_view typeName, const std::string_view* texts, size_t count,
                      bool unknownIsCount = false);

std::string base64Encode(std::string_view bytes);
// None unless the text is valid padded standard Base64.
std::optional<std::string> base64Decode(std::string_view text);

bool textsEqual(const std::string& a, const std::string& b, TextEquality texts);

// Reads the members of one JSON object; for hand-made codings.
class ObjectReader {
 public:
  // Throws `typeMismatch` when `value` is not an object.
  ObjectReader(const json::Value& value, Path& path);

  // The member, or nullptr when it is missing or null.
  const json::Value* optional(std::string_view key) const;
  // The member; throws `keyNotFound` when missing and `valueNotFound` when null.
  const json::Value& required(std::string_view key) const;
  // Decodes the member `key` as a `T` with the record coding's rules (an optional `T` reads
  // a missing or null member as absent).
  template <class T>
  T read(std::string_view key) const;
  Path& path() const { return path_; }

 private:
  const json::Value& value_;
  Path& path_;
};

// The case key of a value coded as an enumeration with payloads: an object holding exactly
// one of `cases` as a key (other keys are ignored), whose value is the case's payload
// object ({"domain":{"_0":"example.org"}}). Throws `typeMismatch` ("Invalid number of keys
// found, expected one.") when it holds none or several, and when `value` is not an object.
std::string_view readCaseKey(const json::Value& value, const Path& path,
                             std::initializer_list<std::string_view> cases);

// ---- Type traits --------------------------------------------------------------------------

template <class T>
struct OptionalOf {
  static constexpr bool value = false;
};
template <class T>
struct OptionalOf<std::optional<T>> {
  static constexpr bool value = true;
  using Inner = T;
};
template <class T>
inline constexpr bool isOptional = OptionalOf<T>::value;

template <class T>
struct ListOf : std::false_type {};
template <class T>
struct ListOf<std::vector<T>> : std::true_type {};

template <class T>
struct MapOf : std::false_type {};
template <class K, class V>
struct MapOf<std::map<K, V>> : std::true_type {};

template <class T>
concept HandCoded = requires {
  JSONCoding<T>::encode;
};

template <class T>
constexpr bool nullIsValue() {
  if constexpr (requires { JSONCoding<T>::nullIsValue; }) {
    return JSONCoding<T>::nullIsValue;
  } else {
    return false;
  }
}

template <class R>
constexpr TextEquality textEqualityOf() {
  if constexpr (requires { R::textEquality; }) {
    return R::textEquality;
  } else {
    return TextEquality::canonical;
  }
}

template <class T>
inline constexpr bool isScalar = std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                                 std::is_same_v<T, std::string> || std::is_same_v<T, bool>;

// The types a column holds: scalars and enumerations with texts, or an optional of one.
template <class T>
constexpr bool isColumnType() {
  if constexpr (isOptional<T>) {
    return isScalar<typename OptionalOf<T>::Inner> || TextEnum<typename OptionalOf<T>::Inner>;
  } else {
    return isScalar<T> || TextEnum<T>;
  }
}

// Whether every member with a column holds a column type or is kept as JSON text (the row
// coding needs it).
template <class R>
constexpr bool storedMembersHaveColumns() {
  bool columns = true;
  auto f = [&](const auto& m) {
    using M = std::decay_t<decltype(m)>;
    if (M::stored && !isColumnType<typename M::Type>() && !m.has(kJSONText)) columns = false;
  };
  record_detail::each(R::members(), f);
  return columns;
}
template <class R>
inline constexpr bool hasColumnMembers = storedMembersHaveColumns<R>();

// ---- The coding of one value type ---------------------------------------------------------
//
// Every member type has one `ValueCoding`: the functions that write, read and compare a
// value of that type, reached through untyped pointers. A record's coding is then a table of
// its members (key, options, offset, the member type's `ValueCoding`) walked by the
// non-template functions of record_coding.cc, so defining a record instantiates one small
// table and no code per member. The codings of the common types are compiled once, in
// record_coding.cc.

struct ValueCoding {
  // JSON: the value (for an optional, the value it holds).
  json::Value (*encode)(const void* value, unsigned options);
  // Reads a present value (not null, unless null is one of the type's values) into `out`.
  void (*decode)(const json::Value& v, Path& path, unsigned options, void* out);
  bool (*equal)(const void* a, const void* b, TextEquality texts, unsigned options);
  // For `std::optional` only: whether it holds a value; empties it.
  bool (*present)(const void* value);
  void (*reset)(void* value);
  bool nullIsValue;
  // Copies the value at `from` over `out`.
  void (*assign)(void* out, const void* from);
  // For column types only (isColumnType): reads one column's cell into `out` (`column`
  // names it in errors); the value of the column. An enumeration whose text names no case
  // throws, or, under kColumnOrDefault or kUnknownSkipsRow, writes nothing and gives false.
  bool (*readColumn)(const platform::ColumnCell& cell, std::string_view column, unsigned options,
                     void* out);
  platform::DatabaseValue (*columnValue)(const void* value);
};

template <class T>
const ValueCoding& valueCoding();

// Compiled once in record_coding.cc.
template <>
const ValueCoding& valueCoding<int64_t>();
template <>
const ValueCoding& valueCoding<double>();
template <>
const ValueCoding& valueCoding<std::string>();
template <>
const ValueCoding& valueCoding<bool>();
template <>
const ValueCoding& valueCoding<std::optional<int64_t>>();
template <>
const ValueCoding& valueCoding<std::optional<double>>();
template <>
const ValueCoding& valueCoding<std::optional<std::string>>();
template <>
const ValueCoding& valueCoding<std::optional<bool>>();
template <>
const ValueCoding& valueCoding<std::vector<std::string>>();
template <>
const ValueCoding& valueCoding<std::vector<int64_t>>();
template <>
const ValueCoding& valueCoding<std::optional<std::vector<std::string>>>();
template <>
const ValueCoding& valueCoding<std::optional<std::vector<int64_t>>>();

// One described member of a record, untyped.
struct MemberEntry {
  std::string_view key;
  std::string_view jsonKey;
  unsigned options;
  bool stored;
  size_t offset;  // of the data member within the record
  const ValueCoding* coding;
};

// A record's members in declaration order, how its texts compare, and a record built with
// `{}` (the members' defaults).
struct RecordLayout {
  std::vector<MemberEntry> members;
  TextEquality texts = TextEquality::canonical;
  const void* defaults = nullptr;
};

// The walks over a record's members (record_coding.cc). `record` points at the record the
// layout describes.
json::Value encodeRecordJSON(const RecordLayout& layout, const void* record);
// Throws `DecodingError`; on failure `record` holds a partly read record.
void decodeRecordJSON(const RecordLayout& layout, const json::Value& value, Path& path,
                      void* record);
bool recordLayoutsEqual(const RecordLayout& layout, const void* a, const void* b);
// Reads a row into `record`, a record built with `{}`. With `skipping`, a word that names no
// case of a `.unknownSkipsRow()` member gives false (the row is no record); without, it
// throws like any other failure.
bool decodeRecordRow(const RecordLayout& layout, const platform::Row& row, void* record,
                     bool skipping);
// Reads the current row of `statement`; `columns` holds the stored members' column indexes,
// resolved here when they were resolved for other column names.
bool decodeRecordStatement(const RecordLayout& layout, const platform::Statement& statement,
                           platform::ColumnIndexes& columns, void* record, bool skipping);
platform::ColumnValues encodeRecordRow(const RecordLayout& layout, const void* record);
// The column value of one stored member holding `value`.
platform::DatabaseValue memberColumnValue(const MemberEntry& m, const void* value);
// Reads one stored member's cell into `out` by the member's rules; `defaultValue` holds the
// member's default. False only with `skipping`, for a word that names no case of a
// `.unknownSkipsRow()` member.
bool readMemberCell(const platform::ColumnCell& cell, const MemberEntry& m, void* out,
                    const void* defaultValue, bool skipping);
// The text a `.jsonText()` column holds for a value (kEscapedSlashes among `options` decides
// the "/"). Throws `json::WriteError` for a number that is not finite.
std::string writeJSONColumnText(const json::Value& value, unsigned options);
// Reads a `.jsonText()` column's text (none: NULL or missing) into `out` by the member's
// rules. Throws `DecodingError` naming the column, unless `options` include
// kColumnOrDefault, when `defaultValue` is copied into `out` instead.
void decodeJSONColumnValue(std::optional<std::string_view> text, std::string_view column,
                           unsigned options, const ValueCoding& coding, void* out,
                           const void* defaultValue);
// Reads the member `key` of `object` into `out` by the member's rules.
void decodeMemberValue(const json::Value& object, Path& path, std::string_view key,
                       unsigned options, const ValueCoding& coding, void* out);

// The layout of a described record, built on first use.
template <Record R>
const RecordLayout& recordLayout() {
  static const R defaults{};
  static const RecordLayout layout = [] {
    RecordLayout l;
    l.texts = textEqualityOf<R>();
    l.defaults = &defaults;
    // A default record locates each member.
    const R probe{};
    const char* base = reinterpret_cast<const char*>(&probe);
    forEachMember<R>([&](const auto& m) {
      using M = std::decay_t<decltype(m)>;
      using T = typename M::Type;
      size_t offset =
          static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*(m.pointer))) - base);
      l.members.push_back(
          MemberEntry{m.key, m.jsonKey(), m.options, M::stored, offset, &valueCoding<T>()});
    });
    return l;
  }();
  return layout;
}

// ---- JSON ---------------------------------------------------------------------------------

template <class T>
json::Value encodeValue(const T& v, unsigned options = 0) {
  return valueCoding<T>().encode(&v, options);
}

template <class T>
T decodeValue(const json::Value& v, Path& path, unsigned options = 0) {
  if constexpr (HandCoded<T>) {
    return JSONCoding<T>::decode(v, path);
  } else {
    T out{};
    valueCoding<T>().decode(v, path, options, &out);
    return out;
  }
}

// Reads one member of `object` into `out` by the member's rules.
template <class T>
void decodeMember(const json::Value& object, Path& path, std::string_view key, unsigned options,
                  T& out) {
  decodeMemberValue(object, path, key, options, valueCoding<T>(), &out);
}

template <class T>
T ObjectReader::read(std::string_view key) const {
  T out{};
  decodeMember(value_, path_, key, 0, out);
  return out;
}

// The record as a JSON object, members in declaration order, absent optionals left out.
template <Record R>
json::Value encodeJSON(const R& record) {
  return encodeRecordJSON(recordLayout<R>(), &record);
}

// Builds a record from a JSON object at `path`. Throws `DecodingError`.
template <Record R>
R decodeJSONAt(const json::Value& value, Path& path) {
  R record{};
  decodeRecordJSON(recordLayout<R>(), value, path, &record);
  return record;
}

template <Record R>
R decodeJSON(const json::Value& value) {
  Path path;
  return decodeJSONAt<R>(value, path);
}

// Parses JSON text and decodes a record from it. Throws `json::ParseError` for text that is
// not JSON and `DecodingError` for a document of the wrong shape.
template <Record R>
R decodeJSONText(std::string_view text) {
  return R::fromJSON(json::parse(text));
}

// ---- Rows ---------------------------------------------------------------------------------

// One column of `row` read as a member of type `T` with `options` is read (kColumnOrDefault:
// a column that does not read gives `T{}`). Throws `DecodingError`.
template <class T>
T readColumn(const platform::Row& row, std::string_view column, unsigned options = 0) {
  static_assert(isColumnType<T>(), "a column type the record coding does not know");
  static const T empty{};
  T out{};
  readMemberCell(row.cell(column), MemberEntry{column, column, options, true, 0, &valueCoding<T>()},
                 &out, &empty, false);
  return out;
}

template <class T>
platform::DatabaseValue columnValue(const T& v) {
  static_assert(isColumnType<T>(), "a column type the record coding does not know");
  return valueCoding<T>().columnValue(&v);
}

// The text of a JSON-text column holding `value`, written as a member with `options` writes
// it (kEscapedSlashes).
template <class T>
std::string jsonColumnText(const T& value, unsigned options = kJSONText) {
  return writeJSONColumnText(encodeValue(value, options), options);
}

// The value of a JSON-text column's text (none: NULL), read as a member with `options` reads
// it: under kColumnOrDefault, text that does not decode gives `T{}`; otherwise it throws
// `DecodingError` naming `column`.
template <class T>
T decodeJSONColumnText(std::optional<std::string_view> text, std::string_view column,
                       unsigned options = kJSONText) {
  static const T empty{};
  T out{};
  decodeJSONColumnValue(text, column, options | kJSONText, valueCoding<T>(), &out, &empty);
  return out;
}

namespace record_detail {
// The entry of the described member of `R` that `pointer` names.
template <Record R, class T>
MemberEntry memberEntry(T R::*pointer) {
  MemberEntry entry{};
  bool found = false;
  forEachMember<R>([&](const auto& m) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<typename M::Type, T>) {
      if (!found && m.pointer == pointer) {
        found = true;
        entry = MemberEntry{m.key, m.jsonKey(), m.options, M::stored, 0, &valueCoding<T>()};
      }
    }
  });
  return entry;
}
}  // namespace record_detail

// The column value of one member of `R` holding `value`, as `columnValues` writes it: for
// statements that write a single column of a described record.
template <Record R, class T>
platform::DatabaseValue memberColumnValue(T R::*pointer, const T& value) {
  return memberColumnValue(record_detail::memberEntry(pointer), &value);
}

// One member of `R` read from its column of `row`, as `fromRow` reads it: for statements
// that select a single column of a described record. Throws `DecodingError`.
template <Record R, class T>
T readMemberColumn(T R::*pointer, const platform::Row& row) {
  static const R defaults{};
  const MemberEntry entry = record_detail::memberEntry(pointer);
  T out = defaults.*pointer;
  readMemberCell(row.cell(entry.key), entry, &out, &(defaults.*pointer), false);
  return out;
}

// Builds a record from a fetched row. Throws `DecodingError`.
template <Record R>
R decodeRow(const platform::Row& row) {
  static_assert(hasColumnMembers<R>, "a column type the record coding does not know");
  R record{};
  decodeRecordRow(recordLayout<R>(), row, &record, false);
  return record;
}

// Builds a record from the current row of a stepping statement (see decodeRecordStatement).
template <Record R>
R decodeStatementRow(const platform::Statement& statement, platform::ColumnIndexes& columns) {
  static_assert(hasColumnMembers<R>, "a column type the record coding does not know");
  R record{};
  decodeRecordStatement(recordLayout<R>(), statement, columns, &record, false);
  return record;
}

// As decodeRow, but none for a row that a `.unknownSkipsRow()` member leaves out.
template <Record R>
std::optional<R> decodeKnownRow(const platform::Row& row) {
  static_assert(hasColumnMembers<R>, "a column type the record coding does not know");
  std::optional<R> record(std::in_place);
  if (!decodeRecordRow(recordLayout<R>(), row, &*record, true)) record.reset();
  return record;
}

// As decodeStatementRow, but none for a row that a `.unknownSkipsRow()` member leaves out.
template <Record R>
std::optional<R> decodeKnownStatementRow(const platform::Statement& statement,
                                         platform::ColumnIndexes& columns) {
  static_assert(hasColumnMembers<R>, "a column type the record coding does not know");
  std::optional<R> record(std::in_place);
  if (!decodeRecordStatement(recordLayout<R>(), statement, columns, &*record, true)) {
    record.reset();
  }
  return record;
}

// Every column's name and value, in declaration order.
template <Record R>
platform::ColumnValues encodeRow(const R& record) {
  static_assert(hasColumnMembers<R>, "a column type the record coding does not know");
  return encodeRecordRow(recordLayout<R>(), &record);
}

// ---- Equality -----------------------------------------------------------------------------

template <class T>
bool valuesEqual(const T& a, const T& b, TextEquality texts, unsigned options) {
  return valueCoding<T>().equal(&a, &b, texts, options);
}

// Member-by-member equality in declaration order.
template <Record R>
bool recordsEqual(const R& a, const R& b) {
  return recordLayoutsEqual(recordLayout<R>(), &a, &b);
}

// ---- The codings of each kind of type -----------------------------------------------------

namespace value_coding {

template <class T>
json::Value encode(const void* p, unsigned options) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (isOptional<T>) {
    // An absent member is left out before this; an absent element is null.
    if (!v) return json::Value(nullptr);
    return encodeValue(*v, options);
  } else if constexpr (HandCoded<T>) {
    return JSONCoding<T>::encode(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return json::Value((options & kBytes) ? base64Encode(v) : v);
  } else if constexpr (isScalar<T>) {
    return json::Value(v);
  } else if constexpr (TextEnum<T>) {
    return json::Value(enumText(v));
  } else if constexpr (Record<T>) {
    return encodeJSON(v);
  } else if constexpr (ListOf<T>::value) {
    json::Array elements;
    elements.reserve(v.size());
    for (const auto& e : v) elements.push_back(encodeValue(e, options));
    return json::Value(std::move(elements));
  } else if constexpr (MapOf<T>::value) {
    json::Object members;
    members.reserve(v.size());
    for (const auto& [k, e] : v) {
      if constexpr (TextEnum<typename T::key_type>) {
        members.emplace_back(std::string(enumText(k)), encodeValue(e, options));
      } else {
        static_assert(std::is_same_v<typename T::key_type, std::string>, "map keys are texts");
        members.emplace_back(k, encodeValue(e, options));
      }
    }
    return json::Value(std::move(members));
  } else {
    static_assert(isScalar<T>, "a member type the record coding does not know");
  }
}

template <class T>
void decode(const json::Value& v, Path& path, unsigned options, void* p) {
  T& out = *static_cast<T*>(p);
  if constexpr (isOptional<T>) {
    if (!(options & kLenient)) {
      out = decodeValue<typename OptionalOf<T>::Inner>(v, path, options);
    } else if (v.isNull()) {
      out.reset();
    } else {
      size_t depth = path.size();
      try {
        out = decodeValue<typename OptionalOf<T>::Inner>(v, path, options);
      } catch (const DecodingError&) {
        path.resize(depth);
        out.reset();
      }
    }
  } else if constexpr (HandCoded<T>) {
    out = JSONCoding<T>::decode(v, path);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out = readInt64(v, path);
  } else if constexpr (std::is_same_v<T, double>) {
    out = readDouble(v, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = (options & kBytes) ? readBytes(v, path) : readString(v, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = readBool(v, path);
  } else if constexpr (TextEnum<T>) {
    const auto& table = enumTexts<T>;
    out =
        static_cast<T>(readEnumIndex(v, path, table.name, table.texts.data(), table.texts.size()));
  } else if constexpr (Record<T>) {
    // A fresh record: members marked orDefault keep the record's own defaults.
    T record{};
    decodeRecordJSON(recordLayout<T>(), v, path, &record);
    out = std::move(record);
  } else if constexpr (ListOf<T>::value) {
    const json::Array& elements = readArray(v, path);
    out.clear();
    out.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
      path.push_back(std::to_string(i));
      out.push_back(decodeValue<typename T::value_type>(elements[i], path, options));
      path.pop_back();
    }
  } else if constexpr (MapOf<T>::value) {
    using K = typename T::key_type;
    const json::Object& members = readObject(v, path);
    out.clear();
    for (const auto& [key, element] : members) {
      path.push_back(key);
      if constexpr (TextEnum<K>) {
        const auto& table = enumTexts<K>;
        bool skip = (options & kSkipUnknownKeys) != 0;
        // A map that refuses unknown keys names the key first; one that skips them reads
        // every value, so a malformed value fails even under an unknown key.
        size_t index = skip ? 0
                            : enumIndexOfKey(key, path, table.name, table.texts.data(),
                                             table.texts.size(), false);
        auto value = decodeValue<typename T::mapped_type>(element, path, options);
        if (skip) {
          index =
              enumIndexOfKey(key, path, table.name, table.texts.data(), table.texts.size(), true);
        }
        if (index < table.texts.size())
          out.insert_or_assign(static_cast<K>(index), std::move(value));
      } else {
        static_assert(std::is_same_v<K, std::string>, "map keys are texts");
        out.insert_or_assign(key, decodeValue<typename T::mapped_type>(element, path, options));
      }
      path.pop_back();
    }
  } else {
    static_assert(isScalar<T>, "a member type the record coding does not know");
  }
}

template <class T>
bool equal(const void* pa, const void* pb, TextEquality texts, unsigned options) {
  const T& a = *static_cast<const T*>(pa);
  const T& b = *static_cast<const T*>(pb);
  if constexpr (isOptional<T>) {
    if (a.has_value() != b.has_value()) return false;
    return !a || valuesEqual(*a, *b, texts, options);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return (options & kBytes) ? a == b : textsEqual(a, b, texts);
  } else if constexpr (Record<T> && !HandCoded<T>) {
    return recordsEqual(a, b);
  } else if constexpr (ListOf<T>::value) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!valuesEqual(a[i], b[i], texts, options)) return false;
    }
    return true;
  } else if constexpr (MapOf<T>::value) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (!(i->first == j->first) || !valuesEqual(i->second, j->second, texts, options)) {
        return false;
      }
    }
    return true;
  } else {
    return a == b;
  }
}

template <class T>
bool present(const void* p) {
  return static_cast<const T*>(p)->has_value();
}

template <class T>
void reset(void* p) {
  static_cast<T*>(p)->reset();
}

template <class T>
void assign(void* out, const void* from) {
  *static_cast<T*>(out) = *static_cast<const T*>(from);
}

template <class T>
bool readColumnInto(const platform::ColumnCell& cell, std::string_view column, unsigned options,
                    void* p) {
  T& out = *static_cast<T*>(p);
  if constexpr (isOptional<T>) {
    using Inner = typename OptionalOf<T>::Inner;
    if (cell.isMissing() || cell.isNull()) {
      out.reset();
    } else if constexpr (std::is_same_v<Inner, std::string>) {
      // The text goes straight into the member's own buffer.
      std::string_view text = cell.text(column);
      if (out) {
        out->assign(text);
      } else {
        out.emplace(text);
      }
    } else if constexpr (TextEnum<Inner>) {
      Inner value{};
      if (!readColumnInto<Inner>(cell, column, options, &value)) return false;
      out = value;
    } else {
      if (!out) out.emplace();
      readColumnInto<Inner>(cell, column, options, &*out);
    }
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out = cell.int64(column);
  } else if constexpr (std::is_same_v<T, double>) {
    out = cell.number(column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.assign(cell.text(column));
  } else if constexpr (std::is_same_v<T, bool>) {
    out = cell.int64(column) != 0;
  } else {
    static_assert(TextEnum<T>, "a column type the record coding does not know");
    const auto& table = enumTexts<T>;
    size_t index = readEnumColumn(cell, column, table.name, table.texts.data(), table.texts.size(),
                                  (options & (kColumnOrDefault | kUnknownSkipsRow)) != 0);
    if (index == table.texts.size()) return false;
    out = static_cast<T>(index);
  }
  return true;
}

template <class T>
platform::DatabaseValue column(const void* p) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (isOptional<T>) {
    if (!v) return std::monostate{};
    return columnValue(*v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return int64_t{v ? 1 : 0};
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                       std::is_same_v<T, std::string>) {
    return v;
  } else {
    static_assert(TextEnum<T>, "a column type the record coding does not know");
    return std::string(enumText(v));
  }
}

template <class T>
constexpr ValueCoding make() {
  ValueCoding c{&encode<T>,       &decode<T>, &equal<T>, nullptr, nullptr,
                nullIsValue<T>(), &assign<T>, nullptr,   nullptr};
  if constexpr (isOptional<T>) {
    c.present = &present<T>;
    c.reset = &reset<T>;
  }
  if constexpr (isColumnType<T>()) {
    c.readColumn = &readColumnInto<T>;
    c.columnValue = &column<T>;
  }
  return c;
}

}  // namespace value_coding

template <class T>
const ValueCoding& valueCoding() {
  static constexpr ValueCoding coding = value_coding::make<T>();
  return coding;
}

}  // namespace tavrel::coding

// Defines what TAVREL_RECORD(X) declared. Use once, in the .cc of the record's family,
// inside the record's namespace.
#define TAVREL_DEFINE_RECORD(X)                                                           \
  ::tavrel::json::Value X::toJSON() const { return ::tavrel::coding::encodeJSON(*this); } \
  X X::fromJSON(const ::tavrel::json::Value& value) {                                     \
    return ::tavrel::coding::decodeJSON<X>(value);                                        \
  }                                                                                       \
  bool X::operator==(const X& other) const { return ::tavrel::coding::recordsEqual(*this, other); }

// Defines what TAVREL_STORED_RECORD(X) declared.
#define TAVREL_DEFINE_STORED_RECORD(X)                                                             \
  TAVREL_DEFINE_RECORD(X)                                                                          \
  X X::fromRow(const ::tavrel::platform::Row& row) { return ::tavrel::coding::decodeRow<X>(row); } \
  X X::fromStatement(const ::tavrel::platform::Statement& statement,                               \
                     ::tavrel::platform::ColumnIndexes& columns) {                                 \
    return ::tavrel::coding::decodeStatementRow<X>(statement, columns);                            \
  }                                                                                                \
  std::optional<X> X::fromKnownRow(const ::tavrel::platform::Row& row) {                           \
    return ::tavrel::coding::decodeKnownRow<X>(row);                                               \
  }                                                                                                \
  std::optional<X> X::fromKnownStatement(const ::tavrel::platform::Statement& statement,           \
                                         ::tavrel::platform::ColumnIndexes& columns) {             \
    return ::tavrel::coding::decodeKnownStatementRow<X>(statement, columns);                       \
  }                                                                                                \
  ::tavrel::platform::ColumnValues X::columnValues() const {                                       \
    return ::tavrel::coding::encodeRow(*this);                                                     \
  }
