// The sre-compatible backtracking matcher: compilation of the pattern tree into sre's
// opcodes, and the matching machine.
//
// Opcode layouts (every skip is relative to the word that holds it):
//   FAILURE
//   SUCCESS
//   AT <kind> <word class>
//   IN <class>
//   BRANCH {<skip> alternative JUMP <skip to after FAILURE>}* FAILURE
//   JUMP <skip>
//   MARK <index>                       2(g-1) opens group g, 2(g-1)+1 closes it
//   REPEAT_ONE / MIN_REPEAT_ONE / POSSESSIVE_REPEAT_ONE <skip to tail> <min> <max> item SUCCESS
//   REPEAT <skip to UNTIL> <min> <max> body MAX_UNTIL|MIN_UNTIL
//   POSSESSIVE_REPEAT <skip to SUCCESS> <min> <max> body SUCCESS
//   ATOMIC_GROUP <skip to tail> body SUCCESS
//   ASSERT / ASSERT_NOT <skip to tail> <back> body SUCCESS
//   GROUPREF / GROUPREF_IGNORE / GROUPREF_UNI_IGNORE <g-1>
// An unbounded repeat has max kMaxRepeat. The machine is sre's: each step that may have to
// be undone runs the rest of the pattern in a child context, whose return value decides
// what the parent does next; the contexts, the saved group marks and the repeat contexts
// are three stacks.
#include "engine-core/regex_backtrack.h"

#include <map>

#include "engine-core/core_errors.h"
#include "engine-core/prefilter.h"
#include "engine-core/regex_program.h"
#include "engine-core/regex_unicode.h"

namespace tavrel::engine {
namespace {
namespace sre {

enum : int64_t {
  kFailure = 0,
  kSuccess,
  kAt,
  kIn,
  kBranch,
  kJump,
  kMark,
  kRepeatOne,
  kMinRepeatOne,
  kPossessiveRepeatOne,
  kRepeat,
  kMaxUntil,
  kMinUntil,
  kPossessiveRepeat,
  kAtomicGroup,
  kAssert,
  kAssertNot,
  kGroupRef,
  kGroupRefIgnore,
  kGroupRefUniIgnore,
};

enum : int64_t {
  kAtBeginning,
  kAtBeginningLine,
  kAtEnd,
  kAtEndLine,
  kAtEndString,
  kAtBoundary,
  kAtNonBoundary,
};

constexpr int64_t kMaxRepeat = 4294967295;

// Where a child context returns to in its parent.
enum Jump {
  kJumpNone,
  kJumpUntilMinimum,
  kJumpMaxUntil2,
  kJumpMaxUntil3,
  kJumpMinUntil2,
  kJumpMinUntil3,
  kJumpRepeat,
  kJumpRepeatOne,
  kJumpMinRepeatOne,
  kJumpBranch,
  kJumpAssert,
  kJumpAssertNot,
  kJumpPossRepeat1,
  kJumpPossRepeat2,
  kJumpAtomicGroup,
};

bool loopRunsAsPython(const PyNode& n) {
  const bool exact = n.max && *n.max == n.min;
  const bool atMostOnce = n.max && *n.max <= 1;
  if (n.repeatKind == PyRepeatKind::lazy) return exact || atMostOnce;
  return exact || atMostOnce || (!n.max && n.min == 0);
}

using Widths = std::vector<std::optional<std::pair<int64_t, int64_t>>>;

// Whether two leaf nodes are the same item, for factoring a common prefix out of the
// alternatives of a branch (as Python's parser does; groups, repeats and look-arounds are
// never the same item).
bool sameItem(const PyNode& a, const PyNode& b) {
  if (a.kind != b.kind || a.flags != b.flags) return false;
  switch (a.kind) {
    case PyNode::Kind::literal:
    case PyNode::Kind::notLiteral:
      return a.code == b.code;
    case PyNode::Kind::set:
      return a.items == b.items && a.negate == b.negate;
    case PyNode::Kind::any:
      return true;
    case PyNode::Kind::at:
      return a.at == b.at;
    case PyNode::Kind::groupRef:
      return a.number == b.number;
    default:
      return false;
  }
}

bool isUnit(const PyNode& n) {
  return n.kind == PyNode::Kind::literal || n.kind == PyNode::Kind::notLiteral ||
         n.kind == PyNode::Kind::set || n.kind == PyNode::Kind::any;
}

class Compiler {
 public:
  Compiler(bool isText, PyRegexLowering lowering, int64_t groups)
      : isText_(isText), lowering_(lowering), groupWidths_(static_cast<size_t>(groups + 1)) {}

