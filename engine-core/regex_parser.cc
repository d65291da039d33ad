// Python 3.12's `re` parser, rebuilt over code points.
//
// The structure follows Python's: a tokenizer whose tokens are one code point or a
// backslash with the code point after it; parseSub for alternations, parseSeq for one
// alternative (literals, classes, groups, repeats), escape and classEscape for backslash
// sequences, parseFlags for inline flags. Group widths are recorded as groups close so that
// look-behinds can be checked for a fixed width.
#include "engine-core/regex_parser.h"

#include <algorithm>

#include "engine-core/ascii.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {

std::pair<int64_t, int64_t> pyNodeWidth(
    const PyNode& n, const std::vector<std::optional<std::pair<int64_t, int64_t>>>& groupWidths) {
  auto mul = [](int64_t a, int64_t b) -> int64_t {
    if (a == 0 || b == 0) return 0;
    if (a > kPyWidthMax / b) return kPyWidthMax;
    return std::min(kPyWidthMax, a * b);
  };
  switch (n.kind) {
    case PyNode::Kind::literal:
    case PyNode::Kind::notLiteral:
    case PyNode::Kind::set:
    case PyNode::Kind::any:
      return {1, 1};
    case PyNode::Kind::at:
    case PyNode::Kind::assertion:
      return {0, 0};
    case PyNode::Kind::group:
    case PyNode::Kind::atomic:
      return pyWidth(n.children, groupWidths);
    case PyNode::Kind::branch: {
      int64_t a = kPyWidthMax, b = 0;
      for (const auto& alt : n.alternatives) {
        auto [x, y] = pyWidth(alt, groupWidths);
        a = std::min(a, x);
        b = std::max(b, y);
      }
      return {a, b};
    }
    case PyNode::Kind::repeatNode: {
      auto [a, b] = pyWidth(n.children, groupWidths);
      int64_t hi = 0;
      if (n.max) {
        hi = mul(*n.max, b);
      } else if (b > 0) {
        hi = kPyWidthMax;
      }
      return {mul(n.min, a), hi};
    }
    case PyNode::Kind::groupRef: {
      int64_t g = n.number.value_or(0);
      if (g >= 0 && g < static_cast<int64_t>(groupWidths.size()) && groupWidths[g])
        return *groupWidths[g];
      return {0, 0};
    }
  }
  return {0, 0};
}

std::pair<int64_t, int64_t> pyWidth(
    const std::vector<PyNode>& nodes,
    const std::vector<std::optional<std::pair<int64_t, int64_t>>>& groupWidths) {
  int64_t lo = 0, hi = 0;
  for (const PyNode& n : nodes) {
    auto [a, b] = pyNodeWidth(n, groupWidths);
    lo = std::min(kPyWidthMax, lo + a);
    hi = std::min(kPyWidthMax, hi + b);
  }
  return {lo, hi};
}

namespace {

constexpr int64_t kMaxRepeat = 4294967295;  // the first refused repeat count
constexpr int64_t kMaxGroups = 1073741823;
constexpr int kMaxDepth = 400;  // about 200 nested groups

bool isOct(uint32_t c) { return c >= '0' && c <= '7'; }
// The decimal value, saturated at 2^60 (beyond every count Python accepts) before the
// multiplication could overflow.
int64_t decValue(const std::u32string& digits) {
  constexpr int64_t kCap = int64_t{1} << 60;
  int64_t v = 0;
  for (char32_t c : digits) {
    if (v >= kCap / 10) return kCap;
    v = v * 10 + (c - '0');
  }
  return std::min(v, kCap);
}
int64_t flagByLetter(uint32_t c) {
  switch (c) {
    case 't':
      return PyFlag::templateFlag;
    case 'i':
      return PyFlag::ignoreCase;
    case 'L':
      return PyFlag::locale;
    case 'm':
      return PyFlag::multiline;
    case 's':
      return PyFlag::dotAll;
    case 'u':
      return PyFlag::unicode;
    case 'x':
      return PyFlag::verbose;
    case 'a':
      return PyFlag::ascii;
    default:
      return 0;
  }
}

using Token = std::optional<std::u32string>;
using WidthsRegexParser = std::vector<std::optional<std::pair<int64_t, int64_t>>>;

class Parser {
 public:
  Parser(const std::u32string& s, int64_t flags, bool isText) : s_(s), isText_(isText) {
    flags_ = flags;
    widths_.push_back(std::nullopt);
  }

