// The JSON reader and the two writers, and PyJSONObject.
//
// The reader is a recursive descent over the UTF-8 bytes that follows the order of checks
// of CPython's C scanner (Modules/_json.c), so that a document that fails fails with the
// same message at the same place (here a byte offset; Python counts code points). Runs of
// plain string bytes are copied in one piece; numbers are converted once from their text
// with std::from_chars, which rounds correctly.
//
// Lone surrogates: under `refuse` an escaped lone surrogate is `unsupported`. Under
// `replace` it becomes U+FFFD, and the reader remembers where, so that object keys which
// Python keeps apart (they differ only in their surrogates) are first collected apart and
// only then folded together by their repaired texts.
#include "engine-core/py_json.h"

#include "engine-core/ascii.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine-core/float_format.h"

namespace tavrel::engine {

size_t PyExactKeyHash::operator()(std::string_view s) const noexcept {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the bytes, then the length
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= s.size();
  h *= 0x100000001b3ull;
  return static_cast<size_t>(h);
}

// ---- Release of nested values ----

namespace {
thread_local int tReleaseDepth = 0;
constexpr int kRecursiveRelease = 256;
}  // namespace

bool PyJSON::hasMembers() const {
  if (const Array* a = arrayValue()) return !a->empty();
  if (const PyJSONObject* o = objectValue()) return !o->isEmpty();
  return false;
}

void PyJSON::takeMembers(std::vector<PyJSON>& into) {
  if (Array* a = arrayValue()) {
    for (PyJSON& e : *a) into.push_back(std::move(e));
    a->clear();
  } else if (PyJSONObject* o = objectValue()) {
    for (PyJSON& e : o->values_) into.push_back(std::move(e));
    o->keys_.clear();
    o->values_.clear();
    o->slots_.reset();
  }
}

PyJSON::~PyJSON() {
  if (!hasMembers()) return;
  if (tReleaseDepth < kRecursiveRelease) {
    ++tReleaseDepth;
    if (Array* a = arrayValue()) {
      a->clear();
    } else {
      objectValue()->values_.clear();
    }
    --tReleaseDepth;
    return;
  }
  // Deep inside a value: each member is emptied of its own members before it goes.
  std::vector<PyJSON> pending;
  takeMembers(pending);
  while (!pending.empty()) {
    PyJSON last = std::move(pending.back());
    pending.pop_back();
    last.takeMembers(pending);
  }
}

// ---- PyJSONObject ----

PyJSONObject::PyJSONObject(std::initializer_list<std::pair<std::string, PyJSON>> pairs) {
  for (const auto& [k, v] : pairs) set(k, v);
}

PyJSONObject::PyJSONObject(std::vector<std::pair<std::string, PyJSON>> pairs) {
  for (auto& [k, v] : pairs) set(std::move(k), std::move(v));
}

PyJSONObject::~PyJSONObject() = default;

PyJSONObject::PyJSONObject(const PyJSONObject& other) : keys_(other.keys_), values_(other.values_) {
  if (other.slots_) slots_ = std::make_unique<decltype(slots_)::element_type>(*other.slots_);
}

PyJSONObject& PyJSONObject::operator=(const PyJSONObject& other) {
  if (this != &other) {
    PyJSONObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::optional<size_t> PyJSONObject::indexOf(std::string_view key) const {
  if (slots_) {
    auto it = slots_->find(key);
    if (it == slots_->end()) return std::nullopt;
    return it->second;
  }
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].size() == key.size() && keys_[i] == key) return i;
  }
  return std::nullopt;
}

void PyJSONObject::rebuildSlots() {
  if (keys_.size() <= kScanLimit) {
    slots_.reset();
    return;
  }
  if (!slots_) slots_ = std::make_unique<decltype(slots_)::element_type>();
  slots_->clear();
  slots_->reserve(keys_.size());
  for (size_t i = 0; i < keys_.size(); ++i) slots_->emplace(keys_[i], i);
}

const PyJSON* PyJSONObject::find(std::string_view key) const {
  auto i = indexOf(key);
  return i ? &values_[*i] : nullptr;
}

PyJSON* PyJSONObject::find(std::string_view key) {
  auto i = indexOf(key);
  return i ? &values_[*i] : nullptr;
}

