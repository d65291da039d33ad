// The ICU translation of Python patterns.
#include "engine-core/regex_translate.h"
#include "engine-core/ascii.h"

#include <cstdio>

namespace tavrel::engine {
namespace {

class Emitter {
 public:
  Emitter(bool isText, PyRegexLowering lowering, int64_t groupOffset)
      : isText_(isText), lowering_(lowering), groupOffset_(groupOffset) {}

  bool approximate = false;

  bool unicodeMode(int64_t flags) const { return isText_ && !(flags & PyFlag::ascii); }

  uint32_t lowerOf(uint32_t p, bool uni) const {
    if (uni) return PyRegexUnicode::lower(p);
    return (p >= 'A' && p <= 'Z') ? p + 32 : p;
  }

  PyCodePointSet preimage(const PyCodePointSet& s, bool uni) const {
    const auto& pairs = uni ? PyRegexUnicode::lowerPairs() : PyRegexUnicode::asciiLowerPairs();
    std::vector<uint32_t> add, remove;
    for (auto [src, dst] : pairs) {
      if (s.contains(dst)) {
        add.push_back(src);
      } else {
        remove.push_back(src);
      }
    }
    return s.removing(remove).adding(add);
  }

  PyCodePointSet categorySet(PyCategory c, bool uni) const {
    switch (c) {
      case PyCategory::digit:
        return uni ? PyRegexUnicode::digit() : PyRegexUnicode::asciiDigit();
      case PyCategory::notDigit:
        return (uni ? PyRegexUnicode::digit() : PyRegexUnicode::asciiDigit()).complement();
      case PyCategory::space:
        return uni ? PyRegexUnicode::space() : PyRegexUnicode::asciiSpace();
      case PyCategory::notSpace:
        return (uni ? PyRegexUnicode::space() : PyRegexUnicode::asciiSpace()).complement();
      case PyCategory::word:
        return uni ? PyRegexUnicode::word() : PyRegexUnicode::asciiWord();
      case PyCategory::notWord:
        return (uni ? PyRegexUnicode::word() : PyRegexUnicode::asciiWord()).complement();
    }
    return {};
  }

  PyCodePointSet literalSet(uint32_t p, int64_t flags) const {
    if (!(flags & PyFlag::ignoreCase)) return PyCodePointSet::of(p);
    bool uni = unicodeMode(flags);
    PyCodePointSet s;
    if (!uni) {
      if (!isAsciiLetter(p)) return PyCodePointSet::of(p);
      s = PyCodePointSet::of(lowerOf(p, false));
    } else {
      if (!PyRegexUnicode::isCased(p)) return PyCodePointSet::of(p);
      uint32_t x = lowerOf(p, true);
      s = PyCodePointSet::of(x);
      if (auto* e = PyRegexUnicode::extraCases(x)) s = s.adding(*e);
    }
    if (lowering_ != PyRegexLowering::none) return s;
    return preimage(s, uni);
  }

