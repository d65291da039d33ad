#include "memory/followups/followup_triage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "llm/router_test_support.h"
#include "platform/platform_errors.h"
#include "store/labels/decision_labels.h"
#include "store/memory/memory_test_support.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

using llm::JSONValue;
using store::memtest::exec;
using store::memtest::scalar;
using store::worktest::text;

constexpr int64_t kTriageDay = 1'773'097'200'000;  // 2026-03-10 00:00 in Berlin
constexpr int64_t kTriageNow = kTriageDay + 3 * 86'400'000;

// A client that runs `during` inside every decision call, before the model answers: the
// person changing a follow-up while the model is asked. `during` may also throw.
class TriageDuringClient final : public LLMClient {
 public:
  TriageDuringClient(const LLMClient& inner, std::function<void()> during)
      : inner_(inner), during_(std::move(during)) {}
  llm::ChatResponse complete(llm::ModelRole role, const std::vector<llm::ChatMessage>& messages,
                             const llm::GenerationOptions& options,
                             std::stop_token stop) const override {
    return inner_.complete(role, messages, options, stop);
  }
  llm::DecisionResponse decide(const llm::DecisionRequest& request,
                               std::stop_token stop) const override {
    during_();
    return inner_.decide(request, stop);
  }
  bool isBatch(llm::ModelRole role) const override { return inner_.isBatch(role); }

 private:
  const LLMClient& inner_;
  std::function<void()> during_;
};

