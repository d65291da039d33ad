// Differential test of PyRegex against CPython 3.12's re.
//
// tests/fixtures/engine-core/python-regex.golden holds CPython's answers for patterns
// generated from the pattern grammar and texts over a hard-case alphabet (made by
// scripts/refresh-python-oracle-regex, which documents the format). Every pattern is
// compiled here and every operation compared: spans and groups of search, match, fullmatch
// and search with pos/endpos, the finditer sequence, findall shapes, split, subn, and
// compile errors with their positions. The deliberate differences are the ones listed in
// tests/fixtures/engine-core/expected-differences.md; each is recognised by a rule below
// and counted apart. The same corpus also checks that the literal prefilter never changes a
// result: every input operation gives the same answer with prefiltering on and off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/py_regex.h"
#include "engine-core/unicode.h"
#include "platform/text.h"

namespace tavrel::engine {
namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    }
  }
  return out;
}

std::vector<std::string> fieldsPyRegexOracle(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, '\t')) out.push_back(unescape(cur));
  if (!line.empty() && line.back() == '\t') out.push_back("");
  return out;
}

std::string regs(const std::optional<PyRegexMatch>& m) {
  if (!m) return "-";
  std::string out;
  for (int64_t v : m->allOffsets()) {
    if (!out.empty()) out += ",";
    out += std::to_string(v);
  }
  return out;
}

std::vector<std::string> answersPyRegexOracle(const PyRegex& rx, const std::string& text) {
  int64_t n = static_cast<int64_t>(PyUTF8::decode(text).size());
  std::vector<std::string> out;
  out.push_back(regs(rx.search(text)));
  out.push_back(regs(rx.match(text)));
  out.push_back(regs(rx.fullmatch(text)));
  out.push_back(regs(rx.search(text, 1, n - 1)));
  std::vector<std::string> it;
  for (const auto& m : rx.finditer(text)) it.push_back(regs(m));
  out.push_back(platform::join(it, ";"));
  std::vector<std::string> fa;
  for (const auto& item : rx.findall(text)) {
    if (const auto* s = std::get_if<std::string>(&item)) {
      fa.push_back(*s);
    } else {
      fa.push_back("\x1d" + platform::join(std::get<std::vector<std::string>>(item), "\x1f"));
    }
  }
  out.push_back(platform::join(fa, "\x1e"));
  std::vector<std::string> sp;
  for (const auto& piece : rx.split(text)) sp.push_back(piece ? *piece : "\x1d");
  out.push_back(platform::join(sp, "\x1e"));
  std::string tmpl = std::string("<\\g<0>") + (rx.groups() >= 1 ? "|\\1" : "") + ">";
  auto [s, c] = rx.subn(tmpl, text);
  out.push_back(s);
  out.push_back(std::to_string(c));
  return out;
}

// The input operations, for the prefilter comparison.
std::string inputAnswers(const PyRegex& rx, const PyRegexInput& in) {
  std::string out = regs(rx.search(in)) + "|" + regs(rx.match(in)) + "|" + regs(rx.fullmatch(in)) +
                    "|" + regs(rx.search(in, 1)) + "|";
  for (const auto& m : rx.finditer(in)) out += regs(m) + ";";
  out += "|" + rx.subn(in, 0, [](const PyRegexMatch& m) { return "<" + *m.group(0) + ">"; }).first;
  return out;
}

