#include "engine-pell/pell_clients.h"

#include <gtest/gtest.h>

#include "engine-pell/pell_types.h"
#include "engine-pell/testing/identity_mask.h"

namespace tavrel::engine {
namespace {

const testing::IdentityMask kMask;

PyJSON jsPellClients(const char* text) { return PyJSON::parse(text); }

PellRequest request(const char* state, std::optional<std::string> subject = "s1",
                    const char* version = "v2", const char* questions = R"({"q": {}})") {
  return PellRequest::prepare("title", version, jsPellClients(state), jsPellClients(questions),
                              std::move(subject), {}, kMask);
}

PellDecisionRecord recorded(int64_t id, const PellRequest& r, const char* answers,
                            bool failed = false) {
  PellDecisionRecord row;
  row.id = id;
  row.purpose = r.purpose();
  row.subject = r.subject();
  row.promptVersion = r.promptVersion();
  row.inputHash = r.inputHash();
  row.state = r.stateText();
  row.questions = r.questionsText();
  if (answers) row.answers = answers;
  row.model = "vexolin-ai/pell";
  row.costUSD = 0.001;
  row.inputTokens = 10;
  row.latencyMS = 5.5;
  if (failed) row.error = "no answers in response";
  return row;
}

template <typename F>
PellMissReport missOf(F&& f) {
  try {
    f();
  } catch (const PellReplayMiss& miss) {
    return miss.report();
  }
  ADD_FAILURE() << "no replay miss";
  return {};
}

TEST(ReplayPellClient, AnswersFromTheFirstErrorFreeRow) {
  const PellRequest r = request(R"({"a": 1})");
  ReplayPellClient client({recorded(1, r, nullptr, true), recorded(2, r, R"({"q":{"noul":0.9}})")},
                          true);
  const PellResponse response = client.send(r);
  EXPECT_EQ(response.answers->jdump(), R"({"q":{"noul":0.9}})");
  EXPECT_EQ(response.replayed->id, 2);
  ASSERT_EQ(response.replayedRows.size(), 1u);
  EXPECT_EQ(response.model, "vexolin-ai/pell");
  EXPECT_EQ(response.costUSD, 0.001);
  EXPECT_EQ(response.inputTokens, 10);
  EXPECT_EQ(response.latencyMS, 5.5);
  EXPECT_FALSE(response.requestID);

  // Missing or unreadable stored answers replay as null; unsupported ones are thrown.
  const PellRequest other = request(R"({"a": 2})");
  for (const char* stored : {static_cast<const char*>(nullptr), "not json", ""}) {
    ReplayPellClient c({recorded(1, other, stored)}, true);
    EXPECT_TRUE(c.send(other).answers->isNull());
  }
  ReplayPellClient unsupported({recorded(1, other, R"({"q": NaN})")}, true);
  EXPECT_THROW(unsupported.send(other), PyJSONError);
}

TEST(ReplayPellClient, BuildsOnlyFromOrderedJournals) {
  const PellRequest r = request("{}");
  auto ids = [&](std::vector<int64_t> list) {
    std::vector<PellDecisionRecord> rows;
    for (int64_t id : list) rows.push_back(recorded(id, r, "{}"));
    return rows;
  };
  for (auto [list, bad] : std::vector<std::pair<std::vector<int64_t>, int64_t>>{
           {{1, 2, 2}, 2}, {{0}, 0}, {{5, 3}, 3}}) {
    try {
      ReplayPellClient(ids(list), true);
      ADD_FAILURE();
    } catch (const PellJournalError& e) {
      EXPECT_EQ(e, PellJournalError::idOutOfOrder(bad));
    }
  }
  ReplayPellClient empty({}, false);
  EXPECT_TRUE(empty.records().empty());
  try {
    empty.send(r);
    ADD_FAILURE();
  } catch (const PellFailure& f) {
    EXPECT_EQ(f, PellFailure::cacheMiss(r.inputHash()));
  }
  const ReplayPellClient golden = ReplayPellClient::fromGolden(
      "{\"id\": 4, \"input_hash\": \"" + r.inputHash() + "\", \"answers\": {\"q\": 1}}\n", true);
  EXPECT_EQ(golden.records().front().id, 4);
  EXPECT_THROW(ReplayPellClient::fromGolden("{\"id\": 2}\n{\"id\": 1}", true), PellJournalError);
}

TEST(ReplayPellClient, MissReportsNameTheNearestRowAndTheDifferences) {
  const PellRequest journalled = request(R"({"a": [1, 5], "c": 2})");
  ReplayPellClient client({recorded(7, journalled, "{}")}, true);

  const PellMissReport diff = missOf([&] { client.send(request(R"({"a": [1, 2, 3], "b": 1})")); });
  EXPECT_EQ(diff.stateDiff, (std::vector<std::string>{
                                "$.a[1]: 2 vs 5", "$.a: 3 items in the request, 2 in the journal",
                                "$.b: only in the request (1)", "$.c: only in the journal (2)"}));
  ASSERT_TRUE(diff.nearest);
  EXPECT_EQ(diff.nearest->id, 7);
  EXPECT_EQ(diff.description(),
            "Pell replay miss: title@v2 subject s1 hash " +
                request(R"({"a": [1, 2, 3], "b": 1})").inputHash() + "; nearest row 7 (v2, hash " +
                journalled.inputHash() +
                "); state differs at:\n  $.a[1]: 2 vs 5\n  $.a: 3 items in the request, 2 in the "
                "journal\n  $.b: only in the request (1)\n  $.c: only in the journal (2)");

  // No subject: no nearest row.
  const PellRequest loose = request("{}", std::nullopt);
  const PellMissReport none = missOf([&] { client.send(loose); });
  EXPECT_TRUE(none.stateDiff.empty());
  EXPECT_FALSE(none.nearest);
  EXPECT_EQ(none.description(), "Pell replay miss: title@v2 subject - hash " + loose.inputHash() +
                                    "; no journal row has this purpose and subject");
}

TEST(ReplayPellClient, MissReportsFallBackToVersionAndQuestions) {
  const PellRequest v1 = request(R"({"x": 1})", "s1", "v1");
  const PellRequest v2 = request(R"({"x": 1})", "s1", "v2");
  struct Case {
    PellDecisionRecord row;
    PellRequest asked;
    std::vector<std::string> diff;
  };
  PellDecisionRecord noVersion = recorded(1, v1, "{}");
  noVersion.promptVersion.reset();
  PellDecisionRecord badState = recorded(1, v1, "{}");
  badState.state = "{oops";
  const PellRequest longer =
      request(R"({"x": 1})", "s1", "v2", R"({"q": {"text": "a longer question"}})");
  std::vector<Case> cases = {
      {recorded(1, request(R"({"x": 1.0})", "s1", "v2"), "{}"), v2, {"$.x: 1 vs 1.0"}},
      {recorded(1, v1, "{}"), v2, {"prompt_version: v2 vs v1"}},
      {noVersion, v2, {"prompt_version: v2 vs null"}},
      {badState, v2, {"$: the journal row's state is not JSON"}},
      {recorded(1, v2, "{}"), longer, {"questions differ: 8 vs 34 code points"}},
      {recorded(1, v2, "{}"), request(R"({"x": 1})", "s1", "v2", R"({"q":{}})"), {}},
  };
  for (const Case& c : cases) {
    PellJournalIndex index;
    index.load({c.row});
    EXPECT_EQ(PellClients::missReport(index, c.asked).stateDiff, c.diff);
  }
  PellJournalIndex same;
  same.load({recorded(1, v2, "{}")});
  EXPECT_NE(PellClients::missReport(same, v2).description().find(
                "; states equal (questions or version differ)"),
            std::string::npos);
}

TEST(PellJSONDiff, StopsAtTwentyLinesAndShortensLongValues) {
  PyJSONObject a, b;
  for (int i = 0; i < 30; ++i) {
    a.set("k" + std::to_string(i), PyJSON(i));
    b.set("k" + std::to_string(i), PyJSON(i + 1));
  }
  std::vector<std::string> lines;
  PellJSONDiff::walk(PyJSON(a), PyJSON(b), "$", lines);
  EXPECT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.back(), "$.k19: 19 vs 20");

