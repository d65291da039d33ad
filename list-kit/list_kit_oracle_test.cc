// Differential tests against CPython 3.12.7's answers, kept in
// tests/fixtures/list-kit/python-listkit.golden (scripts/refresh-python-oracle-listkit
// regenerates it; the format is described in scripts/refresh-python-oracle-listkit.py).
//
// Each generated input is a record in its written form, built by the oracle's own field
// tables. Decoding it and writing its canonical text must give CPython's
// json.dumps(json.loads(t), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
// byte for byte; the decoded record's JSON must equal the input's, and reading the written
// text back must give an equal record.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "list-kit/act_response.h"
#include "list-kit/tavrel_list.h"

namespace tavrel::listkit {
namespace {

const char* kGolden = TAVREL_SOURCE_DIR "/tests/fixtures/list-kit/python-listkit.golden";

struct Case {
  std::string kind, input, expected;
};

const std::vector<Case>& cases() {
  static const auto* all = [] {
    auto* out = new std::vector<Case>();
    std::ifstream in(kGolden, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find('\t');
      const size_t b = line.find('\t', a + 1);
      out->push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
  }();
  return *all;
}

template <class R>
void roundTrip(const Case& c) {
  SCOPED_TRACE(c.kind + ": " + c.input);
  R value = decode<R>(c.input);
  const std::string text = jsonText(value);
  EXPECT_EQ(text, c.expected);
  EXPECT_EQ(text, value.json().jdump());
  EXPECT_EQ(value.json(), PyJSON::parse(c.input));
  EXPECT_TRUE(decode<R>(text) == value);
}

const std::map<std::string, std::function<void(const Case&)>>& checkers() {
  static const std::map<std::string, std::function<void(const Case&)>> m = {
      {"list", roundTrip<TavrelList>},
      {"item", roundTrip<list::Item>},
      {"order", roundTrip<list::Order>},
      {"due", roundTrip<list::Due>},
      {"right_now", roundTrip<list::RightNow>},
      {"time", roundTrip<list::TimeOn>},
      {"ask", roundTrip<list::Ask>},
      {"thing", roundTrip<list::Thing>},
      {"obligation", roundTrip<list::Obligation>},
      {"source", roundTrip<list::Source>},
      {"merged", roundTrip<list::Merged>},
      {"back", roundTrip<list::Back>},
      {"word", roundTrip<list::Word>},
      {"zuzud_line", roundTrip<list::ZuzudLine>},
      {"zuzud_status", roundTrip<list::ZuzudStatus>},
      {"brief", roundTrip<list::Brief>},
      {"question", roundTrip<list::Question>},
      {"snoozed", roundTrip<list::Snoozed>},
      {"closed", roundTrip<list::Closed>},
      {"counts", roundTrip<list::Counts>},
      {"event", roundTrip<list::ListEvent>},
      {"act", roundTrip<ActAction>},
      {"until", roundTrip<ActAction>},
      {"request", roundTrip<ActRequest>},
      {"response", roundTrip<ActResponse>},
      {"option", roundTrip<SayOption>},
  };
  return m;
}

TEST(ListKitOracle, CanonicalTextOfEveryRecordMatchesCPython) {
  ASSERT_GT(cases().size(), 700u) << "golden file missing or short: " << kGolden;
  std::map<std::string, int> seen;
  for (const Case& c : cases()) {
    if (c.kind == "norm") continue;
    auto it = checkers().find(c.kind);
    ASSERT_NE(it, checkers().end()) << "unknown record kind " << c.kind;
    it->second(c);
    ++seen[c.kind];
  }
  EXPECT_EQ(seen.size(), checkers().size());
}

// The generated inputs reach every act, every time form, every response shape and both
// present and absent optionals; a thinner generator would quietly test less.
TEST(ListKitOracle, InputsCoverEveryCaseAndShape) {
  std::set<ActAction::Case> acts;
  std::set<Until::Form> forms;
  std::set<std::string> shapes;
  int zuzudLines = 0;
  int plainItems = 0;
  std::function<void(const ActAction&)> visitAct = [&](const ActAction& a) {
    acts.insert(a.kind());
    if (auto* s = a.as<ActAction::Snooze>(); s && s->until) forms.insert(s->until->form());
    if (auto* add = a.as<ActAction::Add>()) {
      for (const auto& u : {add->until, add->due}) {
        if (u) forms.insert(u->form());
      }
    }
    if (auto* b = a.as<ActAction::Batch>()) {
      for (const auto& c : b->commands) visitAct(c);
    }
  };
  std::function<void(const ActResponse&)> visitResponse = [&](const ActResponse& r) {
    if (r.isRefused()) {
      shapes.insert("refused");
    } else if (r.action == "list") {
      shapes.insert("list");
    } else if (r.action == "batch") {
      shapes.insert("batch");
      for (const auto& sub : *r.results) visitResponse(sub);
    } else {
      shapes.insert(r.ok ? "full" : "unclear");
    }
  };
  for (const Case& c : cases()) {
    if (c.kind == "act" || c.kind == "until") visitAct(decode<ActAction>(c.input));
    if (c.kind == "response") visitResponse(decode<ActResponse>(c.input));
    if (c.kind == "item") (decode<list::Item>(c.input).zuzud ? zuzudLines : plainItems)++;
  }
  // Every optional key of an item, and of its zuzud line, both present and absent.
  std::map<std::string, std::pair<int, int>> optional;  // key -> (absent or null, present)
  for (const Case& c : cases()) {
    if (c.kind != "item") continue;
    const PyJSON item = PyJSON::parse(c.input);
    for (const char* key : {"context", "context_note", "ob_kind", "counterparty", "where",
                            "project", "due", "first_t", "touch_t", "back", "calendar_key",
                            "join_url", "anchor", "why"}) {
      auto v = item[key];
      (v && !v->isNull() ? optional[key].second : optional[key].first)++;
    }
  }
  for (const auto& [key, counts] : optional) {
    EXPECT_GT(counts.first, 0) << key;
    EXPECT_GT(counts.second, 0) << key;
  }
  EXPECT_EQ(acts.size(), 22u);
  EXPECT_EQ(forms.size(), 5u);
  EXPECT_EQ(shapes, (std::set<std::string>{"batch", "full", "list", "refused", "unclear"}));
  EXPECT_GT(zuzudLines, 0);
  EXPECT_GT(plainItems, 0);
}

TEST(ListKitOracle, ActNameNormalizationMatchesCPython) {
  int n = 0;
  for (const Case& c : cases()) {
    if (c.kind != "norm") continue;
    const std::string name = *PyJSON::parse(c.input).stringValue();
    const std::string want = *PyJSON::parse(c.expected).stringValue();
    EXPECT_EQ(ActCoding::normalized(name), want) << c.input;
    // The name selects the act its normalized form names.
    PyJSONObject o{{"action", PyJSON(name)}, {"task_id", PyJSON(int64_t{7})}};
    ActAction act = ActCoding::action(o);
    if (want == "done") {
      EXPECT_EQ(act, ActAction(ActAction::Done{7})) << c.input;
    } else if (want == "not_task" || want == "not_a_task") {
      EXPECT_EQ(act, ActAction(ActAction::NotATask{7})) << c.input;
    } else if (act.kind() == ActAction::Case::other) {
      EXPECT_EQ(act.name(), name);
    }
    ++n;
  }
  EXPECT_GE(n, 300);
}

}  // namespace
}  // namespace tavrel::listkit
