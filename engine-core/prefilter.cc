// Building the literal prefilter from a parsed pattern.
//
// Strings here are sequences of classes, one per code point they stand for. The pattern is
// walked left to right collecting "options": sets of alternative strings such that every
// match holds one of them, each with the nodes that precede it. The option whose strings
// are expected to occur least often in text wins and its strings become the factors.
// Enumeration is bounded everywhere (64 strings of 64 positions; repeats unrolled at most
// 48 times, 16 for exact counts and 4 for small ranges enumerated as strings).
#include "engine-core/prefilter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

namespace tavrel::engine {
namespace {

constexpr int64_t kUnboundedWidth = (int64_t{1} << 60) - 1;
constexpr size_t kMaxStrings = 64;
constexpr size_t kMaxPositions = 64;
constexpr int64_t kMaxUnroll = 48;
constexpr int64_t kMaxLeftReach = 1'000'000;
constexpr int64_t kMaxReachTimes = 256;
constexpr size_t kMaxPairEntries = 8;

// Assumed frequency of each ASCII code point in text.
const std::array<double, 128>& asciiWeights() {
  static const std::array<double, 128> weights = [] {
    std::array<double, 128> w{};
    w.fill(0.0005);
    for (int c = 'a'; c <= 'z'; ++c) w[c] = 1.0 / 52;
    for (int c = 'A'; c <= 'Z'; ++c) w[c] = 1.0 / 650;
    for (int c = '0'; c <= '9'; ++c) w[c] = 0.004;
    w[' '] = 0.12;
    w['\n'] = 0.02;
    w['\t'] = 0.004;
    w[','] = w['.'] = 0.01;
    for (char c : std::string("-/_\"'():=")) w[static_cast<unsigned char>(c)] = 0.004;
    return w;
  }();
  return weights;
}

using Str = std::vector<int>;  // pool ids, one per position
using Strs = std::vector<Str>;
using Nodes = std::vector<const PyNode*>;
using Widths = std::vector<std::optional<std::pair<int64_t, int64_t>>>;

struct Seq {
  Str seq;
  Nodes prefix;
};
struct Option {
  std::vector<Seq> seqs;
};

bool isLeaf(const PyNode& n) {
  return n.kind == PyNode::Kind::literal || n.kind == PyNode::Kind::notLiteral ||
         n.kind == PyNode::Kind::set || n.kind == PyNode::Kind::any;
}
bool isLook(const PyNode& n) {
  return n.kind == PyNode::Kind::at || n.kind == PyNode::Kind::assertion;
}

int64_t addSat(int64_t a, int64_t b) { return std::min(kPyWidthMax, a + b); }

class Builder {
 public:
  explicit Builder(const PyParsed& parsed) {
    for (const PyNode& n : parsed.nodes) collectGroups(n);
    groupWidths_.assign(static_cast<size_t>(parsed.groups + 1), std::nullopt);
    for (const auto& [number, contents] : groups_) {
      if (number >= 0 && number < static_cast<int64_t>(groupWidths_.size()))
        groupWidths_[static_cast<size_t>(number)] = pyWidth(*contents, groupWidths_);
    }
  }

  // ---- pool of distinct classes (interned: equal ranges, equal id)
  int intern(PyCodePointSet set) {
    auto it = poolIDs_.find(set.ranges());
    if (it != poolIDs_.end()) return it->second;
    int id = static_cast<int>(pool_.size());
    poolIDs_.emplace(set.ranges(), id);
    pool_.push_back(std::move(set));
    shares_.push_back(-1);
    return id;
  }
  // The prefilter's id of a class, registering it in order of first use.
  int classID(int poolID) {
    auto it = classIDs_.find(poolID);
    if (it != classIDs_.end()) return it->second;
    int id = static_cast<int>(registered_.size());
    classIDs_.emplace(poolID, id);
    registered_.push_back(pool_[static_cast<size_t>(poolID)]);
    return id;
  }

