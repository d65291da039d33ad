// The capture import's pure rules against CPython 3.12: the URL rules and thing keys, and
// the typed-text ranges, lines and edit regions.
//
// tests/fixtures/ingest/capture-python.golden holds the oracle's answers for hand-picked and
// generated inputs (scripts/refresh-python-oracle-ingest runs a transcription of the rules
// under Pyodide); this test reads it, so it needs neither Node nor Python. Titles in the
// thing cases are already clean, which keeps the title cleaner (checked on its own in the
// engine core) out of the transcription.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine-core/core_errors.h"
#include "engine-core/py_json.h"
#include "ingest/capture/thing_keys.h"
#include "ingest/capture/typed_ranges.h"

namespace tavrel::ingest {
namespace {

using engine::MaskedText;
using engine::PyJSON;
using engine::PyStr;

std::optional<PyStr> optStr(const PyJSON& v) {
  if (v.isNull()) return std::nullopt;
  return PyStr(*v.stringValue());
}
std::optional<MaskedText> optMasked(const PyJSON& v) {
  if (v.isNull()) return std::nullopt;
  return MaskedText::alreadyMasked(*v.stringValue());
}
PyJSON json(const std::optional<PyStr>& s) { return s ? PyJSON(s->string()) : PyJSON(); }
PyJSON json(const std::optional<MaskedText>& s) { return s ? PyJSON(s->string()) : PyJSON(); }
PyJSON json(const TypedImpl::Range& r) {
  return PyJSON::array({PyJSON(r.first), PyJSON(r.second)});
}
PyJSON json(const std::vector<TypedImpl::Range>& rs) {
  PyJSON::Array a;
  for (const auto& r : rs) a.push_back(json(r));
  return PyJSON(std::move(a));
}

// The thing as the transcription prints it: its present fields, absent ones left out.
PyJSON json(const ThingIdentity& t, const PyJSON& expected) {
  engine::PyJSONObject o;
  o.set("key", PyJSON(t.key.string()));
  o.set("kind", PyJSON(t.kind.string()));
  const std::vector<std::pair<const char*, const std::optional<MaskedText>*>> optional = {
      {"title", &t.title}, {"url", &t.url},     {"docPath", &t.docPath},
      {"host", &t.host},   {"place", &t.place}, {"urlKey", &t.urlKey}};
  for (const auto& [name, field] : optional) {
    // The transcription writes a field whenever its rule sets it, None included.
    if (expected.objectValue()->find(name) || field->has_value()) o.set(name, json(*field));
  }
  return PyJSON(std::move(o));
}

PyJSON answer(const std::string& op, const PyJSON::Array& f) {
  auto text = [&](size_t i) { return PyStr(*f[i].stringValue()); };
  if (op == "isWeb") return PyJSON(KeysImpl::isWeb(optStr(f[1])));
  if (op == "canonicalURL") {
    try {
      return PyJSON(KeysImpl::canonicalURL(text(1)).string());
    } catch (const engine::PyURLError& e) {
      return PyJSON(engine::PyJSONObject{{"error", PyJSON(e.message())}});
    }
  }
  if (op == "hostOf") return json(KeysImpl::hostOf(optStr(f[1])));
  if (op == "urlBase") return json(KeysImpl::urlBase(optStr(f[1])));
  if (op == "searchQuery") return json(KeysImpl::searchQuery(optStr(f[1])));
  if (op == "keyHost") return json(KeysImpl::keyHost(optStr(f[1])));
  if (op == "keyBase") return PyJSON(KeysImpl::keyBase(optStr(f[1])).string());
  if (op == "thingOf") {
    const PyJSON::Array& in = *f[1].arrayValue();
    ThingFields fields{optMasked(in[0]), optMasked(in[1]), optMasked(in[2]), optMasked(in[3]),
                       optMasked(in[4]), optMasked(in[5]), optMasked(in[6]), optMasked(in[7])};
    return json(KeysImpl::thingOf(fields), f[2]);
  }
  if (op == "typedRanges") {
    TypedImpl::TypedRanges r = TypedImpl::typedRanges(optStr(f[1]), optStr(f[2]));
    return PyJSON::array({json(r.ranges), r.reason ? PyJSON(*r.reason) : PyJSON()});
  }
  if (op == "editRegion") {
    return PyJSON(TypedImpl::editRegion(optStr(f[1]), optStr(f[2]).value_or(PyStr())).string());
  }
  if (op == "textDiff") {
    auto [p, oe, ne] = TypedImpl::textDiff(text(1), text(2));
    return PyJSON::array({PyJSON(p), PyJSON(oe), PyJSON(ne)});
  }
  if (op == "tokens") return json(TypedImpl::tokens(text(1)));
  if (op == "widen") {
    return json(TypedImpl::widen(text(1), *f[2].intValue(), *f[3].intValue()));
  }
  if (op == "touchedLines") {
    PyJSON::Array lines;
    for (const auto& l : TypedImpl::touchedLines(text(1), *f[2].intValue(), *f[3].intValue())) {
      lines.push_back(PyJSON::array(
          {PyJSON(l.line.string()), PyJSON(l.lo), PyJSON(l.hi), PyJSON(l.raw.string())}));
    }
    return PyJSON(std::move(lines));
  }
  ADD_FAILURE() << "unknown operation " << op;
  return PyJSON();
}

TEST(CaptureOracleTest, PureRulesEqualCPython) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/ingest/capture-python.golden");
  ASSERT_TRUE(in) << "golden file missing";
  std::string line;
  std::map<std::string, int> checked;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    PyJSON parsed = PyJSON::parse(line);
    const PyJSON::Array& f = *parsed.arrayValue();
    const std::string op = *f[0].stringValue();
    PyJSON expected = f.back();
    if (op == "typedRanges") expected = PyJSON::array({f[3], f[4]});
    EXPECT_EQ(answer(op, f).jdump(), expected.jdump()) << line;
    ++checked[op];
  }
  for (const char* op :
       {"isWeb", "canonicalURL", "hostOf", "urlBase", "searchQuery", "keyHost", "keyBase",
        "thingOf", "typedRanges", "editRegion", "textDiff", "tokens", "widen", "touchedLines"}) {
    EXPECT_GT(checked[op], 0) << op;
  }
}

}  // namespace
}  // namespace tavrel::ingest