// A real router over the gateway client, pointed at the stand-in gateway, with the triage
// role assigned.
struct TriageRig {
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  static llm::ModelsConfig config() {
    llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
    c.roles[llm::ModelRole::followupTriage] =
        llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
    return c;
  }
  TriageRig()
      : router(std::make_shared<llm::ModelRouter>(
            llm::testing::modelFor(gateway.baseURL()), config(), usage.sink(),
            llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
        client(router) {}
  void script(std::vector<llm::testing::GatewayReply> replies) {
    gateway.scriptRole("POST", "/v1/llm/decide", "followup_triage", std::move(replies));
  }
  std::vector<JSONValue> requestBodies() const {
    std::vector<JSONValue> out;
    for (const auto& r : gateway.requests())
      if (r.path == "/v1/llm/decide") out.push_back(JSONValue::parse(r.body).value_or(JSONValue()));
    return out;
  }
};

// One scripted answer. `duplicate` is the chosen option of "duplicate_of" over `offered`
// (none: no such answer); `owner` of "owner"; empty names leave the answer out.
struct TriageAnswer {
  std::optional<std::string> duplicate;
  double duplicateP = 0;
  std::vector<int64_t> offered;
  std::optional<double> isTask = 0.9;
  std::string owner = "unknown";
  double ownerP = 0.9;
};

JSONValue triageChoice(const std::string& choice, double p, const std::vector<std::string>& names) {
  std::vector<JSONValue::Member> probabilities;
  const double rest = names.size() > 1 ? (1 - p) / static_cast<double>(names.size() - 1) : 0;
  for (const std::string& n : names) probabilities.emplace_back(n, n == choice ? p : rest);
  return JSONValue::object({{"type", "choice"},
                            {"choice", choice},
                            {"probabilities", JSONValue::object(std::move(probabilities))},
                            {"confidence", p}});
}

llm::testing::GatewayReply triageReply(const TriageAnswer& a) {
  std::vector<JSONValue::Member> answers;
  if (a.duplicate) {
    std::vector<std::string> names;
    for (int64_t id : a.offered) names.push_back("f" + std::to_string(id));
    names.push_back("none");
    answers.emplace_back("duplicate_of", triageChoice(*a.duplicate, a.duplicateP, names));
  }
  if (a.isTask)
    answers.emplace_back("is_task", JSONValue::object({{"type", "noul"}, {"noul", *a.isTask}}));
  if (!a.owner.empty())
    answers.emplace_back("owner",
                         triageChoice(a.owner, a.ownerP, {"me", "other", "agent", "unknown"}));
  const JSONValue body = JSONValue::object(
      {{"model", JSONValue::object({{"provider", "vexolin"}, {"id", "triage-model"}})},
       {"served_by", "decision"},
       {"answers", JSONValue::object(std::move(answers))},
       {"usage", JSONValue::object({{"input_tokens", 100}, {"output_tokens", 0}})}});
  return llm::testing::GatewayReply::json(200, body.jsonText());
}

struct TriageFixture {
  store::memtest::FileStore file;
  TriageRig rig;
  MemoryConfig config;
  PeriodCalendar periods{"Europe/Berlin"};
  int64_t session = store::memtest::addSession(*file, kTriageDay);
  int64_t snapshot = store::memtest::addSnapshot(*file, session, "screen", kTriageDay);

  // An open follow-up made by the store, created and updated at `at`.
  int64_t add(const std::string& words, int64_t at, std::optional<std::string> owner = {},
              store::Provenance provenance = store::Provenance::observed) {
    store::FollowupRecord r = store::memtest::makeFollowup(words, snapshot, at);
    r.owner = std::move(owner);
    r.provenance = provenance;
    r.textKey = words;
    return store::stickFollowup(*file, r).id;
  }
  FollowupTriagePass pass(const LLMClient& client) { return {*file, client, config, periods}; }
  FollowupTriagePass pass() { return pass(rig.client); }
  std::string status(int64_t id) {
    return *text(*file, "SELECT status FROM followups WHERE id = ?", {id});
  }
  std::string reason(int64_t id) {
    return text(*file, "SELECT dismiss_reason FROM followups WHERE id = ?", {id}).value_or("-");
  }
  std::string owner(int64_t id) {
    return text(*file, "SELECT owner FROM followups WHERE id = ?", {id}).value_or("-");
  }
};

// One subject (newer, updated first) with one similar older candidate: the answer decides.
TEST(FollowupTriage, ThresholdsAndTheOneActionTaken) {
  struct Case {
    const char* name;
    TriageAnswer answer;
    std::optional<std::string> owner;
    // Expected: subject status, subject owner, folded, not tasks, owners set.
    std::string status;
    std::string ownerAfter;
    int64_t folded, notTasks, owners;
  };
  const std::vector<Case> cases = {
      {"fold at exactly 0.8", {"older", 0.8}, {}, "dismissed", "-", 1, 0, 0},
      {"fold wins over no task and owner",
       {"older", 0.9, {}, 0.1, "me", 0.9},
       {},
       "dismissed",
       "-",
       1,
       0,
       0},
      {"no fold below 0.8", {"older", 0.79}, {}, "open", "-", 0, 0, 0},
      {"none never folds", {"none", 0.99}, {}, "open", "-", 0, 0, 0},
      {"no task below 0.3", {"none", 0.9, {}, 0.29}, {}, "dismissed", "-", 0, 1, 0},
      {"0.3 is a task", {"none", 0.9, {}, 0.3}, {}, "open", "-", 0, 0, 0},
      {"owner at exactly 0.7", {"none", 0.9, {}, 0.9, "me", 0.7}, {}, "open", "me", 0, 0, 1},
      {"owner below 0.7", {"none", 0.9, {}, 0.9, "me", 0.69}, {}, "open", "-", 0, 0, 0},
      {"unknown is replaced",
       {"none", 0.9, {}, 0.9, "agent", 0.9},
       "unknown",
       "open",
       "agent",
       0,
       0,
       1},
      {"an owner stays", {"none", 0.9, {}, 0.9, "other", 0.9}, "me", "open", "me", 0, 0, 0},
      {"unknown is never written",
       {"none", 0.9, {}, 0.9, "unknown", 0.99},
       {},
       "open",
       "-",
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    TriageFixture f;
    const int64_t older = f.add("Send the quarterly budget report to Dana", kTriageDay + 1000);
    const int64_t subject = f.add("Send the budget report to Dana", kTriageDay + 2000, c.owner);
    exec(*f.file, "UPDATE followups SET updated_at = 1 WHERE id = ?", {subject});
    TriageAnswer a = c.answer;
    a.offered = {older};
    if (a.duplicate && *a.duplicate == "older") a.duplicate = "f" + std::to_string(older);
    f.rig.script({triageReply(a)});
    const FollowupTriagePass::Outcome outcome = f.pass().run(kTriageNow, 1, false);
    EXPECT_EQ(outcome.asked, 1) << c.name;
    EXPECT_EQ(outcome.calls, 1) << c.name;
    EXPECT_EQ(outcome.labels, 3) << c.name;
    EXPECT_EQ(outcome.folded, c.folded) << c.name;
    EXPECT_EQ(outcome.notTasks, c.notTasks) << c.name;
    EXPECT_EQ(outcome.ownersSet, c.owners) << c.name;
    EXPECT_EQ(outcome.servedBy, llm::ServedBy::decision) << c.name;
    EXPECT_EQ(f.status(subject), c.status) << c.name;
    EXPECT_EQ(f.owner(subject), c.ownerAfter) << c.name;
    EXPECT_EQ(f.status(older), "open") << c.name;
    if (c.folded != 0) {
      EXPECT_EQ(f.reason(subject), "duplicate") << c.name;
      EXPECT_EQ(scalar(*f.file, "SELECT seen_count FROM followups WHERE id = ?", {older}), 2);
    }
    if (c.notTasks) {
      EXPECT_EQ(f.reason(subject), "not_a_task") << c.name;
    }
  }
}

// Which row survives a fold: the older one, the smaller id at the same millisecond, and a
// confirmed candidate whatever its age. A row that was not offered is no option: the answer
// is unserved and nothing is written.
TEST(FollowupTriage, TheSurvivorOfAFold) {
  struct Case {
    const char* name;
    int64_t candidateAt;
    store::Provenance candidateProvenance;
    bool nameAnother;
    bool candidateSurvives;
  };
  for (const Case& c : std::vector<Case>{
           {"newer candidate folds away", kTriageDay + 5000, store::Provenance::observed, false,
            false},
           {"same millisecond: smaller id", kTriageDay + 2000, store::Provenance::observed, false,
            true},
           {"confirmed candidate survives", kTriageDay + 5000, store::Provenance::confirmed, false,
            true},
           {"an id not offered", kTriageDay + 5000, store::Provenance::observed, true, true}}) {
    TriageFixture f;
    // The candidate is made first, so it has the smaller id.
    const int64_t candidate =
        f.add("Book the venue for the offsite", c.candidateAt, std::nullopt, c.candidateProvenance);
    const int64_t subject = f.add("Book the offsite venue", kTriageDay + 2000);
    exec(*f.file, "UPDATE followups SET updated_at = 1 WHERE id = ?", {subject});
    const std::string named = c.nameAnother ? "f999999" : "f" + std::to_string(candidate);
    f.rig.script({triageReply({named, 0.95, {candidate}})});
    const auto outcome = f.pass().run(kTriageNow, 1, false);
    EXPECT_EQ(outcome.folded, c.nameAnother ? 0 : 1) << c.name;
    if (c.nameAnother) {
      EXPECT_TRUE(outcome.unserved) << c.name;
      EXPECT_TRUE(store::exportDecisionBatches(*f.file).empty()) << c.name;
      EXPECT_EQ(f.status(subject), "open");
      EXPECT_EQ(f.status(candidate), "open");
      continue;
    }
    const int64_t loser = c.candidateSurvives ? subject : candidate;
    const int64_t survivor = c.candidateSurvives ? candidate : subject;
    EXPECT_EQ(f.status(loser), "dismissed") << c.name;
    EXPECT_EQ(f.reason(loser), "duplicate") << c.name;
    EXPECT_EQ(f.status(survivor), "open") << c.name;
  }
}

TEST(FollowupTriage, ReadingTheAnswer) {
  auto response = [](std::map<std::string, llm::DecisionAnswer> answers) {
    llm::DecisionResponse r;
    r.answers = std::move(answers);
    return r;
  };
  const auto owner = llm::DecisionAnswer::makeChoice(
      "me", {{"me", 0.75}, {"other", 0.25}, {"agent", 0}, {"unknown", 0}}, 0.6);
  const auto noul = llm::DecisionAnswer::makeNoul(0.4);
  using R = FollowupTriage::Reading;
  struct Case {
    const char* name;
    std::map<std::string, llm::DecisionAnswer> answers;
    std::optional<R> reading;
  };
  for (const Case& c : std::vector<Case>{
           {"no duplicate question",
            {{"is_task", noul}, {"owner", owner}},
            R{{}, 0, 0.4, "me", 0.75}},
           {"a duplicate",
            {{"is_task", noul},
             {"owner", owner},
             {"duplicate_of",
              llm::DecisionAnswer::makeChoice("f42", {{"f42", 0.85}, {"none", 0.15}}, 0.5)}},
            R{42, 0.85, 0.4, "me", 0.75}},
           {"probability missing: confidence",
            {{"is_task", noul},
             {"owner", llm::DecisionAnswer::makeChoice("other", {}, 0.66)},
             {"duplicate_of", llm::DecisionAnswer::makeChoice("f7", {}, 0.9)}},
            R{7, 0.9, 0.4, "other", 0.66}},
           {"none and odd names name nothing",
            {{"is_task", noul},
             {"owner", owner},
             {"duplicate_of", llm::DecisionAnswer::makeChoice("fx1", {{"fx1", 1}}, 1)}},
            R{{}, 0, 0.4, "me", 0.75}},
           {"no owner", {{"is_task", noul}}, std::nullopt},
           {"no is_task", {{"owner", owner}}, std::nullopt},
           {"is_task of another type", {{"is_task", owner}, {"owner", owner}}, std::nullopt},
           {"owner of another type", {{"is_task", noul}, {"owner", noul}}, std::nullopt}}) {
    EXPECT_EQ(FollowupTriage::read(response(c.answers)), c.reading) << c.name;
  }
}

TEST(FollowupTriage, CandidatesAndTheIndexAgree) {
  auto row = [](int64_t id, std::string words) {
    store::FollowupRow r;
    r.id = id;
    r.text = std::move(words);
    return r;
  };
  const std::vector<store::FollowupRow> pool = {
      row(1, "Send the budget report to Dana"),
      row(2, "send budget"),
      row(3, "Review the budget report"),
      row(4, "ok"),
      row(5, "Call Dana about the report"),
      row(6, "The report the budget"),
      row(7, "budget report send dana the"),
      row(8, "dana report"),
      row(9, "Отправить отчёт Дане"),
      row(10, "отчёт Дане"),
      row(11, "Send the budget report to Dana"),
  };
  auto ids = [](const std::vector<store::FollowupRow>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // Overlaps of row 1 (send, the, budget, report, dana): 11 → 1, 7 → 1, 2 → 1 (2 of 2),
  // 8 → 1, 6 → 1 (3 of 3), 3 → 2/3 (review, the, budget, report: 3 of 4 → 0.75).
  EXPECT_EQ(ids(FollowupTriage::candidates(pool[0], pool)),
            (std::vector<int64_t>{2, 6, 7, 8, 11, 3}));
  EXPECT_TRUE(FollowupTriage::candidates(pool[3], pool).empty());
  EXPECT_EQ(ids(FollowupTriage::candidates(pool[8], pool)), (std::vector<int64_t>{10}));
  FollowupTriage::CandidateIndex index(pool);
  for (size_t i = 0; i < pool.size(); ++i)
    EXPECT_EQ(ids(index.candidates(i)), ids(FollowupTriage::candidates(pool[i], pool))) << i;
  index.remove(6);
  std::vector<store::FollowupRow> without = pool;
  without.erase(without.begin() + 5);
  EXPECT_EQ(ids(index.candidates(0)), ids(FollowupTriage::candidates(pool[0], without)));
}

// The request, the batch and the labels of one triage, in a dry run: nothing else changes.
TEST(FollowupTriage, ADryRunRecordsTheRequestBatchAndLabels) {
  TriageFixture f;
  const int64_t older = f.add("Send the budget report to Dana", kTriageDay + 1000, "me");
  const int64_t subject = f.add("Send the budget report to Dana by friday", kTriageDay + 2000);
  exec(*f.file, "UPDATE followups SET updated_at = 1, due_hint = 'friday' WHERE id = ?", {subject});
  f.rig.script({triageReply({"f" + std::to_string(older), 0.9, {older}, 0.1, "me", 0.9})});
  const auto outcome = f.pass().run(kTriageNow, 1, true);
  EXPECT_EQ(outcome,
            (FollowupTriagePass::Outcome{1, 1, 3, 0, 0, 0, false, llm::ServedBy::decision, {}}));
  EXPECT_EQ(f.status(subject), "open");
  EXPECT_EQ(f.owner(subject), "-");

  const auto bodies = f.rig.requestBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(*bodies[0]["role"]->stringValue(), "followup_triage");
  const std::string state = (*bodies[0]["state"]).jsonText();
  const std::string sid = "f" + std::to_string(subject);
  const std::string oid = "f" + std::to_string(older);
  EXPECT_EQ(
      state,
      R"({"followup":{"app":"com.example.mail","due":"friday","id":")" + sid +
          R"(","kind":"todo","opened":"2026-03-10","seen":1,"text":"Send the budget report to Dana by friday"},"similar":[{"id":")" +
          oid +
          R"(","kind":"todo","opened":"2026-03-10","owner":"me","text":"Send the budget report to Dana"}]})");
  const JSONValue& questions = *bodies[0]["questions"];
  EXPECT_TRUE(questions["duplicate_of"] && questions["is_task"] && questions["owner"]);
  EXPECT_NE(questions["duplicate_of"]->jsonText().find("the similar entry whose id is " +
                                                       std::to_string(older)),
            std::string::npos);

  const auto batches = store::exportDecisionBatches(*f.file);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].role, "followup_triage");
  EXPECT_EQ(batches[0].sessionID, f.session);
  EXPECT_EQ(batches[0].stateJSON, state);
  EXPECT_EQ(batches[0].metaJSON, R"({"followup_id":)" + std::to_string(subject) + "}");
  EXPECT_EQ(batches[0].sourceIDs, "[" + std::to_string(f.snapshot) + "]");
  EXPECT_EQ(batches[0].createdAt, kTriageNow);
  const auto labels = store::decisionLabels(*f.file);
  ASSERT_EQ(labels.size(), 3u);
  const std::vector<std::string> keys = {"duplicate_of", "is_task", "owner"};
  const std::vector<std::string> kinds = {"choice", "noul", "choice"};
  const std::vector<double> confidences = {0.9, 0.1, 0.9};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(labels[i].question, keys[i]);
    EXPECT_EQ(labels[i].kind, kinds[i]);
    EXPECT_EQ(labels[i].targetTable, "followups");
    EXPECT_EQ(labels[i].targetID, subject);
    EXPECT_EQ(labels[i].stateJSON, "");
    EXPECT_DOUBLE_EQ(*labels[i].confidence, confidences[i]);
    EXPECT_EQ(labels[i].servedBy, "decision");
    EXPECT_EQ(labels[i].model, "triage-model");
    EXPECT_FALSE(labels[i].applied);
    EXPECT_EQ(labels[i].batchID, batches[0].id);
    EXPECT_EQ(labels[i].sourceIDs, batches[0].sourceIDs);
  }
}