  PyCodePointSet classSet(const std::vector<PySetItem>& items, bool negate, int64_t flags) const {
    bool uni = unicodeMode(flags);
    PyCodePointSet result;
    if (!(flags & PyFlag::ignoreCase)) {
      std::vector<PyCodePointSet::Range> rs;
      for (const PySetItem& it : items) {
        switch (it.kind) {
          case PySetItem::Kind::literal:
            rs.push_back({it.lo, it.lo});
            break;
          case PySetItem::Kind::range:
            rs.push_back({it.lo, it.hi});
            break;
          case PySetItem::Kind::category: {
            PyCodePointSet cs = categorySet(it.category, uni);
            rs.insert(rs.end(), cs.ranges().begin(), cs.ranges().end());
            break;
          }
        }
      }
      result = PyCodePointSet(std::move(rs));
      return negate ? result.complement() : result;
    }
    const auto& pairs = uni ? PyRegexUnicode::lowerPairs() : PyRegexUnicode::asciiLowerPairs();
    std::vector<PyCodePointSet::Range> m, k, r;
    bool hasCased = false;
    for (const PySetItem& it : items) {
      if (it.kind == PySetItem::Kind::literal) {
        uint32_t x = lowerOf(it.lo, uni);
        if (x <= 0xFFFF) {
          m.push_back({x, x});
          if (uni) {
            if (auto* e = PyRegexUnicode::extraCases(x)) {
              for (uint32_t y : *e) m.push_back({y, y});
            }
          }
          if (uni ? PyRegexUnicode::isCased(it.lo) : isAsciiLetter(it.lo)) hasCased = true;
        } else {
          m.push_back({x, x});
          hasCased = true;
        }
      } else if (it.kind == PySetItem::Kind::range) {
        uint32_t a = it.lo, b = it.hi;
        uint32_t h = std::min<uint32_t>(b, 0xFFFF);
        if (a <= h) {
          // Image of [a, h]: the range minus pair sources inside it, plus their targets.
          std::vector<uint32_t> sources, targets;
          for (auto [src, dst] : pairs) {
            if (src >= a && src <= h) {
              sources.push_back(src);
              targets.push_back(dst);
            }
          }
          PyCodePointSet image = PyCodePointSet({{a, h}}).removing(sources).adding(targets);
          m.insert(m.end(), image.ranges().begin(), image.ranges().end());
          if (uni) {
            for (const auto& rg : image.ranges()) {
              // Extra cases are sparse; check only members of the extra table.
              for (uint32_t x = rg.first; x <= rg.second; ++x) {
                if (auto* e = PyRegexUnicode::extraCases(x)) {
                  for (uint32_t y : *e) m.push_back({y, y});
                }
                if (x == 0xFFFF) break;
              }
            }
          }
          if (!hasCased) {
            hasCased = uni ? PyRegexUnicode::cased().intersects(a, h)
                           : (PyCodePointSet({{'A', 'Z'}, {'a', 'z'}}).intersects(a, h));
          }
        }
        if (b > 0xFFFF) {
          r.push_back({a, b});
          hasCased = true;
        }
      } else {
        PyCodePointSet cs = categorySet(it.category, uni);
        k.insert(k.end(), cs.ranges().begin(), cs.ranges().end());
      }
    }
    if (!hasCased) {
      std::vector<PyCodePointSet::Range> all = k;
      all.insert(all.end(), m.begin(), m.end());
      result = PyCodePointSet(std::move(all));
    } else {
      std::vector<PyCodePointSet::Range> all = k;
      all.insert(all.end(), m.begin(), m.end());
      all.insert(all.end(), r.begin(), r.end());
      PyCodePointSet rset(r);
      if (!rset.empty()) {
        for (auto [c, u] : PyRegexUnicode::upperPairs()) {
          if (rset.contains(u)) all.push_back({c, c});
        }
      }
      result = PyCodePointSet(std::move(all));
      if (lowering_ == PyRegexLowering::none) result = preimage(result, uni);
    }
    return negate ? result.complement() : result;
  }

  std::string emit(const std::vector<PyNode>& nodes) {
    std::string out;
    for (const PyNode& n : nodes) emitNode(n, out);
    return out;
  }

 private:
  std::string wordSet(int64_t flags) const {
    return PyRegexCompiler::emitSet(unicodeMode(flags) ? PyRegexUnicode::word()
                                                       : PyRegexUnicode::asciiWord());
  }

  std::string emitAt(PyAt at, int64_t flags) const {
    switch (at) {
      case PyAt::beginning:
        return (flags & PyFlag::multiline) ? "(?:\\A|(?<=\\x{A}))" : "\\A";
      case PyAt::beginningString:
        return "\\A";
      case PyAt::end:
        return (flags & PyFlag::multiline) ? "(?=\\x{A}|\\z)" : "(?=\\x{A}?\\z)";
      case PyAt::endString:
        return "\\z";
      case PyAt::boundary: {
        std::string w = wordSet(flags);
        return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
      }
      case PyAt::nonBoundary: {
        std::string w = wordSet(flags);
        return "(?!\\A\\z)(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
      }
    }
    return {};
  }