std::optional<PyJSON> PyJSONObject::get(std::string_view key) const {
  const PyJSON* v = find(key);
  if (!v) return std::nullopt;
  return *v;
}

void PyJSONObject::set(std::string key, PyJSON value) {
  if (auto i = indexOf(key)) {
    values_[*i] = std::move(value);
    return;
  }
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
  if (slots_) {
    slots_->emplace(keys_.back(), keys_.size() - 1);
  } else if (keys_.size() > kScanLimit) {
    rebuildSlots();
  }
}

void PyJSONObject::set(std::string key, std::optional<PyJSON> value) {
  if (value) {
    set(std::move(key), std::move(*value));
  } else {
    remove(key);
  }
}

void PyJSONObject::remove(std::string_view key) {
  auto i = indexOf(key);
  if (!i) return;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*i));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*i));
  if (slots_) rebuildSlots();
}

bool operator==(const PyJSONObject& a, const PyJSONObject& b) {
  if (a.keys_.size() != b.keys_.size()) return false;
  for (size_t i = 0; i < a.keys_.size(); ++i) {
    const PyJSON* other = b.find(a.keys_[i]);
    if (!other || !PyJSONEquality::equal(a.values_[i], *other)) return false;
  }
  return true;
}

// ---- PyJSON ----

bool PyJSONEquality::equal(const PyJSON& a, const PyJSON& b) {
  const auto& x = a.storage();
  const auto& y = b.storage();
  if (x.index() != y.index()) return false;
  switch (a.type()) {
    case PyJSON::Type::boolean:
      return std::get<bool>(x) == std::get<bool>(y);
    case PyJSON::Type::integer:
      return std::get<int64_t>(x) == std::get<int64_t>(y);
    case PyJSON::Type::floating:
      return std::bit_cast<uint64_t>(std::get<double>(x)) ==
             std::bit_cast<uint64_t>(std::get<double>(y));
    case PyJSON::Type::string:
      return std::get<std::string>(x) == std::get<std::string>(y);
    case PyJSON::Type::array: {
      const auto& p = std::get<PyJSON::Array>(x);
      const auto& q = std::get<PyJSON::Array>(y);
      if (p.size() != q.size()) return false;
      for (size_t i = 0; i < p.size(); ++i) {
        if (!equal(p[i], q[i])) return false;
      }
      return true;
    }
    case PyJSON::Type::object:
      return std::get<PyJSONObject>(x) == std::get<PyJSONObject>(y);
    case PyJSON::Type::null:
      return true;
  }
  return false;
}

bool operator==(const PyJSON& a, const PyJSON& b) { return PyJSONEquality::equal(a, b); }

