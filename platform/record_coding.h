// The coding of described records (platform/record.h): the templates that turn a record's
// member list into its row coding, JSON coding and equality.
//
// Include this file only where records are coded: the .cc that defines a record family
// (TAVREL_DEFINE_RECORD / TAVREL_DEFINE_STORED_RECORD), a value's hand-made `JSONCoding`, and
// tests. Record headers include platform/record.h alone.
//
// The templates only walk the member list; every read and write of a single value goes
// through the non-template functions below, so one record's coding compiles to a short list
// of calls. The rules are stated in platform/record.h.
#pragma once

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
// column and the text.
size_t readEnumColumn(const platform::Row& row, std::string_view column, std::string_view typeName,
                      const std::string_view* texts, size_t count);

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

// ---- JSON ---------------------------------------------------------------------------------

template <Record R>
json::Value encodeJSON(const R& record);
template <Record R>
R decodeJSONAt(const json::Value& value, Path& path);

template <class T>
json::Value encodeValue(const T& v, unsigned options = 0) {
  if constexpr (HandCoded<T>) {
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
T decodeValue(const json::Value& v, Path& path, unsigned options = 0) {
  if constexpr (HandCoded<T>) {
    return JSONCoding<T>::decode(v, path);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return readInt64(v, path);
  } else if constexpr (std::is_same_v<T, double>) {
    return readDouble(v, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return (options & kBytes) ? readBytes(v, path) : readString(v, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return readBool(v, path);
  } else if constexpr (TextEnum<T>) {
    const auto& table = enumTexts<T>;
    return static_cast<T>(
        readEnumIndex(v, path, table.name, table.texts.data(), table.texts.size()));
  } else if constexpr (Record<T>) {
    return decodeJSONAt<T>(v, path);
  } else if constexpr (ListOf<T>::value) {
    const json::Array& elements = readArray(v, path);
    T out;
    out.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
      path.push_back(std::to_string(i));
      out.push_back(decodeValue<typename T::value_type>(elements[i], path, options));
      path.pop_back();
    }
    return out;
  } else if constexpr (MapOf<T>::value) {
    using K = typename T::key_type;
    const json::Object& members = readObject(v, path);
    T out;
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
    return out;
  } else {
    static_assert(isScalar<T>, "a member type the record coding does not know");
  }
}

// Reads one member of `object` into `out` by the member's rules.
template <class T>
void decodeMember(const json::Value& object, Path& path, std::string_view key, unsigned options,
                  T& out) {
  const json::Value* v = object.find(key);
  if constexpr (isOptional<T>) {
    if (v == nullptr || v->isNull()) {
      out.reset();
      return;
    }
    path.emplace_back(key);
    out = decodeValue<typename OptionalOf<T>::Inner>(*v, path, options);
    path.pop_back();
  } else {
    if (v == nullptr || (v->isNull() && !nullIsValue<T>())) {
      if (options & kOrDefault) return;
      if (v == nullptr) throwKeyNotFound(path, key);
      path.emplace_back(key);
      throwValueNotFound(path, key);
    }
    path.emplace_back(key);
    out = decodeValue<T>(*v, path, options);
    path.pop_back();
  }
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
  json::Object members;
  forEachMember<R>([&](const auto& m) {
    const auto& v = record.*(m.pointer);
    using T = std::decay_t<decltype(v)>;
    if constexpr (isOptional<T>) {
      if (v) members.emplace_back(std::string(m.jsonKey()), encodeValue(*v, m.options));
    } else {
      members.emplace_back(std::string(m.jsonKey()), encodeValue(v, m.options));
    }
  });
  return json::Value(std::move(members));
}

// Builds a record from a JSON object at `path`. Throws `DecodingError`.
template <Record R>
R decodeJSONAt(const json::Value& value, Path& path) {
  if (!value.isObject()) throwTypeMismatch("a keyed object", value, path);
  R record{};
  forEachMember<R>([&](const auto& m) {
    decodeMember(value, path, m.jsonKey(), m.options, record.*(m.pointer));
  });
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

template <class T>
T readColumn(const platform::Row& row, std::string_view column) {
  if constexpr (isOptional<T>) {
    if (!row.hasColumn(column) || row.isNull(column)) return std::nullopt;
    return readColumn<typename OptionalOf<T>::Inner>(row, column);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return row.getInt64(column);
  } else if constexpr (std::is_same_v<T, double>) {
    return row.getDouble(column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return row.getString(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    return row.getBool(column);
  } else {
    static_assert(TextEnum<T>, "a column type the record coding does not know");
    const auto& table = enumTexts<T>;
    return static_cast<T>(
        readEnumColumn(row, column, table.name, table.texts.data(), table.texts.size()));
  }
}

template <class T>
platform::DatabaseValue columnValue(const T& v) {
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

// Builds a record from a fetched row. Throws `DecodingError`.
template <Record R>
R decodeRow(const platform::Row& row) {
  R record{};
  forEachMember<R>([&](const auto& m) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (M::stored) record.*(m.pointer) = readColumn<typename M::Type>(row, m.key);
  });
  return record;
}

// Every column's name and value, in declaration order.
template <Record R>
platform::ColumnValues encodeRow(const R& record) {
  platform::ColumnValues values;
  forEachMember<R>([&](const auto& m) {
    if constexpr (std::decay_t<decltype(m)>::stored) {
      values.emplace_back(m.key, columnValue(record.*(m.pointer)));
    }
  });
  return values;
}

// ---- Equality -----------------------------------------------------------------------------

template <Record R>
bool recordsEqual(const R& a, const R& b);

template <class T>
bool valuesEqual(const T& a, const T& b, TextEquality texts, unsigned options) {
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

// Member-by-member equality in declaration order.
template <Record R>
bool recordsEqual(const R& a, const R& b) {
  constexpr TextEquality texts = textEqualityOf<R>();
  bool equal = true;
  forEachMember<R>([&](const auto& m) {
    if (equal) equal = valuesEqual(a.*(m.pointer), b.*(m.pointer), texts, m.options);
  });
  return equal;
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
  ::tavrel::platform::ColumnValues X::columnValues() const {                                       \
    return ::tavrel::coding::encodeRow(*this);                                                     \
  }