  void emitNode(const PyNode& n, std::string& out) {
    switch (n.kind) {
      case PyNode::Kind::literal:
        out += PyRegexCompiler::emitSet(literalSet(n.code, n.flags));
        break;
      case PyNode::Kind::notLiteral:
        out += PyRegexCompiler::emitSet(literalSet(n.code, n.flags).complement());
        break;
      case PyNode::Kind::set:
        out += PyRegexCompiler::emitSet(classSet(n.items, n.negate, n.flags));
        break;
      case PyNode::Kind::any:
        out += (n.flags & PyFlag::dotAll) ? "[\\x{0}-\\x{10FFFF}]" : "[^\\x{A}]";
        break;
      case PyNode::Kind::at:
        out += emitAt(n.at, n.flags);
        break;
      case PyNode::Kind::group:
        out += n.number ? "(" : "(?:";
        out += emit(n.children);
        out += ")";
        break;
      case PyNode::Kind::atomic:
        out += "(?>" + emit(n.children) + ")";
        break;
      case PyNode::Kind::branch: {
        out += "(?:";
        for (size_t i = 0; i < n.alternatives.size(); ++i) {
          if (i) out += "|";
          out += emit(n.alternatives[i]);
        }
        out += ")";
        break;
      }
      case PyNode::Kind::repeatNode: {
        // A possessive repeat is written as an atomic greedy one: ICU's possessive loops
        // lack the empty-iteration check of its greedy loops and run away on bodies that
        // can match empty text.
        // Python matches each iteration of a possessive repeat on its own and never
        // revisits it, also while the minimum count is not reached; the inner atomic
        // group keeps ICU from backtracking into an earlier iteration there.
        bool possessive = n.repeatKind == PyRepeatKind::possessive;
        bool unit = n.children.size() == 1 && (n.children[0].kind == PyNode::Kind::literal ||
                                               n.children[0].kind == PyNode::Kind::notLiteral ||
                                               n.children[0].kind == PyNode::Kind::set ||
                                               n.children[0].kind == PyNode::Kind::any);
        if (possessive) out += "(?>";
        if (possessive && n.min >= 2 && !unit) {
          out += "(?:(?>" + emit(n.children) + "))";
        } else {
          out += "(?:" + emit(n.children) + ")";
        }
        if (!n.max) {
          out += n.min == 0 ? "*" : n.min == 1 ? "+" : "{" + std::to_string(n.min) + ",}";
        } else if (n.min == 0 && *n.max == 1) {
          out += "?";
        } else if (n.min == *n.max) {
          out += "{" + std::to_string(n.min) + "}";
        } else {
          out += "{" + std::to_string(n.min) + "," + std::to_string(*n.max) + "}";
        }
        if (n.repeatKind == PyRepeatKind::lazy) out += "?";
        if (possessive) out += ")";
        break;
      }
      case PyNode::Kind::groupRef: {
        std::string num = std::to_string(n.number.value_or(0) + groupOffset_);
        if ((n.flags & PyFlag::ignoreCase) && lowering_ == PyRegexLowering::none) {
          out += "(?i:\\" + num + ")";
          approximate = true;
        } else {
          out += "(?:\\" + num + ")";
        }
        break;
      }
      case PyNode::Kind::assertion:
        out += n.behind ? (n.negative ? "(?<!" : "(?<=") : (n.negative ? "(?!" : "(?=");
        out += emit(n.children);
        out += ")";
        break;
    }
  }

