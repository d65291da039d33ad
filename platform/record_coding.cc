#include "platform/record_coding.h"

#include <cmath>

#include "platform/text.h"

namespace tavrel {

namespace coding {

namespace {

// The JSON kind named in type-mismatch messages.
std::string_view kindName(const json::Value& v) {
  switch (v.type()) {
    case json::Type::null:
      return "null";
    case json::Type::boolean:
      return "a boolean";
    case json::Type::integer:
    case json::Type::number:
      return "a number";
    case json::Type::string:
      return "a string";
    case json::Type::array:
      return "an array";
    case json::Type::object:
      return "an object";
  }
  return "a value";
}

// The text of a number as it was read.
std::string numberText(const json::Value& v) {
  if (v.type() == json::Type::integer) return std::to_string(v.asInteger());
  std::string out;
  json::appendNumber(out, v.asDouble(), json::NumberForm::shortest);
  return out;
}

}  // namespace

void throwTypeMismatch(std::string_view expected, const json::Value& found, const Path& path) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path,
                      "Expected to decode " + std::string(expected) + " but found " +
                          std::string(kindName(found)) + " instead.");
}

void throwKeyNotFound(const Path& path, std::string_view key) {
  Path full = path;
  full.emplace_back(key);
  throw DecodingError(DecodingError::Kind::keyNotFound, std::move(full),
                      "No value associated with key \"" + std::string(key) + "\".");
}

void throwValueNotFound(const Path& path, std::string_view key) {
  throw DecodingError(DecodingError::Kind::valueNotFound, path,
                      "Expected a value for key \"" + std::string(key) + "\" but found null.");
}

void throwCorrupted(const Path& path, std::string message) {
  throw DecodingError(DecodingError::Kind::dataCorrupted, path, std::move(message));
}

int64_t readInt64(const json::Value& v, const Path& path) {
  if (v.type() == json::Type::integer) return v.asInteger();
  if (v.type() != json::Type::number) throwTypeMismatch("Int64", v, path);
  // A number written with a fraction or an exponent is taken when it is a whole value
  // within 64 bits.
  double d = v.asDouble();
  if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
      d < 9223372036854775808.0) {
    return static_cast<int64_t>(d);
  }
  throwCorrupted(path, "Parsed JSON number <" + numberText(v) + "> does not fit in Int64.");
}

double readDouble(const json::Value& v, const Path& path) {
  if (v.isNumber()) return v.asDouble();
  throwTypeMismatch("Double", v, path);
}

std::string readString(const json::Value& v, const Path& path) {
  if (v.isString()) return v.asString();
  throwTypeMismatch("String", v, path);
}

bool readBool(const json::Value& v, const Path& path) {
  if (v.isBool()) return v.asBool();
  throwTypeMismatch("Bool", v, path);
}

std::string readBytes(const json::Value& v, const Path& path) {
  std::optional<std::string> bytes = base64Decode(readString(v, path));
  if (!bytes) throwCorrupted(path, "Encountered Data is not valid Base64.");
  return std::move(*bytes);
}

size_t enumIndexOfKey(std::string_view key, const Path& path, std::string_view typeName,
                      const std::string_view* texts, size_t count, bool skipUnknown) {
  for (size_t i = 0; i < count; ++i) {
    if (texts[i] == key) return i;
  }
  if (skipUnknown) return count;
  throwCorrupted(path, "Cannot initialize " + std::string(typeName) +
                           " from invalid String value " + std::string(key));
}

size_t readEnumIndex(const json::Value& v, const Path& path, std::string_view typeName,
                     const std::string_view* texts, size_t count) {
  return enumIndexOfKey(readString(v, path), path, typeName, texts, count, false);
}

const json::Array& readArray(const json::Value& v, const Path& path) {
  if (!v.isArray()) throwTypeMismatch("an array", v, path);
  return v.asArray();
}

const json::Object& readObject(const json::Value& v, const Path& path) {
  if (!v.isObject()) throwTypeMismatch("a keyed object", v, path);
  return v.asObject();
}

size_t readEnumColumn(const platform::ColumnCell& cell, std::string_view column,
                      std::string_view typeName, const std::string_view* texts, size_t count,
                      bool unknownIsCount) {
  std::string_view text = cell.text(column);
  for (size_t i = 0; i < count; ++i) {
    if (texts[i] == text) return i;
  }
  if (unknownIsCount) return count;
  throw DecodingError(DecodingError::Kind::dataCorrupted, {std::string(column)},
                      "column \"" + std::string(column) + "\": \"" + std::string(text) +
                          "\" names no case of " + std::string(typeName));
}

bool textsEqual(const std::string& a, const std::string& b, TextEquality texts) {
  return texts == TextEquality::exact ? a == b : platform::canonicallyEqual(a, b);
}

