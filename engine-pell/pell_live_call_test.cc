// The live call: the failure table, the daily budget over engine days with daylight saving,
// the gateway back-off, and the journal row every call leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine-core/digest.h"
#include "engine-pell/pell.h"
#include "engine-pell/pell_cooperation.h"
#include "engine-pell/testing/pell_rig.h"

namespace tavrel::engine {
namespace {

using testing::PellRig;
using Retry = PellTransportError::Retry;

PyJSON jsPellLiveCall(const char* text) { return PyJSON::parse(text); }

constexpr const char* kAnswers = R"({"q": {"noul": 0.8}})";

// A zone with daylight saving and a local 15:00 on the day before its spring change,
// with the next day's 04:00 (23 hours of engine day).
struct Zone {
  const char* name;
  double afternoon;   // 15:00 local
  double nextFourAM;  // 04:00 local, next day (after the change)
  double thisFourAM;  // 04:00 local, same day
};
const Zone kZones[] = {
    {"America/New_York", 1710014400.0, 1710057600.0, 1709974800.0},
    {"Europe/Berlin", 1711807200.0, 1711850400.0, 1711767600.0},
};

PellDecision ask(PellRig& rig, const char* state = R"({"a": 1})",
                 std::optional<PyJSON> refs = std::nullopt,
                 const char* questions = R"({"q": {"type": "noul"}})") {
  return rig.pell->ask("title", "title-v4", jsPellLiveCall(state), jsPellLiveCall(questions),
                       std::string("title:1"), refs);
}

template <typename F>
PellFailure failureOf(F&& f) {
  try {
    f();
  } catch (const PellFailure& e) {
    return e;
  }
  ADD_FAILURE() << "no PellFailure";
  return PellFailure::pellError("(none)");
}

Pell::Jitter fixedJitter(double j) {
  return [j] { return j; };
}

// A journal row with a cost at time t, to stand for earlier spend.
void spend(PellRig& rig, double t, double cost) {
  PellDecisionRecord row;
  row.t = t;
  row.costUSD = cost;
  row.error = "earlier";
  rig.journal->append(row);
}

class PellLiveCall : public ::testing::TestWithParam<Zone> {};

// Every row of the failure table: the failure, its text, the counters and the row or none.
TEST_P(PellLiveCall, FailureTable) {
  const Zone zone = GetParam();
  struct Case {
    const char* what;
    testing::ScriptedPellClient::Step step;
    PellFailure::Kind kind;
    std::string text;
    bool row;
    double cost;
  };
  auto throwing = [](auto error) {
    return [error](const PellRequest&) -> PellResponse { throw error; };
  };
  auto replying = [](const char* body, std::optional<int64_t> tokens = std::nullopt) {
    return [body, tokens](const PellRequest&) {
      PellResponse r = PellWire::response(std::string_view(body), 21.04);
      if (tokens) r.inputTokens = tokens;
      return r;
    };
  };
  std::vector<Case> cases = {
      {"gateway budget",
       throwing(PellTransportError::budget(429, R"({"error": "limit_exceeded"})")),
       PellFailure::Kind::budgetExceeded, R"(http 429: {"error": "limit_exceeded"})", true, 0.0},
      {"transport", throwing(PellTransportError::http(503, "down")), PellFailure::Kind::pellError,
       "http 503: down", true, 0.0},
      {"client error", throwing(std::runtime_error("boom")), PellFailure::Kind::pellError,
       "Error: boom", true, 0.0},
      {"own error type", throwing(PellJournalError::badGoldenRow("x")),
       PellFailure::Kind::pellError, "PellJournalError: bad golden decision row: x", true, 0.0},
      {"null reply", replying("null"), PellFailure::Kind::pellError,
       "response is not an object (NoneType)", true, 0.0},
      {"list reply", replying("[1]", 1000), PellFailure::Kind::pellError,
       "response is not an object (list)", true, 1000 * PellConstants::pricePerInputToken},
      {"no answers", replying(R"({"usage": {"input_tokens": 10}})"), PellFailure::Kind::pellError,
       "no answers in response", true, 10 * PellConstants::pricePerInputToken},
      {"empty answers", replying(R"({"answers": {}})"), PellFailure::Kind::pellError,
       "no answers in response", true, 0.0},
      {"answer not an object", replying(R"({"answers": {"q": 1}})"), PellFailure::Kind::pellError,
       "no answers in response", true, 0.0},
      {"not finite", replying(R"({"answers": {"q": {"noul": NaN}},
            "provider_metadata": {"gateway": {"cost": 0.5}}})"),
       PellFailure::Kind::pellError, "answers hold a number that is not finite", true, 0.5},
  };
  for (Case& c : cases) {
    PellRig rig(PellMode::live, zone.afternoon, zone.name);
    rig.then(std::move(c.step));
    const PellFailure f = failureOf([&] { ask(rig); });
    EXPECT_EQ(f.kind(), c.kind) << c.what;
    EXPECT_EQ(f.message(), c.text) << c.what;
    EXPECT_EQ(rig.pell->counters(), (PellCounters{0, 0, 0, 1, 0})) << c.what;
    ASSERT_EQ(rig.journal->records().size(), 1u) << c.what;
    const PellDecisionRecord& row = rig.journal->records()[0];
    EXPECT_EQ(row.error, c.text) << c.what;
    EXPECT_FALSE(row.answers) << c.what;
    EXPECT_EQ(row.costUSD, c.cost) << c.what;
    EXPECT_EQ(row.day, zone.name[0] == 'A' ? "2024-03-09" : "2024-03-30") << c.what;
  }