  PyParsed run() {
    advance();
    bool str = isText_;
    if (flags_ & PyFlag::locale) {
      if (str) throw PyRegexError::syntax("cannot use LOCALE flag with a str pattern", 0);
      throw PyRegexError::unsupported("re.LOCALE");
    }
    if (str && (flags_ & PyFlag::ascii) && (flags_ & PyFlag::unicode)) {
      throw PyRegexError::syntax("ASCII and UNICODE flags are incompatible", 0);
    }
    if (!str && (flags_ & PyFlag::unicode)) {
      throw PyRegexError::syntax("cannot use UNICODE flag with a bytes pattern", 0);
    }
    bool verbose = flags_ & PyFlag::verbose;
    PyParsed out;
    out.nodes = parseSub(verbose, 0, std::nullopt);
    if (next_) throw PyRegexError::syntax("unbalanced parenthesis", tell());
    for (auto& [g, pos] : conditionalRefs_) {
      if (g >= groupCount())
        throw PyRegexError::syntax("invalid group reference " + std::to_string(g), pos);
    }
    if (hasConditional_) throw PyRegexError::unsupported("conditional group (?(id)yes|no)");
    if (flags_ & PyFlag::templateFlag) throw PyRegexError::unsupported("re.TEMPLATE");
    if (str) {
      if ((flags_ & PyFlag::ascii) && (flags_ & PyFlag::unicode)) {
        throw PyRegexError::syntax("ASCII and UNICODE flags are incompatible", 0);
      }
      if (flags_ & PyFlag::locale) throw PyRegexError::unsupported("re.LOCALE");
      if (!(flags_ & PyFlag::ascii)) flags_ |= PyFlag::unicode;
    }
    out.groups = groupCount() - 1;
    out.groupIndex = groupDict_;
    out.flags = flags_;
    return out;
  }

 private:
  // --- tokenizer ---
  void advance() {
    if (index_ >= s_.size()) {
      next_.reset();
      return;
    }
    char32_t c = s_[index_];
    if (c == '\\') {
      if (index_ + 1 >= s_.size()) {
        throw PyRegexError::syntax("bad escape (end of pattern)",
                                   static_cast<int64_t>(s_.size()) - 1);
      }
      next_ = s_.substr(index_, 2);
      index_ += 2;
    } else {
      next_ = std::u32string(1, c);
      index_ += 1;
    }
  }
  Token get() {
    Token t = next_;
    advance();
    return t;
  }
  bool nextIs(char32_t c) const { return next_ && next_->size() == 1 && (*next_)[0] == c; }
  bool match(char32_t c) {
    if (nextIs(c)) {
      advance();
      return true;
    }
    return false;
  }
  int64_t tell() const {
    return static_cast<int64_t>(index_) - static_cast<int64_t>(next_ ? next_->size() : 0);
  }
  static bool single(const Token& t, char32_t c) { return t && t->size() == 1 && (*t)[0] == c; }

  std::u32string getUntil(char32_t terminator) {
    std::u32string result;
    while (true) {
      Token c = next_;
      advance();
      if (!c) {
        if (result.empty()) throw PyRegexError::syntax("missing group name", tell());
        std::u32string term(1, terminator);
        throw PyRegexError::syntax("missing " + PyUTF8::encode(term) + ", unterminated name",
                                   tell() - static_cast<int64_t>(result.size()));
      }
      if (single(c, terminator)) {
        if (result.empty()) throw PyRegexError::syntax("missing group name", tell() - 1);
        return result;
      }
      result += *c;
    }
  }

  void checkGroupName(const std::u32string& name, int64_t offset) {
    bool ok = !name.empty() && (name[0] == '_' || isAsciiLetter(name[0]));
    for (char32_t c : name) {
      if (!(c == '_' || isAsciiLetter(c) || isAsciiDigit(c))) ok = false;
    }
    if (ok) return;
    for (char32_t c : name) {
      if (c > 127) throw PyRegexError::unsupported("non-ASCII group name");
    }
    throw PyRegexError::syntax("bad character in group name",
                               tell() - offset - static_cast<int64_t>(name.size()));
  }