  std::vector<int64_t> code;
  std::vector<PyCodePointSet> sets;

  void sequence(const std::vector<PyNode>& nodes) {
    for (const PyNode& n : rewritten(nodes)) node(n);
  }

 private:
  // A sequence with each branch rewritten as Python's parser leaves it: the prefix that
  // all alternatives share moved in front, and a branch whose alternatives are all single
  // literals or classes turned into one class.
  std::vector<PyNode> rewritten(const std::vector<PyNode>& nodes) const {
    std::vector<PyNode> out;
    for (const PyNode& n : nodes) {
      if (n.kind != PyNode::Kind::branch) {
        out.push_back(n);
        continue;
      }
      std::vector<std::vector<PyNode>> alts = n.alternatives;
      while (true) {
        bool shared = !alts[0].empty();
        for (size_t i = 1; shared && i < alts.size(); ++i) {
          shared = !alts[i].empty() && sameItem(alts[i][0], alts[0][0]);
        }
        if (!shared) break;
        out.push_back(alts[0][0]);
        for (auto& a : alts) a.erase(a.begin());
      }
      bool classes = true;
      PyCodePointSet accepted;
      for (const auto& a : alts) {
        if (a.size() != 1 || !(a[0].kind == PyNode::Kind::literal ||
                               (a[0].kind == PyNode::Kind::set && !a[0].negate))) {
          classes = false;
          break;
        }
        accepted = accepted.unionWith(unitSet(a[0]));
      }
      if (classes) {
        // The class of exactly the code points some alternative accepts (no flags: the
        // ranges are already what the alternatives' flags make of them).
        PyNode c;
        c.kind = PyNode::Kind::set;
        for (auto [lo, hi] : accepted.ranges()) {
          c.items.push_back(PySetItem{PySetItem::Kind::range, lo, hi, PyCategory::digit});
        }
        out.push_back(std::move(c));
      } else {
        PyNode b = n;
        b.alternatives = std::move(alts);
        out.push_back(std::move(b));
      }
    }
    return out;
  }

  // The code points one unit node accepts.
  PyCodePointSet unitSet(const PyNode& n) const {
    switch (n.kind) {
      case PyNode::Kind::literal:
        return PyRegexCompiler::literalSet(n.code, n.flags, isText_, lowering_);
      case PyNode::Kind::notLiteral:
        return PyRegexCompiler::literalSet(n.code, n.flags, isText_, lowering_).complement();
      case PyNode::Kind::set:
        return PyRegexCompiler::classSet(n.items, n.negate, n.flags, isText_, lowering_);
      default:  // any
        return (n.flags & PyFlag::dotAll) ? PyCodePointSet::full()
                                          : PyCodePointSet::of('\n').complement();
    }
  }

  int64_t classID(const PyCodePointSet& s) {
    auto [it, added] = ids_.emplace(s.ranges(), static_cast<int64_t>(sets.size()));
    if (added) sets.push_back(s);
    return it->second;
  }

  void emit(int64_t v) { code.push_back(v); }
  size_t here() const { return code.size(); }
  void patch(size_t skip) { code[skip] = static_cast<int64_t>(here() - skip); }

  void node(const PyNode& n) {
    switch (n.kind) {
      case PyNode::Kind::literal:
      case PyNode::Kind::notLiteral:
      case PyNode::Kind::set:
      case PyNode::Kind::any:
        emit(kIn);
        emit(classID(unitSet(n)));
        return;
      case PyNode::Kind::at:
        at(n);
        return;
      case PyNode::Kind::group: {
        const int64_t g = n.number.value_or(0);
        if (g > 0) {
          emit(kMark);
          emit(2 * (g - 1));
        }
        sequence(n.children);
        if (g > 0) {
          emit(kMark);
          emit(2 * (g - 1) + 1);
          groupWidths_[static_cast<size_t>(g)] = pyWidth(n.children, groupWidths_);
        }
        return;
      }
      case PyNode::Kind::atomic: {
        emit(kAtomicGroup);
        size_t skip = here();
        emit(0);
        sequence(n.children);
        emit(kSuccess);
        patch(skip);
        return;
      }
      case PyNode::Kind::branch: {
        emit(kBranch);
        std::vector<size_t> tails;
        for (const auto& alt : n.alternatives) {
          size_t skip = here();
          emit(0);
          sequence(alt);
          emit(kJump);
          tails.push_back(here());
          emit(0);
          patch(skip);
        }
        emit(kFailure);
        for (size_t t : tails) patch(t);
        return;
      }
      case PyNode::Kind::repeatNode:
        repeat(n);
        return;
      case PyNode::Kind::groupRef: {
        const bool unicode = isText_ && !(n.flags & PyFlag::ascii);
        emit(!(n.flags & PyFlag::ignoreCase) ? kGroupRef
             : unicode                       ? kGroupRefUniIgnore
                                             : kGroupRefIgnore);
        emit(n.number.value_or(1) - 1);
        return;
      }
      case PyNode::Kind::assertion: {
        emit(n.negative ? kAssertNot : kAssert);
        size_t skip = here();
        emit(0);
        emit(n.behind ? pyWidth(n.children, groupWidths_).first : 0);
        sequence(n.children);
        emit(kSuccess);
        patch(skip);
        return;
      }
    }
  }