TEST(FollowupTriage, ShortWordsOnlyAskTwoQuestionsAndConfirmedRowsAreNoSubjects) {
  TriageFixture f;
  const int64_t confirmed =
      f.add("Book it", kTriageDay + 1, std::nullopt, store::Provenance::confirmed);
  const int64_t shortWords = f.add("Do it ok", kTriageDay + 2);
  f.rig.script({triageReply({})});
  const auto outcome = f.pass().run(kTriageNow, 10, false);
  EXPECT_EQ(outcome.asked, 1);
  EXPECT_EQ(outcome.labels, 2);
  const auto bodies = f.rig.requestBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ((*bodies[0]["state"])["similar"], nullptr);
  EXPECT_EQ((*bodies[0]["questions"])["duplicate_of"], nullptr);
  EXPECT_NE((*bodies[0]["state"]).jsonText().find("f" + std::to_string(shortWords)),
            std::string::npos);
  EXPECT_EQ((*bodies[0]["state"]).jsonText().find("f" + std::to_string(confirmed)),
            std::string::npos);
}

TEST(FollowupTriage, NothingToAsk) {
  TriageFixture f;
  EXPECT_EQ(f.pass().run(kTriageNow, 5, false), FollowupTriagePass::Outcome{});
  f.add("Send the budget report", kTriageDay);
  EXPECT_EQ(f.pass().run(kTriageNow, 0, false), FollowupTriagePass::Outcome{});
  EXPECT_TRUE(f.rig.gateway.requests().empty());
}