  // Refusals before the send: no row, nothing counted.
  PellRig spent(PellMode::live, zone.afternoon, zone.name);
  spend(spent, zone.thisFourAM, 2.0);
  EXPECT_EQ(failureOf([&] { ask(spent); }),
            PellFailure::budgetExceeded("today's Pell spend passed $2.0"));
  EXPECT_EQ(spent.pell->counters(), PellCounters{});
  EXPECT_EQ(spent.journal->records().size(), 1u);
  EXPECT_TRUE(spent.client->sent.empty());

  PellRig backingOff(PellMode::live, zone.afternoon, zone.name);
  backingOff.then([](const PellRequest&) -> PellResponse {
    throw PellTransportError(PellTransportError::http(429, "").kind(), 5.0,
                             Retry{Retry::Case::rateLimited, 12.0});
  });
  EXPECT_THROW(ask(backingOff), PellFailure);
  EXPECT_EQ(failureOf([&] { ask(backingOff, R"({"b": 2})"); }).message(),
            "Pell gateway is temporarily unavailable; retry after 12.0 seconds");
  EXPECT_EQ(backingOff.journal->records().size(), 1u);
  EXPECT_EQ(backingOff.pell->counters().errors, 1);
}

TEST_P(PellLiveCall, TheBudgetIsTheJournalsSpendOverTheEngineDay) {
  const Zone zone = GetParam();
  // Just below 2.0 today (yesterday's spend does not count): the call proceeds.
  PellRig below(PellMode::live, zone.afternoon, zone.name);
  spend(below, zone.thisFourAM - 1, 5.0);
  spend(below, zone.thisFourAM, std::nextafter(2.0, 0.0));
  below.thenAnswer(kAnswers);
  EXPECT_NO_THROW(ask(below));
  EXPECT_EQ(below.pell->spentToday(), std::nextafter(2.0, 0.0));

  // Exactly 2.0: refused before anything is sent.
  PellRig rig(PellMode::live, zone.afternoon, zone.name);
  spend(rig, zone.thisFourAM, 1.5);
  spend(rig, zone.afternoon, 0.5);
  EXPECT_EQ(rig.pell->spentToday(), 2.0);
  EXPECT_EQ(failureOf([&] { ask(rig); }).message(), "today's Pell spend passed $2.0");
  EXPECT_TRUE(rig.client->sent.empty());
  // A new engine day starts a new allowance.
  rig.clock->t = zone.nextFourAM;
  rig.thenAnswer(kAnswers);
  EXPECT_NO_THROW(ask(rig));
  EXPECT_EQ(rig.journal->records().back().day, zone.name[0] == 'A' ? "2024-03-10" : "2024-03-31");
}

TEST_P(PellLiveCall, AGatewayBudgetRefusalBlocksUntilFourInTheMorning) {
  const Zone zone = GetParam();
  PellRig rig(PellMode::live, zone.afternoon, zone.name);
  rig.then([](const PellRequest&) -> PellResponse {
    throw PellTransportError::budget(429, R"({"error": "limit_exceeded"})");
  });
  EXPECT_EQ(failureOf([&] { ask(rig); }).kind(), PellFailure::Kind::budgetExceeded);
  EXPECT_EQ(rig.pell->blockedUntil(), zone.nextFourAM);

  rig.clock->t = zone.nextFourAM - 1;
  EXPECT_EQ(failureOf([&] { ask(rig, R"({"b": 2})"); }),
            PellFailure::budgetExceeded("today's Pell budget is spent at the gateway"));
  EXPECT_EQ(rig.journal->records().size(), 1u);

  // At 04:00 the block is cleared and the spend check runs again.
  rig.clock->t = zone.nextFourAM;
  spend(rig, zone.nextFourAM, 2.5);
  EXPECT_EQ(failureOf([&] { ask(rig, R"({"b": 2})"); }).message(),
            "today's Pell spend passed $2.0");
  EXPECT_FALSE(rig.pell->blockedUntil());
}

INSTANTIATE_TEST_SUITE_P(Zones, PellLiveCall, ::testing::ValuesIn(kZones), [](const auto& info) {
  return std::string(info.param.name[0] == 'A' ? "NewYork" : "Berlin");
});

TEST(PellGatewayBackoff, RetryHintsMoveTheBackoff) {
  const double now = 1000.0;
  PellGatewayBackoff b;
  b.failed(std::nullopt, now, fixedJitter(0.5));
  EXPECT_EQ(b, PellGatewayBackoff{});
  b.failed(Retry{Retry::Case::rateLimited, 12.0}, now, fixedJitter(0.5));
  EXPECT_EQ(b, (PellGatewayBackoff{now + 12, 30.0}));
  b = {};
  b.failed(Retry{Retry::Case::unavailable, std::nullopt}, now, fixedJitter(0.5));
  EXPECT_EQ(b, (PellGatewayBackoff{now + 33, 60.0}));
  // A delay above the back-off wins; below it, the back-off.
  b = {};
  b.failed(Retry{Retry::Case::unavailable, 90.0}, now, fixedJitter(0));
  EXPECT_EQ(b, (PellGatewayBackoff{now + 90, 60.0}));

  // Delays of 0, below 0, infinite or NaN count as absent.
  for (double after : {0.0, -5.0, HUGE_VAL, std::nan("")}) {
    PellGatewayBackoff r;
    r.failed(Retry{Retry::Case::rateLimited, after}, now, fixedJitter(0));
    EXPECT_EQ(r, (PellGatewayBackoff{now + 30, 60.0})) << after;
  }
  // Jitter: 7 counts as 1 (factor 1.2); negative, infinite and NaN jitter as factor 1.
  const std::pair<double, double> jitters[] = {{7, 36},  {1, 36},        {0, 30},
                                               {-1, 30}, {HUGE_VAL, 30}, {std::nan(""), 30}};
  for (auto [j, wait] : jitters) {
    PellGatewayBackoff r;
    r.failed(Retry{Retry::Case::unavailable, std::nullopt}, now, fixedJitter(j));
    EXPECT_EQ(*r.until, now + wait) << j;
  }
}

TEST(PellGatewayBackoff, UnavailableDoublesUpToTenMinutesAndSuccessResets) {
  PellRig rig(PellMode::live, 1710000000.0, "Europe/Berlin");
  std::vector<double> waits;
  for (int i = 0; i < 7; ++i) {
    rig.then([](const PellRequest&) -> PellResponse {
      throw PellTransportError(PellTransportError::http(503, "").kind(), std::nullopt,
                               Retry{Retry::Case::unavailable, std::nullopt});
    });
    EXPECT_THROW(ask(rig, ("{\"n\": " + std::to_string(i) + "}").c_str()), PellFailure);
    waits.push_back(*rig.pell->gatewayBackoff().until - rig.clock->t);
    rig.clock->t = *rig.pell->gatewayBackoff().until;  // call again once it has passed
  }
  EXPECT_EQ(waits, (std::vector<double>{30, 60, 120, 240, 480, 600, 600}));
  // A transport error without a hint leaves the back-off as it is.
  const PellGatewayBackoff before = rig.pell->gatewayBackoff();
  rig.then([](const PellRequest&) -> PellResponse { throw PellTransportError::http(500, ""); });
  EXPECT_THROW(ask(rig, R"({"x": 1})"), PellFailure);
  EXPECT_EQ(rig.pell->gatewayBackoff(), before);
  // A success resets it to 30 seconds.
  rig.thenAnswer(kAnswers);
  ask(rig, R"({"y": 1})");
  EXPECT_EQ(rig.pell->gatewayBackoff(), PellGatewayBackoff{});
  EXPECT_EQ(rig.pell->counters(), (PellCounters{1, 0, 0, 8, 0}));
}

TEST(PellLiveCallRow, AnAnsweredCallWritesEveryField) {
  PellRig rig(PellMode::live, 1710014400.25, "America/New_York");
  rig.then([&](const PellRequest&) {
    rig.clock->t += 1.5;  // the call takes a second and a half
    return PellWire::response(std::string_view(R"({"answers": {"q": {"noul": 0.8}},
        "model": "vexolin-ai/pell-2", "usage": {"input_tokens": 1000, "output_tokens": 4},
        "provider_metadata": {"gateway": {"cost": -1}}, "tavrel": {"request_id": "req-9"}})"),
                              std::nullopt);
  });
  const PellDecision d = ask(rig, R"({"b": "x", "a": 1})", jsPellLiveCall(R"({"task": "t1"})"),
                             R"({"b": {"type": "noul"}, "a": {"type": "noul"}})");
  EXPECT_EQ(d.id, 1);
  const PellDecisionRecord& row = rig.journal->records()[0];
  EXPECT_EQ(row.t, 1710014401.75);
  EXPECT_EQ(row.model, "vexolin-ai/pell");
  EXPECT_EQ(row.purpose, "title");
  EXPECT_EQ(row.inputHash, rig.client->sent[0].inputHash());
  EXPECT_EQ(row.inputRefs, R"({"task":"t1"})");
  EXPECT_EQ(row.subject, "title:1");
  EXPECT_EQ(row.state, R"({"a":1,"b":"x"})");
  EXPECT_EQ(row.stateChars, 15);
  EXPECT_EQ(row.questions, R"({"a":{"type":"noul"},"b":{"type":"noul"}})");
  EXPECT_EQ(row.questionIDs, R"(["a","b"])");
  EXPECT_EQ(row.answers, R"({"q":{"noul":0.8}})");
  EXPECT_EQ(row.inputTokens, 1000);
  EXPECT_EQ(row.outputTokens, 4);
  EXPECT_EQ(row.costUSD, 1000 * PellConstants::pricePerInputToken);  // a negative cost
  EXPECT_EQ(row.latencyMS, 1500.0);
  EXPECT_EQ(row.promptVersion, "title-v4");
  EXPECT_FALSE(row.error);
  EXPECT_EQ(row.sent, rig.client->sent[0].systemOneBytes());
  EXPECT_EQ(row.questionsRef,
            "title@title-v4#" + Hashlib::sha256Hex(R"({"a":{"type":"noul"},"b":{"type":"noul"}})"));
  EXPECT_EQ(row.servedModel, "vexolin-ai/pell-2");
  EXPECT_EQ(row.requestID, "req-9");
  EXPECT_EQ(row.engineVersion, "0.0.1+zuzud-v1.2");
  EXPECT_EQ(row.day, "2024-03-09");
}

