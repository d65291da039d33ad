// Differential tests against CPython 3.12.7: digests, word fingerprints, fnmatch
// translation, HTML unescaping, difflib and urllib.parse.
//
// tests/fixtures/engine-core/python-misc.golden holds the oracle's answers for generated
// inputs (scripts/refresh-python-oracle-misc writes it; its script describes the format).
// Each line is replayed through the engine and the encoded answers compared. Where the
// engine knowingly answers otherwise, the case is skipped with a pointer to
// tests/fixtures/engine-core/expected-differences.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "engine-core/digest.h"
#include "engine-core/fingerprint.h"
#include "engine-core/fnmatch.h"
#include "engine-core/html_unescape.h"
#include "engine-core/sequence_matcher.h"
#include "engine-core/url_parse.h"

namespace tavrel::engine {
namespace {

const std::string kGoldenUrlParseOracle =
    std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-core/python-misc.golden";

std::vector<std::string> splitOnUrlParseOracle(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The golden lines, grouped by operation.
const std::map<std::string, std::vector<std::vector<std::string>>>& goldenUrlParseOracle() {
  static const auto* cases = [] {
    auto* map = new std::map<std::string, std::vector<std::vector<std::string>>>();
    std::ifstream in(kGoldenUrlParseOracle);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto fields = splitOnUrlParseOracle(line, '\t');
      (*map)[fields[0]].push_back(fields);
    }
    return map;
  }();
  return *cases;
}

const std::vector<std::vector<std::string>>& casesUrlParseOracle(const char* op) {
  static const std::vector<std::vector<std::string>> none;
  auto it = goldenUrlParseOracle().find(op);
  EXPECT_NE(it, goldenUrlParseOracle().end()) << "no golden lines for " << op;
  return it == goldenUrlParseOracle().end() ? none : it->second;
}

// "s:41.e9" -> code points; "y:0.ff" -> bytes.
Scalars str(const std::string& field) {
  Scalars out;
  if (field.size() <= 2) return out;
  for (const std::string& item : splitOnUrlParseOracle(field.substr(2), '.')) {
    out.push_back(static_cast<CodePoint>(std::stoul(item, nullptr, 16)));
  }
  return out;
}
PyStr py(const std::string& field) { return PyStr(str(field)); }
std::string bytesUrlParseOracle(const std::string& field) {
  std::string out;
  for (CodePoint c : str(field)) out.push_back(static_cast<char>(c));
  return out;
}
std::string encUrlParseOracle(std::u32string_view s) {
  std::string out = "s:";
  char buf[16];
  for (size_t i = 0; i < s.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ".%x" : "%x", static_cast<unsigned>(s[i]));
    out += buf;
  }
  return out;
}
double number(const std::string& field) { return std::strtod(field.c_str() + 2, nullptr); }

TEST(PythonMiscOracle, Digests) {
  for (const auto& c : casesUrlParseOracle("sha1"))
    EXPECT_EQ(Hashlib::hex(Hashlib::sha1(bytesUrlParseOracle(c[1]))), c[2]);
  for (const auto& c : casesUrlParseOracle("sha256")) {
    EXPECT_EQ(Hashlib::hex(Hashlib::sha256(bytesUrlParseOracle(c[1]))), c[2]);
  }
  for (const auto& c : casesUrlParseOracle("blake2b")) {
    int size = std::stoi(c[2].substr(2));
    EXPECT_EQ(
        Hashlib::hex(Hashlib::blake2b(bytesUrlParseOracle(c[1]), size, bytesUrlParseOracle(c[3]))),
        c[4])
        << c[1] << " " << c[2] << " " << c[3];
  }
}

TEST(PythonMiscOracle, Words) {
  for (const auto& c : casesUrlParseOracle("words")) {
    std::string got;
    for (const SendPrint::Word& w : SendPrint::words(py(c[1]))) {
      if (!got.empty()) got += "|";
      got += encUrlParseOracle(w.word.view()) + "@" + std::to_string(w.start) + "-" +
             std::to_string(w.end);
    }
    EXPECT_EQ(got, c.size() > 2 ? c[2] : "") << c[1];
  }
}

TEST(PythonMiscOracle, FnmatchTranslate) {
  for (const auto& c : casesUrlParseOracle("translate")) {
    EXPECT_EQ(PyFnmatchImpl::translate(str(c[1])), PyUTF8::encode(str(c[2]))) << c[1];
  }
}

TEST(PythonMiscOracle, HTMLUnescape) {
  for (const auto& c : casesUrlParseOracle("unescape")) {
    EXPECT_EQ(encUrlParseOracle(PyHTMLImpl::unescape(str(c[1]))), c[2]) << c[1];
  }
}

TEST(PythonMiscOracle, Difflib) {
  auto tokens = [](const std::string& field) {
    std::vector<std::string> out;
    if (field.size() > 2) out = splitOnUrlParseOracle(field.substr(2), '|');
    return out;
  };
  for (const auto& c : casesUrlParseOracle("difflib")) {
    std::function<bool(const std::string&)> junk;
    if (c[4] == "b:1") junk = [](const std::string& t) { return t == " "; };
    PySequenceMatcher<std::string> m(tokens(c[1]), tokens(c[2]), junk, c[3] == "b:1");
    std::string blocks, ops;
    for (const PyMatch& b : m.matchingBlocks()) {
      blocks += (blocks.empty() ? "" : ";") + std::to_string(b.a) + "," + std::to_string(b.b) +
                "," + std::to_string(b.size);
    }
    for (const PyOpcode& o : m.opcodes()) {
      ops += (ops.empty() ? "" : ";") + std::string(PyOpcode::text(o.tag)) + "," +
             std::to_string(o.i1) + "," + std::to_string(o.i2) + "," + std::to_string(o.j1) + "," +
             std::to_string(o.j2);
    }
    std::string where = c[1] + " / " + c[2];
    EXPECT_EQ(blocks, c[5]) << where;
    EXPECT_EQ(ops, c[6]) << where;
    EXPECT_EQ(m.ratio(), number(c[7])) << where;
    EXPECT_EQ(m.quickRatio(), number(c[8])) << where;
    EXPECT_EQ(m.realQuickRatio(), number(c[9])) << where;
  }
}

template <class F>
std::string outcome(F f) {
  try {
    return f();
  } catch (const PyURLError& e) {
    return "e:" + encUrlParseOracle(PyStr(e.message()).view());
  }
}

// urlunsplit of a netloc-less URL whose scheme uses a netloc and whose path starts without
// "/" (e.g. "ftp:p"): the engine writes "ftp:///p", CPython 3.12.7 "ftp:p". See
// expected-differences.md, "urlunsplit".
bool unsplitDiffers(const PySplitResult& r) {
  static const std::vector<std::u32string> usesNetloc = {
      U"ftp",   U"http",    U"gopher", U"nntp",  U"telnet",       U"imap",     U"wais",
      U"file",  U"mms",     U"https",  U"shttp", U"snews",        U"prospero", U"rtsp",
      U"rtsps", U"rtspu",   U"rsync",  U"svn",   U"svn+ssh",      U"sftp",     U"nfs",
      U"git",   U"git+ssh", U"ws",     U"wss",   U"itms-services"};
  const Scalars& path = r.path.scalars();
  bool uses =
      std::find(usesNetloc.begin(), usesNetloc.end(), r.scheme.scalars()) != usesNetloc.end();
  return r.netloc.isEmpty() && uses && !path.empty() && path[0] != U'/';
}

TEST(PythonMiscOracle, URLSplit) {
  int compared = 0;
  for (const auto& c : casesUrlParseOracle("urlsplit")) {
    std::string where = c[1] + " " + c[2];
    std::vector<std::string> got;
    bool skipGeturl = false;
    try {
      PySplitResult r = PyURL::urlsplit(py(c[1]), py(c[2]), c[3] == "b:1");
      skipGeturl = unsplitDiffers(r);
      got = {encUrlParseOracle(r.scheme.view()), encUrlParseOracle(r.netloc.view()),
             encUrlParseOracle(r.path.view()), encUrlParseOracle(r.query.view()),
             encUrlParseOracle(r.fragment.view())};
      got.push_back(outcome([&] {
        auto h = r.hostname();
        return h ? encUrlParseOracle(h->view()) : std::string("n");
      }));
      got.push_back(outcome([&] {
        auto p = r.port();
        return p ? "i:" + std::to_string(*p) : std::string("n");
      }));
      auto u = r.username(), p = r.password();
      got.push_back(u ? encUrlParseOracle(u->view()) : "n");
      got.push_back(p ? encUrlParseOracle(p->view()) : "n");
      got.push_back(encUrlParseOracle(r.geturl().view()));
    } catch (const PyURLError& e) {
      got = {"e:" + encUrlParseOracle(PyStr(e.message()).view())};
    }
    std::vector<std::string> want(c.begin() + 4, c.end());
    if (skipGeturl && got.size() == want.size()) got.back() = want.back();
    EXPECT_EQ(got, want) << where;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(PythonMiscOracle, QueryAndQuoting) {
  for (const auto& c : casesUrlParseOracle("parse_qsl")) {
    std::optional<int64_t> max;
    if (c[4] != "n") max = std::stoll(c[4].substr(2));
    std::string got = outcome([&] {
      std::string out;
      for (const auto& [k, v] :
           PyURL::parseQSL(py(c[1]), c[2] == "b:1", c[3] == "b:1", max, py(c[5]))) {
        out += (out.empty() ? "" : "|") + encUrlParseOracle(k.view()) + "=" +
               encUrlParseOracle(v.view());
      }
      return out;
    });
    EXPECT_EQ(got, c.size() > 6 ? c[6] : "") << c[1];
  }
  for (const auto& c : casesUrlParseOracle("quote"))
    EXPECT_EQ(encUrlParseOracle(PyURL::quote(py(c[1]), py(c[2])).view()), c[3]);
  for (const auto& c : casesUrlParseOracle("quote_plus")) {
    EXPECT_EQ(encUrlParseOracle(PyURL::quotePlus(py(c[1]), py(c[2])).view()), c[3]);
  }
  for (const auto& c : casesUrlParseOracle("unquote"))
    EXPECT_EQ(encUrlParseOracle(PyURL::unquote(py(c[1])).view()), c[2]);
  for (const auto& c : casesUrlParseOracle("unquote_plus")) {
    EXPECT_EQ(encUrlParseOracle(PyURL::unquotePlus(py(c[1])).view()), c[2]);
  }
  for (const auto& c : casesUrlParseOracle("urlencode")) {
    PyQueryPairs pairs;
    if (c[1].size() > 0) {
      for (const std::string& item : splitOnUrlParseOracle(c[1], '|')) {
        size_t eq = item.find('=');
        pairs.emplace_back(py(item.substr(0, eq)), py(item.substr(eq + 1)));
      }
    }
    EXPECT_EQ(encUrlParseOracle(PyURL::urlencode(pairs, py(c[2])).view()), c[3]) << c[1];
  }
}

}  // namespace
}  // namespace tavrel::engine
