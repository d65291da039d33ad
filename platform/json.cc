// The writer, the generic document and the reader's out-of-line helpers (see json.h).
#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/byte_scan.h"

namespace tavrel::json {

namespace detail {

void failAt(const char* begin, const char* at, const char* message) {
  throw ParseError(message, static_cast<size_t>(at - begin));
}

size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t avail = static_cast<size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return (avail >= 2 && cont(p[1])) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

size_t illFormedUTF8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const size_t avail = static_cast<size_t>(end - p);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  if (k < avail && p[k] >= lo && p[k] <= hi) {
    ++k;
    while (k <= need && k < avail && (p[k] & 0xC0) == 0x80) ++k;
  }
  return k;
}

bool outOfDoubleRange(std::string_view text) { return std::isinf(numberValue(text)); }

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace detail

double numberValue(std::string_view text) {
  // Short integers (at most 15 digits) are exact in a double: no need for the general
  // conversion.
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (text.size() - i <= 15) {
    uint64_t v = 0;
    size_t j = i;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) v = v * 10 + (text[j] - '0');
    if (j == text.size() && j > i) return i ? -static_cast<double>(v) : static_cast<double>(v);
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives an infinity, too small a zero (or a denormal), as strtod does.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  return d;
}

std::optional<int64_t> integerValue(std::string_view text) {
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// ---- Writer -------------------------------------------------------------------------------

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy as is; 1: needs an escape.
struct EscapeTable {
  bool needs[256];
  constexpr EscapeTable() : needs() {
    for (int c = 0; c < 0x20; ++c) needs[c] = true;
    needs[static_cast<unsigned char>('"')] = true;
    needs[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape;

// Whether all eight bytes of `w` are ASCII that needs no escape: no control character, '"',
// '\\', or '/' when slashes are escaped. The word tests are exact about presence (not position).
inline bool plainASCII(uint64_t w, bool escapeSlashes) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
  uint64_t hit =
      ((w - ones * 0x20) & ~w & highs) | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'));
  if (escapeSlashes) hit |= hasZero(w ^ (ones * '/'));
  return (hit | (w & highs)) == 0;
}

#if defined(__SSE2__)
// Bit i set when byte i of the sixteen at `p` fails the same test. A signed comparison below
// 0x20 catches the control characters and every byte of 0x80 or above at once.
inline unsigned attentionMask16(const char* p, bool escapeSlashes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), platform::equalBytes16(v, '"', '\\'));
  if (escapeSlashes) hit = _mm_or_si128(hit, platform::equalBytes16(v, '/'));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first byte at or after `p` that is not plain ASCII (one to escape, or the start of a
// multi-byte sequence), or `end`. Whole blocks are tested at once and a block that fails
// leads straight to its first such byte, so text dense with escapes costs no more per
// escape than one block test.
inline const char* firstAttention(const char* p, const char* end, bool escapeSlashes) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned m = attentionMask16(p, escapeSlashes);
    if (m != 0) return p + __builtin_ctz(m);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!plainASCII(w, escapeSlashes)) break;
    p += 8;
  }
  for (; p != end; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 0x80 || kEscape.needs[b] || (escapeSlashes && b == '/')) return p;
  }
  return end;
}

}  // namespace

// Ill-formed UTF-8 is written as U+FFFD, one for each maximal ill-formed subsequence (as
// ICU converts it), so the output is always valid JSON text.
void appendQuoted(std::string& out, std::string_view s, bool escapeSlashes) {
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const auto* uend = reinterpret_cast<const unsigned char*>(end);
  while (p != end) {
    const char* run = p;
    // Through plain ASCII and well-formed multi-byte sequences, which are copied as they are.
    for (;;) {
      p = firstAttention(p, end, escapeSlashes);
      if (p == end || static_cast<unsigned char>(*p) < 0x80) break;
      const size_t n = detail::utf8SequenceLength(reinterpret_cast<const unsigned char*>(p), uend);
      if (n == 0) break;
      p += n;
    }
    if (p != run) out.append(run, p - run);
    if (p == end) break;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      out.append("\xEF\xBF\xBD");
      p += detail::illFormedUTF8Length(reinterpret_cast<const unsigned char*>(p), uend);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '/':
        out.append("\\/");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.push_back('"');
}

void appendNumber(std::string& out, double d, NumberForm form) {
  char buf[40];
  if (d == 0) {
    // "-0" would read back as the integer 0: negative zero keeps its sign and a fraction.
    if (std::signbit(d)) {
      out.append("-0.0");
      return;
    }
    out.append(form == NumberForm::decimalPoint ? "0.0" : "0");
    return;
  }
  if (d == std::trunc(d) && std::fabs(d) < 1e16) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
    out.append(buf, r.ptr - buf);
    if (form == NumberForm::decimalPoint) out.append(".0");
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr - buf);
  // The shortest text of a large integral double can be plain digits ("2222224422222442240"),
  // which would read back as an integer.
  if (form == NumberForm::decimalPoint &&
      std::string_view(buf, r.ptr - buf).find_first_of(".e") == std::string_view::npos) {
    out.append(".0");
  }
}