// ---- Base64 -------------------------------------------------------------------------------

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = b(i) << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int a = sextet(text[i]), b = sextet(text[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    char c3 = text[i + 2], c4 = text[i + 3];
    if (last && c3 == '=' && c4 == '=') {
      if (b & 0xF) return std::nullopt;  // non-canonical trailing bits
      out.push_back(static_cast<char>((a << 2) | (b >> 4)));
      break;
    }
    int c = sextet(c3);
    if (c < 0) return std::nullopt;
    if (last && c4 == '=') {
      if (c & 0x3) return std::nullopt;
      out.push_back(static_cast<char>((a << 2) | (b >> 4)));
      out.push_back(static_cast<char>(((b & 0xF) << 4) | (c >> 2)));
      break;
    }
    int d = sextet(c4);
    if (d < 0) return std::nullopt;
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<char>(((b & 0xF) << 4) | (c >> 2)));
    out.push_back(static_cast<char>(((c & 0x3) << 6) | d));
  }
  return out;
}

// ---- Records ------------------------------------------------------------------------------

namespace {

const void* at(const void* record, const MemberEntry& m) {
  return static_cast<const char*>(record) + m.offset;
}

void* at(void* record, const MemberEntry& m) { return static_cast<char*>(record) + m.offset; }

}  // namespace

void decodeMemberValue(const json::Value& object, Path& path, std::string_view key,
                       unsigned options, const ValueCoding& coding, void* out) {
  const json::Value* v = object.find(key);
  if (coding.present != nullptr) {
    // An optional: missing or null is absent.
    if (v == nullptr || v->isNull()) {
      coding.reset(out);
      return;
    }
  } else if (v == nullptr || (v->isNull() && !coding.nullIsValue)) {
    if (options & kOrDefault) return;
    if (v == nullptr) throwKeyNotFound(path, key);
    path.emplace_back(key);
    throwValueNotFound(path, key);
  }
  path.emplace_back(key);
  coding.decode(*v, path, options, out);
  path.pop_back();
}

json::Value encodeRecordJSON(const RecordLayout& layout, const void* record) {
  json::Object members;
  members.reserve(layout.members.size());
  for (const MemberEntry& m : layout.members) {
    const void* value = at(record, m);
    if (m.coding->present != nullptr && !m.coding->present(value)) continue;
    members.emplace_back(std::string(m.jsonKey), m.coding->encode(value, m.options));
  }
  return json::Value(std::move(members));
}

void decodeRecordJSON(const RecordLayout& layout, const json::Value& value, Path& path,
                      void* record) {
  if (!value.isObject()) throwTypeMismatch("a keyed object", value, path);
  for (const MemberEntry& m : layout.members) {
    decodeMemberValue(value, path, m.jsonKey, m.options, *m.coding, at(record, m));
  }
}

bool recordLayoutsEqual(const RecordLayout& layout, const void* a, const void* b) {
  for (const MemberEntry& m : layout.members) {
    if (!m.coding->equal(at(a, m), at(b, m), layout.texts, m.options)) return false;
  }
  return true;
}

std::string writeJSONColumnText(const json::Value& value, unsigned options) {
  json::WriteOptions o;
  o.keyOrder = json::KeyOrder::insertion;
  o.escapeSlashes = (options & kEscapedSlashes) != 0;
  return json::write(value, o);
}

void decodeJSONColumnValue(std::optional<std::string_view> text, std::string_view column,
                           unsigned options, const ValueCoding& coding, void* out,
                           const void* defaultValue) {
  const bool orDefault = (options & kColumnOrDefault) != 0;
  try {
    if (!text) {
      if (orDefault) {
        coding.assign(out, defaultValue);
      } else if (coding.present != nullptr) {
        coding.reset(out);
      } else {
        throw DecodingError(DecodingError::Kind::valueNotFound, {std::string(column)},
                            "column \"" + std::string(column) + "\": unexpected NULL");
      }
      return;
    }
    json::Value value;
    try {
      value = json::parse(*text);
    } catch (const json::ParseError& e) {
      throw DecodingError(
          DecodingError::Kind::dataCorrupted, {std::string(column)},
          "column \"" + std::string(column) + "\": not JSON text: " + e.description());
    }
    if (value.isNull() && coding.present != nullptr) {
      coding.reset(out);
      return;
    }
    Path path{std::string(column)};
    coding.decode(value, path, options, out);
  } catch (const DecodingError&) {
    if (!orDefault) throw;
    coding.assign(out, defaultValue);
  }
}

