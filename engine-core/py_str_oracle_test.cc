// Differential tests against CPython 3.12 with Unicode 15.0.0.
//
// tests/fixtures/engine-core/python-strings.golden holds CPython's answers for generated
// inputs over an alphabet of hard cases, plus whole character tables and case maps
// (scripts/refresh-python-oracle-strings writes it; its header describes the format). Every
// line is replayed here through PyStr, PyStrOps, PyStrCase and PyUnicode and the encoded
// answers compared. Behaviours where the engine knowingly differs from CPython are listed
// in tests/fixtures/engine-core/expected-differences.md; none concern these operations.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine-core/case.h"
#include "engine-core/py_str.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {
namespace {

const std::string kGoldenPyStrOracle =
    std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-core/python-strings.golden";

std::vector<std::string> splitOnPyStrOracle(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  if (!text.empty() && text.back() == sep) out.emplace_back();
  if (text.empty()) out.emplace_back();
  return out;
}

Scalars hexList(const std::string& text) {
  Scalars out;
  if (text.empty()) return out;
  for (const std::string& item : splitOnPyStrOracle(text, '.')) {
    out.push_back(static_cast<CodePoint>(std::stoul(item, nullptr, 16)));
  }
  return out;
}

std::string hexText(std::u32string_view s) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < s.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ".%x" : "%x", static_cast<unsigned>(s[i]));
    out += buf;
  }
  return out;
}

// A text argument made from its code points, or from its UTF-8 form (which keeps an
// all-ASCII text compact).
PyStr makePyStr(const Scalars& scalars, bool fromUTF8) {
  return fromUTF8 ? PyStr(PyUTF8::encode(scalars)) : PyStr(scalars);
}

// A decoded argument of a golden line.
struct Arg {
  std::string raw;
  bool fromUTF8 = false;
  bool isNone() const { return raw == "n"; }
  Scalars str() const { return hexList(raw.substr(2)); }
  PyStr py() const { return makePyStr(str(), fromUTF8); }
  int64_t integer() const { return std::stoll(raw.substr(2)); }
  std::optional<int64_t> optInt() const {
    return isNone() ? std::nullopt : std::optional<int64_t>(integer());
  }
  std::optional<PyStr> optStr() const {
    return isNone() ? std::nullopt : std::optional<PyStr>(py());
  }
  bool boolean() const { return raw == "b:1"; }
  std::string bytes() const {
    std::string out;
    for (CodePoint c : hexList(raw.substr(2))) out.push_back(static_cast<char>(c));
    return out;
  }
  std::vector<PyStr> list() const {
    size_t colon = raw.find(':');
    size_t n = std::stoul(raw.substr(1, colon - 1));
    std::vector<PyStr> out;
    if (n == 0) return out;
    for (const std::string& item : splitOnPyStrOracle(raw.substr(colon + 1), '|')) {
      out.push_back(makePyStr(hexList(item), fromUTF8));
    }
    return out;
  }
};

std::string enc(const PyStr& s) { return "s:" + hexText(s.scalars()); }
std::string enc(bool b) { return b ? "b:1" : "b:0"; }
std::string enc(int64_t i) { return "i:" + std::to_string(i); }
std::string enc(const std::vector<PyStr>& items) {
  std::string out = "l" + std::to_string(items.size()) + ":";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += "|";
    out += hexText(items[i].scalars());
  }
  return out;
}
std::string enc(const PyStr::Partition& p) {
  return enc(std::vector<PyStr>{p.head, p.separator, p.tail});
}

using Handler = std::function<std::string(const std::vector<Arg>&)>;