std::optional<bool> PyJSON::boolValue() const {
  if (auto* p = std::get_if<bool>(&v_)) return *p;
  return std::nullopt;
}
std::optional<int64_t> PyJSON::intValue() const {
  if (auto* p = std::get_if<int64_t>(&v_)) return *p;
  return std::nullopt;
}
std::optional<double> PyJSON::doubleValue() const {
  if (auto* p = std::get_if<double>(&v_)) return *p;
  return std::nullopt;
}
std::optional<double> PyJSON::numberValue() const {
  if (auto* p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
  if (auto* p = std::get_if<double>(&v_)) return *p;
  return std::nullopt;
}
std::optional<PyJSON> PyJSON::operator[](std::string_view key) const {
  if (auto* o = objectValue()) return o->get(key);
  return std::nullopt;
}
std::optional<PyJSON> PyJSON::operator[](int64_t index) const {
  if (auto* a = arrayValue()) {
    if (index >= 0 && index < static_cast<int64_t>(a->size())) {
      return (*a)[static_cast<size_t>(index)];
    }
  }
  return std::nullopt;
}

namespace {

std::string_view asChars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

PyJSON readChecked(std::string_view bytes, PyJSONParser::Surrogates policy) {
  if (!platform::isWellFormedUTF8(bytes)) {
    throw PyJSONError(PyJSONError::Kind::invalid, 0, "invalid UTF-8");
  }
  return PyJSONParser(bytes, policy).document();
}

}  // namespace

PyJSON PyJSON::parse(std::string_view text) {
  return readChecked(text, PyJSONParser::Surrogates::refuse);
}
PyJSON PyJSON::parseUTF8(std::span<const uint8_t> bytes) {
  return readChecked(asChars(bytes), PyJSONParser::Surrogates::refuse);
}
PyJSON PyJSON::jparse(std::string_view text) {
  return readChecked(text, PyJSONParser::Surrogates::replace);
}
PyJSON PyJSON::jparseUTF8(std::span<const uint8_t> bytes) {
  return PyJSONParser::jparseUTF8(bytes);
}

std::optional<PyJSON> PyJSON::load(const std::optional<std::string>& text,
                                   std::optional<PyJSON> fallback) {
  if (!text || text->empty()) return fallback;
  try {
    return parse(*text);
  } catch (const PyJSONError& e) {
    if (e.kind() == PyJSONError::Kind::invalid) return fallback;
    throw;
  }
}

std::string PyJSON::jdump() const {
  std::string out;
  out.reserve(128);
  PyJSONWriter::write(*this, out);
  return out;
}

std::vector<uint8_t> PyJSON::jdumpUTF8() const {
  const std::string s = jdump();
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string PyJSON::dumps(bool ensureASCII) const {
  std::string out;
  out.reserve(256);
  PyJSONWriter::writeSpaced(*this, ensureASCII, out);
  return out;
}

// ---- Reader ----

namespace {
constexpr const char* kLoneReason = "lone surrogate; Python keeps it, an engine string cannot";

inline bool isWS(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Raw object keys under `replace`: a key is its text, or, when it held lone surrogates,
// its code points with each surrogate in place of its U+FFFD.
struct RawKey {
  bool lone;
  std::string text;              // plain
  std::vector<uint32_t> points;  // lone
  bool operator==(const RawKey& o) const {
    return lone == o.lone && (lone ? points == o.points : text == o.text);
  }
};
struct RawKeyHash {
  size_t operator()(const RawKey& k) const noexcept {
    if (!k.lone) return PyExactKeyHash{}(k.text) * 31;
    uint64_t h = 0x84222325ull ^ k.points.size();
    for (uint32_t p : k.points) h = (h ^ p) * 0x100000001b3ull;
    return static_cast<size_t>(h);
  }
};
}  // namespace

void PyJSONParser::fail(PyJSONError::Kind kind, int64_t at, const char* reason) const {
  throw PyJSONError(kind, at, reason);
}

void PyJSONParser::skipWhitespace() {
  while (i_ < b_.size() && isWS(static_cast<unsigned char>(b_[i_]))) ++i_;
}

PyJSON PyJSONParser::document() {
  if (!fromBytes_ && b_.size() >= 3 && b_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    fail(PyJSONError::Kind::invalid, 0, "Unexpected UTF-8 BOM");
  }
  skipWhitespace();
  PyJSON v = value();
  skipWhitespace();
  if (i_ != b_.size()) fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_), "Extra data");
  return v;
}

PyJSON PyJSONParser::value() {
  const int64_t at = static_cast<int64_t>(i_);
  if (i_ >= b_.size()) fail(PyJSONError::Kind::invalid, at, "Expecting value");
  auto literal = [&](std::string_view word) {
    return b_.size() - i_ >= word.size() && b_.compare(i_, word.size(), word) == 0;
  };
  switch (b_[i_]) {
    case '"':
      return PyJSON(string());
    case '{':
      return object();
    case '[':
      return array();
    case 't':
      if (literal("true")) {
        i_ += 4;
        return PyJSON(true);
      }
      break;
    case 'f':
      if (literal("false")) {
        i_ += 5;
        return PyJSON(false);
      }
      break;
    case 'n':
      if (literal("null")) {
        i_ += 4;
        return PyJSON(nullptr);
      }
      break;
    case 'N':
      if (literal("NaN")) {
        fail(PyJSONError::Kind::unsupported, at,
             "NaN and Infinity are not JSON; Python reads them as floats");
      }
      break;
    case 'I':
      if (literal("Infinity")) {
        fail(PyJSONError::Kind::unsupported, at,
             "NaN and Infinity are not JSON; Python reads them as floats");
      }
      break;
    case '-':
      if (i_ + 1 < b_.size() && b_[i_ + 1] == 'I') {
        if (literal("-Infinity")) {
          fail(PyJSONError::Kind::unsupported, at,
               "-Infinity is not JSON; Python reads it as a float");
        }
        break;
      }
      return number();
    default:
      if (b_[i_] >= '0' && b_[i_] <= '9') return number();
      break;
  }
  fail(PyJSONError::Kind::invalid, at, "Expecting value");
}

void PyJSONParser::enter() {
  ++depth_;
  if (depth_ > kMaxDepth) {
    fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(i_), "nesting deeper than 512");
  }
}