// After a fold the row folded away leaves the run; a dismissed subject leaves it too.
TEST(FollowupTriage, TheHandledSet) {
  TriageFixture f;
  const int64_t a = f.add("Renew the parking permit for March", kTriageDay + 1000);
  const int64_t b = f.add("Renew the parking permit", kTriageDay + 2000);
  const int64_t c = f.add("Water the office plants today", kTriageDay + 3000);
  exec(*f.file, "UPDATE followups SET updated_at = id");
  f.rig.script({triageReply({"f" + std::to_string(b), 0.9, {b}}), triageReply({{}, 0, {}, 0.9})});
  const auto outcome = f.pass().run(kTriageNow, 10, false);
  // a folds b away; b is skipped; c is asked.
  EXPECT_EQ(outcome.asked, 2);
  EXPECT_EQ(outcome.folded, 1);
  EXPECT_EQ(f.status(b), "dismissed");
  EXPECT_EQ(f.status(a), "open");
  EXPECT_EQ(f.rig.requestBodies().size(), 2u);
  EXPECT_EQ((*f.rig.requestBodies()[1]["state"]).jsonText().find("f" + std::to_string(b)),
            std::string::npos);
  (void)c;
}

TEST(FollowupTriage, UnservedStopsAndOtherModelErrorsThrow) {
  struct Case {
    const char* name;
    llm::testing::GatewayReply reply;
    bool unserved;
  };
  TriageAnswer noOwner;
  noOwner.owner = "";
  for (const Case& c : std::vector<Case>{
           {"no owner answer", triageReply(noOwner), true},
           {"server error 404", llm::testing::GatewayReply::json(404, R"({"error":"x"})"), true},
           {"unauthorized", llm::testing::GatewayReply::json(401, R"({"error":"x"})"), false}}) {
    TriageFixture f;
    f.add("Send the budget report", kTriageDay + 1);
    f.add("Water the office plants", kTriageDay + 2);
    f.rig.script({c.reply});
    if (c.unserved) {
      const auto outcome = f.pass().run(kTriageNow, 10, false);
      EXPECT_TRUE(outcome.unserved) << c.name;
      EXPECT_EQ(outcome.asked, 0) << c.name;
    } else {
      EXPECT_THROW(f.pass().run(kTriageNow, 10, false), llm::LLMError) << c.name;
    }
    EXPECT_TRUE(store::exportDecisionBatches(*f.file).empty()) << c.name;
    EXPECT_TRUE(store::decisionLabels(*f.file).empty()) << c.name;
  }
}