  // --- state ---
  int64_t groupCount() const { return static_cast<int64_t>(widths_.size()); }
  bool groupClosed(int64_t g) const { return g < groupCount() && widths_[g].has_value(); }
  int64_t openGroup(const std::optional<std::string>& name) {
    int64_t g = groupCount();
    widths_.push_back(std::nullopt);
    if (g >= kMaxGroups) throw PyRegexError::syntax("too many groups", 0);
    if (name) {
      auto it = groupDict_.find(*name);
      if (it != groupDict_.end()) {
        throw PyRegexError::syntax("redefinition of group name " + *name + " as group " +
                                       std::to_string(g) + "; was group " +
                                       std::to_string(it->second),
                                   0);
      }
      groupDict_[*name] = g;
    }
    return g;
  }
  void checkLookbehindGroup(int64_t g) {
    if (!lookbehindGroups_) return;
    if (!groupClosed(g)) throw PyRegexError::syntax("cannot refer to an open group", tell());
    if (g >= *lookbehindGroups_) {
      throw PyRegexError::syntax("cannot refer to group defined in the same lookbehind subpattern",
                                 tell());
    }
  }
  int64_t flagsFor(const std::optional<int64_t>& scoped) const { return scoped ? *scoped : flags_; }

  // --- grammar ---
  std::vector<PyNode> parseSub(bool verbose, int nested, std::optional<int64_t> scoped) {
    if (nested > kMaxDepth) throw PyRegexError::unsupported("pattern nested too deeply");
    std::vector<std::vector<PyNode>> items;
    while (true) {
      items.push_back(parseSeq(verbose, nested + 1, nested == 0 && items.empty(), scoped));
      if (!match('|')) break;
      if (nested == 0) verbose = flags_ & PyFlag::verbose;
    }
    if (items.size() == 1) return std::move(items[0]);
    PyNode b;
    b.kind = PyNode::Kind::branch;
    b.alternatives = std::move(items);
    return {std::move(b)};
  }