PyJSON PyJSONParser::array() {
  enter();
  ++i_;
  skipWhitespace();
  PyJSON::Array items;
  if (i_ < b_.size() && b_[i_] == ']') {
    ++i_;
    --depth_;
    return PyJSON(std::move(items));
  }
  for (;;) {
    items.push_back(value());
    skipWhitespace();
    if (i_ < b_.size() && b_[i_] == ']') {
      ++i_;
      --depth_;
      items.shrink_to_fit();
      return PyJSON(std::move(items));
    }
    if (i_ >= b_.size() || b_[i_] != ',') {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_), "Expecting ',' delimiter");
    }
    ++i_;
    skipWhitespace();
  }
}

std::vector<uint32_t> PyJSONParser::identity(std::string_view text, const std::vector<Lone>& lone) {
  std::unordered_map<int64_t, uint32_t> at;
  for (const Lone& l : lone) at[l.offset] = l.value;
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c, len = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F, len = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F, len = 3;
    } else {
      cp = c & 0x07, len = 4;
    }
    for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    auto it = at.find(static_cast<int64_t>(i));
    out.push_back(it != at.end() ? it->second : cp);
    i += len;
  }
  return out;
}

PyJSON PyJSONParser::object() {
  enter();
  ++i_;
  skipWhitespace();
  PyJSONObject obj;
  if (i_ < b_.size() && b_[i_] == '}') {
    ++i_;
    --depth_;
    return PyJSON(std::move(obj));
  }
  // The raw dictionary, created once a key with a lone surrogate is met.
  std::unique_ptr<std::unordered_map<RawKey, size_t, RawKeyHash>> raw;
  std::vector<std::pair<std::string, PyJSON>> entries;
  for (;;) {
    if (i_ >= b_.size() || b_[i_] != '"') {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_),
           "Expecting property name enclosed in double quotes");
    }
    std::string key = string();
    std::vector<Lone> keyLone = std::move(lastLone_);
    lastLone_.clear();
    skipWhitespace();
    if (i_ >= b_.size() || b_[i_] != ':') {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_), "Expecting ':' delimiter");
    }
    ++i_;
    skipWhitespace();
    PyJSON v = value();
    if (!raw && keyLone.empty()) {
      obj.set(std::move(key), std::move(v));
    } else {
      if (!raw) {
        raw = std::make_unique<std::unordered_map<RawKey, size_t, RawKeyHash>>();
        for (size_t k = 0; k < obj.keys().size(); ++k) {
          raw->emplace(RawKey{false, obj.keys()[k], {}}, entries.size());
          entries.emplace_back(obj.keys()[k], obj.values()[k]);
        }
      }
      RawKey rk =
          keyLone.empty() ? RawKey{false, key, {}} : RawKey{true, {}, identity(key, keyLone)};
      auto it = raw->find(rk);
      if (it != raw->end()) {
        entries[it->second].second = std::move(v);
      } else {
        raw->emplace(std::move(rk), entries.size());
        entries.emplace_back(std::move(key), std::move(v));
      }
    }
    skipWhitespace();
    if (i_ < b_.size() && b_[i_] == '}') {
      ++i_;
      --depth_;
      break;
    }
    if (i_ >= b_.size() || b_[i_] != ',') {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_), "Expecting ',' delimiter");
    }
    ++i_;
    skipWhitespace();
  }
  if (raw) return PyJSON(PyJSONObject(std::move(entries)));
  return PyJSON(std::move(obj));
}

void PyJSONParser::appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t PyJSONParser::hex4() {
  // As CPython's scanner: the four digits and at least one byte after them must be there,
  // and a failure is reported at the letter u.
  const int64_t at = static_cast<int64_t>(i_) - 1;
  if (b_.size() - i_ <= 4) fail(PyJSONError::Kind::invalid, at, "Invalid \\uXXXX escape");
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int h = asciiHexValue(static_cast<unsigned char>(b_[i_ + k]));
    if (h < 0) fail(PyJSONError::Kind::invalid, at, "Invalid \\uXXXX escape");
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  i_ += 4;
  return v;
}