TEST(PellLiveCallRow, LatencyCostRefsAndQuestionIDsEdgeCases) {
  PellRig rig(PellMode::live, 1000000.0, "UTC");
  // A transport failure without latency records the elapsed time, rounded to 0.1 ms.
  rig.then([&](const PellRequest&) -> PellResponse {
    rig.clock->t += 0.01234;
    throw PellTransportError::http(502, "");
  });
  EXPECT_THROW(ask(rig, R"({"n": 1})", jsPellLiveCall("null")), PellFailure);
  EXPECT_EQ(rig.journal->records()[0].latencyMS, 12.3);
  EXPECT_FALSE(rig.journal->records()[0].inputRefs);
  // A failure's own latency wins; a NaN cost falls back to tokens.
  rig.then([](const PellRequest&) -> PellResponse {
    throw PellTransportError(PellTransportError::http(502, "").kind(), 7.25);
  });
  EXPECT_THROW(ask(rig, R"({"n": 2})", jsPellLiveCall("{}")), PellFailure);
  EXPECT_EQ(rig.journal->records()[1].latencyMS, 7.2);  // round half to even on the double
  EXPECT_FALSE(rig.journal->records()[1].inputRefs);
  rig.then([](const PellRequest&) {
    PellResponse r = testing::answered(kAnswers);
    r.costUSD = std::nan("");
    r.inputTokens = 1000;
    r.latencyMS = 3.0;
    r.model = "";
    return r;
  });
  ask(rig, R"({"n": 3})", jsPellLiveCall("[]"), R"(["not", "an", "object"])");
  const PellDecisionRecord& row = rig.journal->records()[2];
  EXPECT_EQ(row.costUSD, 1000 * PellConstants::pricePerInputToken);
  EXPECT_EQ(row.latencyMS, 3.0);
  EXPECT_EQ(row.questionIDs, "[]");
  EXPECT_FALSE(row.servedModel);
  EXPECT_FALSE(row.inputRefs);

  // Refs that cannot be written fail before anything is sent or paid for.
  EXPECT_THROW(ask(rig, R"({"n": 4})", PyJSON(PyJSON::Array{PyJSON(std::nan(""))})), PyJSONError);
  EXPECT_EQ(rig.journal->records().size(), 3u);
  EXPECT_TRUE(rig.client->steps.empty());
}

