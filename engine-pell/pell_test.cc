// The decision call: journal hits, the three modes, borderline tests, second opinions,
// memos, lookups without a call, and the cooperation hooks.
#include "engine-pell/pell.h"

#include <gtest/gtest.h>

#include "engine-pell/pell_cooperation.h"
#include "engine-pell/testing/json_print.h"
#include "engine-pell/testing/pell_rig.h"

namespace tavrel::engine {
namespace {

using testing::PellRig;

PyJSON jsPell(const char* text) { return PyJSON::parse(text); }

const PyJSON kState = jsPell(R"({"thing": "inbox"})");
const PyJSON kQuestions = jsPell(R"({"q": {"type": "choice", "criteria": {"yes": "", "no": ""}}})");

// The decide function of a yes/no choice: the top option of answer q.
const PellDecide kTopOfQ = [](const PyJSON& answers) {
  const auto q = answers["q"];
  const auto best = PellAnswers::top(q ? (*q)["probabilities"] : std::nullopt, {"yes", "no"});
  return best ? PyJSON(*best) : PyJSON();
};
constexpr const char* kClose = R"({"q": {"probabilities": {"yes": 0.52, "no": 0.48}}})";
constexpr const char* kClear = R"({"q": {"probabilities": {"yes": 0.9, "no": 0.1}}})";

PellRequest requestOf(const PellRig& rig, const PyJSON& state = kState) {
  return PellRequest::prepare("title", "title-v4", state, kQuestions, "title:1", std::nullopt,
                              *rig.mask);
}

PellDecisionRecord answeredRow(const PellRequest& r, const char* answers) {
  PellDecisionRecord row;
  row.purpose = r.purpose();
  row.subject = r.subject();
  row.promptVersion = r.promptVersion();
  row.inputHash = r.inputHash();
  row.state = r.stateText();
  if (answers) row.answers = answers;
  return row;
}

template <typename F>
PellFailure failureOfPell(F&& f) {
  try {
    f();
  } catch (const PellFailure& e) {
    return e;
  }
  ADD_FAILURE() << "no PellFailure";
  return PellFailure::pellError("(none)");
}

PellDecision askPell(PellRig& rig, const PellDecide& decide = {}, bool ofInput = false,
                     const PyJSON& state = kState, std::optional<PyJSON> refs = std::nullopt) {
  return rig.pell->ask("title", "title-v4", state, kQuestions, std::string("title:1"), refs, decide,
                       ofInput);
}

TEST(Pell, CacheOnlyMissesCountEachTime) {
  PellRig rig(PellMode::cacheOnly);
  const std::string hash = requestOf(rig).inputHash();
  EXPECT_EQ(failureOfPell([&] { askPell(rig); }), PellFailure::cacheMiss(hash));
  EXPECT_EQ(rig.pell->counters().misses, 1);
  const PellFailure again = failureOfPell([&] { askPell(rig); });
  EXPECT_EQ(again.oracleName(), "CacheMiss");
  EXPECT_EQ(again.listCode(), "pell_unavailable");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{0, 0, 2, 0, 0}));
}

TEST(Pell, TheJournalAnswersARepeatedInputInEveryMode) {
  for (PellMode mode : {PellMode::live, PellMode::cacheOnly, PellMode::replay}) {
    PellRig rig(mode);
    PellDecisionRecord failed = answeredRow(requestOf(rig), nullptr);
    failed.error = "http 503: ";
    rig.journal->append(failed);
    rig.journal->append(answeredRow(requestOf(rig), R"({"q": {"noul": 0.5}})"));
    const PellDecision d = askPell(rig);
    EXPECT_EQ(d.id, 2);
    EXPECT_TRUE(d.cached);
    EXPECT_EQ(d.answers.jdump(), R"({"q":{"noul":0.5}})");
    EXPECT_EQ(rig.pell->counters(), (PellCounters{0, 1, 0, 0, 0}));
    EXPECT_TRUE(rig.client->sent.empty());
    EXPECT_EQ(rig.journal->records().size(), 2u);
  }
  // Stored answers that are missing or not JSON read as null.
  for (const char* stored : {static_cast<const char*>(nullptr), "{not json"}) {
    PellRig rig;
    rig.journal->append(answeredRow(requestOf(rig), stored));
    EXPECT_TRUE(askPell(rig).answers.isNull());
  }
}

