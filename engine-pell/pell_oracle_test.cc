// Differential tests against CPython 3.12.7 running a transcription of the decision
// client's rules, kept in tests/fixtures/engine-pell/python-pell.golden
// (scripts/refresh-python-oracle-pell regenerates it; the format is described there).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine-core/py_number.h"
#include "engine-pell/answer_math.h"
#include "engine-pell/golden_rows.h"
#include "engine-pell/pell_clients.h"
#include "engine-pell/pell_types.h"
#include "engine-pell/pell_wire.h"
#include "engine-pell/testing/identity_mask.h"
#include "engine-pell/testing/json_print.h"

namespace tavrel::engine {
namespace {

const std::string kGolden =
    std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-pell/python-pell.golden";

struct Case {
  int line;
  std::vector<PyJSON> fields;  // every field after the operation, parsed
};

const std::map<std::string, std::vector<Case>>& golden() {
  static const auto* cases = [] {
    auto* m = new std::map<std::string, std::vector<Case>>();
    std::ifstream in(kGolden);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      const std::string op = line.substr(0, tab);
      Case c{number, {}};
      while (tab != std::string::npos) {
        const size_t next = line.find('\t', tab + 1);
        c.fields.push_back(PyJSON::parse(line.substr(tab + 1, next - tab - 1)));
        tab = next;
      }
      (*m)[op].push_back(std::move(c));
    }
    return m;
  }();
  return *cases;
}

const std::vector<Case>& cases(const std::string& op) {
  const auto& all = golden();
  auto it = all.find(op);
  static const std::vector<Case> none;
  EXPECT_NE(it, all.end()) << "no " << op << " cases in " << kGolden;
  return it == all.end() ? none : it->second;
}

std::string str(const PyJSON& v) { return *v.stringValue(); }

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Python's repr of a float, "nan" for any NaN.
PyJSON floatText(std::optional<double> f) {
  if (!f) return PyJSON();
  if (std::isnan(*f)) return PyJSON("nan");
  if (std::isinf(*f)) return PyJSON(*f > 0 ? "inf" : "-inf");
  return PyJSON(PyNumber::repr(*f));
}

std::vector<std::string> strings(const PyJSON& list) {
  std::vector<std::string> out;
  for (const PyJSON& e : *list.arrayValue()) out.push_back(str(e));
  return out;
}

// The response fields the transcription reports.
PyJSON responseFields(const PellResponse& r) {
  PyJSONObject o;
  if (r.bodyType) {
    o.set("body_type", PyJSON(*r.bodyType));
    return PyJSON(std::move(o));
  }
  if (r.answers) {
    o.set("answers", r.answersNotFinite ? PyJSON() : PyJSON(r.answers->jdump()));
    o.set("not_finite", PyJSON(r.answersNotFinite));
  }
  if (r.model) o.set("model", PyJSON(*r.model));
  if (r.inputTokens) o.set("input_tokens", PyJSON(*r.inputTokens));
  if (r.outputTokens) o.set("output_tokens", PyJSON(*r.outputTokens));
  if (r.costUSD) o.set("cost", floatText(r.costUSD));
  if (r.requestID) o.set("request_id", PyJSON(*r.requestID));
  return PyJSON(std::move(o));
}

const std::map<std::string, PellDecide>& decides() {
  static const auto* m = [] {
    auto answerOf = [](const PyJSON& a, const char* q) -> const PyJSONObject* {
      const PyJSONObject* o = a.objectValue();
      const PyJSON* v = o ? o->find(q) : nullptr;
      return v ? v->objectValue() : nullptr;
    };
    auto numberOf = [](const PyJSON* v) {
      if (!v || v->type() == PyJSON::Type::string || v->isNull() || v->arrayValue() ||
          v->objectValue()) {
        return 0.0;
      }
      if (v->type() == PyJSON::Type::boolean) return *v->boolValue() ? 1.0 : 0.0;
      return *v->numberValue();
    };
    auto* d = new std::map<std::string, PellDecide>();
    (*d)["top:q"] = [=](const PyJSON& a) {
      const PyJSONObject* q = answerOf(a, "q");
      const PyJSON* p = q ? q->find("probabilities") : nullptr;
      if (!p || !p->objectValue()) return PyJSON();
      const auto best = PellAnswers::top(*p->objectValue(), {});
      return best ? PyJSON(*best) : PyJSON();
    };
    (*d)["noul:q"] = [=](const PyJSON& a) {
      const PyJSONObject* q = answerOf(a, "q");
      return PyJSON(q ? numberOf(q->find("noul")) >= 0.5 : false);
    };
    (*d)["score:r"] = [=](const PyJSON& a) {
      const PyJSONObject* r = answerOf(a, "r");
      const double s = r ? numberOf(r->find("score")) : 0.0;
      return PyJSON(PyJSON::Array{PyJSON(s >= 1.0), PyJSON(s >= 2.0)});
    };
    (*d)["all"] = [](const PyJSON& a) { return a; };
    return d;
  }();
  return *m;
}

const testing::IdentityMask kMaskPellOracle;

TEST(PellOracle, Top) {
  for (const Case& c : cases("top")) {
    const auto best = PellAnswers::top(*c.fields[0].objectValue(), strings(c.fields[1]));
    EXPECT_EQ(best ? PyJSON(*best) : PyJSON(), c.fields[2]) << "line " << c.line;
  }
}

TEST(PellOracle, Nudged) {
  for (const Case& c : cases("nudged")) {
    std::vector<std::string> got;
    for (const PyJSON& v : PellAnswers::nudged(c.fields[0], *c.fields[1].doubleValue())) {
      got.push_back(v.jdump());
    }
    EXPECT_EQ(got, strings(c.fields[2])) << "line " << c.line;
  }
}

TEST(PellOracle, Borderline) {
  for (const Case& c : cases("borderline")) {
    const PellDecide& decide = decides().at(str(c.fields[0]));
    EXPECT_EQ(PellAnswers::borderline(decide, c.fields[1], 0.05), *c.fields[2].boolValue())
        << "line " << c.line;
  }
}

TEST(PellOracle, Mean) {
  for (const Case& c : cases("mean")) {
    std::optional<PyJSON> questions;
    if (!c.fields[1].isNull()) questions = c.fields[1];
    EXPECT_EQ(PellAnswers::mean(*c.fields[0].arrayValue(), questions).jdump(), str(c.fields[2]))
        << "line " << c.line;
  }
}

TEST(PellOracle, InputHashAndWireBody) {
  for (const Case& c : cases("prepare")) {
    const PyJSON& want = c.fields[4];
    try {
      const PellRequest r = PellRequest::prepare(str(c.fields[0]), str(c.fields[1]), c.fields[2],
                                                 c.fields[3], {}, {}, kMaskPellOracle);
      ASSERT_FALSE(want["error"]) << "line " << c.line << ": " << str(*want["error"]);
      EXPECT_EQ(r.inputHash(), str(*want["hash"])) << "line " << c.line;
      EXPECT_EQ(r.gatewayBody(), str(*want["body"])) << "line " << c.line;
      EXPECT_EQ(r.questionsText(), str(*want["questions_text"])) << "line " << c.line;
    } catch (const PellFailure& f) {
      ASSERT_TRUE(want["error"]) << "line " << c.line << ": " << f.message();
      EXPECT_EQ(f.message(), str(*want["error"])) << "line " << c.line;
    }
  }
}

TEST(PellOracle, ReplyReading) {
  for (const Case& c : cases("reply")) {
    PyJSON got;
    try {
      got = responseFields(PellWire::response(std::string_view(unhex(str(c.fields[0]))), 1.0));
    } catch (const PyJSONError&) {
      got = PyJSON(PyJSONObject{{"error", PyJSON(true)}});
    }
    EXPECT_EQ(got.jdump(), c.fields[1].jdump()) << "line " << c.line;
  }
}

TEST(PellOracle, PythonFloat) {
  for (const Case& c : cases("float")) {
    EXPECT_EQ(floatText(PellWire::pythonFloat(std::string_view(str(c.fields[0])))), c.fields[1])
        << "line " << c.line;
  }
}

TEST(PellOracle, StatusMapping) {
  class Fixed : public PellGatewayTransport {
   public:
    PellHTTPResult result;
    PellHTTPResult post(const std::string&) override { return result; }
  };
  const PellRequest request =
      PellRequest::prepare("p", "v", PyJSON(), PyJSON(), {}, {}, kMaskPellOracle);
  for (const Case& c : cases("status")) {
    Fixed transport;
    transport.result = {*c.fields[0].intValue(), unhex(str(c.fields[1])), 2.0};
    PyJSONObject got;
    try {
      const PellResponse r = PellClients::gateway(transport, request);
      got.set("kind", PyJSON("ok"));
      got.set("response", responseFields(r));
    } catch (const PellTransportError& e) {
      using Kind = PellTransportError::Kind::Case;
      const Kind kind = e.kind().which;
      got.set("kind", PyJSON(kind == Kind::budget ? "budget"
                             : kind == Kind::http ? "http"
                                                  : "failure"));
      if (e.retry()) {
        got.set("retry", PyJSON(e.retry()->which == PellTransportError::Retry::Case::rateLimited
                                    ? "rateLimited"
                                    : "unavailable"));
        got.set("after", e.retry()->after ? PyJSON(*e.retry()->after) : PyJSON());
      }
      if (kind != Kind::failure) got.set("text", PyJSON(e.oracleText()));
    }
    EXPECT_EQ(PyJSON(got).jdump(), c.fields[2].jdump()) << "line " << c.line;
  }
}

TEST(PellOracle, JSONDifference) {
  for (const Case& c : cases("diff")) {
    std::vector<std::string> lines;
    PellJSONDiff::walk(c.fields[0], c.fields[1], "$", lines);
    EXPECT_EQ(lines, strings(c.fields[2])) << "line " << c.line;
  }
}

TEST(PellOracle, MissReports) {
  for (const Case& c : cases("miss")) {
    const PyJSON& req = c.fields[0];
    std::optional<std::string> subject;
    if (const auto s = req["subject"]; s && s->stringValue()) subject = str(*s);
    const PellRequest request =
        PellRequest::prepare(str(*req["purpose"]), str(*req["prompt_version"]), *req["state"],
                             *req["questions"], subject, {}, kMaskPellOracle);
    PellJournalIndex index;
    if (!c.fields[1].isNull()) index.load({PellJournalFormat::record(c.fields[1])});
    EXPECT_EQ(PellClients::missReport(index, request).description(), str(c.fields[2]))
        << "line " << c.line;
  }
}

}  // namespace
}  // namespace tavrel::engine