std::string PyJSONParser::string() {
  const size_t a = i_;
  i_ = a + 1;
  std::string out;
  lastLone_.clear();
  const bool replace = surrogates_ == Surrogates::replace;
  size_t copied = i_;
  const auto* s = reinterpret_cast<const unsigned char*>(b_.data());
  const size_t n = b_.size();
  for (;;) {
    // Fast scan over plain bytes.
    while (i_ < n) {
      const unsigned char c = s[i_];
      if (c == '"' || c == '\\' || c < 0x20 || (c == 0xED && replace)) break;
      ++i_;
    }
    if (i_ >= n)
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(a), "Unterminated string starting at");
    const unsigned char c = s[i_];
    if (c == '"') {
      out.append(b_.data() + copied, i_ - copied);
      ++i_;
      return out;
    }
    if (c < 0x20) {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(i_), "Invalid control character at");
    }
    if (c == 0xED) {
      if (i_ + 2 < n && s[i_ + 1] >= 0xA0 && s[i_ + 1] <= 0xBF && s[i_ + 2] >= 0x80 &&
          s[i_ + 2] <= 0xBF) {
        out.append(b_.data() + copied, i_ - copied);
        lastLone_.push_back({static_cast<int64_t>(out.size()),
                             0xD000u + ((s[i_ + 1] & 0x3Fu) << 6) + (s[i_ + 2] & 0x3Fu)});
        out += "\xEF\xBF\xBD";
        i_ += 3;
        copied = i_;
      } else {
        ++i_;
      }
      continue;
    }
    // Backslash.
    out.append(b_.data() + copied, i_ - copied);
    const size_t backslash = i_;
    if (i_ + 1 >= n) {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(a), "Unterminated string starting at");
    }
    const unsigned char e = s[i_ + 1];
    i_ += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t v = hex4();
        const bool high = v >= 0xD800 && v <= 0xDBFF;
        const bool low = v >= 0xDC00 && v <= 0xDFFF;
        if (!replace) {
          if (high) {
            if (!(i_ + 1 < n && s[i_] == '\\' && s[i_ + 1] == 'u')) {
              fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(i_), kLoneReason);
            }
            i_ += 2;
            const uint32_t w = hex4();
            if (w < 0xDC00 || w > 0xDFFF) {
              fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(i_), kLoneReason);
            }
            v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
          } else if (low) {
            fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(i_), kLoneReason);
          }
          appendUTF8(out, v);
        } else {
          bool lone = low;
          if (high) {
            lone = true;
            if (i_ + 6 < n && s[i_] == '\\' && s[i_ + 1] == 'u') {
              const size_t after = i_;
              i_ += 2;
              const uint32_t w = hex4();
              if (w >= 0xDC00 && w <= 0xDFFF) {
                v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
                lone = false;
              } else {
                i_ = after;
              }
            }
          }
          if (lone) {
            lastLone_.push_back({static_cast<int64_t>(out.size()), v});
            out += "\xEF\xBF\xBD";
          } else {
            appendUTF8(out, v);
          }
        }
        break;
      }
      default:
        fail(PyJSONError::Kind::invalid, static_cast<int64_t>(backslash), "Invalid \\escape");
    }
    copied = i_;
  }
}