bool readMemberCell(const platform::ColumnCell& cell, const MemberEntry& m, void* out,
                    const void* defaultValue, bool skipping) {
  const bool orDefault = (m.options & kColumnOrDefault) != 0;
  if (m.options & kJSONText) {
    std::optional<std::string_view> text;
    try {
      // A missing column reads as NULL where NULL has a reading (an optional, a default).
      if (!cell.isMissing() || !(orDefault || m.coding->present != nullptr)) {
        text = cell.optionalText(m.key);
      }
    } catch (const DecodingError&) {
      if (!orDefault) throw;
      m.coding->assign(out, defaultValue);
      return true;
    }
    decodeJSONColumnValue(text, m.key, m.options, *m.coding, out, defaultValue);
    return true;
  }
  if (orDefault) {
    try {
      if (!cell.isMissing() && !cell.isNull() &&
          m.coding->readColumn(cell, m.key, m.options, out)) {
        return true;
      }
    } catch (const DecodingError&) {
    }
    m.coding->assign(out, defaultValue);
    return true;
  }
  return m.coding->readColumn(cell, m.key, skipping ? m.options : m.options & ~kUnknownSkipsRow,
                              out);
}

platform::DatabaseValue memberColumnValue(const MemberEntry& m, const void* value) {
  if (!(m.options & kJSONText)) return m.coding->columnValue(value);
  if (m.coding->present != nullptr && !m.coding->present(value)) return std::monostate{};
  return writeJSONColumnText(m.coding->encode(value, m.options), m.options);
}

bool decodeRecordRow(const RecordLayout& layout, const platform::Row& row, void* record,
                     bool skipping) {
  for (const MemberEntry& m : layout.members) {
    if (m.stored &&
        !readMemberCell(row.cell(m.key), m, at(record, m), at(layout.defaults, m), skipping)) {
      return false;
    }
  }
  return true;
}

bool decodeRecordStatement(const RecordLayout& layout, const platform::Statement& statement,
                           platform::ColumnIndexes& columns, void* record, bool skipping) {
  const std::shared_ptr<const platform::RowColumns>& names = statement.columns();
  if (columns.columns != names) {
    columns.columns = names;
    columns.of.clear();
    for (const MemberEntry& m : layout.members) {
      if (m.stored) columns.of.push_back(names->indexOf(m.key));
    }
  }
  // A missing column (npos) reads as a missing cell.
  const size_t* index = columns.of.data();
  for (const MemberEntry& m : layout.members) {
    if (m.stored && !readMemberCell(statement.cell(*index++), m, at(record, m),
                                    at(layout.defaults, m), skipping)) {
      return false;
    }
  }
  return true;
}

platform::ColumnValues encodeRecordRow(const RecordLayout& layout, const void* record) {
  platform::ColumnValues values;
  for (const MemberEntry& m : layout.members) {
    if (m.stored) values.emplace_back(m.key, memberColumnValue(m, at(record, m)));
  }
  return values;
}

// The codings of the common member types, compiled here once.
#define TAVREL_VALUE_CODING(...)                                             \
  template <>                                                                \
  const ValueCoding& valueCoding<__VA_ARGS__>() {                            \
    static constexpr ValueCoding coding = value_coding::make<__VA_ARGS__>(); \
    return coding;                                                           \
  }
TAVREL_VALUE_CODING(int64_t)
TAVREL_VALUE_CODING(double)
TAVREL_VALUE_CODING(std::string)
TAVREL_VALUE_CODING(bool)
TAVREL_VALUE_CODING(std::optional<int64_t>)
TAVREL_VALUE_CODING(std::optional<double>)
TAVREL_VALUE_CODING(std::optional<std::string>)
TAVREL_VALUE_CODING(std::optional<bool>)
TAVREL_VALUE_CODING(std::vector<std::string>)
TAVREL_VALUE_CODING(std::vector<int64_t>)
TAVREL_VALUE_CODING(std::optional<std::vector<std::string>>)
TAVREL_VALUE_CODING(std::optional<std::vector<int64_t>>)
#undef TAVREL_VALUE_CODING

// ---- Object reader ------------------------------------------------------------------------

std::string_view readCaseKey(const json::Value& value, const Path& path,
                             std::initializer_list<std::string_view> cases) {
  const json::Object& object = readObject(value, path);
  std::string_view found;
  int count = 0;
  for (const auto& [key, member] : object) {
    for (std::string_view c : cases) {
      if (key == c) {
        found = c;
        ++count;
      }
    }
  }
  if (count != 1) {
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        "Invalid number of keys found, expected one.");
  }
  return found;
}

ObjectReader::ObjectReader(const json::Value& value, Path& path) : value_(value), path_(path) {
  if (!value.isObject()) throwTypeMismatch("a keyed object", value, path_);
}

const json::Value* ObjectReader::optional(std::string_view key) const {
  const json::Value* v = value_.find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

const json::Value& ObjectReader::required(std::string_view key) const {
  const json::Value* v = value_.find(key);
  if (v == nullptr) throwKeyNotFound(path_, key);
  if (v->isNull()) {
    Path full = path_;
    full.emplace_back(key);
    throwValueNotFound(full, key);
  }
  return *v;
}

}  // namespace coding
}  // namespace tavrel