  // ---- tree helpers
  void collectGroups(const PyNode& n) {
    if (n.kind == PyNode::Kind::group && n.number) groups_[*n.number] = &n.children;
    for (const PyNode& c : n.children) collectGroups(c);
    for (const auto& alt : n.alternatives) {
      for (const PyNode& c : alt) collectGroups(c);
    }
  }
  static void flattenInto(const PyNode& n, Nodes& out) {
    if (n.kind == PyNode::Kind::group || n.kind == PyNode::Kind::atomic) {
      for (const PyNode& c : n.children) flattenInto(c, out);
    } else {
      out.push_back(&n);
    }
  }
  static Nodes flatten(const std::vector<PyNode>& nodes) {
    Nodes out;
    for (const PyNode& n : nodes) flattenInto(n, out);
    return out;
  }
  static Nodes flatten(const Nodes& nodes) {
    Nodes out;
    for (const PyNode* n : nodes) flattenInto(*n, out);
    return out;
  }
  static bool hasLook(const std::vector<PyNode>& nodes) {
    for (const PyNode& n : nodes) {
      if (isLook(n)) return true;
      if (hasLook(n.children)) return true;
      for (const auto& alt : n.alternatives) {
        if (hasLook(alt)) return true;
      }
    }
    return false;
  }
  std::pair<int64_t, int64_t> width(const PyNode& n) { return pyNodeWidth(n, groupWidths_); }
  std::pair<int64_t, int64_t> width(const std::vector<PyNode>& nodes) {
    return pyWidth(nodes, groupWidths_);
  }

  // ---- leaf classes
  std::optional<int> leafSet(const PyNode& n) {
    if (!isLeaf(n)) return std::nullopt;
    std::string key = std::to_string(static_cast<int>(n.kind));
    if (n.kind == PyNode::Kind::any) {
      key += (n.flags & PyFlag::dotAll) ? ":s" : ":";
    } else {
      key += ":" + std::to_string(n.code) + ":" + std::to_string(n.flags) + ":" +
             (n.negate ? "^" : "");
      for (const PySetItem& it : n.items) {
        key += "," + std::to_string(static_cast<int>(it.kind)) + "." + std::to_string(it.lo) + "." +
               std::to_string(it.hi) + "." + std::to_string(static_cast<int>(it.category));
      }
    }
    auto found = leaves_.find(key);
    if (found != leaves_.end()) return found->second;
    PyCodePointSet set;
    switch (n.kind) {
      case PyNode::Kind::literal:
        set = PyRegexCompiler::literalSet(n.code, n.flags, true);
        break;
      case PyNode::Kind::notLiteral:
        set = PyRegexCompiler::literalSet(n.code, n.flags, true).complement();
        break;
      case PyNode::Kind::set:
        set = PyRegexCompiler::classSet(n.items, n.negate, n.flags, true);
        break;
      default:
        set = (n.flags & PyFlag::dotAll) ? PyCodePointSet::full()
                                         : PyCodePointSet::of('\n').complement();
        break;
    }
    int id = intern(std::move(set));
    leaves_.emplace(std::move(key), id);
    return id;
  }