  const std::string long200(200, 'z');
  const std::string shown = PellJSONDiff::show(PyJSON(long200));
  EXPECT_EQ(shown, "\"" + std::string(78, 'z') + "\xE2\x80\xA6");
  EXPECT_EQ(PellJSONDiff::show(PyJSON(std::nan(""))), "?");
  EXPECT_EQ(PellJSONDiff::show(jsPellClients(R"({"b": 1, "a": 2})")), R"({"a":2,"b":1})");
  // Key order of objects does not matter; kinds do.
  lines.clear();
  PellJSONDiff::walk(jsPellClients(R"({"a": 1, "b": [true]})"),
                     jsPellClients(R"({"b": [true], "a": 1})"), "$", lines);
  EXPECT_TRUE(lines.empty());
  PellJSONDiff::walk(jsPellClients(R"([1])"), jsPellClients(R"({"0": 1})"), "$", lines);
  EXPECT_EQ(lines, std::vector<std::string>{R"($: [1] vs {"0":1})"});
}

TEST(FakePellClient, RecordsEveryRequestInOrder) {
  int calls = 0;
  FakePellClient fake([&](const PellRequest&) -> PellResponse {
    if (++calls == 2) throw std::runtime_error("no answer");
    PellResponse r;
    r.answers = jsPellClients(R"({"q": {}})");
    return r;
  });
  EXPECT_EQ(fake.send(request(R"({"n": 1})")).answers->jdump(), R"({"q":{}})");
  EXPECT_THROW(fake.send(request(R"({"n": 2})")), std::runtime_error);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].stateText(), R"({"n":2})");

  auto fixed = FakePellClient::answering(jsPellClients(R"({"q": {"noul": 1}})"));
  const PellResponse r = fixed->send(request("{}"));
  EXPECT_EQ(r.answers->jdump(), R"({"q":{"noul":1}})");
  EXPECT_FALSE(r.costUSD);
  EXPECT_FALSE(r.replayed);
}

}  // namespace
}  // namespace tavrel::engine