TEST(Pell, LiveMissesCallAndJournalTheAnswer) {
  PellRig rig;
  rig.thenAnswer(kClear);
  const PellDecision d = askPell(rig);
  EXPECT_EQ(d.id, 1);
  EXPECT_FALSE(d.cached);
  EXPECT_EQ(d.answers.jdump(), R"({"q":{"probabilities":{"no":0.1,"yes":0.9}}})");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{1, 0, 0, 0, 0}));
  ASSERT_EQ(rig.client->sent.size(), 1u);
  EXPECT_EQ(rig.client->sent[0].inputHash(), requestOf(rig).inputHash());
  // The second ask is a hit.
  EXPECT_TRUE(askPell(rig).cached);
  EXPECT_EQ(rig.pell->counters().hits, 1);
}

TEST(Pell, PreparationFailuresCountAsErrorsAndSendNothing) {
  PellRig rig;
  // {"<key>":[1,…,1]} with k ones has 2k + 5 + len(key) code points.
  auto ones = [](const char* key, int k) {
    return PyJSON(PyJSONObject{{key, PyJSON(PyJSON::Array(static_cast<size_t>(k), PyJSON(1)))}});
  };
  const PellFailure over =
      failureOfPell([&] { askPell(rig, {}, false, ones("n", 1997)); });  // 4001
  EXPECT_EQ(over, PellFailure::pellError("state over 4000 characters: not sent"));
  const PellFailure nan = failureOfPell([&] { askPell(rig, {}, false, PyJSON(std::nan(""))); });
  EXPECT_EQ(nan.message(), "state is not JSON: nonFiniteFloat");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{0, 0, 0, 2, 0}));
  EXPECT_TRUE(rig.client->sent.empty());
  EXPECT_TRUE(rig.journal->records().empty());
  rig.thenAnswer(kClear);
  EXPECT_NO_THROW(askPell(rig, {}, false, ones("nn", 1996)));  // exactly 4000
  EXPECT_EQ(rig.journal->records().back().stateChars, 4000);
}

TEST(Pell, BorderlineAnswersGetASecondOpinionFromTheJournal) {
  PellRig rig;
  // Six answered rows: the ask uses the first, the average takes the first five.
  for (const char* yes : {"0.52", "0.6", "0.4", "0.5", "0.3", "0.99"}) {
    const std::string answers =
        std::string(R"({"q": {"probabilities": {"yes": )") + yes + R"(, "no": 0.5}}})";
    rig.journal->append(answeredRow(requestOf(rig), answers.c_str()));
  }
  const PellDecision d = askPell(rig, kTopOfQ);
  EXPECT_EQ(d.id, 1);
  EXPECT_TRUE(d.cached);
  EXPECT_EQ(d.answers.jdump(), R"({"q":{"probabilities":{"no":0.5,"yes":0.46399999999999997}}})");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{0, 1, 0, 0, 1}));
  EXPECT_TRUE(rig.client->sent.empty());

  // Without a decide function nothing more happens, whatever the answers.
  EXPECT_EQ(askPell(rig).answers.jdump(), R"({"q":{"probabilities":{"no":0.5,"yes":0.52}}})");
  EXPECT_EQ(rig.pell->counters().seconds, 1);
}

TEST(Pell, LiveSecondOpinionsAskAgainWithTheSecondRef) {
  PellRig rig;
  rig.journal->append(answeredRow(requestOf(rig), kClose));
  for (const char* yes : {"0.6", "0.7", "0.8", "0.9"}) {
    const std::string answers =
        std::string(R"({"q": {"probabilities": {"yes": )") + yes + R"(, "no": 0.1}}})";
    rig.thenAnswer(answers.c_str());
  }
  const PellDecision d = askPell(rig, kTopOfQ, false, kState, jsPell(R"({"task": "t1"})"));
  EXPECT_EQ(d.id, 1);
  EXPECT_FALSE(d.cached);
  ASSERT_EQ(rig.client->sent.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.client->sent[i].refs()->jdump(),
              R"({"second":)" + std::to_string(i + 1) + R"(,"task":"t1"})");
    EXPECT_EQ(rig.client->sent[i].inputHash(), requestOf(rig).inputHash());
  }
  EXPECT_EQ(d.answers.jdump(), R"({"q":{"probabilities":{"no":0.176,"yes":0.704}}})");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{4, 1, 0, 0, 1}));
  // Each second opinion left its own row, refs included.
  ASSERT_EQ(rig.journal->records().size(), 5u);
  EXPECT_EQ(rig.journal->records()[4].inputRefs, R"({"second":4,"task":"t1"})");
}