  // ---- exact strings
  static std::optional<Strs> product(const Strs& a, const Strs& b) {
    if (a.size() * b.size() > kMaxStrings) return std::nullopt;
    Strs out;
    out.reserve(a.size() * b.size());
    for (const Str& x : a) {
      for (const Str& y : b) {
        if (x.size() + y.size() > kMaxPositions) return std::nullopt;
        Str s = x;
        s.insert(s.end(), y.begin(), y.end());
        out.push_back(std::move(s));
      }
    }
    return out;
  }
  static std::optional<Strs> power(const Strs& s, int64_t k) {
    Strs out{Str{}};
    for (int64_t i = 0; i < k; ++i) {
      auto next = product(out, s);
      if (!next) return std::nullopt;
      out = std::move(*next);
    }
    return out;
  }
  std::optional<Strs> exactSeq(const std::vector<PyNode>& nodes) {
    return exactSeq(pointers(nodes));
  }
  std::optional<Strs> exactSeq(const Nodes& nodes) {
    Strs out{Str{}};
    for (const PyNode* n : nodes) {
      auto e = exact(*n);
      if (!e) return std::nullopt;
      auto next = product(out, *e);
      if (!next) return std::nullopt;
      out = std::move(*next);
    }
    return out;
  }
  std::optional<Strs> exact(const PyNode& n) {
    if (auto leaf = leafSet(n)) return Strs{Str{*leaf}};
    switch (n.kind) {
      case PyNode::Kind::at:
      case PyNode::Kind::assertion:
        return Strs{Str{}};
      case PyNode::Kind::group:
      case PyNode::Kind::atomic:
        return exactSeq(n.children);
      case PyNode::Kind::branch: {
        Strs out;
        for (const auto& alt : n.alternatives) {
          auto e = exactSeq(alt);
          if (!e || out.size() + e->size() > kMaxStrings) return std::nullopt;
          out.insert(out.end(), e->begin(), e->end());
        }
        bool single = !out.empty() && std::all_of(out.begin(), out.end(),
                                                  [](const Str& s) { return s.size() == 1; });
        if (single) {
          PyCodePointSet u;
          for (const Str& s : out) u = u.unionWith(pool_[static_cast<size_t>(s[0])]);
          return Strs{Str{intern(std::move(u))}};
        }
        return out;
      }
      case PyNode::Kind::repeatNode: {
        if (!n.max) return std::nullopt;
        int64_t lo = n.min, hi = *n.max;
        if (!((lo == hi && lo <= 16) || (lo != hi && hi <= 4))) return std::nullopt;
        auto body = exactSeq(n.children);
        if (!body) return std::nullopt;
        Strs out;
        for (int64_t k = lo; k <= hi; ++k) {
          auto p = power(*body, k);
          if (!p || out.size() + p->size() > kMaxStrings) return std::nullopt;
          out.insert(out.end(), p->begin(), p->end());
        }
        return out;
      }
      default:
        return std::nullopt;  // backreferences
    }
  }

  // The list with non-capturing groups expanded; an atomic group refuses a run pattern.
  static void splice(const std::vector<PyNode>& nodes, Nodes& out, bool& refused) {
    for (const PyNode& n : nodes) {
      if (n.kind == PyNode::Kind::group && !n.number) {
        splice(n.children, out, refused);
      } else if (n.kind == PyNode::Kind::atomic) {
        refused = true;
      } else {
        out.push_back(&n);
      }
    }
  }
  // ---- run patterns: (class, least length) of a greedy run of one class, e.g. \d+
  std::optional<std::pair<int, int64_t>> runPattern(const std::vector<PyNode>& nodes) {
    Nodes spliced;
    bool refused = false;
    splice(nodes, spliced, refused);
    if (refused || spliced.empty()) return std::nullopt;
    std::optional<int> cls;
    int64_t least = 0;
    bool open = false;
    for (const PyNode* n : spliced) {
      std::optional<int> c;
      if (isLeaf(*n)) {
        c = leafSet(*n);
        least = addSat(least, 1);
      } else if (n->kind == PyNode::Kind::repeatNode && n->repeatKind == PyRepeatKind::greedy &&
                 n->children.size() == 1 && isLeaf(n->children[0])) {
        c = leafSet(n->children[0]);
        least = addSat(least, n->min);
        if (!n->max) open = true;
      } else {
        return std::nullopt;
      }
      if (cls && *cls != *c) return std::nullopt;
      cls = c;
    }
    if (!open || least <= 0) return std::nullopt;
    return std::make_pair(*cls, least);
  }