  bool isText_;
  PyRegexLowering lowering_;
  int64_t groupOffset_;
};

std::string hexChar(uint32_t c) {
  if ((c >= '0' && c <= '9') || isAsciiLetter(c)) return std::string(1, static_cast<char>(c));
  char buf[24];
  std::snprintf(buf, sizeof buf, "\\x{%X}", c);
  return buf;
}

std::string body(const PyCodePointSet& s) {
  std::string out;
  for (auto [lo, hi] : s.ranges()) {
    out += hexChar(lo);
    if (hi > lo) {
      if (hi > lo + 1) out += "-";
      out += hexChar(hi);
    }
  }
  return out;
}

void walkLowering(const std::vector<PyNode>& nodes, bool isText, bool& anyRef, bool& allIC,
                  int& mode) {
  for (const PyNode& n : nodes) {
    switch (n.kind) {
      case PyNode::Kind::group:
      case PyNode::Kind::atomic:
      case PyNode::Kind::repeatNode:
      case PyNode::Kind::assertion:
        walkLowering(n.children, isText, anyRef, allIC, mode);
        break;
      case PyNode::Kind::branch:
        for (const auto& a : n.alternatives) walkLowering(a, isText, anyRef, allIC, mode);
        break;
      default: {
        bool ic = n.flags & PyFlag::ignoreCase;
        if (!ic) allIC = false;
        if (n.kind == PyNode::Kind::groupRef && ic) anyRef = true;
        int m = (isText && !(n.flags & PyFlag::ascii)) ? 1 : 2;
        if (mode == 0) {
          mode = m;
        } else if (mode != m) {
          mode = 3;
        }
      }
    }
  }
}

}  // namespace

std::string PyRegexCompiler::emitSet(const PyCodePointSet& s) {
  if (s.empty()) return "(?!)";
  if (s.ranges().size() == 1 && s.ranges()[0].first == s.ranges()[0].second)
    return hexChar(s.ranges()[0].first);
  PyCodePointSet c = s.complement();
  if (c.empty()) return "[\\x{0}-\\x{10FFFF}]";
  if (c.ranges().size() < s.ranges().size()) return "[^" + body(c) + "]";
  return "[" + body(s) + "]";
}

PyRegexLowering PyRegexCompiler::chooseLowering(const std::vector<PyNode>& nodes, bool isText) {
  bool anyRef = false, allIC = true;
  int mode = 0;
  walkLowering(nodes, isText, anyRef, allIC, mode);
  if (!anyRef || !allIC || mode == 3 || mode == 0) return PyRegexLowering::none;
  return mode == 1 ? PyRegexLowering::unicode : PyRegexLowering::ascii;
}

PyCodePointSet PyRegexCompiler::literalSet(uint32_t c, int64_t flags, bool isText,
                                           PyRegexLowering lowering) {
  return Emitter(isText, lowering, 0).literalSet(c, flags);
}

PyCodePointSet PyRegexCompiler::classSet(const std::vector<PySetItem>& items, bool negate,
                                         int64_t flags, bool isText, PyRegexLowering lowering) {
  return Emitter(isText, lowering, 0).classSet(items, negate, flags);
}

PyRegexCompiled PyRegexCompiler::compile(const PyParsed& parsed, bool isText) {
  PyRegexCompiled out;
  out.lowering = chooseLowering(parsed.nodes, isText);
  Emitter e(isText, out.lowering, 0);
  out.icu = e.emit(parsed.nodes);
  if (out.icu.empty()) out.icu = "(?:)";
  out.isExact = !e.approximate;
  out.icuFull = "(?:" + out.icu + ")\\z";
  if (pyWidth(parsed.nodes, {}).first == 0) {
    // The probe runs anchored at the position of an empty match, in a region starting
    // there, so \G holds exactly at that position: the trailing group is set only for an
    // empty match, and the back-reference test then refuses it, making ICU backtrack into
    // the body for its next preference. Constant cost per probe (a look-ahead capture of the
    // rest of the text would cost its length and make empty-everywhere scans quadratic).
    std::string aux = std::to_string(parsed.groups + 1);
    out.icuNonEmpty = "(?:" + out.icu + ")(?>\\G()|)(?!\\" + aux + ")";
  }
  out.groups = parsed.groups;
  out.groupIndex = parsed.groupIndex;
  return out;
}

}  // namespace tavrel::engine