void Writer::newline(int depth) {
  out_.push_back('\n');
  out_.append(static_cast<size_t>(depth * options_.indent), ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_.push_back(',');
  hasItems_.back() = true;
  if (options_.pretty) newline(static_cast<int>(hasItems_.size()));
}

void Writer::null() {
  beforeValue();
  out_.append("null");
}

void Writer::boolean(bool b) {
  beforeValue();
  out_.append(b ? "true" : "false");
}

void Writer::number(double d) {
  if (!std::isfinite(d)) throw WriteError("a number that is not finite cannot be written as JSON");
  beforeValue();
  appendNumber(out_, d, options_.numberForm);
}

void Writer::integer(int64_t i) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr - buf);
}

void Writer::string(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s, options_.escapeSlashes);
}

void Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  hasItems_.push_back(false);
}

void Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  hasItems_.push_back(false);
}

void Writer::key(std::string_view k) {
  if (hasItems_.back()) out_.push_back(',');
  hasItems_.back() = true;
  if (options_.pretty) newline(static_cast<int>(hasItems_.size()));
  appendQuoted(out_, k, options_.escapeSlashes);
  if (options_.pretty) {
    out_.append(options_.keySeparator);
  } else {
    out_.push_back(':');
  }
  afterKey_ = true;
}

void Writer::endArray() {
  bool had = hasItems_.back();
  hasItems_.pop_back();
  if (options_.pretty) {
    if (had) {
      newline(static_cast<int>(hasItems_.size()));
    } else if (options_.emptyLineInEmptyContainers) {
      out_.push_back('\n');
      newline(static_cast<int>(hasItems_.size()));
    }
  }
  out_.push_back(']');
}

void Writer::endObject() {
  bool had = hasItems_.back();
  hasItems_.pop_back();
  if (options_.pretty) {
    if (had) {
      newline(static_cast<int>(hasItems_.size()));
    } else if (options_.emptyLineInEmptyContainers) {
      out_.push_back('\n');
      newline(static_cast<int>(hasItems_.size()));
    }
  }
  out_.push_back('}');
}

// ---- Value --------------------------------------------------------------------------------

Value::Value(Array a) : type_(Type::array) { u_.a = new Array(std::move(a)); }
Value::Value(Object o) : type_(Type::object) { u_.o = new Object(std::move(o)); }

Value::Value(const Value& other) : type_(other.type_), u_(other.u_) {
  switch (type_) {
    case Type::string:
      u_.s = new std::string(*other.u_.s);
      break;
    case Type::array:
      u_.a = new Array(*other.u_.a);
      break;
    case Type::object:
      u_.o = new Object(*other.u_.o);
      break;
    default:
      break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    type_ = other.type_;
    u_ = other.u_;
    other.type_ = Type::null;
  }
  return *this;
}

void Value::release() noexcept {
  switch (type_) {
    case Type::string:
      delete u_.s;
      break;
    case Type::array:
      delete u_.a;
      break;
    case Type::object:
      delete u_.o;
      break;
    default:
      break;
  }
  type_ = Type::null;
}

void Value::check(Type t) const {
  if (type_ != t) throw std::logic_error("json::Value accessed as the wrong type");
}

double Value::asDouble() const {
  if (type_ == Type::integer) return static_cast<double>(u_.i);
  check(Type::number);
  return u_.d;
}

void Value::push(Value value) { asArray().push_back(std::move(value)); }

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  for (const auto& m : asObject())
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  if (!isObject()) return nullptr;
  for (auto& m : asObject())
    if (m.first == key) return &m.second;
  return nullptr;
}