  void at(const PyNode& n) {
    const bool multiline = n.flags & PyFlag::multiline;
    int64_t kind = kAtEndString;
    switch (n.at) {
      case PyAt::beginning:
        kind = multiline ? kAtBeginningLine : kAtBeginning;
        break;
      case PyAt::beginningString:
        kind = kAtBeginning;
        break;
      case PyAt::end:
        kind = multiline ? kAtEndLine : kAtEnd;
        break;
      case PyAt::endString:
        kind = kAtEndString;
        break;
      case PyAt::boundary:
        kind = kAtBoundary;
        break;
      case PyAt::nonBoundary:
        kind = kAtNonBoundary;
        break;
    }
    const bool unicode = isText_ && !(n.flags & PyFlag::ascii);
    emit(kAt);
    emit(kind);
    emit(classID(unicode ? PyRegexUnicode::word() : PyRegexUnicode::asciiWord()));
  }

  void repeat(const PyNode& n) {
    std::vector<PyNode> body = rewritten(n.children);
    const int64_t max = n.max ? *n.max : kMaxRepeat;
    if (body.size() == 1 && isUnit(body[0])) {
      emit(n.repeatKind == PyRepeatKind::greedy ? kRepeatOne
           : n.repeatKind == PyRepeatKind::lazy ? kMinRepeatOne
                                                : kPossessiveRepeatOne);
      size_t skip = here();
      emit(0);
      emit(n.min);
      emit(max);
      node(body[0]);
      emit(kSuccess);
      patch(skip);
      return;
    }
    emit(n.repeatKind == PyRepeatKind::possessive ? kPossessiveRepeat : kRepeat);
    size_t skip = here();
    emit(0);
    emit(n.min);
    emit(max);
    for (const PyNode& b : body) node(b);
    patch(skip);
    emit(n.repeatKind == PyRepeatKind::greedy ? kMaxUntil
         : n.repeatKind == PyRepeatKind::lazy ? kMinUntil
                                              : kSuccess);
  }

  bool isText_;
  PyRegexLowering lowering_;
  Widths groupWidths_;
  std::map<std::vector<PyCodePointSet::Range>, int64_t> ids_;
};

// One matching state over one text: sre's SRE_STATE and its matcher.
class Machine {
 public:
  Machine(const std::vector<int64_t>& code, const PyClassTable& classes, int64_t groups,
          const PyText& text)
      : code_(code),
        classes_(classes),
        text_(text),
        end_(text.cpCount),
        mark_(static_cast<size_t>(2 * groups), -1),
        groups_(groups),
        limit_(static_cast<size_t>(PyRegexEngine::stackLimit())) {}

  int64_t start = 0;         // where the current match attempt began
  int64_t position = 0;      // sre's state->ptr
  bool matchAll = false;     // the match must end at the end of the text
  bool mustAdvance = false;  // an attempt at `start` must not end there

  void reset() {
    lastmark_ = lastindex_ = -1;
    repeat_ = -1;
  }

  // sre's search from `from`: the attempt at `from` (with mustAdvance), then each later
  // position.
  bool search(int64_t from, bool anchoredAtStart) {
    int64_t p = from;
    if (p > end_) return false;
    start = position = p;
    bool found = match(0, true);
    mustAdvance = false;
    if (!found && anchoredAtStart) return false;
    while (!found && p < end_) {
      ++p;
      lastmark_ = lastindex_ = -1;
      start = position = p;
      found = match(0, false);
    }
    return found;
  }

  bool match(int64_t entry, bool toplevel);

  std::vector<int64_t> offsets() const {
    std::vector<int64_t> out(static_cast<size_t>(2 * (groups_ + 1)), -1);
    out[0] = start;
    out[1] = position;
    for (int64_t g = 0; g < groups_; ++g) {
      const size_t j = static_cast<size_t>(2 * g);
      if (static_cast<int64_t>(j) + 1 <= lastmark_ && mark_[j] >= 0 && mark_[j + 1] >= 0) {
        out[j + 2] = mark_[j];
        out[j + 3] = mark_[j + 1];
      }
    }
    return out;
  }