PyJSON PyJSONParser::number() {
  const size_t s = i_;
  const size_t n = b_.size();
  auto digit = [&](size_t k) { return k < n && b_[k] >= '0' && b_[k] <= '9'; };
  if (b_[i_] == '-') ++i_;
  if (i_ < n && b_[i_] == '0') {
    ++i_;
  } else if (i_ < n && b_[i_] >= '1' && b_[i_] <= '9') {
    ++i_;
    while (digit(i_)) ++i_;
  } else {
    fail(PyJSONError::Kind::invalid, static_cast<int64_t>(s), "Expecting value");
  }
  bool isFloat = false;
  if (i_ + 1 < n && b_[i_] == '.' && digit(i_ + 1)) {
    i_ += 2;
    while (digit(i_)) ++i_;
    isFloat = true;
  }
  if (i_ < n && (b_[i_] == 'e' || b_[i_] == 'E')) {
    const size_t e = i_;
    ++i_;
    if (i_ < n && (b_[i_] == '+' || b_[i_] == '-')) ++i_;
    const size_t d = i_;
    while (digit(i_)) ++i_;
    if (i_ > d) {
      isFloat = true;
    } else {
      i_ = e;
    }
  }
  const char* first = b_.data() + s;
  const char* last = b_.data() + i_;
  if (!isFloat) {
    int64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc::result_out_of_range) {
      fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(s),
           "int beyond 64 bits; Python reads a big int");
    }
    if (r.ec != std::errc() || r.ptr != last) {
      fail(PyJSONError::Kind::invalid, static_cast<int64_t>(s), "bad number");
    }
    return PyJSON(v);
  }
  double v = 0;
  const auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod gives the correctly rounded infinity, zero or
    // subnormal; only infinity is refused below.
    v = std::strtod(std::string(first, last).c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != last) {
    fail(PyJSONError::Kind::invalid, static_cast<int64_t>(s), "bad number");
  }
  if (std::isinf(v)) {
    fail(PyJSONError::Kind::unsupported, static_cast<int64_t>(s),
         "float overflows to infinity; Python reads inf");
  }
  return PyJSON(v);
}

PyJSON PyJSONParser::jparseUTF8(std::span<const uint8_t> input) {
  std::string_view bytes = asChars(input);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.remove_prefix(3);
  } else {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    if ((bytes.size() == 2 || bytes.size() >= 4) && (u[0] == 0 || u[1] == 0)) {
      throw PyJSONError(PyJSONError::Kind::unsupported, 0,
                        "UTF-16 or UTF-32 text; Python's detect_encoding reads it");
    }
    if (bytes.size() >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
      throw PyJSONError(PyJSONError::Kind::unsupported, 0,
                        "a UTF-16 or UTF-32 BOM; Python's detect_encoding reads it");
    }
  }
  if (!platform::isWellFormedUTF8(bytes)) {
    std::string copy(bytes);
    auto* c = reinterpret_cast<unsigned char*>(copy.data());
    for (size_t k = 0; k + 2 < copy.size();) {
      if (c[k] == 0xED && c[k + 1] >= 0xA0 && c[k + 1] <= 0xBF && c[k + 2] >= 0x80 &&
          c[k + 2] <= 0xBF) {
        c[k] = 0xEF, c[k + 1] = 0xBF, c[k + 2] = 0xBD;
        k += 3;
      } else {
        ++k;
      }
    }
    if (!platform::isWellFormedUTF8(copy))
      throw PyJSONError(PyJSONError::Kind::invalid, 0, "invalid UTF-8");
  }
  PyJSONParser parser(bytes, Surrogates::replace);
  parser.fromBytes_ = true;
  return parser.document();
}

// ---- Writers ----

namespace {

constexpr char kHex[] = "0123456789abcdef";

void writeScalar(const PyJSON& v, std::string& out) {
  const auto& s = v.storage();
  switch (v.type()) {
    case PyJSON::Type::boolean:
      out += std::get<bool>(s) ? "true" : "false";
      return;
    case PyJSON::Type::integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(s));
      out.append(buf, r.ptr);
      return;
    }
    case PyJSON::Type::floating: {
      const double d = std::get<double>(s);
      if (!std::isfinite(d)) throw PyJSONError::nonFiniteFloat();
      PyFloatFormat::appendRepr(d, out);
      return;
    }
    case PyJSON::Type::null:
      out += "null";
      return;
    default:
      return;
  }
}

// The short escape of a byte, or 0.
inline char shortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

}  // namespace

void PyJSONWriter::appendEscapedUnit(uint16_t unit, std::string& out) {
  const char buf[6] = {'\\',
                       'u',
                       kHex[(unit >> 12) & 0xF],
                       kHex[(unit >> 8) & 0xF],
                       kHex[(unit >> 4) & 0xF],
                       kHex[unit & 0xF]};
  out.append(buf, 6);
}

void PyJSONWriter::writeString(std::string_view text, std::string& out) {
  out += '"';
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + copied, i - copied);
    copied = i + 1;
    if (const char e = shortEscape(c)) {
      out += '\\';
      out += e;
    } else {
      appendEscapedUnit(c, out);
    }
  }
  out.append(text.data() + copied, text.size() - copied);
  out += '"';
}