  // ---- options
  std::vector<Option> options(const Nodes& nodes, const Nodes& pre) {
    Nodes flat = flatten(nodes);
    std::vector<Option> result;
    Strs run{Str{}};
    Nodes runPrefix = pre;
    Nodes walked = pre;
    auto close = [&] {
      for (const Str& s : run) {
        if (s.empty()) return;
      }
      Option o;
      for (Str& s : prune(run)) o.seqs.push_back(Seq{std::move(s), runPrefix});
      result.push_back(std::move(o));
    };
    for (const PyNode* n : flat) {
      if (n->kind == PyNode::Kind::assertion && !n->behind && !n->negative) {
        auto inner = options(pointers(n->children), walked);
        result.insert(result.end(), inner.begin(), inner.end());
      }
      std::optional<Strs> body, p;
      if (auto e = exact(*n)) {
        if (auto next = product(run, *e)) {
          run = std::move(*next);
        } else {
          close();
          run = std::move(*e);
          runPrefix = walked;
        }
      } else if (n->kind == PyNode::Kind::repeatNode && n->min >= 1 &&
                 (body = exactSeq(n->children)) &&
                 (p = power(*body, std::min(n->min, kMaxUnroll)))) {
        int64_t k = std::min(n->min, kMaxUnroll);
        if (auto next = product(run, *p)) {
          run = std::move(*next);
        } else {
          close();
          run = *p;
          runPrefix = walked;
        }
        close();
        run = std::move(*p);
        PyNode rest = *n;
        rest.min = n->min - k;
        if (n->max) rest.max = *n->max - k;
        synthesized_.push_back(std::move(rest));
        runPrefix = walked;
        runPrefix.push_back(&synthesized_.back());
      } else {
        close();
        if (n->kind == PyNode::Kind::repeatNode && n->min >= 1) {
          auto inner = options(pointers(n->children), walked);
          result.insert(result.end(), inner.begin(), inner.end());
        } else if (n->kind == PyNode::Kind::branch) {
          if (auto o = branchOption(n->alternatives, walked)) result.push_back(std::move(*o));
        }
        run = Strs{Str{}};
        runPrefix = walked;
        runPrefix.push_back(n);
      }
      walked.push_back(n);
    }
    close();
    return result;
  }
  static Nodes pointers(const std::vector<PyNode>& nodes) {
    Nodes out;
    for (const PyNode& n : nodes) out.push_back(&n);
    return out;
  }
  std::optional<Option> branchOption(const std::vector<std::vector<PyNode>>& alternatives,
                                     const Nodes& pre) {
    Option out;
    for (const auto& alt : alternatives) {
      auto opts = options(pointers(alt), pre);
      if (opts.empty()) return std::nullopt;
      size_t best = 0;
      double bestScore = score(opts[0]);
      for (size_t i = 1; i < opts.size(); ++i) {
        double s = score(opts[i]);
        if (s < bestScore) {
          best = i;
          bestScore = s;
        }
      }
      out.seqs.insert(out.seqs.end(), opts[best].seqs.begin(), opts[best].seqs.end());
      if (out.seqs.size() > kMaxStrings) return std::nullopt;
    }
    return out;
  }
  // Shortest first (stable), keeping a string only when no kept string is a prefix of it.
  static Strs prune(const Strs& strings) {
    Strs sorted = strings;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Str& a, const Str& b) { return a.size() < b.size(); });
    Strs kept;
    for (Str& s : sorted) {
      bool redundant = std::any_of(kept.begin(), kept.end(), [&](const Str& k) {
        return k.size() <= s.size() && std::equal(k.begin(), k.end(), s.begin());
      });
      if (!redundant) kept.push_back(std::move(s));
    }
    return kept;
  }

  // ---- shares and scores
  double probability(int poolID) {
    double& memo = shares_[static_cast<size_t>(poolID)];
    if (memo >= 0) return memo;
    const auto& weights = asciiWeights();
    double total = 0;
    for (auto [lo, hi] : pool_[static_cast<size_t>(poolID)].ranges()) {
      for (uint32_t c = lo; c <= std::min<uint32_t>(hi, 0x7F); ++c) total += weights[c];
      if (hi >= 0x80 && lo <= 0x7FF) {
        uint32_t a = std::max<uint32_t>(lo, 0x80), b = std::min<uint32_t>(hi, 0x7FF);
        total += static_cast<double>(b - a + 1) * (0.03 / 1920);
      }
      if (hi >= 0x800) {
        uint32_t a = std::max<uint32_t>(lo, 0x800);
        total += static_cast<double>(hi - a + 1) * (0.01 / 1112064);
      }
    }
    memo = std::min(total, 1.0);
    return memo;
  }
  double score(const Str& s) {
    double p = 1;
    for (int c : s) p *= probability(c);
    return p;
  }
  double score(const Option& o) {
    double total = 0;
    for (const Seq& s : o.seqs) total += score(s.seq);
    return total;
  }