  std::vector<PyNode> parseSeq(bool& verboseRef, int nested, bool first,
                               std::optional<int64_t> scoped) {
    bool verbose = verboseRef;
    std::vector<PyNode> seq;
    while (next_ && !nextIs('|') && !nextIs(')')) {
      Token thisTok = get();
      const std::u32string& t = *thisTok;
      if (verbose && t.size() == 1) {
        char32_t c = t[0];
        if ((c >= 9 && c <= 13) || c == 32) continue;
        if (c == '#') {
          while (true) {
            Token x = get();
            if (!x || single(x, '\n')) break;
          }
          continue;
        }
      }
      if (t.size() == 2) {
        seq.push_back(escape(t, flagsFor(scoped)));
        continue;
      }
      char32_t c = t[0];
      int64_t fl = flagsFor(scoped);
      if (c == '.') {
        PyNode n;
        n.kind = PyNode::Kind::any;
        n.flags = fl;
        seq.push_back(n);
      } else if (c == '^' || c == '$') {
        PyNode n;
        n.kind = PyNode::Kind::at;
        n.at = c == '^' ? PyAt::beginning : PyAt::end;
        n.flags = fl;
        seq.push_back(n);
      } else if (c == '[') {
        seq.push_back(parseClass(fl));
      } else if (c == '(') {
        bool resetVerbose = false;
        std::optional<PyNode> g =
            parseGroup(verbose, nested, first && seq.empty(), scoped, resetVerbose);
        if (resetVerbose) verbose = flags_ & PyFlag::verbose;
        if (g) seq.push_back(std::move(*g));
      } else if (c == '*' || c == '+' || c == '?' || c == '{') {
        int64_t here = tell();
        int64_t mn = 0;
        std::optional<int64_t> mx;
        if (c == '?') {
          mx = 1;
        } else if (c == '+') {
          mn = 1;
        } else if (c == '{') {
          if (nextIs('}')) {
            seq.push_back(literal('{', fl));
            continue;
          }
          std::u32string lo, hi;
          while (next_ && next_->size() == 1 && isAsciiDigit((*next_)[0])) lo += *get();
          bool comma = false;
          if (match(',')) {
            comma = true;
            while (next_ && next_->size() == 1 && isAsciiDigit((*next_)[0])) hi += *get();
          } else {
            hi = lo;
          }
          if (!match('}')) {
            seq.push_back(literal('{', fl));
            index_ = static_cast<size_t>(here);
            advance();
            continue;
          }
          (void)comma;
          if (!lo.empty()) {
            mn = decValue(lo);
            if (mn >= kMaxRepeat)
              throw PyRegexError::syntax("the repetition number is too large", here);
          }
          if (!hi.empty()) {
            mx = decValue(hi);
            if (*mx >= kMaxRepeat)
              throw PyRegexError::syntax("the repetition number is too large", here);
            if (*mx < mn) throw PyRegexError::syntax("min repeat greater than max repeat", here);
          }
        }
        if (seq.empty() || seq.back().kind == PyNode::Kind::at) {
          throw PyRegexError::syntax("nothing to repeat", here);
        }
        if (seq.back().kind == PyNode::Kind::repeatNode)
          throw PyRegexError::syntax("multiple repeat", here);
        PyNode item = std::move(seq.back());
        seq.pop_back();
        PyNode r;
        r.kind = PyNode::Kind::repeatNode;
        r.min = mn;
        r.max = mx;
        if (item.kind == PyNode::Kind::group && !item.number) {
          r.children = std::move(item.children);
        } else {
          r.children.push_back(std::move(item));
        }
        if (match('?')) {
          r.repeatKind = PyRepeatKind::lazy;
        } else if (match('+')) {
          r.repeatKind = PyRepeatKind::possessive;
        }
        seq.push_back(std::move(r));
      } else {
        seq.push_back(literal(c, fl));
      }
    }
    // Splice non-capturing groups into the sequence.
    std::vector<PyNode> out;
    for (PyNode& n : seq) {
      if (n.kind == PyNode::Kind::group && !n.number) {
        for (PyNode& ch : n.children) out.push_back(std::move(ch));
      } else {
        out.push_back(std::move(n));
      }
    }
    verboseRef = verbose;
    return out;
  }

  static PyNode literal(uint32_t c, int64_t flags) {
    PyNode n;
    n.kind = PyNode::Kind::literal;
    n.code = c;
    n.flags = flags;
    return n;
  }
  static PyNode category(PyCategory cat, int64_t flags) {
    PyNode n;
    n.kind = PyNode::Kind::set;
    PySetItem it;
    it.kind = PySetItem::Kind::category;
    it.category = cat;
    n.items.push_back(it);
    n.flags = flags;
    return n;
  }
  static PyNode atNode(PyAt a, int64_t flags) {
    PyNode n;
    n.kind = PyNode::Kind::at;
    n.at = a;
    n.flags = flags;
    return n;
  }

  // Reads up to `count` hexadecimal digits after the escape; returns the digits.
  std::u32string hexDigits(size_t count) {
    std::u32string d;
    while (d.size() < count && next_ && next_->size() == 1 && isAsciiHexDigit((*next_)[0]))
      d += *get();
    return d;
  }
  static uint32_t hexValue(const std::u32string& d) {
    uint64_t v = 0;
    for (char32_t c : d) v = v * 16 + static_cast<uint64_t>(asciiHexValue(c));
    return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
  }

  // \x, \u, \U, \N shared by both escape kinds; returns true and sets `out` when handled.
  bool numericEscape(char32_t c, int64_t start, uint32_t& out) {
    if (c == 'x') {
      std::u32string d = hexDigits(2);
      if (d.size() != 2) throw PyRegexError::syntax("incomplete escape \\x", start);
      out = hexValue(d);
      return true;
    }
    if (c == 'u' && isText_) {
      std::u32string d = hexDigits(4);
      if (d.size() != 4) throw PyRegexError::syntax("incomplete escape \\u", start);
      out = hexValue(d);
      return true;
    }
    if (c == 'U' && isText_) {
      std::u32string d = hexDigits(8);
      if (d.size() != 8) throw PyRegexError::syntax("incomplete escape \\U", start);
      out = hexValue(d);
      if (out > 0x10FFFF) throw PyRegexError::syntax("bad escape \\U", start);
      return true;
    }
    if (c == 'N' && isText_) throw PyRegexError::unsupported("\\N{...} named escape");
    return false;
  }

