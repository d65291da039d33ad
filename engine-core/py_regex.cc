// PyRegex: compilation, the string and input operations, matches, templates and inputs.
#include "engine-core/py_regex.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "engine-core/case.h"
#include "engine-core/prefilter.h"
#include "engine-core/regex_backtrack.h"
#include "engine-core/regex_parser.h"
#include "engine-core/regex_program.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {

struct PyRegexImpl {
  std::string pattern;
  PyRegexFlags flags;
  bool isBytes = false;
  std::unique_ptr<PyRegexProgram> program;
  std::unique_ptr<PyRegexPrefilter> prefilter;
  std::shared_ptr<const std::map<std::string, int64_t>> groupIndex;
};

namespace {

thread_local bool tPrefiltering = true;
thread_local bool tBacktracking = false;

std::string render(std::u32string_view cps, int64_t from, int64_t to) {
  return PyUTF8::encode(cps.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
}

std::u32string latin1(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

// The subject of one string-operation call: its code points up to endpos, and the whole
// subject as the caller passed it.
struct Prepared {
  PyRegexInput source;
  std::shared_ptr<const PyText> text;
  int64_t pos;
};

std::optional<Prepared> prepare(std::u32string cps, std::string whole, int64_t pos,
                                std::optional<int64_t> endpos, PyRegexLowering lowering) {
  int64_t n = static_cast<int64_t>(cps.size());
  int64_t e = endpos ? std::clamp<int64_t>(*endpos, 0, n) : n;
  pos = std::clamp<int64_t>(pos, 0, n);
  if (e < pos) return std::nullopt;
  cps.resize(static_cast<size_t>(e));
  auto storage = std::make_shared<PyRegexInputStorage>();
  storage->scalars = std::move(cps);
  storage->cachedString = std::move(whole);
  storage->stringIsText = false;
  auto text = std::make_shared<const PyText>(storage->scalars, lowering);
  return Prepared{PyRegexInput(storage), std::move(text), pos};
}

std::shared_ptr<const PyText> textFor(const PyRegexInput& input, PyRegexLowering lowering) {
  if (lowering == PyRegexLowering::none) return input.text();
  return std::make_shared<const PyText>(input.scalars(), lowering);
}

// The output of sub: pieces between matches and the replacement of each.
template <class Repl>
std::u32string assemble(const std::u32string& s, const std::vector<PyOffsets>& matches, Repl repl) {
  std::u32string out;
  int64_t last = 0;
  for (size_t i = 0; i < matches.size(); ++i) {
    out.append(s, static_cast<size_t>(last), static_cast<size_t>(matches[i][0] - last));
    out += repl(i);
    last = matches[i][1];
  }
  out.append(s, static_cast<size_t>(last), std::u32string::npos);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- matches and templates

std::optional<std::string> PyRegexMatch::group(int64_t n) const {
  int64_t s = start(n), e = end(n);
  if (s < 0) return std::nullopt;
  return render(source_.scalars(), s, e);
}

std::optional<std::string> PyRegexMatch::group(std::string_view name) const {
  auto it = groupIndex_->find(std::string(name));
  if (it == groupIndex_->end()) return std::nullopt;
  return group(it->second);
}

std::vector<std::optional<std::string>> PyRegexMatch::groups() const {
  std::vector<std::optional<std::string>> out;
  for (int64_t i = 1; i <= groupCount(); ++i) out.push_back(group(i));
  return out;
}

std::string PyRegexMatch::expand(std::string_view templ) const {
  return PyTemplate::expand(PyTemplate::parse(templ, groupCount(), *groupIndex_), *this);
}

std::vector<PyTemplatePart> PyTemplate::parse(std::string_view templ, int64_t groups,
                                              const std::map<std::string, int64_t>& groupIndex) {
  std::u32string t = PyUTF8::decode(templ);
  std::vector<PyTemplatePart> parts;
  std::u32string lit;
  auto ref = [&](int64_t g) {
    if (g > groups)
      throw PyRegexError::templateError("invalid group reference " + std::to_string(g));
    if (!lit.empty()) parts.push_back({PyUTF8::encode(lit)});
    lit.clear();
    parts.push_back({g});
  };
  auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };
  auto isOct = [](char32_t c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c != '\\') {
      lit.push_back(c);
      continue;
    }
    if (i + 1 >= t.size()) throw PyRegexError::templateError("bad escape (end of pattern)");
    char32_t d = t[++i];
    switch (d) {
      case '\\':
        lit.push_back('\\');
        continue;
      case 'a':
        lit.push_back(7);
        continue;
      case 'b':
        lit.push_back(8);
        continue;
      case 'f':
        lit.push_back(12);
        continue;
      case 'n':
        lit.push_back(10);
        continue;
      case 'r':
        lit.push_back(13);
        continue;
      case 't':
        lit.push_back(9);
        continue;
      case 'v':
        lit.push_back(11);
        continue;
      default:
        break;
    }
    if (d == '0') {
      uint32_t v = 0;
      for (int k = 0; k < 2 && i + 1 < t.size() && isOct(t[i + 1]); ++k) v = v * 8 + (t[++i] - '0');
      lit.push_back(v);
      continue;
    }
    if (isDigit(d)) {
      if (i + 1 < t.size() && isDigit(t[i + 1])) {
        char32_t d2 = t[i + 1];
        if (isOct(d) && isOct(d2) && i + 2 < t.size() && isOct(t[i + 2])) {
          uint32_t v = (d - '0') * 64 + (d2 - '0') * 8 + (t[i + 2] - '0');
          if (v > 0377)
            throw PyRegexError::templateError("octal escape value outside of range 0-0o377");
          lit.push_back(v);
          i += 2;
          continue;
        }
        ref((d - '0') * 10 + (d2 - '0'));
        i += 1;
        continue;
      }
      ref(d - '0');
      continue;
    }
    if (d == 'g') {
      if (i + 1 >= t.size() || t[i + 1] != '<') throw PyRegexError::templateError("missing <");
      size_t close = t.find('>', i + 2);
      if (close == std::u32string::npos) {
        if (i + 2 >= t.size()) throw PyRegexError::templateError("missing group name");
        throw PyRegexError::templateError("missing >, unterminated name");
      }
      std::u32string name = t.substr(i + 2, close - i - 2);
      i = close;
      if (name.empty()) throw PyRegexError::templateError("missing group name");
      if (std::all_of(name.begin(), name.end(), isDigit)) {
        int64_t g = 0;
        for (char32_t x : name) g = std::min<int64_t>(g * 10 + (x - '0'), 461168601842738790);
        ref(g);
        continue;
      }
      std::string n8 = PyUTF8::encode(name);
      auto it = groupIndex.find(n8);
      if (it == groupIndex.end())
        throw PyRegexError::templateError("unknown group name '" + n8 + "'");
      ref(it->second);
      continue;
    }
    if (d < 128 && ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) {
      throw PyRegexError::templateError(std::string("bad escape \\") + static_cast<char>(d));
    }
    lit.push_back('\\');
    lit.push_back(d);
  }
  if (!lit.empty()) parts.push_back({PyUTF8::encode(lit)});
  return parts;
}

std::string PyTemplate::expand(const std::vector<PyTemplatePart>& parts,
                               const PyRegexMatch& match) {
  std::string out;
  for (const PyTemplatePart& p : parts) {
    if (const auto* s = std::get_if<std::string>(&p.value)) {
      out += *s;
    } else {
      out += match.group(std::get<int64_t>(p.value)).value_or("");
    }
  }
  return out;
}

// ---------------------------------------------------------------- PyRegex

void PyRegex::setStackLimitForTesting(int32_t bytes) { PyRegexEngine::setStackLimit(bytes); }

PyRegex::PyRegex(std::string_view pattern, PyRegexFlags flags)
    : PyRegex(PyUTF8::decode(pattern), flags, false) {}

PyRegex PyRegex::fromBytes(std::string_view bytes, PyRegexFlags flags) {
  return PyRegex(latin1(bytes), flags, true);
}

PyRegex::PyRegex(std::u32string pattern, PyRegexFlags flags, bool isBytes) {
  auto impl = std::make_shared<PyRegexImpl>();
  impl->pattern = PyUTF8::encode(pattern);
  impl->flags = flags;
  impl->isBytes = isBytes;
  PyParsed parsed = PyRegexParser::parse(pattern, flags.rawValue, !isBytes);
  PyRegexCompiled compiled = PyRegexCompiler::compile(parsed, !isBytes);
  std::unique_ptr<const PyBacktrackProgram> backtracking;
  if (tBacktracking || PyBacktrackProgram::needed(parsed.nodes)) {
    backtracking = std::make_unique<PyBacktrackProgram>(parsed, !isBytes, compiled.lowering);
  }
  impl->program = std::make_unique<PyRegexProgram>(compiled, std::move(backtracking));
  impl->groupIndex = std::make_shared<const std::map<std::string, int64_t>>(compiled.groupIndex);
  impl->prefilter = PyRegexPrefilter::build(parsed, compiled, !isBytes);
  impl_ = std::move(impl);
}

PyRegex PyRegex::cached(std::string_view pattern, PyRegexFlags flags) {
  // Bounded like Python's own re cache: the oldest entry leaves when the table is full.
  constexpr size_t kCapacity = 512;
  static std::mutex mutex;
  static std::list<std::pair<std::string, std::shared_ptr<const PyRegexImpl>>> order;
  static std::unordered_map<std::string, decltype(order)::iterator> table;
  std::string key = std::to_string(flags.rawValue) + ":" + std::string(pattern);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = table.find(key);
    if (it != table.end()) return PyRegex(it->second->second);
  }
  PyRegex compiled(pattern, flags);
  std::lock_guard<std::mutex> lock(mutex);
  if (table.count(key) == 0) {
    if (table.size() >= kCapacity) {
      table.erase(order.front().first);
      order.pop_front();
    }
    order.emplace_back(key, compiled.impl_);
    table[key] = std::prev(order.end());
  }
  return compiled;
}

const std::string& PyRegex::pattern() const { return impl_->pattern; }
PyRegexFlags PyRegex::flags() const { return impl_->flags; }
int64_t PyRegex::groups() const { return impl_->program->compiled().groups; }
const std::map<std::string, int64_t>& PyRegex::groupIndex() const { return *impl_->groupIndex; }
bool PyRegex::isExact() const { return impl_->program->compiled().isExact; }
bool PyRegex::isBytes() const { return impl_->isBytes; }
bool PyRegex::hasPrefilter() const { return impl_->prefilter != nullptr; }
const PyRegexPrefilter* PyRegex::prefilter() const { return impl_->prefilter.get(); }
const std::string& PyRegex::icuPattern() const { return impl_->program->compiled().icu; }
const PyRegexCompiled& PyRegex::compiled() const { return impl_->program->compiled(); }
bool PyRegex::backtracking() const { return impl_->program->backtracking(); }

namespace {

using Which = PyRegexProgram::Which;

std::optional<PyRegexMatch> single(const PyRegexImpl& r, std::u32string cps, std::string whole,
                                   int64_t pos, std::optional<int64_t> endpos, Which which,
                                   bool anchored) {
  auto p = prepare(std::move(cps), std::move(whole), pos, endpos, r.program->compiled().lowering);
  if (!p) return std::nullopt;
  auto offs = r.program->run(which, *p->text, p->pos, anchored);
  if (!offs) return std::nullopt;
  return PyRegexMatch(p->source, std::move(*offs), r.groupIndex);
}

std::vector<PyRegexMatch> many(const PyRegexImpl& r, std::u32string cps, std::string whole,
                               int64_t pos, std::optional<int64_t> endpos, int64_t limit) {
  std::vector<PyRegexMatch> out;
  auto p = prepare(std::move(cps), std::move(whole), pos, endpos, r.program->compiled().lowering);
  if (!p) return out;
  for (auto& offs : r.program->scan(*p->text, p->pos, limit))
    out.emplace_back(p->source, std::move(offs), r.groupIndex);
  return out;
}

}  // namespace

std::optional<PyRegexMatch> PyRegex::search(std::string_view s, int64_t pos,
                                            std::optional<int64_t> endpos) const {
  return single(*impl_, PyUTF8::decode(s), std::string(s), pos, endpos, Which::search, false);
}
std::optional<PyRegexMatch> PyRegex::match(std::string_view s, int64_t pos,
                                           std::optional<int64_t> endpos) const {
  return single(*impl_, PyUTF8::decode(s), std::string(s), pos, endpos, Which::search, true);
}
std::optional<PyRegexMatch> PyRegex::fullmatch(std::string_view s, int64_t pos,
                                               std::optional<int64_t> endpos) const {
  return single(*impl_, PyUTF8::decode(s), std::string(s), pos, endpos, Which::full, true);
}
std::vector<PyRegexMatch> PyRegex::finditer(std::string_view s, int64_t pos,
                                            std::optional<int64_t> endpos) const {
  return many(*impl_, PyUTF8::decode(s), std::string(s), pos, endpos, 0);
}

std::vector<PyFindallItem> PyRegex::findall(std::string_view s, int64_t pos,
                                            std::optional<int64_t> endpos) const {
  std::vector<PyFindallItem> out;
  int64_t g = groups();
  for (const PyRegexMatch& m : finditer(s, pos, endpos)) {
    if (g == 0) {
      out.emplace_back(*m.group(0));
    } else if (g == 1) {
      out.emplace_back(m.group(1).value_or(""));
    } else {
      std::vector<std::string> t;
      for (int64_t i = 1; i <= g; ++i) t.push_back(m.group(i).value_or(""));
      out.emplace_back(std::move(t));
    }
  }
  return out;
}

std::vector<std::string> PyRegex::findallStrings(std::string_view s) const {
  std::vector<std::string> out;
  for (auto& item : findall(s)) {
    const auto* str = std::get_if<std::string>(&item);
    out.push_back(str ? *str : std::string());
  }
  return out;
}

std::pair<std::string, int64_t> PyRegex::subn(std::string_view templ, std::string_view s,
                                              int64_t count) const {
  auto parts = PyTemplate::parse(templ, groups(), groupIndex());
  if (count < 0) return {std::string(s), 0};
  auto ms = many(*impl_, PyUTF8::decode(s), std::string(s), 0, std::nullopt, count);
  if (ms.empty()) return {std::string(s), 0};
  std::vector<PyOffsets> offs;
  for (auto& m : ms) offs.push_back(m.allOffsets());
  std::u32string out = assemble(ms[0].source().scalars(), offs, [&](size_t i) {
    return PyUTF8::decode(PyTemplate::expand(parts, ms[i]));
  });
  return {PyUTF8::encode(out), static_cast<int64_t>(ms.size())};
}

std::string PyRegex::sub(std::string_view templ, std::string_view s, int64_t count) const {
  return subn(templ, s, count).first;
}

std::pair<std::string, int64_t> PyRegex::subnFunction(std::string_view s, int64_t count,
                                                      const Replace& replace) const {
  if (count < 0) return {std::string(s), 0};
  auto ms = many(*impl_, PyUTF8::decode(s), std::string(s), 0, std::nullopt, count);
  if (ms.empty()) return {std::string(s), 0};
  std::vector<PyOffsets> offs;
  for (auto& m : ms) offs.push_back(m.allOffsets());
  std::u32string out = assemble(ms[0].source().scalars(), offs,
                                [&](size_t i) { return PyUTF8::decode(replace(ms[i])); });
  return {PyUTF8::encode(out), static_cast<int64_t>(ms.size())};
}

std::string PyRegex::subFunction(std::string_view s, int64_t count, const Replace& replace) const {
  return subnFunction(s, count, replace).first;
}

std::vector<std::optional<std::string>> PyRegex::split(std::string_view s, int64_t maxsplit) const {
  if (maxsplit < 0) return {std::string(s)};
  auto ms = many(*impl_, PyUTF8::decode(s), std::string(s), 0, std::nullopt, maxsplit);
  if (ms.empty()) return {std::string(s)};
  const std::u32string& cps = ms[0].source().scalars();
  std::vector<std::optional<std::string>> out;
  int64_t last = 0;
  for (const PyRegexMatch& m : ms) {
    out.push_back(render(cps, last, m.start()));
    for (int64_t g = 1; g <= groups(); ++g) out.push_back(m.group(g));
    last = m.end();
  }
  out.push_back(render(cps, last, static_cast<int64_t>(cps.size())));
  return out;
}

std::optional<PyRegexMatch> PyRegex::searchBytes(std::string_view bytes, int64_t pos,
                                                 std::optional<int64_t> endpos) const {
  std::u32string cps = latin1(bytes);
  std::string whole = PyUTF8::encode(cps);
  return single(*impl_, std::move(cps), std::move(whole), pos, endpos, Which::search, false);
}

std::vector<PyRegexMatch> PyRegex::finditerBytes(std::string_view bytes) const {
  std::u32string cps = latin1(bytes);
  std::string whole = PyUTF8::encode(cps);
  return many(*impl_, std::move(cps), std::move(whole), 0, std::nullopt, 0);
}

// ---------------------------------------------------------------- input operations

namespace {

bool usePrefilter(const PyRegexImpl& r) { return r.prefilter && tPrefiltering; }

std::vector<PyOffsets> inputScan(const PyRegexImpl& r, const PyRegexInput& input, int64_t pos,
                                 int64_t limit, bool first) {
  pos = std::clamp<int64_t>(pos, 0, input.count());
  if (usePrefilter(r)) return r.prefilter->scan(*r.program, input, pos, limit, first);
  auto text = textFor(input, r.program->compiled().lowering);
  if (!first) return r.program->scan(*text, pos, limit);
  std::vector<PyOffsets> out;
  if (auto m = r.program->run(Which::search, *text, pos, false)) out.push_back(std::move(*m));
  return out;
}

std::optional<PyRegexMatch> inputSingle(const PyRegexImpl& r, const PyRegexInput& input,
                                        int64_t pos, Which which) {
  pos = std::clamp<int64_t>(pos, 0, input.count());
  if (usePrefilter(r)) {
    if (which == Which::full && r.prefilter->runLength() > 0) {
      auto offs = r.prefilter->fullmatchRun(input, pos);
      if (!offs) return std::nullopt;
      return PyRegexMatch(input, std::move(*offs), r.groupIndex);
    }
    if (!r.prefilter->mayStart(pos, input)) return std::nullopt;
  }
  auto text = textFor(input, r.program->compiled().lowering);
  auto offs = r.program->run(which, *text, pos, true);
  if (!offs) return std::nullopt;
  return PyRegexMatch(input, std::move(*offs), r.groupIndex);
}

}  // namespace

std::optional<PyRegexMatch> PyRegex::search(const PyRegexInput& input, int64_t pos) const {
  auto found = inputScan(*impl_, input, pos, 1, true);
  if (found.empty()) return std::nullopt;
  return PyRegexMatch(input, std::move(found[0]), impl_->groupIndex);
}

std::optional<PyRegexMatch> PyRegex::match(const PyRegexInput& input, int64_t pos) const {
  return inputSingle(*impl_, input, pos, Which::search);
}

std::optional<PyRegexMatch> PyRegex::fullmatch(const PyRegexInput& input, int64_t pos) const {
  return inputSingle(*impl_, input, pos, Which::full);
}

std::vector<PyRegexMatch> PyRegex::finditer(const PyRegexInput& input, int64_t pos) const {
  std::vector<PyRegexMatch> out;
  for (auto& offs : inputScan(*impl_, input, pos, 0, false))
    out.emplace_back(input, std::move(offs), impl_->groupIndex);
  return out;
}

std::pair<PyRegexInput, int64_t> PyRegex::subnPrepared(const PyRegexInput& input, int64_t count,
                                                       const Replace& replace) const {
  if (count < 0) return {input, 0};
  auto found = inputScan(*impl_, input, 0, count, false);
  if (found.empty()) return {input, 0};
  std::vector<PyRegexMatch> ms;
  for (auto& offs : found) ms.emplace_back(input, offs, impl_->groupIndex);
  std::u32string out =
      assemble(input.scalars(), found, [&](size_t i) { return PyUTF8::decode(replace(ms[i])); });
  return {PyRegexInput::fromCodePoints(std::move(out)), static_cast<int64_t>(found.size())};
}

std::pair<std::string, int64_t> PyRegex::subn(const PyRegexInput& input, int64_t count,
                                              const Replace& replace) const {
  auto [result, n] = subnPrepared(input, count, replace);
  if (n == 0) return {input.string(), 0};
  return {result.string(), n};
}

bool PyRegex::mayMatch(const PyRegexInput& input) const {
  if (!usePrefilter(*impl_)) return true;
  return impl_->prefilter->anyPossible(*input.summary());
}

std::optional<PyRegexOccurrences> PyRegex::factorOccurrences(const PyRegexInput& input) const {
  if (!usePrefilter(*impl_)) return std::nullopt;
  return impl_->prefilter->occurrenceList(input, 4096);
}

std::string PyRegex::escape(std::string_view s) {
  std::u32string in = PyUTF8::decode(s);
  std::u32string out;
  static const std::u32string special = U"\t\n\v\f\r #$&()*+-.?[\\]^{|}~";
  for (char32_t c : in) {
    if (special.find(c) != std::u32string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return PyUTF8::encode(out);
}

bool PyRegex::prefiltering() { return tPrefiltering; }
PyRegex::ScopedPrefiltering::ScopedPrefiltering(bool on) : previous_(tPrefiltering) {
  tPrefiltering = on;
}
PyRegex::ScopedPrefiltering::~ScopedPrefiltering() { tPrefiltering = previous_; }

PyRegex::ScopedBacktracking::ScopedBacktracking(bool on) : previous_(tBacktracking) {
  tBacktracking = on;
}
PyRegex::ScopedBacktracking::~ScopedBacktracking() { tBacktracking = previous_; }

}  // namespace tavrel::engine