TEST(PellLiveCallRow, AJournalRefusalKeepsTheReceiptOfAPaidAnswer) {
  PellRig rig(PellMode::live, 1710014400.0, "America/New_York");
  bool refuse = true;
  PellCooperationBinding bound(PellCooperation{{}, {}, {}, [&] {
                                                 if (refuse) throw PellStageSuperseded();
                                               }});
  // Each superseded call is paid for but leaves no row and counts nothing.
  for (int i = 0; i < 4; ++i) {
    rig.then([](const PellRequest&) {
      return PellWire::response(std::string_view(R"({"answers": {"q": {"noul": 1}},
          "provider_metadata": {"gateway": {"cost": 0.5}}})"),
                                1.0);
    });
    EXPECT_THROW(ask(rig, ("{\"n\": " + std::to_string(i) + "}").c_str()), PellStageSuperseded);
  }
  EXPECT_TRUE(rig.journal->records().empty());
  EXPECT_EQ(rig.pell->counters(), PellCounters{});
  EXPECT_EQ(rig.pell->spentToday(), 2.0);
  // The budget now holds, superseded or not.
  refuse = false;
  EXPECT_EQ(failureOf([&] { ask(rig, R"({"n": 9})"); }).message(),
            "today's Pell spend passed $2.0");
  // A refused transport failure costs nothing and leaves nothing.
  PellRig free(PellMode::live, 1710014400.0, "America/New_York");
  refuse = true;
  free.then([](const PellRequest&) -> PellResponse { throw PellTransportError::http(500, ""); });
  EXPECT_THROW(ask(free), PellStageSuperseded);
  EXPECT_EQ(free.pell->spentToday(), 0.0);
  EXPECT_EQ(free.pell->gatewayBackoff(), PellGatewayBackoff{});
}