  PyNode escape(const std::u32string& esc, int64_t flags) {
    int64_t start = tell() - 2;
    char32_t c = esc[1];
    switch (c) {
      case 'A':
        return atNode(PyAt::beginningString, flags);
      case 'Z':
        return atNode(PyAt::endString, flags);
      case 'b':
        return atNode(PyAt::boundary, flags);
      case 'B':
        return atNode(PyAt::nonBoundary, flags);
      case 'd':
        return category(PyCategory::digit, flags);
      case 'D':
        return category(PyCategory::notDigit, flags);
      case 's':
        return category(PyCategory::space, flags);
      case 'S':
        return category(PyCategory::notSpace, flags);
      case 'w':
        return category(PyCategory::word, flags);
      case 'W':
        return category(PyCategory::notWord, flags);
      case '\\':
        return literal(92, flags);
      case 'a':
        return literal(7, flags);
      case 'f':
        return literal(12, flags);
      case 'n':
        return literal(10, flags);
      case 'r':
        return literal(13, flags);
      case 't':
        return literal(9, flags);
      case 'v':
        return literal(11, flags);
      default:
        break;
    }
    uint32_t v = 0;
    if (numericEscape(c, start, v)) return literal(v, flags);
    if (c == '0') {
      uint32_t val = 0;
      for (int i = 0; i < 2 && next_ && next_->size() == 1 && isOct((*next_)[0]); ++i) {
        val = val * 8 + ((*get())[0] - '0');
      }
      return literal(val, flags);
    }
    if (isAsciiDigit(c)) {
      std::u32string digits(1, c);
      if (next_ && next_->size() == 1 && isAsciiDigit((*next_)[0])) {
        digits += *get();
        if (isOct(digits[0]) && isOct(digits[1]) && next_ && next_->size() == 1 &&
            isOct((*next_)[0])) {
          digits += *get();
          uint32_t val = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
          if (val > 0377)
            throw PyRegexError::syntax("octal escape value outside of range 0-0o377", start);
          return literal(val, flags);
        }
      }
      int64_t g = decValue(digits);
      if (g >= groupCount()) {
        throw PyRegexError::syntax("invalid group reference " + std::to_string(g), start + 1);
      }
      if (!groupClosed(g)) throw PyRegexError::syntax("cannot refer to an open group", start);
      checkLookbehindGroup(g);
      PyNode n;
      n.kind = PyNode::Kind::groupRef;
      n.number = g;
      n.flags = flags;
      return n;
    }
    if (c < 128 && isAsciiLetter(c)) throw PyRegexError::syntax("bad escape", start);
    return literal(c, flags);
  }

  // A class item: literal (kind literal) or category.
  PySetItem classEscape(const std::u32string& esc) {
    int64_t start = tell() - 2;
    char32_t c = esc[1];
    PySetItem it;
    auto lit = [&](uint32_t v) {
      it.kind = PySetItem::Kind::literal;
      it.lo = v;
      return it;
    };
    auto cat = [&](PyCategory k) {
      it.kind = PySetItem::Kind::category;
      it.category = k;
      return it;
    };
    switch (c) {
      case '\\':
        return lit(92);
      case 'a':
        return lit(7);
      case 'b':
        return lit(8);
      case 'f':
        return lit(12);
      case 'n':
        return lit(10);
      case 'r':
        return lit(13);
      case 't':
        return lit(9);
      case 'v':
        return lit(11);
      case 'd':
        return cat(PyCategory::digit);
      case 'D':
        return cat(PyCategory::notDigit);
      case 's':
        return cat(PyCategory::space);
      case 'S':
        return cat(PyCategory::notSpace);
      case 'w':
        return cat(PyCategory::word);
      case 'W':
        return cat(PyCategory::notWord);
      default:
        break;
    }
    uint32_t v = 0;
    if (numericEscape(c, start, v)) return lit(v);
    if (isOct(c)) {
      uint32_t val = c - '0';
      for (int i = 0; i < 2 && next_ && next_->size() == 1 && isOct((*next_)[0]); ++i) {
        val = val * 8 + ((*get())[0] - '0');
      }
      if (val > 0377)
        throw PyRegexError::syntax("octal escape value outside of range 0-0o377", start);
      return lit(val);
    }
    if (isAsciiDigit(c) || (c < 128 && isAsciiLetter(c)))
      throw PyRegexError::syntax("bad escape", start);
    return lit(c);
  }

