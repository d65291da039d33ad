// Differential tests against CPython 3.12.7's answers, kept in
// tests/fixtures/engine-core/python-json-numbers.golden (scripts/refresh-python-oracle-json-numbers
// regenerates it; the format is described there). Where the engine knowingly answers
// otherwise (byte offsets, refusals of what it cannot hold, the BOM message) the check
// follows tests/fixtures/engine-core/expected-differences.md.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/float_format.h"
#include "engine-core/ordering.h"
#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "engine-core/py_sort.h"

namespace tavrel::engine {
namespace {

const std::string kGoldenPyJsonOracle =
    std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-core/python-json-numbers.golden";

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

const std::map<std::string, std::vector<std::vector<std::string>>>& golden() {
  static const auto* cases = [] {
    auto* m = new std::map<std::string, std::vector<std::vector<std::string>>>();
    std::ifstream in(kGoldenPyJsonOracle);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto f = split(line, '\t');
      (*m)[f[0]].push_back(f);
    }
    return m;
  }();
  return *cases;
}

const std::vector<std::vector<std::string>>& cases(const std::string& op) {
  static const std::vector<std::vector<std::string>> none;
  auto it = golden().find(op);
  return it == golden().end() ? none : it->second;
}

double dbl(const std::string& f) {
  return std::bit_cast<double>(static_cast<uint64_t>(std::stoull(f.substr(2), nullptr, 16)));
}
uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }

std::string unhex(const std::string& f) {
  std::string out;
  for (size_t i = 2; i + 1 < f.size(); i += 2) {
    out += static_cast<char>(std::stoi(f.substr(i, 2), nullptr, 16));
  }
  return out;
}

PyNum num(const std::string& f) {
  if (f.rfind("i:", 0) == 0) return PyNum::fromInt(std::stoll(f.substr(2)));
  return PyNum::fromFloat(dbl(f));
}

TEST(PyNumberOracle, ReprFixedRoundAndSumMatchCPython) {
  ASSERT_GT(cases("repr").size(), 1000u) << "golden file missing: " << kGoldenPyJsonOracle;
  for (const auto& c : cases("repr")) {
    const double x = dbl(c[1]);
    EXPECT_EQ(PyFloatFormat::repr(x), c[2]) << c[1];
    if (std::isfinite(x) && x != 0) {
      // The exact digit generator agrees with the fast path.
      const auto d = PyFloatDecimal::shortest(std::fabs(x));
      char buf[40];
      auto r = std::to_chars(buf, buf + 40, std::fabs(x), std::chars_format::scientific);
      std::string sci(buf, r.ptr), digits;
      for (char ch : sci.substr(0, sci.find('e'))) {
        if (ch != '.') digits += ch;
      }
      while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
      EXPECT_EQ(PyFloatDecimal::text(d.digits), digits) << c[1];
    }
  }
  for (const auto& c : cases("fixed")) {
    EXPECT_EQ(PyFloatFormat::fixed(dbl(c[1]), std::stoll(c[2])), c[3]) << c[1] << " " << c[2];
  }
  for (const auto& c : cases("round")) {
    EXPECT_EQ(bitsOf(PyFloatFormat::round(dbl(c[1]), std::stoll(c[2]))), bitsOf(dbl(c[3])))
        << c[1] << " " << c[2];
  }
  for (const auto& c : cases("roundint")) {
    EXPECT_EQ(PyFloatFormat::roundToInt(dbl(c[1])), std::stoll(c[2])) << c[1];
  }
  ASSERT_GT(cases("sum").size(), 100u);
  for (const auto& c : cases("sum")) {
    std::vector<PyNum> items;
    if (!c[2].empty()) {
      for (const auto& f : split(c[2], ',')) items.push_back(num(f));
    }
    const PyNum got = PyNumberOps::sum(items, num(c[1]));
    const PyNum want = num(c[3]);
    ASSERT_EQ(got.isInt(), want.isInt()) << c[2];
    if (got.isInt()) {
      EXPECT_EQ(got.intValue(), want.intValue()) << c[2];
    } else {
      EXPECT_EQ(bitsOf(got.floatValue()), bitsOf(want.floatValue())) << c[2];
    }
  }
}