TEST(PellLiveCallRow, JournalErrorsPassThroughAndCountNothing) {
  class FullJournal : public InMemoryDecisionJournal {
   public:
    int64_t append(const PellDecisionRecord&) override {
      throw PellJournalError::idsExhausted(std::numeric_limits<int64_t>::max());
    }
  };
  PellRig rig;
  auto journal = std::make_shared<FullJournal>();
  Pell pell(journal, rig.client, rig.mask, rig.clock, PellMode::live, PellBudget{},
            PellConstants::engineVersion());
  rig.thenAnswer(kAnswers);
  EXPECT_THROW(pell.ask("p", "v", jsPellLiveCall("{}"), jsPellLiveCall("{}")), PellJournalError);
  EXPECT_EQ(pell.counters(), PellCounters{});
}

TEST(Pell, JdumpIfTruthyFollowsPythonTruth) {
  for (const char* falsy : {"false", "0", "0.0", "-0.0", "\"\"", "[]", "{}", "null"}) {
    EXPECT_FALSE(Pell::jdumpIfTruthy(jsPellLiveCall(falsy))) << falsy;
  }
  EXPECT_FALSE(Pell::jdumpIfTruthy(std::nullopt));
  EXPECT_EQ(Pell::jdumpIfTruthy(jsPellLiveCall(R"({"b": 1, "a": 0})")), R"({"a":0,"b":1})");
  EXPECT_EQ(Pell::jdumpIfTruthy(jsPellLiveCall("[0]")), "[0]");
  EXPECT_THROW(Pell::jdumpIfTruthy(PyJSON(std::nan(""))), PyJSONError);
}

}  // namespace
}  // namespace tavrel::engine