TEST(Pell, AFailingSecondOpinionKeepsTheSetsHeld) {
  PellRig rig;
  rig.journal->append(answeredRow(requestOf(rig), kClose));
  rig.thenAnswer(R"({"q": {"probabilities": {"yes": 0.6, "no": 0.4}}})");
  rig.thenAnswer(R"({"q": {"probabilities": {"yes": 0.5, "no": 0.5}}})");
  rig.then([](const PellRequest&) -> PellResponse { throw PellTransportError::http(500, "oops"); });
  const PellDecision d = askPell(rig, kTopOfQ);
  EXPECT_EQ(rig.client->sent.size(), 3u);
  EXPECT_FALSE(d.cached);
  EXPECT_EQ(d.answers.jdump(), R"({"q":{"probabilities":{"no":0.45999999999999996,"yes":0.54}}})");
  EXPECT_EQ(rig.pell->counters(), (PellCounters{2, 1, 0, 1, 1}));
  EXPECT_EQ(rig.journal->records().back().error, "http 500: oops");

  // A failure of the client's own kind ends the loop quietly; any other error, here the
  // engine's check after a second call, ends the ask.
  PellRig own;
  own.journal->append(answeredRow(requestOf(own), kClose));
  own.then([](const PellRequest&) -> PellResponse { throw PellFailure::pellError("x"); });
  EXPECT_EQ(askPell(own, kTopOfQ).answers.jdump(),
            R"({"q":{"probabilities":{"no":0.48,"yes":0.52}}})");
  PellRig superseded;
  superseded.journal->append(answeredRow(requestOf(superseded), kClose));
  bool refuse = false;
  PellCooperationBinding bound(PellCooperation{{},
                                               [&] {
                                                 if (refuse) throw PellStageSuperseded();
                                               },
                                               {},
                                               {}});
  superseded.then([&](const PellRequest&) {
    refuse = true;
    return testing::answered(kClear);
  });
  EXPECT_THROW(askPell(superseded, kTopOfQ), PellStageSuperseded);
  EXPECT_EQ(superseded.journal->records().size(), 2u);  // the second answer was journalled
}

TEST(Pell, SecondOpinionsNeverCallOutsideLiveMode) {
  PellRig cacheOnly(PellMode::cacheOnly);
  cacheOnly.journal->append(answeredRow(requestOf(cacheOnly), kClose));
  const PellDecision d = askPell(cacheOnly, kTopOfQ);
  EXPECT_EQ(d.answers.jdump(), R"({"q":{"probabilities":{"no":0.48,"yes":0.52}}})");
  EXPECT_EQ(cacheOnly.pell->counters().seconds, 1);

  // Replay: the replay client's rows are the sets; with one row its answer stays as it is.
  PellRig replay(PellMode::replay);
  auto replayClient = std::make_shared<ReplayPellClient>(std::vector<PellDecisionRecord>{[&] {
                                                           PellDecisionRecord r = answeredRow(
                                                               requestOf(replay), kClose);
                                                           r.id = 40;
                                                           return r;
                                                         }()},
                                                         true);
  Pell pell(replay.journal, replayClient, replay.mask, replay.clock, PellMode::replay, PellBudget{},
            PellConstants::engineVersion());
  const PellDecision r = pell.ask("title", "title-v4", kState, kQuestions, "title:1", {}, kTopOfQ);
  EXPECT_EQ(r.id, 40);
  EXPECT_TRUE(r.cached);
  EXPECT_EQ(r.answers.jdump(), R"({"q":{"probabilities":{"no":0.48,"yes":0.52}}})");
  EXPECT_EQ(pell.counters(), (PellCounters{0, 1, 0, 0, 1}));
  EXPECT_TRUE(replay.journal->records().empty());  // replay writes no row
}

TEST(Pell, TheBorderlineVerdictIsRememberedPerInputWhenAllowed) {
  PellRig rig;
  rig.journal->append(answeredRow(requestOf(rig), kClear));
  int calls = 0;
  const PellDecide counting = [&](const PyJSON& a) {
    ++calls;
    return kTopOfQ(a);
  };
  askPell(rig, counting, true);
  const int first = calls;
  EXPECT_GT(first, 1);
  askPell(rig, counting, true);
  EXPECT_EQ(calls, first);  // the stored verdict
  askPell(rig, counting, false);
  EXPECT_EQ(calls, 2 * first);  // not of input: runs again
  rig.pell->clearMemos();
  askPell(rig, counting, true);
  EXPECT_EQ(calls, 3 * first);
  EXPECT_EQ(rig.pell->counters().hits, 4);  // clearMemos leaves counters alone
}