PyKey parseKey(const std::string& f) {
  if (f[0] == '(') {
    PyKey::Tuple t;
    for (const auto& e : split(f.substr(1, f.size() - 2), ';')) t.push_back(parseKey(e));
    return PyKey(std::move(t));
  }
  const PyNum n = num(f);
  return n.isInt() ? PyKey(n.intValue()) : PyKey(n.floatValue());
}

TEST(PySortOracle, SortedMinAndMaxFollowCPythonEvenWithNaN) {
  ASSERT_GT(cases("order").size(), 500u);
  for (const auto& c : cases("order")) {
    std::vector<PyKey> keys;
    if (!c[1].empty()) {
      for (const auto& f : split(c[1], ',')) keys.push_back(parseKey(f));
    }
    std::vector<size_t> positions(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) positions[i] = i;
    auto key = [&](size_t i) { return keys[i]; };
    const auto sorted = PySortImpl::stableSorted(positions, key, c[2] == "1");
    std::string text;
    for (size_t i = 0; i < sorted.size(); ++i) text += (i ? "," : "") + std::to_string(sorted[i]);
    EXPECT_EQ(text, c[3]) << c[1] << " reverse " << c[2];
    const auto mn = PySortImpl::firstMinKey(positions, key);
    const auto mx = PySortImpl::firstMaxKey(positions, key);
    EXPECT_EQ(mn ? std::to_string(*mn) : "-", c[4]) << c[1];
    EXPECT_EQ(mx ? std::to_string(*mx) : "-", c[5]) << c[1];
  }
}

TEST(PyJSONOracle, WritersMatchJSONDumps) {
  ASSERT_GT(cases("dump").size(), 100u);
  for (const auto& c : cases("dump")) {
    const std::string ascii = unhex(c[1]);
    const PyJSON v = PyJSON::parse(ascii);
    EXPECT_EQ(v.dumps(true), ascii);
    EXPECT_EQ(v.jdump(), unhex(c[2])) << ascii;
    EXPECT_EQ(v.dumps(false), unhex(c[3])) << ascii;
  }
}

// Checks one reader outcome against Python's.
void expectOutcome(const std::string& input, const std::string& outcome,
                   PyJSON (*read)(const std::string&)) {
  SCOPED_TRACE("input " + ::testing::PrintToString(input) + " python " + outcome);
  try {
    const PyJSON v = read(input);
    ASSERT_EQ(outcome.rfind("ok:", 0), 0u) << "read " << v.dumps(true);
    EXPECT_EQ(v.dumps(true), unhex(outcome.substr(3)));
  } catch (const PyJSONError& e) {
    if (outcome == "unsupported" || outcome == "encoding") {
      EXPECT_EQ(e.kind(), PyJSONError::Kind::unsupported) << e.description();
      return;
    }
    if (outcome == "utf8") {
      EXPECT_EQ(e, PyJSONError(PyJSONError::Kind::invalid, 0, "invalid UTF-8"));
      return;
    }
    ASSERT_EQ(outcome.rfind("err:", 0), 0u) << e.description();
    const size_t colon = outcome.find(':', 4);
    const int64_t offset = std::stoll(outcome.substr(4, colon - 4));
    const std::string message = outcome.substr(colon + 1);
    if (e.kind() == PyJSONError::Kind::unsupported) {
      // Refused at something Python would have read, before Python's own error.
      EXPECT_LE(e.offset(), offset) << e.description();
    } else {
      EXPECT_EQ(e, PyJSONError(PyJSONError::Kind::invalid, offset, message)) << e.description();
    }
  }
}

TEST(PyJSONOracle, ReaderMatchesJSONLoadsOnMutatedBytes) {
  ASSERT_GT(cases("loads").size(), 1000u);
  for (const auto& c : cases("loads")) {
    expectOutcome(unhex(c[1]), c[2], [](const std::string& s) {
      return PyJSON::jparseUTF8(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    });
  }
  for (const auto& c : cases("loadstr")) {
    expectOutcome(unhex(c[1]), c[2], [](const std::string& s) { return PyJSON::parse(s); });
  }
}

}  // namespace
}  // namespace tavrel::engine