  // ---- what a node list can consume
  void consumableInto(const PyNode& n, PyCodePointSet& acc) {
    if (auto leaf = leafSet(n)) {
      acc = acc.unionWith(pool_[static_cast<size_t>(*leaf)]);
      return;
    }
    switch (n.kind) {
      case PyNode::Kind::group:
      case PyNode::Kind::atomic:
      case PyNode::Kind::repeatNode:
        for (const PyNode& c : n.children) consumableInto(c, acc);
        break;
      case PyNode::Kind::branch:
        for (const auto& alt : n.alternatives) {
          for (const PyNode& c : alt) consumableInto(c, acc);
        }
        break;
      case PyNode::Kind::groupRef: {
        auto it = groups_.find(n.number.value_or(-1));
        if (it != groups_.end()) {
          for (const PyNode& c : *it->second) consumableInto(c, acc);
        }
        break;
      }
      default:
        break;  // anchors and look-arounds consume nothing
    }
  }
  int consumable(const std::vector<PyNode>& nodes) {
    PyCodePointSet acc;
    for (const PyNode& n : nodes) consumableInto(n, acc);
    return intern(std::move(acc));
  }
  int consumable(const PyNode& n) {
    PyCodePointSet acc;
    consumableInto(n, acc);
    return intern(std::move(acc));
  }

  // ---- factors
  struct PairChar {
    uint32_t code = 0;
    std::optional<uint32_t> letter;
    bool folded = false;
    bool strict = false;
  };
  std::optional<PairChar> pairChar(int poolID) {
    const PyCodePointSet& set = pool_[static_cast<size_t>(poolID)];
    std::vector<uint32_t> ascii;
    bool strict = true;
    for (auto [lo, hi] : set.ranges()) {
      for (uint32_t c = lo; c <= std::min<uint32_t>(hi, 0x7F) && ascii.size() <= 2; ++c)
        ascii.push_back(c);
      if (hi > 0x7F) strict = false;
    }
    if (ascii.size() == 2 && ascii[1] == (ascii[0] | 0x20) && ascii[1] >= 'a' && ascii[1] <= 'z')
      return PairChar{ascii[1], ascii[1] - 'a', true, strict};
    if (ascii.size() == 1) {
      uint32_t l = (ascii[0] | 0x20) - 'a';
      std::optional<uint32_t> letter;
      if ((ascii[0] | 0x20) >= 'a' && l <= 25) letter = l;
      return PairChar{ascii[0], letter, false, strict};
    }
    return std::nullopt;
  }
  PyPrefilterFactor factor(const Str& s, const Nodes& prefix) {
    PyPrefilterFactor f;
    for (int c : s) f.classes.push_back(classID(c));
    auto rank = [&](size_t i) {
      return std::make_pair(pool_[static_cast<size_t>(s[i])].size() > 4, probability(s[i]));
    };
    for (size_t i = 1; i < s.size(); ++i) {
      if (rank(i) < rank(f.key)) f.key = i;
    }
    Nodes flat = flatten(prefix);
    for (const PyNode* n : flat) {
      f.prefixMin = addSat(f.prefixMin, width(*n).first);
      if (isLook(*n)) continue;
      int64_t m = width(*n).second;
      if (m >= kUnboundedWidth) {
        f.prefix.push_back(PyReach::run(classID(consumable(*n))));
      } else {
        f.prefix.push_back(PyReach::fixed(m));
      }
    }
    // Check block: distinct classes, then pair entries.
    std::vector<int> distinct;
    for (int c : s) {
      if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
    }
    f.check.push_back(distinct.size());
    for (int c : distinct) {
      uint64_t low = 0, high = 0, above = 0;
      for (auto [lo, hi] : pool_[static_cast<size_t>(c)].ranges()) {
        for (uint32_t x = lo; x <= std::min<uint32_t>(hi, 0x7F); ++x) {
          if (x < 64) {
            low |= uint64_t{1} << x;
          } else {
            high |= uint64_t{1} << (x - 64);
          }
        }
        if (hi > 0x7F) above = 1;
      }
      f.check.insert(f.check.end(), {low, high, above});
    }
    size_t entries = 0;
    for (size_t i = 0; i + 1 < s.size() && entries < kMaxPairEntries; ++i) {
      auto p = pairChar(s[i]), q = pairChar(s[i + 1]);
      if (!p || !q) continue;
      uint64_t entry;
      if (p->folded || q->folded) {
        if (!p->letter || !q->letter) continue;
        entry = *p->letter | (uint64_t{*q->letter} << 8) | (uint64_t{1} << 16);
      } else {
        entry = p->code | (uint64_t{q->code} << 8);
      }
      if (p->strict && q->strict) entry |= uint64_t{1} << 17;
      f.check.push_back(entry);
      ++entries;
    }
    f.homogeneous = s.size() >= 5 &&
                    std::all_of(s.begin(), s.end(), [&](int c) { return c == s[0]; }) &&
                    pool_[static_cast<size_t>(s[0])].size() > 4;
    return f;
  }