TEST(Pell, QuestionTextsAreMaskedOncePerText) {
  class CountingMask : public testing::IdentityMask {
   public:
    mutable int masked = 0;
    std::string mask(const std::string& text) const override {
      ++masked;
      return text;
    }
  };
  PellRig rig(PellMode::cacheOnly);
  auto mask = std::make_shared<CountingMask>();
  Pell pell(rig.journal, rig.client, mask, rig.clock, PellMode::cacheOnly, PellBudget{},
            PellConstants::engineVersion());
  const PyJSON questions =
      jsPell(R"({"a": {"instructions": "same"}, "b": {"instructions": "same"}})");
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(pell.ask("p", "v", jsPell("{}"), questions), PellFailure);
  }
  EXPECT_EQ(mask->masked, 1);
  pell.clearMemos();
  EXPECT_THROW(pell.ask("p", "v", jsPell("{}"), questions), PellFailure);
  EXPECT_EQ(mask->masked, 2);
  // A text above the memo's byte cap is masked every time.
  const std::string huge(600000, 'x');
  const PyJSON big(PyJSONObject{{"q", PyJSON(huge)}});
  EXPECT_THROW(pell.ask("p", "v", jsPell("{}"), big), PellFailure);
  EXPECT_THROW(pell.ask("p", "v", jsPell("{}"), big), PellFailure);
  EXPECT_EQ(mask->masked, 4);
}

TEST(Pell, ReplayModeAnswersFromTheReplayClientOnly) {
  PellRig rig(PellMode::replay);
  // A client that answers without naming a journal row.
  rig.thenAnswer(kClear);
  EXPECT_EQ(failureOfPell([&] { askPell(rig); }).message(),
            "replay mode needs a ReplayPellClient: the answer names no journal row");
  EXPECT_EQ(rig.pell->counters(), PellCounters{});

  auto strict = std::make_shared<ReplayPellClient>(std::vector<PellDecisionRecord>{}, true);
  Pell pell(rig.journal, strict, rig.mask, rig.clock, PellMode::replay, PellBudget{},
            PellConstants::engineVersion());
  EXPECT_THROW(pell.ask("title", "title-v4", kState, kQuestions, "title:1"), PellReplayMiss);
  EXPECT_EQ(pell.counters().misses, 1);
  ASSERT_EQ(pell.replayMisses().size(), 1u);
  EXPECT_EQ(pell.replayMisses()[0].subject, "title:1");
  pell.clearMemos();
  EXPECT_EQ(pell.replayMisses().size(), 1u);

  auto loose = std::make_shared<ReplayPellClient>(std::vector<PellDecisionRecord>{}, false);
  Pell loosePell(rig.journal, loose, rig.mask, rig.clock, PellMode::replay, PellBudget{},
                 PellConstants::engineVersion());
  EXPECT_EQ(failureOfPell([&] { loosePell.ask("title", "title-v4", kState, kQuestions); }).kind(),
            PellFailure::Kind::cacheMiss);
  EXPECT_EQ(loosePell.counters().misses, 1);
  EXPECT_TRUE(loosePell.replayMisses().empty());
}

TEST(Pell, LookupsWithoutACall) {
  PellRig rig;
  const PellRequest r = requestOf(rig);
  rig.journal->append(answeredRow(r, kClose));                                             // 1
  rig.journal->append(answeredRow(r, R"({"q":{"probabilities":{"yes":0.2,"no":0.8}}})"));  // 2
  PellDecisionRecord noHash = answeredRow(r, kClose);                                      // 3
  noHash.inputHash.reset();
  noHash.subject = "other";
  rig.journal->append(noHash);

  const auto latest = rig.pell->latestAnswer("title", "title:1", "title-v4");
  EXPECT_EQ(latest->id, 2);
  // By subject: the first answered row of the latest row's hash; averaged when borderline.
  EXPECT_EQ(rig.pell->subjectAnswer("title", "title:1", "title-v4")->id, 1);
  EXPECT_EQ(rig.pell->subjectAnswer("title", "title:1", "title-v4", kTopOfQ)->answers.jdump(),
            R"({"q":{"probabilities":{"no":0.64,"yes":0.36}}})");
  EXPECT_FALSE(rig.pell->subjectAnswer("title", "title:9", "title-v4"));
  EXPECT_FALSE(rig.pell->subjectAnswer("title", "other", "title-v4"));  // no input hash

  EXPECT_EQ(rig.pell->decided(2)->jdump(), R"({"q":{"probabilities":{"no":0.8,"yes":0.2}}})");
  EXPECT_EQ(rig.pell->decided(1, kTopOfQ)->jdump(),
            R"({"q":{"probabilities":{"no":0.64,"yes":0.36}}})");
  // The caller's own borderline test sees the stored text.
  std::string seen;
  EXPECT_EQ(rig.pell
                ->decided(2, kTopOfQ,
                          [&](const std::string& text, const PyJSON&) {
                            seen = text;
                            return false;
                          })
                ->jdump(),
            R"({"q":{"probabilities":{"no":0.8,"yes":0.2}}})");
  EXPECT_EQ(seen, R"({"q":{"probabilities":{"yes":0.2,"no":0.8}}})");
  EXPECT_EQ(rig.pell->decided(3, kTopOfQ)->jdump(), "{}");  // borderline, no input hash
  EXPECT_FALSE(rig.pell->decided(99));
  EXPECT_EQ(rig.pell->counters(), PellCounters{});
}

