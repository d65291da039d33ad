// The acceptance tests of the shape rules. Each follows the rule's steps in order; see
// mask_detectors.h for what each decides.
#include "engine-mask/mask_detectors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine-core/ascii.h"
#include "engine-core/py_number.h"
#include "engine-core/py_str.h"
#include "engine-mask/mask_rules.h"

namespace tavrel::engine::Mask {

namespace {

bool isASCIILower(CodePoint c) { return c >= 'a' && c <= 'z'; }
bool isASCIIUpper(CodePoint c) { return c >= 'A' && c <= 'Z'; }

std::string kept(const PyRegexMatch& m) { return PyUTF8::encode(groupView(m, 0)); }

// Python's s.rstrip("=").
std::u32string_view rstripEquals(std::u32string_view s) {
  while (!s.empty() && s.back() == U'=') s.remove_suffix(1);
  return s;
}

// Python's re.sub(pattern, "", s).
Scalars removeAll(const PyRegex& re, std::u32string_view s) {
  PyRegexInput input = PyRegexInput::fromCodePoints(Scalars(s));
  auto [out, n] = re.subnPrepared(input, 0, [](const PyRegexMatch&) { return std::string(); });
  return n == 0 ? Scalars(s) : out.scalars();
}

}  // namespace

std::u32string_view groupView(const PyRegexMatch& m, int64_t g) {
  int64_t s = m.start(g), e = m.end(g);
  if (s < 0) return {};
  return std::u32string_view(m.source().scalars())
      .substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

bool searches(const PyRegex& re, std::u32string_view s) {
  return re.search(PyRegexInput::fromCodePoints(Scalars(s))).has_value();
}

bool fullmatches(const PyRegex& re, std::u32string_view s) {
  return re.fullmatch(PyRegexInput::fromCodePoints(Scalars(s))).has_value();
}

std::vector<Scalars> findall(const PyRegex& re, std::u32string_view s) {
  std::vector<Scalars> out;
  for (const PyRegexMatch& m : re.finditer(PyRegexInput::fromCodePoints(Scalars(s)))) {
    out.emplace_back(groupView(m, 0));
  }
  return out;
}

Scalars asciiDigits(std::u32string_view s) {
  Scalars out(s);
  for (CodePoint& c : out) {
    if (c < 0x80) continue;
    if (auto v = PyUnicode::decimalValue(c)) c = static_cast<CodePoint>('0' + *v);
  }
  return out;
}

std::optional<int> base36(CodePoint c) {
  if (auto v = PyUnicode::decimalValue(c)) return *v;
  if (isASCIIUpper(c)) return static_cast<int>(c - 'A') + 10;
  if (isASCIILower(c)) return static_cast<int>(c - 'a') + 10;
  return std::nullopt;
}

bool luhn(std::u32string_view digits) {
  int total = 0;
  size_t i = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++i) {
    int v = static_cast<int>(*it) - '0';
    if (i % 2 == 1) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    total += v;
  }
  return total % 10 == 0;
}

double entropy(std::u32string_view s) {
  // Counts by code point in order of first appearance, so the terms are summed in the order
  // Python's dict would give them.
  std::vector<std::pair<CodePoint, int64_t>> counts;
  std::unordered_map<CodePoint, size_t> slot;
  for (CodePoint c : s) {
    auto [it, inserted] = slot.try_emplace(c, counts.size());
    if (inserted) counts.push_back({c, 0});
    ++counts[it->second].second;
  }
  const double n = static_cast<double>(s.size());
  std::vector<double> terms;
  terms.reserve(counts.size());
  for (const auto& [c, count] : counts) {
    double p = static_cast<double>(count) / n;
    terms.push_back(p * std::log2(p));
  }
  return -PyNumber::sum(std::span<const double>(terms));
}

bool slug(std::u32string_view s) {
  const auto& in = MaskInline::patterns();
  std::vector<Scalars> parts;
  size_t pos = 0;
  for (const PyRegexMatch& m : in.slugSep.finditer(PyRegexInput::fromCodePoints(Scalars(s)))) {
    auto start = static_cast<size_t>(m.start());
    if (start > pos) parts.emplace_back(s.substr(pos, start - pos));
    pos = static_cast<size_t>(m.end());
  }
  if (pos < s.size()) parts.emplace_back(s.substr(pos));
  if (parts.size() < 3) return false;
  return std::all_of(parts.begin(), parts.end(),
                     [&](const Scalars& p) { return fullmatches(in.slugPart, p); });
}

bool hasPathWord(std::u32string_view s) {
  size_t pos = 0;
  while (true) {
    size_t cut = s.find(U'/', pos);
    std::u32string_view part = s.substr(pos, cut == std::u32string_view::npos ? cut : cut - pos);
    if (part.size() > 3) {
      PyStr p(part);
      if (p.isalpha() && p.islower()) return true;
    }
    if (cut == std::u32string_view::npos) return false;
    pos = cut + 1;
  }
}

bool mixedCaseWithDigit(std::u32string_view s) {
  bool digit = false, lower = false, upper = false;
  for (CodePoint c : s) {
    // \d is Unicode-aware; [a-z] and [A-Z] are ASCII.
    if (!digit && PyUnicode::isPythonDecimal(c)) digit = true;
    lower = lower || isASCIILower(c);
    upper = upper || isASCIIUpper(c);
  }
  return digit && lower && upper;
}

// A UUID-shaped run is 36 code points and two of them never overlap (a second one would
// have to start right after one of the first's hyphens, inside a hex block of the wrong
// length), so the runs of the whole text that overlap the group are those found in the
// text from 36 code points before the group to 36 after it: that window holds every start
// from 35 before the group, with the code point each look-around reads. A run the window
// shows wrongly (its look-behind or look-ahead cut off by the window) cannot overlap the
// group.
bool inUUID(const PyRegexMatch& m, int64_t g) {
  if (!contains(groupView(m, g), U"-")) return false;
  const int64_t gs = m.start(g), ge = m.end(g);
  const std::u32string& text = m.source().scalars();
  const int64_t from = std::max<int64_t>(0, gs - 36);
  const int64_t to = std::min<int64_t>(static_cast<int64_t>(text.size()), ge + 36);
  const PyRegexInput window = PyRegexInput::fromCodePoints(
      text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  for (const PyRegexMatch& u : MaskOracle::patterns().RE_UUID_SHAPE.finditer(window)) {
    if (from + u.start() < ge && gs < from + u.end()) return true;
  }
  return false;
}

std::string seedSub(const PyRegexMatch& m) {
  Scalars t(groupView(m, 0));
  const auto& seed = MaskSeed::words();
  std::vector<PyRegexMatch> words =
      MaskInline::patterns().lowerRun.finditer(PyRegexInput::fromCodePoints(t));
  std::vector<std::pair<int64_t, int64_t>> spans;
  size_t b = 0;
  while (b < words.size()) {
    size_t i = b;
    while (i < words.size() && seed.count(PyUTF8::encode(groupView(words[i]))) != 0) ++i;
    if (i - b > 11) spans.push_back({words[b].start(), words[i - 1].end()});
    b = std::max(b + 1, i);
  }
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    t.replace(static_cast<size_t>(it->first), static_cast<size_t>(it->second - it->first),
              U"[masked:seed]");
  }
  return PyUTF8::encode(t);
}

std::string b64LineSub(const PyRegexMatch& m) {
  std::u32string_view g = groupView(m, 1);
  if (mixedCaseWithDigit(g) && entropy(g) >= 4.0 && !hasPathWord(g)) {
    return PyUTF8::encode(PyStrOps::replace(groupView(m, 0), g, U"[masked:token]"));
  }
  return kept(m);
}

std::string secret40Sub(const PyRegexMatch& m) {
  std::u32string_view t = groupView(m, 0);
  if ((contains(t, U"/") || contains(t, U"+")) && t.front() != U'/' && !contains(t, U"//") &&
      mixedCaseWithDigit(t) && entropy(t) >= 4.0 && !hasPathWord(t)) {
    return "[masked:token]";
  }
  return kept(m);
}

std::string b64Sub(const PyRegexMatch& m) {
  std::u32string_view t = rstripEquals(groupView(m, 0));
  bool digit = false, alpha = false, lower = false, upper = false;
  for (CodePoint c : t) {
    digit = digit || PyUnicode::isPythonDecimal(c);
    lower = lower || isASCIILower(c);
    upper = upper || isASCIIUpper(c);
  }
  alpha = lower || upper;
  if (!(digit && alpha)) return kept(m);
  if (!((lower && upper) || t.size() >= 40)) return kept(m);
  if (entropy(t) < 3.5 || slug(t)) return kept(m);
  return "[masked:token]";
}

std::string randomSub(const PyRegexMatch& m) {
  // The pattern admits ASCII letters and digits only, so the per-code-point isdigit,
  // isupper and islower of Python are ASCII tests here.
  std::u32string_view t = groupView(m, 0);
  int digits = 0, uppers = 0, lowers = 0;
  for (CodePoint c : t) {
    digits += isAsciiDigit(c);
    uppers += isASCIIUpper(c);
    lowers += isASCIILower(c);
  }
  if (!(digits >= 2 && uppers >= 2 && lowers >= 2 && entropy(t) >= 3.7)) return kept(m);
  size_t wordy = 0;
  for (const Scalars& w : findall(MaskOracle::patterns().RE_WORDY, t)) wordy += w.size();
  if (static_cast<double>(wordy) >= 0.4 * static_cast<double>(t.size())) return kept(m);
  return "[masked:token]";
}

std::string ibanSub(const PyRegexMatch& m) {
  Scalars compact;
  for (CodePoint c : groupView(m, 0)) {
    if (c != U' ') compact.push_back(c);
  }
  Scalars s = asciiDigits(compact);
  if (s.size() < 15 || s.size() > 34) return kept(m);
  Scalars r = s.substr(4) + s.substr(0, 4);
  int n = 0;
  for (CodePoint c : r) {
    std::optional<int> v = base36(c);
    if (!v) return kept(m);
    // The decimal digits of each value, appended, reduced modulo 97 digit by digit.
    if (*v >= 10) n = (n * 10 + *v / 10) % 97;
    n = (n * 10 + *v % 10) % 97;
  }
  return n == 1 ? "[masked:iban]" : kept(m);
}

std::string cardSub(const PyRegexMatch& m) {
  Scalars d = asciiDigits(removeAll(MaskInline::patterns().nonDigit, groupView(m, 0)));
  if (d.size() >= 13 && d.size() <= 19 && luhn(d) && !inUUID(m, 0)) return "[masked:card]";
  return kept(m);
}

std::string phoneSub(const PyRegexMatch& m) {
  const auto& in = MaskInline::patterns();
  std::u32string_view c = groupView(m, 1);
  Scalars d = asciiDigits(removeAll(in.nonDigit, c));
  if (d.size() < 10 || d.size() > 15) return kept(m);
  if (searches(MaskOracle::patterns().RE_DATEISH, c)) return kept(m);
  if (inUUID(m, 1)) return kept(m);
  const bool plus = !c.empty() && c.front() == U'+';
  if (fullmatches(in.plusDigits, c)) {
    if (plus) return "[masked:phone]";
    if (d.size() == 11 && (d[0] == U'7' || d[0] == U'8')) return "[masked:phone]";
    return kept(m);
  }
  bool ok = plus;
  if (!ok) {
    ok = true;
    for (const Scalars& run : findall(in.digitRun, c)) ok = ok && run.size() <= 4;
  }
  if (contains(c, U".") && !searches(in.phoneSep, c)) return kept(m);
  return ok ? "[masked:phone]" : kept(m);
}

}  // namespace tavrel::engine::Mask