  PyNode parseClass(int64_t flags) {
    int64_t here = tell() - 1;
    std::vector<PySetItem> items;
    bool negate = match('^');
    bool any = false;
    while (true) {
      Token t = get();
      if (!t) throw PyRegexError::syntax("unterminated character set", here);
      if (single(t, ']') && any) break;
      any = true;
      PySetItem first;
      if (t->size() == 2) {
        first = classEscape(*t);
      } else {
        first.kind = PySetItem::Kind::literal;
        first.lo = (*t)[0];
      }
      if (match('-')) {
        Token that = get();
        if (!that) throw PyRegexError::syntax("unterminated character set", here);
        if (single(that, ']')) {
          items.push_back(first);
          PySetItem dash;
          dash.lo = '-';
          items.push_back(dash);
          break;
        }
        PySetItem second;
        if (that->size() == 2) {
          second = classEscape(*that);
        } else {
          second.lo = (*that)[0];
        }
        int64_t rangeStart = tell() - static_cast<int64_t>(t->size() + 1 + that->size());
        if (first.kind != PySetItem::Kind::literal || second.kind != PySetItem::Kind::literal ||
            second.lo < first.lo) {
          throw PyRegexError::syntax("bad character range", rangeStart);
        }
        PySetItem r;
        r.kind = PySetItem::Kind::range;
        r.lo = first.lo;
        r.hi = second.lo;
        items.push_back(r);
      } else {
        items.push_back(first);
      }
    }
    std::vector<PySetItem> uniq;
    for (const PySetItem& it : items) {
      if (std::find(uniq.begin(), uniq.end(), it) == uniq.end()) uniq.push_back(it);
    }
    PyNode n;
    n.flags = flags;
    if (uniq.size() == 1 && uniq[0].kind == PySetItem::Kind::literal) {
      n.kind = negate ? PyNode::Kind::notLiteral : PyNode::Kind::literal;
      n.code = uniq[0].lo;
      return n;
    }
    n.kind = PyNode::Kind::set;
    n.items = std::move(uniq);
    n.negate = negate;
    return n;
  }

  // Returns (add, del) for a scoped flags group, nothing for global flags.
  std::optional<std::pair<int64_t, int64_t>> parseFlags(char32_t c) {
    int64_t add = 0, del = 0;
    Token t;
    if (c != '-') {
      while (true) {
        int64_t f = flagByLetter(c);
        if (isText_ && c == 'L') {
          throw PyRegexError::syntax("bad inline flags: cannot use 'L' flag with a str pattern",
                                     tell());
        }
        if (!isText_ && c == 'u') {
          throw PyRegexError::syntax("bad inline flags: cannot use 'u' flag with a bytes pattern",
                                     tell());
        }
        if ((f & PyFlag::typeFlags) && (add & PyFlag::typeFlags)) {
          throw PyRegexError::syntax("bad inline flags: flags 'a', 'u' and 'L' are incompatible",
                                     tell());
        }
        add |= f;
        t = get();
        if (!t) throw PyRegexError::syntax("missing -, : or )", tell());
        if (single(t, ')') || single(t, '-') || single(t, ':')) break;
        if (t->size() == 1 && flagByLetter((*t)[0])) {
          c = (*t)[0];
          continue;
        }
        throw PyRegexError::syntax("unknown flag", tell());
      }
      c = (*t)[0];
    }
    if (c == ')') {
      if (add & PyFlag::locale) throw PyRegexError::unsupported("re.LOCALE");
      flags_ |= add;
      return std::nullopt;
    }
    if (add & PyFlag::templateFlag) {
      throw PyRegexError::syntax("bad inline flags: cannot turn on global flag", tell());
    }
    if (c == '-') {
      t = get();
      if (!t || t->size() != 1 || !flagByLetter((*t)[0]))
        throw PyRegexError::syntax("missing flag", tell());
      c = (*t)[0];
      while (true) {
        int64_t f = flagByLetter(c);
        if (f & PyFlag::typeFlags) {
          throw PyRegexError::syntax("bad inline flags: cannot turn off flags 'a', 'u' and 'L'",
                                     tell());
        }
        del |= f;
        t = get();
        if (!t) throw PyRegexError::syntax("missing :", tell());
        if (single(t, ':')) break;
        if (t->size() == 1 && flagByLetter((*t)[0])) {
          c = (*t)[0];
          continue;
        }
        throw PyRegexError::syntax("missing :", tell());
      }
      c = ':';
    }
    if (c != ':') throw PyRegexError::syntax("missing :", tell());
    if (del & PyFlag::templateFlag) {
      throw PyRegexError::syntax("bad inline flags: cannot turn off global flag", tell());
    }
    if (add & del) throw PyRegexError::syntax("bad inline flags: flag turned on and off", tell());
    if (add & PyFlag::locale) throw PyRegexError::unsupported("re.LOCALE");
    return std::make_pair(add, del);
  }