TEST(Pell, CacheOnlyCopiesShareTheJournalButNotTheState) {
  PellRig rig;
  rig.thenAnswer(kClear);
  askPell(rig);
  auto copy = rig.pell->cacheOnly();
  EXPECT_EQ(copy->mode(), PellMode::cacheOnly);
  EXPECT_EQ(copy->engineVersion(), "0.0.1+zuzud-v1.2");
  EXPECT_EQ(copy->counters(), PellCounters{});
  EXPECT_TRUE(copy->ask("title", "title-v4", kState, kQuestions).cached);
  EXPECT_THROW(copy->ask("title", "title-v4", jsPell(R"({"new": 1})"), kQuestions), PellFailure);
}

// ---- Cooperation ----

struct Hooks {
  int sends = 0, validates = 0, checkpoints = 0, journalChecks = 0;
  bool refuse = false, refuseJournal = false;
  PellCooperation cooperation() {
    return PellCooperation{[this](PellClient& c, const PellRequest& r) {
                             ++sends;
                             return c.send(r);
                           },
                           [this] {
                             ++validates;
                             if (refuse) throw PellStageSuperseded();
                           },
                           [this] { ++checkpoints; },
                           [this] {
                             ++journalChecks;
                             if (refuseJournal) throw PellStageSuperseded();
                           }};
  }
};

TEST(PellCooperation, HooksRunAroundALiveCall) {
  PellRig rig;
  Hooks hooks;
  PellCooperationBinding bound(hooks.cooperation());
  rig.thenAnswer(kClear);
  askPell(rig);
  EXPECT_EQ(hooks.checkpoints, 1);
  EXPECT_EQ(hooks.sends, 1);
  EXPECT_EQ(hooks.validates, 2);  // opening, after the call
  EXPECT_EQ(hooks.journalChecks, 1);

  // An inner binding of none skips every hook.
  {
    PellCooperationBinding none(std::nullopt);
    EXPECT_EQ(PellCooperation::current(), nullptr);
    rig.thenAnswer(kClear);
    askPell(rig, {}, false, jsPell(R"({"other": 1})"));
  }
  EXPECT_EQ(hooks.sends, 1);
  EXPECT_NE(PellCooperation::current(), nullptr);

  // A refusal at the opening ends the ask before anything is counted or sent.
  hooks.refuse = true;
  EXPECT_THROW(askPell(rig, {}, false, jsPell(R"({"third": 1})")), PellStageSuperseded);
  EXPECT_EQ(rig.pell->counters(), (PellCounters{2, 0, 0, 0, 0}));
  EXPECT_TRUE(rig.client->steps.empty());
}

TEST(PellCooperation, AValidateAfterTheCallReplacesItsAnswer) {
  PellRig rig;
  Hooks hooks;
  PellCooperationBinding bound(hooks.cooperation());
  rig.then([&](const PellRequest&) {
    hooks.refuse = true;  // superseded while the request was in flight
    return testing::answered(kClear);
  });
  EXPECT_THROW(askPell(rig), PellStageSuperseded);
  // The answer was journalled before the check; the next ask is a hit.
  EXPECT_EQ(rig.journal->records().size(), 1u);
  EXPECT_EQ(rig.pell->counters().calls, 1);
}

TEST(PellCooperation, OtherAsksMayRunWhileARequestIsInFlight) {
  PellRig rig;
  std::optional<PellDecision> inner;
  bool nested = false;
  PellCooperation cooperation{[&](PellClient& c, const PellRequest& r) {
                                if (!nested) {
                                  nested = true;
                                  rig.thenAnswer(R"({"q": {"noul": 0.1}})");
                                  inner = askPell(rig, {}, false, jsPell(R"({"inner": true})"));
                                }
                                return c.send(r);
                              },
                              {},
                              {},
                              {}};
  PellCooperationBinding bound(cooperation);
  rig.thenAnswer(kClear);
  const PellDecision outer = askPell(rig);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->id, 1);
  EXPECT_EQ(outer.id, 2);
  EXPECT_EQ(rig.pell->counters().calls, 2);
}

}  // namespace
}  // namespace tavrel::engine