void Value::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  asObject().emplace_back(std::move(key), std::move(value));
}

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null:
      return true;
    case Type::boolean:
      return a.asBool() == b.asBool();
    case Type::integer:
      return a.asInteger() == b.asInteger();
    case Type::number:
      return a.asDouble() == b.asDouble();
    case Type::string:
      return a.asString() == b.asString();
    case Type::array:
      return a.asArray() == b.asArray();
    case Type::object: {
      const Object& x = a.asObject();
      const Object& y = b.asObject();
      if (x.size() != y.size()) return false;
      for (const auto& m : x) {
        const Value* other = b.find(m.first);
        if (!other || !(*other == m.second)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// Builds a `Value` tree from reader events. Open containers keep their elements on shared
// scratch stacks; a closing container moves its range into a vector of exactly its size.
class ValueBuilder {
 public:
  void null() { put(Value()); }
  void boolean(bool b) { put(Value(b)); }
  void string(std::string&& s) { put(Value(std::move(s))); }
  void number(std::string_view text, bool integral) {
    if (integral) {
      if (auto i = integerValue(text)) {
        put(Value(*i));
        return;
      }
    }
    put(Value(numberValue(text)));
  }
  void beginArray() { frames_.push_back(Frame{true, values_.size()}); }
  void endArray() {
    size_t start = frames_.back().start;
    frames_.pop_back();
    Array a(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(start)),
            std::make_move_iterator(values_.end()));
    values_.resize(start);
    put(Value(std::move(a)));
  }
  void beginObject() { frames_.push_back(Frame{false, members_.size()}); }
  void key(std::string&& k) { members_.emplace_back(std::move(k), Value()); }
  void endObject() {
    size_t start = frames_.back().start;
    frames_.pop_back();
    Object o(std::make_move_iterator(members_.begin() + static_cast<ptrdiff_t>(start)),
             std::make_move_iterator(members_.end()));
    members_.resize(start);
    dedupe(o);
    put(Value(std::move(o)));
  }
  Value take() { return std::move(root_); }

 private:
  struct Frame {
    bool isArray;
    size_t start;
  };

  void put(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().isArray) {
      values_.push_back(std::move(v));
    } else {
      members_.back().second = std::move(v);  // the member was opened by its key
    }
  }

  // A repeated key keeps the later value, at the earlier member's place.
  static void dedupe(Object& o) {
    if (o.size() < 2) return;
    std::vector<size_t> order =
        sortedMembers(o, [](const Member& m) -> const std::string& { return m.first; });
    bool any = false;
    for (size_t i = 1; i < order.size(); ++i)
      if (o[order[i]].first == o[order[i - 1]].first) any = true;
    if (!any) return;
    Object out;
    for (size_t i = 0; i < o.size(); ++i) {
      Value* first = nullptr;
      for (auto& m : out)
        if (m.first == o[i].first) first = &m.second;
      if (first) {
        *first = std::move(o[i].second);
      } else {
        out.push_back(std::move(o[i]));
      }
    }
    o = std::move(out);
  }

  std::vector<Frame> frames_;
  Array values_;
  Object members_;
  Value root_;
};

}  // namespace

Value parse(std::string_view text, const ReadOptions& options) {
  ValueBuilder builder;
  read(text, builder, options);
  return builder.take();
}

std::optional<Value> tryParse(std::string_view text, const ReadOptions& options) {
  try {
    return parse(text, options);
  } catch (const ParseError&) {
    return std::nullopt;
  }
}

void write(Writer& writer, const Value& value) {
  switch (value.type()) {
    case Type::null:
      writer.null();
      return;
    case Type::boolean:
      writer.boolean(value.asBool());
      return;
    case Type::integer:
      writer.integer(value.asInteger());
      return;
    case Type::number:
      writer.number(value.asDouble());
      return;
    case Type::string:
      writer.string(value.asString());
      return;
    case Type::array:
      writer.beginArray();
      for (const auto& e : value.asArray()) write(writer, e);
      writer.endArray();
      return;
    case Type::object: {
      const Object& o = value.asObject();
      writer.beginObject();
      if (writer.options().keyOrder == KeyOrder::sorted) {
        for (size_t i :
             sortedMembers(o, [](const Member& m) -> const std::string& { return m.first; })) {
          writer.key(o[i].first);
          write(writer, o[i].second);
        }
      } else {
        for (const auto& m : o) {
          writer.key(m.first);
          write(writer, m.second);
        }
      }
      writer.endObject();
      return;
    }
  }
}

namespace {

// An estimate of the compact text's length, so that the output is allocated once (growing
// a large string by doubling costs more in fresh pages than the writing itself).
size_t estimatedSize(const Value& v) {
  switch (v.type()) {
    case Type::null:
      return 4;
    case Type::boolean:
      return 5;
    case Type::integer:
    case Type::number:
      return 24;
    case Type::string:
      return v.asString().size() + 2;
    case Type::array: {
      size_t n = 2;
      for (const auto& e : v.asArray()) n += estimatedSize(e) + 1;
      return n;
    }
    case Type::object: {
      size_t n = 2;
      for (const auto& m : v.asObject()) n += m.first.size() + 4 + estimatedSize(m.second);
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  out.reserve(estimatedSize(value) + (options.pretty ? estimatedSize(value) / 2 : 0));
  Writer writer(out, options);
  write(writer, value);
  return out;
}

}  // namespace tavrel::json