  // ---- reach
  PyReach reach(const std::vector<PyNode>& nodes) {
    std::vector<PyReach> parts;
    for (const PyNode& n : nodes) parts.push_back(reachNode(n));
    return PyReach::seq(std::move(parts));
  }
  PyReach reachNode(const PyNode& n) {
    if (isLeaf(n)) return PyReach::fixed(1);
    switch (n.kind) {
      case PyNode::Kind::at:
        return PyReach::look(PyReach::fixed(1));
      case PyNode::Kind::group:
      case PyNode::Kind::atomic:
        return reach(n.children);
      case PyNode::Kind::branch: {
        std::vector<PyReach> alts;
        for (const auto& alt : n.alternatives) alts.push_back(reach(alt));
        return PyReach::alt(std::move(alts));
      }
      case PyNode::Kind::assertion:
        return PyReach::look(reach(n.children));
      case PyNode::Kind::groupRef: {
        auto it = groups_.find(n.number.value_or(-1));
        static const std::vector<PyNode> none;
        const std::vector<PyNode>& contents = it == groups_.end() ? none : *it->second;
        int64_t m = width(contents).second;
        if (m >= kUnboundedWidth) return PyReach::run(classID(consumable(contents)));
        return PyReach::fixed(m);
      }
      case PyNode::Kind::repeatNode: {
        int64_t m = width(n).second;
        if (!hasLook(n.children) && m < kUnboundedWidth) return PyReach::fixed(m);
        if (n.max && *n.max <= kMaxReachTimes) return PyReach::times(*n.max, reach(n.children));
        return PyReach::seq(
            {PyReach::run(classID(consumable(n.children))), PyReach::look(reach(n.children))});
      }
      default:
        return PyReach::fixed(1);
    }
  }
  int64_t leftReach(const std::vector<PyNode>& nodes) {
    int64_t total = 0;
    for (const PyNode& n : nodes) {
      switch (n.kind) {
        case PyNode::Kind::at:
          total += 1;
          break;
        case PyNode::Kind::group:
        case PyNode::Kind::atomic:
        case PyNode::Kind::repeatNode:
          total += leftReach(n.children);
          break;
        case PyNode::Kind::branch:
          for (const auto& alt : n.alternatives) total += leftReach(alt);
          break;
        case PyNode::Kind::assertion:
          if (n.behind) {
            int64_t m = width(n.children).second;
            total += m >= kUnboundedWidth ? kMaxLeftReach : std::min(m, kMaxLeftReach);
          }
          total += leftReach(n.children);
          break;
        default:
          break;
      }
      total = std::min(total, kMaxLeftReach);
    }
    return total;
  }

  std::map<int64_t, const std::vector<PyNode>*> groups_;
  Widths groupWidths_;
  std::vector<PyCodePointSet> pool_;
  std::map<std::vector<PyCodePointSet::Range>, int> poolIDs_;
  std::vector<double> shares_;
  std::unordered_map<std::string, int> leaves_;
  std::vector<PyCodePointSet> registered_;
  std::unordered_map<int, int> classIDs_;
  std::deque<PyNode> synthesized_;  // repeats made for prefixes; stable addresses
};

}  // namespace