  std::vector<PyNode> groupBody(bool verbose, int nested, std::optional<int64_t> scoped,
                                int64_t start) {
    std::vector<PyNode> body = parseSub(verbose, nested + 1, scoped);
    if (!match(')')) throw PyRegexError::syntax("missing ), unterminated subpattern", start);
    return body;
  }

  std::optional<PyNode> parseGroup(bool verbose, int nested, bool first,
                                   std::optional<int64_t> scoped, bool& resetVerbose) {
    int64_t start = tell() - 1;
    PyNode n;
    n.kind = PyNode::Kind::group;
    if (!match('?')) {
      int64_t g = openGroup(std::nullopt);
      n.number = g;
      n.children = groupBody(verbose, nested, scoped, start);
      widths_[g] = pyWidth(n.children, widths_);
      return n;
    }
    Token t = get();
    if (!t) throw PyRegexError::syntax("unexpected end of pattern", tell());
    if (t->size() == 2) throw PyRegexError::syntax("unknown extension ?", tell());
    char32_t c = (*t)[0];
    if (c == 'P') {
      if (match('<')) {
        std::u32string name = getUntil('>');
        checkGroupName(name, 1);
        int64_t g = openGroup(PyUTF8::encode(name));
        n.number = g;
        n.children = groupBody(verbose, nested, scoped, start);
        widths_[g] = pyWidth(n.children, widths_);
        return n;
      }
      if (match('=')) {
        std::u32string name = getUntil(')');
        checkGroupName(name, 1);
        int64_t nameStart = tell() - 1 - static_cast<int64_t>(name.size());
        auto it = groupDict_.find(PyUTF8::encode(name));
        if (it == groupDict_.end()) {
          throw PyRegexError::syntax("unknown group name '" + PyUTF8::encode(name) + "'",
                                     nameStart);
        }
        if (!groupClosed(it->second))
          throw PyRegexError::syntax("cannot refer to an open group", nameStart);
        checkLookbehindGroup(it->second);
        PyNode r;
        r.kind = PyNode::Kind::groupRef;
        r.number = it->second;
        r.flags = flagsFor(scoped);
        return r;
      }
      Token x = get();
      if (!x) throw PyRegexError::syntax("unexpected end of pattern", tell());
      throw PyRegexError::syntax("unknown extension ?P", tell());
    }
    if (c == ':') {
      n.children = groupBody(verbose, nested, scoped, start);
      return n;
    }
    if (c == '#') {
      while (true) {
        if (!next_) throw PyRegexError::syntax("missing ), unterminated comment", start);
        if (single(get(), ')')) break;
      }
      return std::nullopt;
    }
    if (c == '=' || c == '!' || c == '<') {
      bool behind = false;
      if (c == '<') {
        Token x = get();
        if (!x) throw PyRegexError::syntax("unexpected end of pattern", tell());
        if (!single(x, '=') && !single(x, '!'))
          throw PyRegexError::syntax("unknown extension ?<", tell());
        c = (*x)[0];
        behind = true;
      }
      bool setHere = false;
      if (behind && !lookbehindGroups_) {
        lookbehindGroups_ = groupCount();
        setHere = true;
      }
      std::vector<PyNode> body = parseSub(verbose, nested + 1, scoped);
      if (setHere) lookbehindGroups_.reset();
      if (!match(')')) throw PyRegexError::syntax("missing ), unterminated subpattern", start);
      if (behind) {
        auto w = pyWidth(body, widths_);
        if (w.first != w.second)
          throw PyRegexError::syntax("look-behind requires fixed-width pattern", start);
      }
      PyNode a;
      a.kind = PyNode::Kind::assertion;
      a.behind = behind;
      a.negative = c == '!';
      a.children = std::move(body);
      return a;
    }
    if (c == '>') {
      PyNode a;
      a.kind = PyNode::Kind::atomic;
      a.children = groupBody(verbose, nested, scoped, start);
      return a;
    }
    if (c == '(') {
      parseConditional(verbose, nested, scoped, start);
      return std::nullopt;
    }
    if (flagByLetter(c) || c == '-') {
      auto fl = parseFlags(c);
      if (!fl) {
        if (!first)
          throw PyRegexError::syntax("global flags not at the start of the expression", start);
        resetVerbose = true;
        return std::nullopt;
      }
      auto [add, del] = *fl;
      int64_t cur = flagsFor(scoped);
      if (add & PyFlag::typeFlags) cur &= ~PyFlag::typeFlags;
      cur = (cur | add) & ~del;
      bool subVerbose = (verbose || (add & PyFlag::verbose)) && !(del & PyFlag::verbose);
      n.children = groupBody(subVerbose, nested, cur, start);
      return n;
    }
    throw PyRegexError::syntax("unknown extension ?", tell());
  }