 private:
  struct Repeat {
    int64_t count;
    int64_t pattern;  // the REPEAT's skip word: min at +1, max at +2, body at +3
    int64_t lastPtr;  // where the last optional iteration began; -1: none yet
    int64_t prev;
  };
  struct Context {
    int64_t count = 0;
    int64_t u = 0;  // MAX_UNTIL/MIN_UNTIL/REPEAT: the repeat context
    int lastmark = -1, lastindex = -1;
    int64_t pattern = 0;
    int64_t ptr = 0;
    bool toplevel = false;
    Jump jump = kJumpNone;
  };

  uint32_t at(int64_t i) const {
    if (text_.u16OfCP.empty()) return text_.matchString[static_cast<size_t>(i)];
    const int32_t u = text_.u16OfCP[static_cast<size_t>(i)];
    const char16_t hi = text_.matchString[static_cast<size_t>(u)];
    if (text_.u16OfCP[static_cast<size_t>(i) + 1] - u == 2) {
      const char16_t lo = text_.matchString[static_cast<size_t>(u) + 1];
      return ((static_cast<uint32_t>(hi) - 0xD7C0) << 10) | (static_cast<uint32_t>(lo) - 0xDC00);
    }
    return hi;
  }

  bool in(int64_t cls, int64_t i) const { return classes_.contains(static_cast<int>(cls), at(i)); }

  bool atCheck(int64_t ptr, int64_t kind, int64_t word) const {
    switch (kind) {
      case kAtBeginning:
        return ptr == 0;
      case kAtBeginningLine:
        return ptr == 0 || at(ptr - 1) == '\n';
      case kAtEnd:
        return (end_ - ptr == 1 && at(ptr) == '\n') || ptr == end_;
      case kAtEndLine:
        return ptr == end_ || at(ptr) == '\n';
      case kAtEndString:
        return ptr == end_;
      default: {
        if (end_ == 0) return false;
        const bool before = ptr > 0 && in(word, ptr - 1);
        const bool after = ptr < end_ && in(word, ptr);
        return kind == kAtBoundary ? before != after : before == after;
      }
    }
  }

  // How many times the one-code-point item at `item` matches from `position`, at most
  // `maxcount` times.
  int64_t count(int64_t item, int64_t maxcount) const {
    int64_t e = end_;
    if (maxcount < e - position && maxcount != kMaxRepeat) e = position + maxcount;
    const int64_t cls = code_[static_cast<size_t>(item) + 1];
    int64_t p = position;
    while (p < e && in(cls, p)) ++p;
    return p - position;
  }