void PyJSONWriter::writeASCIIString(std::string_view text, std::string& out) {
  out += '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  size_t copied = 0;
  while (i < text.size()) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + copied, i - copied);
    if (const char e = shortEscape(c)) {
      out += '\\';
      out += e;
      ++i;
    } else if (c < 0x80) {
      appendEscapedUnit(c, out);
      ++i;
    } else {
      uint32_t cp;
      size_t len;
      if (c < 0xE0) {
        cp = c & 0x1F, len = 2;
      } else if (c < 0xF0) {
        cp = c & 0x0F, len = 3;
      } else {
        cp = c & 0x07, len = 4;
      }
      for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      i += len;
      if (cp >= 0x10000) {
        appendEscapedUnit(static_cast<uint16_t>(((cp - 0x10000) >> 10) | 0xD800), out);
        appendEscapedUnit(static_cast<uint16_t>((cp & 0x3FF) | 0xDC00), out);
      } else {
        appendEscapedUnit(static_cast<uint16_t>(cp), out);
      }
    }
    copied = i;
  }
  out.append(text.data() + copied, std::min(i, text.size()) - copied);
  out += '"';
}

namespace {

// One array or object being written: its members go out one by one, so that values nest
// on this list instead of the call stack and any depth can be written.
struct OpenValue {
  const PyJSON* members;    // the array's elements or the object's values
  const std::string* keys;  // the object's keys; nullptr for an array
  uint32_t count, next;     // members, members written so far
  size_t order;             // canonical objects: where the key order starts in the order list
};

// The lists of a writer, kept per thread between calls so that writing a value allocates
// nothing after the first calls; a list grown by a very deep value is let go again.
struct WriterScratch {
  std::vector<OpenValue> open;
  std::vector<uint32_t> orders;
  WriterScratch() {
    open.reserve(64);
    orders.reserve(256);
  }
  void done() {
    open.clear();
    orders.clear();
    if (open.capacity() > 4096) std::vector<OpenValue>().swap(open);
    if (orders.capacity() > 65536) std::vector<uint32_t>().swap(orders);
  }
};

thread_local WriterScratch tWriterScratch;

// Releases the thread's lists when a write ends, also by an exception.
struct ScratchUse {
  WriterScratch& scratch = tWriterScratch;
  ~ScratchUse() { scratch.done(); }
};

// Pushes a non-empty array or object (its opening bracket already written).
void openMembers(const PyJSON& v, std::vector<OpenValue>& stack, size_t order) {
  if (const PyJSON::Array* a = v.arrayValue()) {
    stack.push_back({a->data(), nullptr, static_cast<uint32_t>(a->size()), 0, order});
  } else {
    const PyJSONObject& o = *v.objectValue();
    stack.push_back(
        {o.values().data(), o.keys().data(), static_cast<uint32_t>(o.keys().size()), 0, order});
  }
}

}  // namespace