  void parseConditional(bool verbose, int nested, std::optional<int64_t> scoped, int64_t start) {
    std::u32string ref = getUntil(')');
    int64_t refStart = tell() - 1 - static_cast<int64_t>(ref.size());
    int64_t g;
    bool digits = std::all_of(ref.begin(), ref.end(), isAsciiDigit);
    if (digits) {
      g = decValue(ref);
      if (g == 0) throw PyRegexError::syntax("bad group number", refStart);
      if (g >= kMaxGroups)
        throw PyRegexError::syntax("invalid group reference " + std::to_string(g), refStart);
      conditionalRefs_.emplace(g, refStart);
    } else {
      checkGroupName(ref, 1);
      auto it = groupDict_.find(PyUTF8::encode(ref));
      if (it == groupDict_.end())
        throw PyRegexError::syntax("unknown group name '" + PyUTF8::encode(ref) + "'", refStart);
      g = it->second;
    }
    if (lookbehindGroups_) {
      if (!groupClosed(g)) throw PyRegexError::syntax("cannot refer to an open group", tell());
      if (g >= *lookbehindGroups_) {
        throw PyRegexError::syntax(
            "cannot refer to group defined in the same lookbehind subpattern", tell());
      }
    }
    bool v = verbose;
    parseSeq(v, nested + 1, false, scoped);
    if (match('|')) {
      v = verbose;
      parseSeq(v, nested + 1, false, scoped);
      if (nextIs('|'))
        throw PyRegexError::syntax("conditional backref with more than two branches", tell());
    }
    if (!match(')')) throw PyRegexError::syntax("missing ), unterminated subpattern", start);
    hasConditional_ = true;
  }

  const std::u32string& s_;
  bool isText_;
  size_t index_ = 0;
  Token next_;
  int64_t flags_ = 0;
  std::map<std::string, int64_t> groupDict_;
  WidthsRegexParser widths_;
  std::optional<int64_t> lookbehindGroups_;
  bool hasConditional_ = false;
  std::map<int64_t, int64_t> conditionalRefs_;
};

}  // namespace

PyParsed PyRegexParser::parse(const std::u32string& pattern, int64_t flags, bool isText) {
  Parser p(pattern, flags, isText);
  return p.run();
}

}  // namespace tavrel::engine