const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"lower", [](const auto& a) { return enc(a[0].py().lower()); }},
      {"upper", [](const auto& a) { return enc(a[0].py().upper()); }},
      {"casefold", [](const auto& a) { return enc(a[0].py().casefold()); }},
      {"title", [](const auto& a) { return enc(a[0].py().title()); }},
      {"isupper", [](const auto& a) { return enc(a[0].py().isupper()); }},
      {"islower", [](const auto& a) { return enc(a[0].py().islower()); }},
      {"isalpha", [](const auto& a) { return enc(a[0].py().isalpha()); }},
      {"isdecimal", [](const auto& a) { return enc(a[0].py().isdecimal()); }},
      {"isdigit", [](const auto& a) { return enc(a[0].py().isdigit()); }},
      {"isnumeric", [](const auto& a) { return enc(a[0].py().isnumeric()); }},
      {"isalnum", [](const auto& a) { return enc(a[0].py().isalnum()); }},
      {"isspace", [](const auto& a) { return enc(a[0].py().isspace()); }},
      {"isascii", [](const auto& a) { return enc(a[0].py().isascii()); }},
      {"len", [](const auto& a) { return enc(a[0].py().len()); }},
      {"find",
       [](const auto& a) { return enc(a[0].py().find(a[1].py(), a[2].optInt(), a[3].optInt())); }},
      {"rfind",
       [](const auto& a) { return enc(a[0].py().rfind(a[1].py(), a[2].optInt(), a[3].optInt())); }},
      {"count",
       [](const auto& a) { return enc(a[0].py().count(a[1].py(), a[2].optInt(), a[3].optInt())); }},
      {"contains", [](const auto& a) { return enc(a[0].py().contains(a[1].py())); }},
      {"startswith", [](const auto& a) { return enc(a[0].py().startswith(a[1].py())); }},
      {"endswith", [](const auto& a) { return enc(a[0].py().endswith(a[1].py())); }},
      {"startswith_any", [](const auto& a) { return enc(a[0].py().startswith(a[1].list())); }},
      {"endswith_any", [](const auto& a) { return enc(a[0].py().endswith(a[1].list())); }},
      {"removeprefix", [](const auto& a) { return enc(a[0].py().removeprefix(a[1].py())); }},
      {"removesuffix", [](const auto& a) { return enc(a[0].py().removesuffix(a[1].py())); }},
      {"replace",
       [](const auto& a) { return enc(a[0].py().replace(a[1].py(), a[2].py(), a[3].integer())); }},
      {"partition", [](const auto& a) { return enc(a[0].py().partition(a[1].py())); }},
      {"rpartition", [](const auto& a) { return enc(a[0].py().rpartition(a[1].py())); }},
      {"index", [](const auto& a) { return enc(a[0].py()[a[1].integer()]); }},
      {"slice",
       [](const auto& a) {
         return enc(a[0].py().slice(a[1].optInt(), a[2].optInt(), a[3].optInt()));
       }},
      {"less", [](const auto& a) { return enc(a[0].py() < a[1].py()); }},
      {"join", [](const auto& a) { return enc(a[0].py().join(a[1].list())); }},
      {"split", [](const auto& a) { return enc(a[0].py().split(a[1].optStr(), a[2].integer())); }},
      {"rsplit",
       [](const auto& a) { return enc(a[0].py().rsplit(a[1].optStr(), a[2].integer())); }},
      {"splitlines", [](const auto& a) { return enc(a[0].py().splitlines(a[1].boolean())); }},
      {"strip", [](const auto& a) { return enc(a[0].py().strip(a[1].optStr())); }},
      {"lstrip", [](const auto& a) { return enc(a[0].py().lstrip(a[1].optStr())); }},
      {"rstrip", [](const auto& a) { return enc(a[0].py().rstrip(a[1].optStr())); }},
      {"decode", [](const auto& a) { return enc(PyUnicode::decodeUTF8(a[0].bytes())); }},
  };
  return table;
}

struct Golden {
  std::vector<std::vector<std::string>> cases;  // op, args..., answer
  std::map<std::string, std::string> tables;    // name -> range text
  std::map<std::string, std::string> maps;      // name -> items
  std::string categoryRuns;
};

const Golden& goldenPyStrOracle() {
  static const Golden g = [] {
    Golden out;
    std::ifstream in(kGoldenPyStrOracle);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields = splitOnPyStrOracle(line, '\t');
      if (fields[0] == "table") {
        out.tables[fields[1]] = fields[2];
      } else if (fields[0] == "map") {
        out.maps[fields[1]] = fields[2];
      } else if (fields[0] == "category") {
        out.categoryRuns = fields[1];
      } else {
        out.cases.push_back(std::move(fields));
      }
    }
    return out;
  }();
  return g;
}

// Replays every golden case with its texts made from code points or from UTF-8.
void replayGoldenCases(bool fromUTF8) {
  const Golden& g = goldenPyStrOracle();
  ASSERT_GT(g.cases.size(), 1000u) << "golden file missing or truncated: " << kGoldenPyStrOracle;
  std::map<std::string, int> checked;
  int failures = 0;
  for (const auto& fields : g.cases) {
    auto it = handlers().find(fields[0]);
    ASSERT_NE(it, handlers().end()) << "unknown operation " << fields[0];
    std::vector<Arg> args;
    for (size_t i = 1; i + 1 < fields.size(); ++i) args.push_back({fields[i], fromUTF8});
    std::string got;
    try {
      got = it->second(args);
    } catch (const PyStrError& e) {
      got = "e:" + e.typeName();
    }
    ++checked[fields[0]];
    if (got != fields.back() && ++failures <= 25) {
      std::string line;
      for (const auto& f : fields) line += f + " ";
      ADD_FAILURE() << line << "\n  engine: " << got;
    }
  }
  EXPECT_EQ(failures, 0);
  for (const auto& [op, n] : checked) ::testing::Test::RecordProperty("cases_" + op, n);
}