bool startsWith(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

// Whether our compile error is CPython's up to a documented difference; `known` is set
// when it is one of those.
bool errorAgrees(const PyRegexError& ours, const std::string& pyType, std::string pyMsg,
                 const std::string& pyPos, bool& known) {
  known = false;
  if (ours.kind() == PyRegexError::Kind::unsupported) {
    known = true;
    return true;
  }
  if (ours.kind() != PyRegexError::Kind::syntax) return false;
  // The oracle is a 32-bit build: it refuses repeat counts from 2^31 on with OverflowError,
  // where the engine reads on (and ICU refuses them later, as unsupported).
  if (pyType == "OverflowError") {
    known = true;
    return true;
  }
  // CPython checks the caller's flags after parsing and raises ValueError without position.
  if (pyType == "ValueError") {
    known = true;
    return ours.message() == pyMsg;
  }
  if (pyType != "error") return false;
  // In inline flags the engine says "unknown flag" for any unexpected token of the add part
  // and "missing flag" or "missing :" in the del part, where CPython picks by the token.
  static const char* flagMessages[] = {"unknown flag", "missing -, : or )", "missing flag",
                                       "missing :"};
  auto isFlagMessage = [](const std::string& x) {
    for (const char* f : flagMessages) {
      if (x == f) return true;
    }
    return false;
  };
  if (isFlagMessage(ours.message()) && isFlagMessage(pyMsg)) {
    known = true;
    return true;
  }
  // CPython quotes the escape or the range in some messages; the engine names the error only.
  if (startsWith(pyMsg, "octal escape value "))
    pyMsg = "octal escape value outside of range 0-0o377";
  if (startsWith(pyMsg, "redefinition of group name '")) {
    pyMsg.erase(std::string("redefinition of group name ").size(), 1);
    pyMsg.erase(pyMsg.find('\''), 1);
  }
  const std::string& m = ours.message();
  if (m != pyMsg) {
    if (!startsWith(pyMsg, m)) return false;
    known = true;
  }
  if (pyPos == "-") {
    known = true;
    return true;
  }
  int64_t pp = std::stoll(pyPos);
  if (pp == ours.position()) return true;
  static const char* looser[] = {
      "unknown extension", "bad inline flags", "missing -, : or )",         "unknown flag",
      "missing flag",      "missing :",        "redefinition of group name"};
  for (const char* l : looser) {
    if (startsWith(m, l)) {
      known = true;
      return true;
    }
  }
  if ((m == "nothing to repeat" || m == "multiple repeat") && ours.position() == pp + 1) {
    known = true;
    return true;
  }
  return false;
}

// The corpus run; with `backtracking` on, every pattern runs on the sre-compatible
// backtracking matcher instead of ICU, which must give the same answers.
void runOracleCorpus(bool backtracking) {
  PyRegex::ScopedBacktracking scope(backtracking);
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) +
                   "/tests/fixtures/engine-core/python-regex.golden");
  ASSERT_TRUE(in) << "golden file missing";
  std::string line;
  int patterns = 0, compiled = 0, errorsExact = 0, errorsKnown = 0, unsupported = 0, texts = 0,
      textsExact = 0, approximate = 0, prefiltered = 0, backtracked = 0, failures = 0;
  std::optional<PyRegex> current;
  std::string currentPattern;
  auto fail = [&](const std::string& what) {
    if (++failures <= 40) ADD_FAILURE() << what;
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = fieldsPyRegexOracle(line);
    if (f[0] == "P") {
      ++patterns;
      current.reset();
      currentPattern = f[1];
      if (getenv("PYREGEX_ORACLE_TRACE")) std::cerr << "P " << f[1] << "\n";
      int64_t flags = std::stoll(f[2]);
      std::optional<PyRegexError> err;
      try {
        current.emplace(f[1], flags);
      } catch (const PyRegexError& e) {
        err = e;
      }
      if (f[3] == "ok") {
        if (err) {
          if (err->kind() == PyRegexError::Kind::unsupported) {
            ++unsupported;
          } else {
            fail("pattern «" + f[1] + "» flags " + f[2] + ": CPython compiles it, we raise " +
                 err->description());
          }
        } else {
          ++compiled;
          if (current->groups() != std::stoll(f[4])) fail("group count of «" + f[1] + "»");
          if (current->hasPrefilter()) ++prefiltered;
          if (current->backtracking()) ++backtracked;
        }
        continue;
      }
      if (!err) {
        // The oracle is a 32-bit build (see errorAgrees); the backtracking matcher runs
        // the counts a 64-bit Python accepts.
        if (f[4] == "OverflowError" && current->backtracking()) {
          ++errorsKnown;
          continue;
        }
        fail("pattern «" + f[1] + "» flags " + f[2] + ": CPython raises " + f[5] + " at " + f[6] +
             ", we compile it");
        continue;
      }
      bool known = false;
      if (!errorAgrees(*err, f[4], f[5], f[6], known)) {
        fail("pattern «" + f[1] + "»: CPython " + f[5] + " at " + f[6] + ", we " +
             err->description());
      } else if (err->kind() == PyRegexError::Kind::unsupported) {
        ++unsupported;
      } else if (known) {
        ++errorsKnown;
      } else {
        ++errorsExact;
      }
      continue;
    }
    if (!current) continue;
    ++texts;
    const std::string& text = f[1];
    std::vector<std::string> want(f.begin() + 2, f.end());
    std::vector<std::string> got;
    try {
      got = answersPyRegexOracle(*current, text);
    } catch (const PyRegexError& e) {
      fail("«" + currentPattern + "» on «" + text + "»: " + e.description());
      continue;
    }
    static const char* names[] = {"search",  "match", "fullmatch", "search(1,n-1)", "finditer",
                                  "findall", "split", "subn",      "subn count"};
    bool same = true;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
      if (want[i] != got[i]) {
        same = false;
        if (current->isExact() || current->backtracking()) {
          fail("«" + currentPattern + "» flags " + std::to_string(current->flags().rawValue) +
               " on «" + text + "» " + names[i] + ": CPython «" + want[i] + "», we «" + got[i] +
               "»");
        }
      }
    }
    if (same) {
      ++textsExact;
    } else if (!current->isExact() && !current->backtracking()) {
      ++approximate;
    }
    // The prefilter may skip work but never change an answer.
    PyRegexInput input(text);
    std::string on = inputAnswers(*current, input);
    std::string off;
    {
      PyRegex::ScopedPrefiltering noPrefilter(false);
      off = inputAnswers(*current, input);
    }
    if (on != off)
      fail("prefilter changes «" + currentPattern + "» on «" + text + "»: " + on + " vs " + off);
  }
  std::cout << "patterns " << patterns << " (compiled " << compiled << ", with prefilter "
            << prefiltered << ", on the backtracking matcher " << backtracked << "; errors exact "
            << errorsExact << ", errors with documented differences " << errorsKnown
            << ", unsupported " << unsupported << "); texts " << texts << " (identical "
            << textsExact << ", approximate case-insensitive backreferences " << approximate
            << ")\n";
  EXPECT_EQ(failures, 0);
  EXPECT_GT(patterns, 2000);
}

TEST(PyRegexOracle, MatchesCPython) { runOracleCorpus(false); }

TEST(PyRegexOracle, BacktrackingMatcherMatchesCPython) { runOracleCorpus(true); }

}  // namespace
}  // namespace tavrel::engine