  bool sameChar(int64_t op, uint32_t a, uint32_t b) const {
    if (op == kGroupRef) return a == b;
    if (op == kGroupRefIgnore) {
      auto lower = [](uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
      return lower(a) == lower(b);
    }
    return PyRegexUnicode::lower(a) == PyRegexUnicode::lower(b);
  }

  void grow() const {
    const size_t used = contexts_.size() * sizeof(Context) + data_.size() * sizeof(int64_t) +
                        repeats_.size() * sizeof(Repeat);
    if (used > limit_) {
      throw PyRegexError::engine("the regular expression engine failed: U_REGEX_STACK_OVERFLOW");
    }
  }

  void markPush(int lastmark) {
    if (lastmark < 0) return;
    data_.insert(data_.end(), mark_.begin(), mark_.begin() + lastmark + 1);
    grow();
  }
  void markPop(int lastmark, bool discard) {
    if (lastmark < 0) return;
    const size_t n = static_cast<size_t>(lastmark) + 1;
    std::copy(data_.end() - static_cast<std::ptrdiff_t>(n), data_.end(), mark_.begin());
    if (discard) data_.resize(data_.size() - n);
  }
  void markDrop(int lastmark) {
    if (lastmark >= 0) data_.resize(data_.size() - static_cast<size_t>(lastmark) - 1);
  }

  const std::vector<int64_t>& code_;
  const PyClassTable& classes_;
  const PyText& text_;
  const int64_t end_;
  std::vector<int64_t> mark_;
  int lastmark_ = -1, lastindex_ = -1;
  int64_t repeat_ = -1;
  const int64_t groups_;
  const size_t limit_;
  std::vector<Context> contexts_;
  std::vector<int64_t> data_;
  std::vector<Repeat> repeats_;
};

// sre's matcher, statement for statement. Each label after a DO_JUMP is where the child
// context's result comes back; `exit` pops a finished context and returns to its parent's
// label. No local is declared between a jump and its label.
#define CTX (contexts_.back())
#define REP (repeats_[static_cast<size_t>(CTX.u)])
#define OP(i) (code_[static_cast<size_t>(i)])
#define RETURN_FAILURE \
  do {                 \
    ret = false;       \
    goto exit;         \
  } while (0)
#define RETURN_SUCCESS \
  do {                 \
    ret = true;        \
    goto exit;         \
  } while (0)
#define LASTMARK_SAVE()         \
  do {                          \
    CTX.lastmark = lastmark_;   \
    CTX.lastindex = lastindex_; \
  } while (0)
#define LASTMARK_RESTORE()      \
  do {                          \
    lastmark_ = CTX.lastmark;   \
    lastindex_ = CTX.lastindex; \
  } while (0)
#define DO_JUMPX(jumpvalue, jumplabel, nextpattern, toplevel_) \
  next = (nextpattern);                                        \
  nextToplevel = (toplevel_);                                  \
  CTX.pattern = pattern;                                       \
  CTX.ptr = ptr;                                               \
  contexts_.emplace_back();                                    \
  CTX.toplevel = nextToplevel;                                 \
  CTX.jump = jumpvalue;                                        \
  grow();                                                      \
  pattern = next;                                              \
  goto entrance;                                               \
  jumplabel:                                                   \
  pattern = CTX.pattern;                                       \
  ptr = CTX.ptr;
#define DO_JUMP(jumpvalue, jumplabel, nextpattern) \
  DO_JUMPX(jumpvalue, jumplabel, nextpattern, CTX.toplevel)
#define DO_JUMP0(jumpvalue, jumplabel, nextpattern) \
  DO_JUMPX(jumpvalue, jumplabel, nextpattern, false)

bool Machine::match(int64_t entry, bool toplevel) {
  int64_t pattern = entry, ptr = 0, next = 0, i = 0, p = 0, e = 0, tailOf = -1;
  bool ret = false, nextToplevel = false;
  Jump jump = kJumpNone;
  contexts_.clear();
  data_.clear();
  repeats_.clear();
  contexts_.emplace_back();
  CTX.toplevel = toplevel;

entrance:
  ptr = position;

dispatch:
  switch (OP(pattern++)) {
    case kMark:
      i = OP(pattern);
      if (i & 1) lastindex_ = static_cast<int>(i / 2 + 1);
      if (i > lastmark_) {
        for (int64_t j = lastmark_ + 1; j < i; ++j) mark_[static_cast<size_t>(j)] = -1;
        lastmark_ = static_cast<int>(i);
      }
      mark_[static_cast<size_t>(i)] = ptr;
      pattern++;
      goto dispatch;

    case kSuccess:
      if (CTX.toplevel && ((matchAll && ptr != end_) || (mustAdvance && ptr == start)))
        RETURN_FAILURE;
      position = ptr;
      RETURN_SUCCESS;

    case kAt:
      if (!atCheck(ptr, OP(pattern), OP(pattern + 1))) RETURN_FAILURE;
      pattern += 2;
      goto dispatch;

    case kIn:
      if (ptr >= end_ || !in(OP(pattern), ptr)) RETURN_FAILURE;
      pattern++;
      ptr++;
      goto dispatch;

    case kJump:
      pattern += OP(pattern);
      goto dispatch;

    case kBranch:
      LASTMARK_SAVE();
      if (repeat_ >= 0) markPush(CTX.lastmark);
      for (; OP(pattern); pattern += OP(pattern)) {
        position = ptr;
        DO_JUMP(kJumpBranch, jump_branch, pattern + 1);
        if (ret) {
          if (repeat_ >= 0) markDrop(CTX.lastmark);
          RETURN_SUCCESS;
        }
        if (repeat_ >= 0) markPop(CTX.lastmark, false);
        LASTMARK_RESTORE();
      }
      if (repeat_ >= 0) markDrop(CTX.lastmark);
      RETURN_FAILURE;

    case kRepeatOne:
      // <REPEAT_ONE> <skip> <min> <max> item <SUCCESS> tail
      if (OP(pattern + 1) > end_ - ptr) RETURN_FAILURE;
      position = ptr;
      CTX.count = count(pattern + 3, OP(pattern + 2));
      ptr += CTX.count;
      if (CTX.count < OP(pattern + 1)) RETURN_FAILURE;
      if (OP(pattern + OP(pattern)) == kSuccess && ptr == end_ &&
          !(CTX.toplevel && mustAdvance && ptr == start)) {
        position = ptr;
        RETURN_SUCCESS;
      }
      LASTMARK_SAVE();
      if (repeat_ >= 0) markPush(CTX.lastmark);
      while (CTX.count >= OP(pattern + 1)) {
        // A tail that starts with a class cannot match where that class does not.
        if (OP(pattern + OP(pattern)) == kIn) {
          while (CTX.count >= OP(pattern + 1) &&
                 (ptr >= end_ || !in(OP(pattern + OP(pattern) + 1), ptr))) {
            ptr--;
            CTX.count--;
          }
          if (CTX.count < OP(pattern + 1)) break;
        }
        position = ptr;
        DO_JUMP(kJumpRepeatOne, jump_repeat_one, pattern + OP(pattern));
        if (ret) {
          if (repeat_ >= 0) markDrop(CTX.lastmark);
          RETURN_SUCCESS;
        }
        if (repeat_ >= 0) markPop(CTX.lastmark, false);
        LASTMARK_RESTORE();
        ptr--;
        CTX.count--;
      }
      if (repeat_ >= 0) markDrop(CTX.lastmark);
      RETURN_FAILURE;

    case kMinRepeatOne:
      // <MIN_REPEAT_ONE> <skip> <min> <max> item <SUCCESS> tail
      if (OP(pattern + 1) > end_ - ptr) RETURN_FAILURE;
      position = ptr;
      if (OP(pattern + 1) == 0) {
        CTX.count = 0;
      } else {
        i = count(pattern + 3, OP(pattern + 1));
        if (i < OP(pattern + 1)) RETURN_FAILURE;
        CTX.count = i;
        ptr += CTX.count;
      }
      if (OP(pattern + OP(pattern)) == kSuccess &&
          !(CTX.toplevel && ((matchAll && ptr != end_) || (mustAdvance && ptr == start)))) {
        position = ptr;
        RETURN_SUCCESS;
      }
      LASTMARK_SAVE();
      if (repeat_ >= 0) markPush(CTX.lastmark);
      while (OP(pattern + 2) == kMaxRepeat || CTX.count <= OP(pattern + 2)) {
        position = ptr;
        DO_JUMP(kJumpMinRepeatOne, jump_min_repeat_one, pattern + OP(pattern));
        if (ret) {
          if (repeat_ >= 0) markDrop(CTX.lastmark);
          RETURN_SUCCESS;
        }
        if (repeat_ >= 0) markPop(CTX.lastmark, false);
        LASTMARK_RESTORE();
        position = ptr;
        if (count(pattern + 3, 1) == 0) break;
        ptr++;
        CTX.count++;
      }
      if (repeat_ >= 0) markDrop(CTX.lastmark);
      RETURN_FAILURE;

    case kPossessiveRepeatOne:
      // <POSSESSIVE_REPEAT_ONE> <skip> <min> <max> item <SUCCESS> tail
      if (OP(pattern + 1) > end_ - ptr) RETURN_FAILURE;
      position = ptr;
      CTX.count = count(pattern + 3, OP(pattern + 2));
      ptr += CTX.count;
      if (CTX.count < OP(pattern + 1)) RETURN_FAILURE;
      pattern += OP(pattern);
      if (OP(pattern) == kSuccess && ptr == end_ &&
          !(CTX.toplevel && mustAdvance && ptr == start)) {
        position = ptr;
        RETURN_SUCCESS;
      }
      goto dispatch;

    case kRepeat:
      // <REPEAT> <skip> <min> <max> body <MAX_UNTIL|MIN_UNTIL> tail
      repeats_.push_back(Repeat{-1, pattern, -1, repeat_});
      grow();
      CTX.u = static_cast<int64_t>(repeats_.size()) - 1;
      repeat_ = CTX.u;
      position = ptr;
      DO_JUMP(kJumpRepeat, jump_repeat, pattern + OP(pattern));
      repeat_ = REP.prev;
      repeats_.pop_back();  // every repeat made inside the jump is gone again
      if (ret) RETURN_SUCCESS;
      RETURN_FAILURE;

    case kMaxUntil:
    case kMinUntil:
      // The end of one iteration of a repeat: iterate again while the minimum is not
      // reached.
      if (repeat_ < 0) RETURN_FAILURE;
      CTX.u = repeat_;
      position = ptr;
      CTX.count = REP.count + 1;
      if (CTX.count < OP(REP.pattern + 1)) {
        REP.count = CTX.count;
        DO_JUMP(kJumpUntilMinimum, jump_until_minimum, REP.pattern + 3);
        if (ret) RETURN_SUCCESS;
        REP.count = CTX.count - 1;
        position = ptr;
        RETURN_FAILURE;
      }
      if (OP(pattern - 1) == kMaxUntil) {
        // Greedy: unless the maximum is reached or the optional iteration that just ended
        // was empty, one more iteration before the tail.
        if ((CTX.count < OP(REP.pattern + 2) || OP(REP.pattern + 2) == kMaxRepeat) &&
            position != REP.lastPtr) {
          REP.count = CTX.count;
          LASTMARK_SAVE();
          markPush(CTX.lastmark);
          data_.push_back(REP.lastPtr);
          REP.lastPtr = position;
          DO_JUMP(kJumpMaxUntil2, jump_max_until_2, REP.pattern + 3);
          REP.lastPtr = data_.back();
          data_.pop_back();
          if (ret) {
            markDrop(CTX.lastmark);
            RETURN_SUCCESS;
          }
          markPop(CTX.lastmark, true);
          LASTMARK_RESTORE();
          REP.count = CTX.count - 1;
          position = ptr;
        }
        repeat_ = REP.prev;
        DO_JUMP(kJumpMaxUntil3, jump_max_until_3, pattern);
        repeat_ = CTX.u;
        if (ret) RETURN_SUCCESS;
        position = ptr;
        RETURN_FAILURE;
      }
      // Lazy: the tail first, then one more iteration unless the maximum is reached or
      // the optional iteration that just ended was empty.
      repeat_ = REP.prev;
      LASTMARK_SAVE();
      if (repeat_ >= 0) markPush(CTX.lastmark);
      DO_JUMP(kJumpMinUntil2, jump_min_until_2, pattern);
      tailOf = repeat_;
      repeat_ = CTX.u;
      if (ret) {
        if (tailOf >= 0) markDrop(CTX.lastmark);
        RETURN_SUCCESS;
      }
      if (tailOf >= 0) markPop(CTX.lastmark, true);
      LASTMARK_RESTORE();
      position = ptr;
      if ((CTX.count >= OP(REP.pattern + 2) && OP(REP.pattern + 2) != kMaxRepeat) ||
          position == REP.lastPtr)
        RETURN_FAILURE;
      REP.count = CTX.count;
      data_.push_back(REP.lastPtr);
      REP.lastPtr = position;
      DO_JUMP(kJumpMinUntil3, jump_min_until_3, REP.pattern + 3);
      REP.lastPtr = data_.back();
      data_.pop_back();
      if (ret) RETURN_SUCCESS;
      REP.count = CTX.count - 1;
      position = ptr;
      RETURN_FAILURE;

    case kPossessiveRepeat:
      // <POSSESSIVE_REPEAT> <skip> <min> <max> body <SUCCESS> tail: every iteration is
      // matched on its own and never revisited; an empty optional iteration ends the loop.
      position = ptr;
      CTX.count = 0;
      while (CTX.count < OP(pattern + 1)) {
        DO_JUMP0(kJumpPossRepeat1, jump_poss_repeat_1, pattern + 3);
        if (ret) {
          CTX.count++;
        } else {
          position = ptr;
          RETURN_FAILURE;
        }
      }
      ptr = -1;
      while ((CTX.count < OP(pattern + 2) || OP(pattern + 2) == kMaxRepeat) && position != ptr) {
        LASTMARK_SAVE();
        markPush(CTX.lastmark);
        ptr = position;
        DO_JUMP0(kJumpPossRepeat2, jump_poss_repeat_2, pattern + 3);
        if (ret) {
          markDrop(CTX.lastmark);
          CTX.count++;
        } else {
          markPop(CTX.lastmark, true);
          LASTMARK_RESTORE();
          position = ptr;
          break;
        }
      }
      pattern += OP(pattern) + 1;
      ptr = position;
      goto dispatch;

    case kAtomicGroup:
      position = ptr;
      DO_JUMP0(kJumpAtomicGroup, jump_atomic_group, pattern + 1);
      if (!ret) {
        position = ptr;
        RETURN_FAILURE;
      }
      pattern += OP(pattern);
      ptr = position;
      goto dispatch;

    case kGroupRef:
    case kGroupRefIgnore:
    case kGroupRefUniIgnore:
      i = OP(pattern) * 2;
      if (i >= lastmark_) RETURN_FAILURE;
      p = mark_[static_cast<size_t>(i)];
      e = mark_[static_cast<size_t>(i) + 1];
      if (p < 0 || e < 0 || e < p) RETURN_FAILURE;
      while (p < e) {
        if (ptr >= end_ || !sameChar(OP(pattern - 1), at(ptr), at(p))) RETURN_FAILURE;
        p++;
        ptr++;
      }
      pattern++;
      goto dispatch;

    case kAssert:
      // <ASSERT> <skip> <back> body <SUCCESS> tail
      if (ptr < OP(pattern + 1)) RETURN_FAILURE;
      position = ptr - OP(pattern + 1);
      DO_JUMP0(kJumpAssert, jump_assert, pattern + 2);
      if (!ret) RETURN_FAILURE;
      pattern += OP(pattern);
      goto dispatch;

    case kAssertNot:
      if (ptr >= OP(pattern + 1)) {
        position = ptr - OP(pattern + 1);
        LASTMARK_SAVE();
        if (repeat_ >= 0) markPush(CTX.lastmark);
        DO_JUMP0(kJumpAssertNot, jump_assert_not, pattern + 2);
        if (ret) {
          if (repeat_ >= 0) markDrop(CTX.lastmark);
          RETURN_FAILURE;
        }
        if (repeat_ >= 0) markPop(CTX.lastmark, true);
        LASTMARK_RESTORE();
      }
      pattern += OP(pattern);
      goto dispatch;

    default:  // kFailure
      RETURN_FAILURE;
  }

exit:
  jump = CTX.jump;
  contexts_.pop_back();
  if (contexts_.empty()) return ret;
  switch (jump) {
    case kJumpUntilMinimum:
      goto jump_until_minimum;
    case kJumpMaxUntil2:
      goto jump_max_until_2;
    case kJumpMaxUntil3:
      goto jump_max_until_3;
    case kJumpMinUntil2:
      goto jump_min_until_2;
    case kJumpMinUntil3:
      goto jump_min_until_3;
    case kJumpRepeat:
      goto jump_repeat;
    case kJumpRepeatOne:
      goto jump_repeat_one;
    case kJumpMinRepeatOne:
      goto jump_min_repeat_one;
    case kJumpBranch:
      goto jump_branch;
    case kJumpAssert:
      goto jump_assert;
    case kJumpAssertNot:
      goto jump_assert_not;
    case kJumpPossRepeat1:
      goto jump_poss_repeat_1;
    case kJumpPossRepeat2:
      goto jump_poss_repeat_2;
    case kJumpAtomicGroup:
      goto jump_atomic_group;
    case kJumpNone:
      break;
  }
  return ret;
}

#undef CTX
#undef REP
#undef OP
#undef RETURN_FAILURE
#undef RETURN_SUCCESS
#undef LASTMARK_SAVE
#undef LASTMARK_RESTORE
#undef DO_JUMPX
#undef DO_JUMP
#undef DO_JUMP0

}  // namespace sre
}  // namespace

bool PyBacktrackProgram::needed(const std::vector<PyNode>& nodes) {
  for (const PyNode& n : nodes) {
    if (n.kind == PyNode::Kind::repeatNode && pyWidth(n.children, {}).first == 0 &&
        !sre::loopRunsAsPython(n))
      return true;
    if (needed(n.children)) return true;
    for (const auto& alt : n.alternatives) {
      if (needed(alt)) return true;
    }
  }
  return false;
}

PyBacktrackProgram::PyBacktrackProgram(const PyParsed& parsed, bool isText,
                                       PyRegexLowering lowering)
    : groups_(parsed.groups) {
  sre::Compiler c(isText, lowering, parsed.groups);
  c.sequence(parsed.nodes);
  c.code.push_back(sre::kSuccess);
  code_ = std::move(c.code);
  classes_ = std::make_unique<PyClassTable>(std::move(c.sets));
  anchoredAtStart_ = code_.size() >= 2 && code_[0] == sre::kAt && code_[1] == sre::kAtBeginning;
}

PyBacktrackProgram::~PyBacktrackProgram() = default;

std::optional<std::vector<int64_t>> PyBacktrackProgram::run(Mode mode, const PyText& text,
                                                            int64_t from) const {
  sre::Machine m(code_, *classes_, groups_, text);
  bool found = false;
  if (mode == Mode::search) {
    found = m.search(from, anchoredAtStart_);
  } else {
    m.matchAll = mode == Mode::fullmatch;
    m.mustAdvance = mode == Mode::nonEmpty;
    m.start = m.position = from;
    found = m.match(0, true);
  }
  if (!found) return std::nullopt;
  return m.offsets();
}

std::vector<std::vector<int64_t>> PyBacktrackProgram::scan(const PyText& text, int64_t from,
                                                           int64_t limit) const {
  std::vector<std::vector<int64_t>> out;
  sre::Machine m(code_, *classes_, groups_, text);
  int64_t next = from;
  while (limit <= 0 || static_cast<int64_t>(out.size()) < limit) {
    m.reset();
    if (!m.search(next, anchoredAtStart_)) break;
    out.push_back(m.offsets());
    m.mustAdvance = m.position == m.start;
    next = m.position;
  }
  return out;
}

}  // namespace tavrel::engine