void PyJSONWriter::write(const PyJSON& value, std::string& out) {
  ScratchUse use;
  std::vector<OpenValue>& stack = use.scratch.open;
  // Key orders of the open objects, innermost last; keys of one object are distinct, so
  // the order is total.
  std::vector<uint32_t>& orders = use.scratch.orders;
  // Writes a scalar or a string whole, an empty container whole, or opens a container.
  auto open = [&](const PyJSON& v) {
    switch (v.type()) {
      case PyJSON::Type::string:
        writeString(*v.stringValue(), out);
        return;
      case PyJSON::Type::array:
        out += '[';
        if (v.arrayValue()->empty()) {
          out += ']';
        } else {
          openMembers(v, stack, 0);
        }
        return;
      case PyJSON::Type::object: {
        const auto& keys = v.objectValue()->keys();
        out += '{';
        if (keys.empty()) {
          out += '}';
          return;
        }
        const size_t start = orders.size();
        orders.resize(start + keys.size());
        std::iota(orders.begin() + static_cast<std::ptrdiff_t>(start), orders.end(), 0u);
        std::sort(orders.begin() + static_cast<std::ptrdiff_t>(start), orders.end(),
                  [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        openMembers(v, stack, start);
        return;
      }
      default:
        writeScalar(v, out);
    }
  };
  open(value);
  while (!stack.empty()) {
    OpenValue& top = stack.back();
    if (top.next == top.count) {
      out += top.keys ? '}' : ']';
      if (top.keys) orders.resize(top.order);
      stack.pop_back();
      continue;
    }
    if (top.next) out += ',';
    const uint32_t i = top.next++;  // before open: opening a member may move the stack
    if (top.keys == nullptr) {
      open(top.members[i]);
      continue;
    }
    const uint32_t k = orders[top.order + i];
    writeString(top.keys[k], out);
    out += ':';
    open(top.members[k]);
  }
}

void PyJSONWriter::writeSpaced(const PyJSON& value, bool ensureASCII, std::string& out) {
  ScratchUse use;
  std::vector<OpenValue>& stack = use.scratch.open;
  auto text = [&](std::string_view t) {
    if (ensureASCII) {
      writeASCIIString(t, out);
    } else {
      writeString(t, out);
    }
  };
  auto open = [&](const PyJSON& v) {
    switch (v.type()) {
      case PyJSON::Type::string:
        text(*v.stringValue());
        return;
      case PyJSON::Type::array:
      case PyJSON::Type::object: {
        const bool array = v.type() == PyJSON::Type::array;
        out += array ? '[' : '{';
        if (array ? v.arrayValue()->empty() : v.objectValue()->isEmpty()) {
          out += array ? ']' : '}';
        } else {
          openMembers(v, stack, 0);
        }
        return;
      }
      default:
        writeScalar(v, out);
    }
  };
  open(value);
  while (!stack.empty()) {
    OpenValue& top = stack.back();
    if (top.next == top.count) {
      out += top.keys ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (top.next) out += ", ";
    const uint32_t i = top.next++;
    if (top.keys != nullptr) {
      text(top.keys[i]);
      out += ": ";
    }
    open(top.members[i]);
  }
}

PyJSON PyJSON::mapStrings(
    const std::function<std::string(const std::string* key, const std::string& text)>& f) const {
  // One container being copied: its source, the key it sits under, the members made so far.
  struct Copy {
    const PyJSON* source;
    const std::string* key;
    size_t next = 0;
    Array items;
    std::vector<std::pair<std::string, PyJSON>> members;
  };
  std::vector<Copy> stack;
  std::optional<PyJSON> done;
  // Copies a scalar or a string, or opens a container; then the copy goes to its parent.
  auto visit = [&](const PyJSON& v, const std::string* key) {
    std::optional<PyJSON> made;
    if (const std::string* s = v.stringValue()) {
      made = PyJSON(f(key, *s));
    } else if (const Array* a = v.arrayValue()) {
      stack.push_back(Copy{&v, key, 0, {}, {}});
      stack.back().items.reserve(a->size());
    } else if (const PyJSONObject* o = v.objectValue()) {
      stack.push_back(Copy{&v, key, 0, {}, {}});
      stack.back().members.reserve(o->keys().size());
    } else {
      made = v;
    }
    return made;
  };
  auto give = [&](PyJSON made) {
    if (stack.empty()) {
      done = std::move(made);
    } else if (stack.back().source->arrayValue()) {
      stack.back().items.push_back(std::move(made));
    } else {
      Copy& parent = stack.back();
      parent.members.emplace_back(parent.source->objectValue()->keys()[parent.next - 1],
                                  std::move(made));
    }
  };
  if (auto made = visit(*this, nullptr)) return std::move(*made);
  while (!stack.empty()) {
    Copy& top = stack.back();
    const PyJSON& c = *top.source;
    if (const Array* a = c.arrayValue()) {
      if (top.next == a->size()) {
        PyJSON made(std::move(top.items));
        stack.pop_back();
        give(std::move(made));
        continue;
      }
      const PyJSON& item = (*a)[top.next++];
      if (auto made = visit(item, top.key)) give(std::move(*made));
      continue;
    }
    const PyJSONObject& o = *c.objectValue();
    if (top.next == o.keys().size()) {
      PyJSON made(PyJSONObject(std::move(top.members)));
      stack.pop_back();
      give(std::move(made));
      continue;
    }
    const size_t i = top.next++;
    if (auto made = visit(o.values()[i], &o.keys()[i])) give(std::move(*made));
  }
  return std::move(*done);
}

}  // namespace tavrel::engine