TEST(PythonOracleStrings, EveryOperationAnswersAsCPython) { replayGoldenCases(false); }

// All-ASCII texts made from UTF-8 are compact, so this takes the byte paths wherever the
// receiver and the text arguments are ASCII, and the mixed ones where only some are.
TEST(PythonOracleStrings, EveryOperationAnswersAsCPythonOnTextsMadeFromUTF8) {
  replayGoldenCases(true);
}

TEST(PythonOracleStrings, CharacterTablesEqualCPythons) {
  const Golden& g = goldenPyStrOracle();
  const std::map<std::string, const PyRangeTable*> ours = {
      {"alpha", &PyUnicodeData::alpha()},
      {"decimal", &PyUnicodeData::decimal()},
      {"digit", &PyUnicodeData::digit()},
      {"numeric", &PyUnicodeData::numeric()},
      {"alnum", &PyUnicodeData::alnum()},
      {"lower", &PyUnicodeData::lower()},
      {"upper", &PyUnicodeData::upper()},
      {"title", &PyUnicodeData::title()},
      {"space", &PyUnicodeData::space()},
      {"linebreak", &PyUnicodeData::linebreak()},
      {"word", &PyUnicodeData::word()},
      {"nfkcNetlocDelimiter", &PyUnicodeData::nfkcNetlocDelimiter()},
  };
  ASSERT_EQ(g.tables.size(), ours.size());
  for (const auto& [name, text] : g.tables) {
    ASSERT_TRUE(ours.count(name)) << name;
    EXPECT_EQ(PyRangeTable(text).ranges(), ours.at(name)->ranges()) << name;
  }
}

TEST(PythonOracleStrings, CategoriesEqualCPythons) {
  const Golden& g = goldenPyStrOracle();
  ASSERT_FALSE(g.categoryRuns.empty());
  std::vector<std::string> runs = PyTableText::items(g.categoryRuns);
  for (size_t i = 0; i < runs.size(); ++i) {
    size_t colon = runs[i].find(':');
    uint32_t start = static_cast<uint32_t>(std::stoul(runs[i].substr(0, colon), nullptr, 16));
    uint32_t end = i + 1 < runs.size()
                       ? static_cast<uint32_t>(std::stoul(runs[i + 1], nullptr, 16)) - 1
                       : 0x10FFFF;
    std::string name = runs[i].substr(colon + 1);
    // Every run's first and last code point, which catches any shifted boundary.
    EXPECT_EQ(PyUnicode::category(start), name) << std::hex << start;
    EXPECT_EQ(PyUnicode::category(end), name) << std::hex << end;
  }
  EXPECT_EQ(runs.size(), PyUnicodeData::category().runCount());
}

TEST(PythonOracleStrings, CaseMappingsOfSingleCodePointsEqualCPythons) {
  const Golden& g = goldenPyStrOracle();
  using Fn = Scalars (*)(std::u32string_view);
  const std::map<std::string, Fn> ours = {{"lower", PyStrCase::lower},
                                          {"upper", PyStrCase::upper},
                                          {"title", PyStrCase::title},
                                          {"fold", PyStrCase::casefold}};
  ASSERT_EQ(g.maps.size(), ours.size());
  for (const auto& [name, text] : g.maps) {
    std::map<uint32_t, Scalars> expected;
    for (const std::string& item : PyTableText::items(text)) {
      size_t eq = item.find('=');
      expected[static_cast<uint32_t>(std::stoul(item.substr(0, eq), nullptr, 16))] =
          hexList(item.substr(eq + 1));
    }
    Fn fn = ours.at(name);
    int failures = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
      Scalars one(1, static_cast<CodePoint>(c));
      auto it = expected.find(c);
      Scalars want = it == expected.end() ? one : it->second;
      if (fn(one) != want && ++failures <= 10) {
        ADD_FAILURE() << name << " of U+" << std::hex << c << ": engine " << hexText(fn(one))
                      << ", CPython " << hexText(want);
      }
    }
  }
}

}  // namespace
}  // namespace tavrel::engine
