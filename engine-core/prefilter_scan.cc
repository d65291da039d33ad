// Searching with the literal prefilter.
//
// Every match contains an occurrence of some factor at p and starts at s with
// back(p) <= s <= p - prefixMin, where back walks the factor's prefix leftwards over the
// text. Consecutive occurrences make one interval of possible starts; a match starting in
// an interval inspects nothing before its start minus the pattern's left reach, and nothing
// beyond what forward() of the pattern's reach arrives at, so the engine can be run on a
// window of text around each interval instead of the whole input.
#include <algorithm>
#include <cstring>

#include "engine-core/prefilter.h"

namespace tavrel::engine {
namespace {

constexpr size_t kMaxIntervals = 1024;
constexpr int64_t kMergeGap = 48;
constexpr int64_t kShortInput = 256;
constexpr int64_t kFar = int64_t{1} << 62;

int64_t addFar(int64_t a, int64_t b) { return (a > kFar - b) ? kFar : a + b; }

// The next position >= from (and <= last) holding `member`, or -1. The code points are
// searched as bytes: the member's lowest non-zero byte in its lane, then the whole word.
int64_t nextMember(const std::u32string& s, uint32_t member, int64_t from, int64_t last) {
  if (from > last) return -1;
  if (member == 0) {
    for (int64_t i = from; i <= last; ++i) {
      if (s[static_cast<size_t>(i)] == 0) return i;
    }
    return -1;
  }
  int lane = (member & 0xFF) ? 0 : (member & 0xFF00) ? 1 : 2;
  int byte = static_cast<int>((member >> (8 * lane)) & 0xFF);
  const auto* base = reinterpret_cast<const unsigned char*>(s.data());
  size_t end = static_cast<size_t>(last + 1) * 4;
  size_t offset = static_cast<size_t>(from) * 4 + static_cast<size_t>(lane);
  while (offset < end) {
    const void* hit = std::memchr(base + offset, byte, end - offset);
    if (hit == nullptr) return -1;
    size_t o = static_cast<size_t>(static_cast<const unsigned char*>(hit) - base);
    size_t index = o / 4;
    if (o % 4 == static_cast<size_t>(lane) && static_cast<uint32_t>(s[index]) == member)
      return static_cast<int64_t>(index);
    offset = o % 4 < static_cast<size_t>(lane) ? index * 4 + static_cast<size_t>(lane)
                                               : (index + 1) * 4 + static_cast<size_t>(lane);
  }
  return -1;
}

bool verify(const PyClassTable& table, const PyPrefilterFactor& f, const std::u32string& s,
            int64_t start) {
  for (size_t j = 0; j < f.classes.size(); ++j) {
    if (j != f.key && !table.contains(f.classes[j], s[static_cast<size_t>(start) + j]))
      return false;
  }
  return true;
}

// Finds the occurrences of factor f starting at or after `from` and hands them to
// body(first, last) as runs of consecutive starts, in ascending order; body returns false
// to stop.
template <typename Body>
void occurrences(const PyClassTable& table, const PyPrefilterFactor& f, const std::u32string& s,
                 int64_t from, Body&& body) {
  const int64_t n = static_cast<int64_t>(s.size());
  const int64_t L = static_cast<int64_t>(f.classes.size());
  if (n == 0 || n < L) return;
  from = std::max<int64_t>(from, 0);
  if (from > n - L) return;
  const int64_t key = static_cast<int64_t>(f.key);
  const int keyClass = f.classes[f.key];

  bool stopped = false;
  int64_t runFirst = -1, runLast = -1;
  auto take = [&](int64_t start) {
    if (runFirst >= 0 && start == runLast + 1) {
      runLast = start;
      return;
    }
    if (runFirst >= 0 && !body(runFirst, runLast)) stopped = true;
    runFirst = runLast = start;
  };
  auto finish = [&] {
    if (!stopped && runFirst >= 0) body(runFirst, runLast);
  };

  if (const std::vector<uint32_t>* members = table.points(keyClass)) {
    const int64_t lastKey = n - L + key;
    std::vector<int64_t> next;
    for (uint32_t m : *members) next.push_back(nextMember(s, m, from + key, lastKey));
    while (!stopped) {
      size_t pick = next.size();
      for (size_t i = 0; i < next.size(); ++i) {
        if (next[i] >= 0 && (pick == next.size() || next[i] < next[pick])) pick = i;
      }
      if (pick == next.size()) break;
      int64_t at = next[pick];
      next[pick] = nextMember(s, (*members)[pick], at + 1, lastKey);
      if (verify(table, f, s, at - key)) take(at - key);
    }
    finish();
    return;
  }
  if (f.homogeneous) {
    // Probe every L-th position; a member there lies in a run that may hold occurrences.
    int64_t q = from + L - 1;
    while (q < n) {
      if (!table.contains(keyClass, s[static_cast<size_t>(q)])) {
        q += L;
        continue;
      }
      int64_t a = q, b = q + 1;
      while (a > from && table.contains(keyClass, s[static_cast<size_t>(a - 1)])) --a;
      while (b < n && table.contains(keyClass, s[static_cast<size_t>(b)])) ++b;
      if (b - a >= L) {
        if (!body(a, b - L)) return;
      }
      q = b + L;
    }
    return;
  }
  for (int64_t at = from + key; at <= n - L + key && !stopped; ++at) {
    if (table.contains(keyClass, s[static_cast<size_t>(at)]) && verify(table, f, s, at - key))
      take(at - key);
  }
  finish();
}

// The earliest start of a match whose factor occurrence starts at `start`.
int64_t back(const PyClassTable& table, const PyPrefilterFactor& f, const std::u32string& s,
             int64_t start) {
  const int64_t n = static_cast<int64_t>(s.size());
  int64_t p = start;
  for (auto it = f.prefix.rbegin(); it != f.prefix.rend(); ++it) {
    if (p < 0) return 0;  // nothing can move it right again
    if (it->kind == PyReach::Kind::fixed) {
      p -= std::min(it->count, p + 1);
    } else {
      p = std::min(p, n);
      while (p > 0 && table.contains(it->classID, s[static_cast<size_t>(p - 1)])) --p;
    }
  }
  return std::max<int64_t>(p, 0);
}

// The furthest end of a part that starts at p; raises `reached` to the furthest position
// any element arrived at.
int64_t forward(const PyClassTable& table, const PyReach& r, const std::u32string& s, int64_t p,
                int64_t& reached) {
  const int64_t n = static_cast<int64_t>(s.size());
  switch (r.kind) {
    case PyReach::Kind::fixed: {
      int64_t e = addFar(p, r.count);
      reached = std::max(reached, e);
      return e;
    }
    case PyReach::Kind::run:
      while (p < n && table.contains(r.classID, s[static_cast<size_t>(p)])) ++p;
      reached = std::max(reached, p);
      return p;
    case PyReach::Kind::seq:
      for (const PyReach& e : r.elements) p = forward(table, e, s, p, reached);
      return p;
    case PyReach::Kind::alt: {
      int64_t best = p;
      bool any = false;
      for (const PyReach& e : r.elements) {
        int64_t x = forward(table, e, s, p, reached);
        best = any ? std::max(best, x) : x;
        any = true;
      }
      return best;
    }
    case PyReach::Kind::look:
      forward(table, r.elements[0], s, p, reached);
      return p;
    case PyReach::Kind::times:
      for (int64_t k = 0; k < r.count; ++k) {
        int64_t x = forward(table, r.elements[0], s, p, reached);
        if (x <= p) break;
        p = x;
      }
      return p;
  }
  return p;
}

// Offsets found in a window text, moved to input positions.
void shift(PyOffsets& offsets, int64_t by) {
  for (int64_t& o : offsets) {
    if (o >= 0) o += by;
  }
}

}  // namespace

bool PyRegexPrefilter::possible(size_t i, const PyTextSummary& summary) const {
  const uint64_t* w = checkWords_.data() + checkStarts_[i];
  const uint64_t* end = checkWords_.data() + checkStarts_[i + 1];
  uint64_t d = w[0];
  const uint64_t* rec = w + 1;
  for (uint64_t k = 0; k < d; ++k, rec += 3) {
    bool occurs =
        (rec[0] & summary.words[0]) || (rec[1] & summary.words[1]) || (rec[2] && summary.nonASCII);
    if (!occurs) return false;
  }
  for (const uint64_t* e = rec; e < end; ++e) {
    uint64_t entry = *e;
    if (summary.nonASCII && !(entry & (uint64_t{1} << 17))) continue;
    uint32_t a = entry & 0xFF, b = (entry >> 8) & 0xFF;
    bool present =
        (entry & (uint64_t{1} << 16)) ? summary.hasLetterPair(a, b) : summary.hasPair(a, b);
    if (!present) return false;
  }
  return true;
}

bool PyRegexPrefilter::anyPossible(const PyTextSummary& summary) const {
  for (size_t i = 0; i < factors_.size(); ++i) {
    if (possible(i, summary)) return true;
  }
  return false;
}

std::optional<std::vector<PyInterval>> PyRegexPrefilter::intervals(const PyRegexInput& input,
                                                                   int64_t from, bool first) const {
  const std::u32string& s = input.scalars();
  auto summary = input.summary();
  std::vector<PyInterval> found;
  bool overflow = false;
  for (size_t i = 0; i < factors_.size() && !overflow; ++i) {
    if (!possible(i, *summary)) continue;
    const PyPrefilterFactor& f = factors_[i];
    occurrences(*table_, f, s, from + f.prefixMin, [&](int64_t g, int64_t e) {
      int64_t hi = e - f.prefixMin;
      int64_t lo = back(*table_, f, s, g);
      if (hi < from || hi < lo) return true;
      found.push_back({lo, hi});
      if (found.size() > kMaxIntervals) {
        overflow = true;
        return false;
      }
      return !first;
    });
  }
  if (overflow) return std::nullopt;
  if (found.empty()) return found;
  std::stable_sort(found.begin(), found.end(),
                   [](const PyInterval& a, const PyInterval& b) { return a.lower < b.lower; });
  std::vector<PyInterval> merged{found[0]};
  for (size_t k = 1; k < found.size(); ++k) {
    if (found[k].lower <= merged.back().upper + kMergeGap) {
      merged.back().upper = std::max(merged.back().upper, found[k].upper);
    } else {
      merged.push_back(found[k]);
    }
  }
  return merged;
}

bool PyRegexPrefilter::mayStart(int64_t pos, const PyRegexInput& input) const {
  if (input.count() < kShortInput) return anyPossible(*input.summary());
  auto iv = intervals(input, pos, true);
  if (!iv) return true;
  if (iv->empty()) return false;
  return (*iv)[0].lower <= pos;
}

std::optional<PyRegexOccurrences> PyRegexPrefilter::occurrenceList(const PyRegexInput& input,
                                                                   size_t cap) const {
  const std::u32string& s = input.scalars();
  auto summary = input.summary();
  std::vector<std::pair<int64_t, int64_t>> entries;  // start, length
  bool overflow = false;
  for (size_t i = 0; i < factors_.size() && !overflow; ++i) {
    if (!possible(i, *summary)) continue;
    int64_t L = static_cast<int64_t>(factors_[i].classes.size());
    occurrences(*table_, factors_[i], s, 0, [&](int64_t g, int64_t e) {
      if (entries.size() + static_cast<size_t>(e - g + 1) > cap) {
        overflow = true;
        return false;
      }
      for (int64_t st = g; st <= e; ++st) entries.emplace_back(st, L);
      return true;
    });
  }
  if (overflow) return std::nullopt;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  PyRegexOccurrences out;
  for (auto [st, len] : entries) {
    out.starts.push_back(st);
    out.lengths.push_back(len);
  }
  return out;
}

std::pair<int64_t, int64_t> PyRegexPrefilter::window(const std::u32string& s, int64_t lower,
                                                     int64_t upper) const {
  const int64_t n = static_cast<int64_t>(s.size());
  int64_t start = std::max<int64_t>(0, lower - leftReach_ - 1);
  int64_t reached = upper;
  int64_t far = forward(*table_, reach_, s, upper, reached);
  int64_t end = std::min(n, addFar(std::max(far, reached), 2));
  return {start, std::max(end, start)};
}

std::vector<PyOffsets> PyRegexPrefilter::scanRuns(const std::u32string& s, int64_t from,
                                                  int64_t limit) const {
  std::vector<PyOffsets> out;
  const int64_t n = static_cast<int64_t>(s.size());
  const int cls = factors_[0].classes[0];
  int64_t i = std::max<int64_t>(from, 0);
  while (i < n) {
    while (i < n && !table_->contains(cls, s[static_cast<size_t>(i)])) ++i;
    if (i >= n) break;
    int64_t start = i;
    while (i < n && table_->contains(cls, s[static_cast<size_t>(i)])) ++i;
    if (i - start >= runLength_) {
      out.push_back({start, i});
      if (limit > 0 && static_cast<int64_t>(out.size()) >= limit) break;
    }
  }
  return out;
}

std::optional<PyOffsets> PyRegexPrefilter::fullmatchRun(const PyRegexInput& input,
                                                        int64_t pos) const {
  const std::u32string& s = input.scalars();
  const int64_t n = static_cast<int64_t>(s.size());
  if (n - pos < runLength_) return std::nullopt;
  const int cls = factors_[0].classes[0];
  for (int64_t i = pos; i < n; ++i) {
    if (!table_->contains(cls, s[static_cast<size_t>(i)])) return std::nullopt;
  }
  return PyOffsets{pos, n};
}

std::vector<PyOffsets> PyRegexPrefilter::scanExact(const PyRegexInput& input, int64_t from,
                                                   int64_t limit) const {
  std::vector<PyOffsets> out;
  if (!possible(0, *input.summary())) return out;
  const std::u32string& s = input.scalars();
  const int64_t n = static_cast<int64_t>(s.size());
  const PyPrefilterFactor& f = factors_[0];
  const int64_t L = static_cast<int64_t>(f.classes.size());
  const int keyClass = f.classes[f.key];
  if (limit == 1 && f.homogeneous) {
    int64_t count = 0;
    for (int64_t p = std::max<int64_t>(from, 0); p < n; ++p) {
      count = table_->contains(keyClass, s[static_cast<size_t>(p)]) ? count + 1 : 0;
      if (count == L) {
        out.push_back({p + 1 - L, p + 1});
        break;
      }
    }
    return out;
  }
  if (limit == 1 && L == 1 && table_->points(keyClass) == nullptr) {
    for (int64_t p = std::max<int64_t>(from, 0); p < n; ++p) {
      if (table_->contains(keyClass, s[static_cast<size_t>(p)])) {
        out.push_back({p, p + 1});
        break;
      }
    }
    return out;
  }
  int64_t next = std::max<int64_t>(from, 0);
  occurrences(*table_, f, s, next, [&](int64_t g, int64_t e) {
    for (int64_t u = std::max(g, next); u <= e; u = next) {
      out.push_back({u, u + L});
      next = u + L;
      if (limit > 0 && static_cast<int64_t>(out.size()) >= limit) return false;
    }
    return true;
  });
  return out;
}

namespace {

// Matches of the search program on a window text, those starting at most at `upper`.
void searchWindow(const PyRegexProgram& program, const std::u32string& s, int64_t from,
                  int64_t upper, std::pair<int64_t, int64_t> w, bool first, int64_t limit,
                  std::vector<PyOffsets>& out) {
  PyText text(std::u32string_view(s).substr(static_cast<size_t>(w.first),
                                            static_cast<size_t>(w.second - w.first)),
              PyRegexLowering::none);
  std::vector<PyOffsets> found;
  if (first) {
    if (auto m = program.run(PyRegexProgram::Which::search, text, from - w.first, false))
      found.push_back(std::move(*m));
  } else {
    found = program.scan(text, from - w.first, 0);
  }
  int64_t taken = 0;
  for (PyOffsets& m : found) {
    if (m[0] + w.first > upper) break;
    shift(m, w.first);
    out.push_back(std::move(m));
    ++taken;
    if (first || (limit > 0 && taken >= limit)) break;
  }
}

std::vector<PyOffsets> searchWhole(const PyRegexProgram& program, const PyText& text,
                                   int64_t from) {
  std::vector<PyOffsets> out;
  if (auto m = program.run(PyRegexProgram::Which::search, text, from, false))
    out.push_back(std::move(*m));
  return out;
}

bool tooMany(int64_t n, size_t intervals) {
  return (n <= 2047 && intervals > 4) || (n >= 2048 && static_cast<int64_t>(intervals) > n / 512);
}

}  // namespace

std::vector<PyOffsets> PyRegexPrefilter::scan(const PyRegexProgram& program,
                                              const PyRegexInput& input, int64_t from,
                                              int64_t limit, bool first) const {
  const int64_t wanted = first ? 1 : limit;
  if (runLength_ > 0) return scanRuns(input.scalars(), from, wanted);
  if (exact_) return scanExact(input, from, wanted);

  const std::u32string& s = input.scalars();
  const int64_t n = input.count();

  if (n < kShortInput || score_ * static_cast<double>(n) > 256) {
    auto summary = input.summary();
    if (!anyPossible(*summary)) return {};
    if (n < kShortInput && cheap_) {
      // Occurrences are cheap to find: without one that a match could start from, the
      // engine need not run at all.
      auto iv = intervals(input, from, true);
      if (iv && iv->empty()) return {};
    }
    if (first) return searchWhole(program, *input.text(), from);
    return program.scan(*input.text(), from, limit);
  }

  int64_t budget = n / 2;
  if (!first) {
    auto iv = intervals(input, from, false);
    if (!iv) return program.scan(*input.text(), from, limit);
    if (iv->empty()) return {};
    if (n < 1024 || tooMany(n, iv->size()))
      return program.scan(*input.text(), std::max(from, (*iv)[0].lower), limit);
    std::vector<PyOffsets> out;
    int64_t next = from;
    for (const PyInterval& in : *iv) {
      if (in.upper < next) continue;
      int64_t st = std::max(in.lower, next);
      auto w = window(s, st, in.upper);
      int64_t remaining = limit > 0 ? limit - static_cast<int64_t>(out.size()) : 0;
      if (w.second - w.first > budget) {
        auto rest = program.scan(*input.text(), st, remaining);
        for (auto& m : rest) out.push_back(std::move(m));
        return out;
      }
      budget -= w.second - w.first;
      size_t before = out.size();
      searchWindow(program, s, st, in.upper, w, false, remaining, out);
      if (out.size() > before) next = out.back()[1];
      if (limit > 0 && static_cast<int64_t>(out.size()) >= limit) break;
    }
    return out;
  }

  auto iv = intervals(input, from, true);
  if (!iv) return searchWhole(program, *input.text(), from);
  if (iv->empty()) return {};
  int64_t m = std::max(from, (*iv)[0].lower), h = (*iv)[0].upper;
  if (n < 1024) return searchWhole(program, *input.text(), m);
  auto w = window(s, m, h);
  if (w.second - w.first > budget) return searchWhole(program, *input.text(), m);
  std::vector<PyOffsets> out;
  searchWindow(program, s, m, h, w, true, 1, out);
  if (!out.empty()) return out;
  int64_t l = h + 1;
  if (l > n) return {};
  auto rest = intervals(input, l, false);
  if (!rest) return searchWhole(program, *input.text(), l);
  if (rest->empty()) return {};
  if (tooMany(n, rest->size()))
    return searchWhole(program, *input.text(), std::max(l, (*rest)[0].lower));
  budget = n / 2;
  for (const PyInterval& in : *rest) {
    int64_t st = std::max(in.lower, l);
    auto wr = window(s, st, in.upper);
    if (wr.second - wr.first > budget) return searchWhole(program, *input.text(), st);
    budget -= wr.second - wr.first;
    searchWindow(program, s, st, in.upper, wr, true, 1, out);
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace tavrel::engine