PyClassTable::PyClassTable(std::vector<PyCodePointSet> sets) : sets_(std::move(sets)) {
  words_.assign(sets_.size() * 32, 0);
  for (size_t id = 0; id < sets_.size(); ++id) {
    const PyCodePointSet& set = sets_[id];
    for (auto [lo, hi] : set.ranges()) {
      for (uint32_t c = lo; c <= std::min<uint32_t>(hi, 0x7FF); ++c)
        words_[id * 32 + (c >> 6)] |= uint64_t{1} << (c & 63);
    }
    if (set.size() <= 4) {
      std::vector<uint32_t> members;
      for (auto [lo, hi] : set.ranges()) {
        for (uint64_t c = lo; c <= hi; ++c) members.push_back(static_cast<uint32_t>(c));
      }
      points_.emplace_back(std::move(members));
    } else {
      points_.emplace_back(std::nullopt);
    }
    high_.push_back(!set.ranges().empty() && set.ranges().back().second > 0x7FF ? 1 : 0);
  }
}

std::unique_ptr<PyRegexPrefilter> PyRegexPrefilter::build(const PyParsed& parsed,
                                                          const PyRegexCompiled& compiled,
                                                          bool isText) {
  if (!isText || compiled.lowering != PyRegexLowering::none || !compiled.isExact) return nullptr;
  Builder b(parsed);
  int64_t least = b.width(parsed.nodes).first;
  if (least < 1) return nullptr;

  auto p = std::make_unique<PyRegexPrefilter>();
  std::vector<Seq> chosen;
  bool noGroups = parsed.groups == 0;
  std::optional<std::pair<int, int64_t>> run;
  if (noGroups) run = b.runPattern(parsed.nodes);
  if (run) {
    chosen.push_back(
        Seq{Str(static_cast<size_t>(std::min(run->second, kMaxUnroll)), run->first), {}});
    p->runLength_ = run->second;
    p->score_ = b.score(chosen[0].seq);
  } else {
    std::optional<Strs> literal;
    if (noGroups && !Builder::hasLook(parsed.nodes)) {
      literal = b.exactSeq(Builder::flatten(parsed.nodes));
    }
    if (literal && literal->size() == 1 && !(*literal)[0].empty()) {
      chosen.push_back(Seq{(*literal)[0], {}});
      p->exact_ = true;
      p->score_ = b.score(chosen[0].seq);
    } else {
      auto opts = b.options(Builder::flatten(parsed.nodes), {});
      std::optional<Option> best;
      double bestScore = 0;
      for (Option& o : opts) {
        double s = b.score(o);
        if (!best || s < bestScore) {
          best = std::move(o);
          bestScore = s;
        }
      }
      if (least >= 2 && (!best || bestScore > 0.001)) {
        Option classRun;
        classRun.seqs.push_back(Seq{
            Str(static_cast<size_t>(std::min(least, kMaxUnroll)), b.consumable(parsed.nodes)), {}});
        double s = b.score(classRun);
        if (!best || s < bestScore) {
          best = std::move(classRun);
          bestScore = s;
        }
      }
      if (!best || bestScore > 0.25) return nullptr;
      chosen = std::move(best->seqs);
      p->score_ = bestScore;
    }
  }

  for (const Seq& s : chosen) p->factors_.push_back(b.factor(s.seq, s.prefix));
  p->reach_ = b.reach(parsed.nodes);
  p->leftReach_ = 1 + b.leftReach(parsed.nodes);
  p->table_ = std::make_unique<PyClassTable>(std::move(b.registered_));
  p->checkStarts_.push_back(0);
  for (const PyPrefilterFactor& f : p->factors_) {
    p->checkWords_.insert(p->checkWords_.end(), f.check.begin(), f.check.end());
    p->checkStarts_.push_back(p->checkWords_.size());
  }
  if (p->checkWords_.empty()) p->checkWords_.push_back(0);
  p->cheap_ = std::all_of(p->factors_.begin(), p->factors_.end(), [&](const PyPrefilterFactor& f) {
    return f.homogeneous || (f.classes.size() >= 8 && p->table_->set(f.classes[f.key]).size() <= 4);
  });
  return p;
}

}  // namespace tavrel::engine