TEST(FollowupTriage, TwentyFailuresEndThePass) {
  TriageFixture f;
  for (int i = 0; i < 25; ++i) f.add("Task number " + std::to_string(i), kTriageDay + i);
  int calls = 0;
  TriageDuringClient failing(f.rig.client, [&] {
    ++calls;
    throw std::runtime_error("disk gone");
  });
  const auto outcome = f.pass(failing).run(kTriageNow, 100, false);
  EXPECT_EQ(outcome.errors.size(), 20u);
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(outcome.asked, 0);
  EXPECT_NE(outcome.errors[0].find("followup "), std::string::npos);
  EXPECT_NE(outcome.errors[0].find(": disk gone"), std::string::npos);
  // A requested stop is no failure of one follow-up: it ends the pass.
  TriageDuringClient stopping(f.rig.client, [] { throw Cancelled(); });
  EXPECT_THROW(f.pass(stopping).run(kTriageNow, 100, false), Cancelled);
}

// What the person did while the model was asked wins: a confirmed or finished follow-up is
// not dismissed, an owner the person set stays, a row finished meanwhile is not folded.
TEST(FollowupTriage, ChangesDuringTheCallWin) {
  struct Case {
    const char* name;
    TriageAnswer answer;
    bool onCandidate;
    const char* change;
    std::string status;
    std::string owner;
  };
  for (const Case& c :
       std::vector<Case>{{"confirmed, then no task",
                          {"none", 0.9, {}, 0.1},
                          false,
                          "UPDATE followups SET provenance = 'confirmed' WHERE id = ?",
                          "open",
                          "-"},
                         {"done, then no task",
                          {"none", 0.9, {}, 0.1},
                          false,
                          "UPDATE followups SET status = 'done' WHERE id = ?",
                          "done",
                          "-"},
                         {"owner set, then owner",
                          {"none", 0.9, {}, 0.9, "me", 0.9},
                          false,
                          "UPDATE followups SET owner = 'other' WHERE id = ?",
                          "open",
                          "other"},
                         {"duplicate finished, then fold",
                          {"dup", 0.9},
                          true,
                          "UPDATE followups SET status = 'done' WHERE id = ?",
                          "done",
                          "-"}}) {
    TriageFixture f;
    const int64_t subject = f.add("Send the budget report to Dana", kTriageDay + 1000);
    const int64_t newer = f.add("Send the budget report to Dana today", kTriageDay + 2000);
    exec(*f.file, "UPDATE followups SET updated_at = 1 WHERE id = ?", {subject});
    TriageAnswer a = c.answer;
    a.offered = {newer};
    if (a.duplicate && *a.duplicate == "dup") a.duplicate = "f" + std::to_string(newer);
    f.rig.script({triageReply(a)});
    const int64_t target = c.onCandidate ? newer : subject;
    TriageDuringClient changing(f.rig.client, [&] { exec(*f.file, c.change, {target}); });
    const auto outcome = f.pass(changing).run(kTriageNow, 1, false);
    EXPECT_EQ(outcome.asked, 1) << c.name;
    EXPECT_EQ(outcome.folded + outcome.notTasks + outcome.ownersSet, 0) << c.name;
    EXPECT_EQ(f.status(target), c.status) << c.name;
    EXPECT_EQ(f.owner(target), c.owner) << c.name;
  }
}

// The threshold override is read once per process, so it is tried in a child process.
TEST(FollowupTriageDeathTest, TheDuplicateThresholdOverride) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("TAVREL_MEMORY_TAU_DUPLICATE_OF", "0.65", 1);
        TriageFixture f;
        const int64_t older = f.add("Send the budget report to Dana", kTriageDay + 1000);
        const int64_t subject = f.add("Send the budget report to Dana soon", kTriageDay + 2000);
        exec(*f.file, "UPDATE followups SET updated_at = 1 WHERE id = ?", {subject});
        f.rig.script({triageReply({"f" + std::to_string(older), 0.65, {older}})});
        const auto outcome = f.pass().run(kTriageNow, 1, false);
        std::exit(outcome.folded == 1 && FollowupTriage::duplicateThreshold() == 0.65 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrel::memory
