// The send and resume rules against CPython 3.12: cleared texts, words, block and prompt
// matches, the fingerprint search, snap moments and the roundings of the send data.
//
// tests/fixtures/ingest/sends-python.golden holds the oracle's answers for hand-picked and
// generated inputs (scripts/refresh-python-oracle-ingest runs a transcription of the rules
// under Pyodide); this test reads it, so it needs neither Node nor Python.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "ingest/capture/resume_moments.h"
#include "ingest/capture/send_rules.h"

namespace tavrel::ingest {
namespace {

using engine::PyJSON;
using engine::PyStr;

std::optional<PyStr> sendsOptStr(const PyJSON& v) {
  if (v.isNull()) return std::nullopt;
  return PyStr(*v.stringValue());
}

std::vector<PyStr> sendsStrList(const PyJSON& v) {
  std::vector<PyStr> out;
  for (const PyJSON& s : *v.arrayValue()) out.emplace_back(*s.stringValue());
  return out;
}

PyJSON sendsWords(const std::vector<PyStr>& ws) {
  PyJSON::Array a;
  for (const PyStr& w : ws) a.emplace_back(w.string());
  return PyJSON(std::move(a));
}

PyJSON sendsScored(std::pair<double, bool> r) {
  return PyJSON::array({PyJSON(r.first), PyJSON(r.second)});
}

PyJSON sendsAnswer(const std::string& op, const PyJSON::Array& f) {
  if (op == "snapMoment") {
    return PyJSON(ResumeMoments::snapMoment(*f[1].numberValue(), *f[2].numberValue()));
  }
  if (op == "round") return PyJSON(engine::PyNumber::round(*f[1].numberValue(), *f[2].intValue()));
  if (op == "words") return sendsWords(Sends::words(sendsOptStr(f[1])));
  if (op == "clearedText") {
    std::vector<PyStr> labels = sendsStrList(f[3]);
    std::optional<PyStr> r = Sends::clearedText(sendsOptStr(f[1]), sendsOptStr(f[2]),
                                                Sends::WordSet(labels.begin(), labels.end()));
    return r ? PyJSON(r->string()) : PyJSON();
  }
  if (op == "blockMatch")
    return sendsScored(Sends::blockMatch(sendsStrList(f[1]), sendsOptStr(f[2])));
  if (op == "promptMatch") {
    std::vector<PyStr> cs = sendsStrList(f[1]), sw = sendsStrList(f[2]);
    return sendsScored(Sends::promptMatch(Sends::WordSet(cs.begin(), cs.end()),
                                          Sends::WordSet(sw.begin(), sw.end())));
  }
  if (op == "locate") {
    Sends::ClearedField record;
    record.print = *f[1].stringValue();
    record.low = *f[2].intValue();
    record.high = *f[3].intValue();
    int64_t budget = 0;
    auto span = Sends::locate(record, PyStr(*f[4].stringValue()), *f[5].stringValue(), budget);
    PyJSON at = span ? PyJSON::array({PyJSON(span->first), PyJSON(span->second)}) : PyJSON();
    return PyJSON::array({at, PyJSON(budget)});
  }
  ADD_FAILURE() << "unknown operation " << op;
  return PyJSON();
}

TEST(SendsOracleTest, SendAndResumeRulesEqualCPython) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/ingest/sends-python.golden");
  ASSERT_TRUE(in) << "golden file missing";
  std::string line;
  std::map<std::string, int> checked;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    PyJSON parsed = PyJSON::parse(line);
    const PyJSON::Array& f = *parsed.arrayValue();
    const std::string op = *f[0].stringValue();
    EXPECT_EQ(sendsAnswer(op, f).jdump(), f.back().jdump()) << line;
    ++checked[op];
  }
  for (const char* op :
       {"snapMoment", "round", "words", "clearedText", "blockMatch", "promptMatch", "locate"}) {
    EXPECT_GT(checked[op], 0) << op;
  }
}

}  // namespace
}  // namespace tavrel::ingest
