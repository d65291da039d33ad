// The router and the recorded decision model against the stand-in gateway on loopback:
// real HTTP, real SSE, real cassette files.
#include <gtest/gtest.h>

#include <filesystem>

#include "llm/gesture_timing.h"
#include "llm/model_router.h"
#include "llm/recorded_decision_model.h"
#include "llm/router_test_support.h"
#include "platform/files.h"

namespace tavrel::llm {
namespace {

using namespace testing;  // NOLINT
using RRouterGateway = ModelRole;

std::string bodyRole(const GatewayRequest& r) {
  auto v = JSONValue::parse(r.body);
  const JSONValue* role = v ? (*v)["role"] : nullptr;
  return role && role->stringValue() ? *role->stringValue() : "";
}

struct GatewayRig {
  StandInGateway gateway{{.token = kToken}};
  RecordingSleeper sleeper;
  UsageLog usage;
  std::unique_ptr<ModelRouter> router;

  explicit GatewayRig(ModelsConfig config = ModelsConfig::defaultConfig()) {
    RouterEnvironment env{nullptr, sleeper.sleeper(), {}};
    router = std::make_unique<ModelRouter>(modelFor(gateway.baseURL()), config, usage.sink(), env);
  }
};

TEST(RouterGateway, CompleteCarriesTheRoleAndIsMetered) {
  GatewayRig rig;
  ChatResponse r = rig.router->complete(RRouterGateway::sessionDigest,
                                        {ChatMessage::user("digest this")}, {}, {});
  EXPECT_EQ(r.text, "You said: digest this");
  auto requests = rig.gateway.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/llm/chat");
  EXPECT_EQ(bodyRole(requests[0]), "session_digest");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  auto events = rig.usage.taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].role, RRouterGateway::sessionDigest);
  EXPECT_EQ(events[0].model, "stand-in");
  EXPECT_GT(events[0].inputTokens, 0);
  EXPECT_EQ(rig.router->spend().entry(ProviderID::gateway).calls, 1);

  // Each role goes under its own name, over the one client.
  rig.router->embed({"a b", "c"});
  rig.router->transcribe(RRouterGateway::dictation, TranscriptionRequest{"RIFF", "audio/wav"});
  requests = rig.gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/v1/llm/embed");
  EXPECT_EQ(requests[2].path, "/v1/transcribe");
  EXPECT_EQ(rig.usage.taken().size(), 2u);  // transcriptions are not metered
}

TEST(RouterGateway, AliasSendsTheAliasAndLogsIt) {
  LogCapture log;
  GatewayRig rig;  // the default catalogue assigns brief, not work_plan
  rig.router->complete(RRouterGateway::workPlan, {ChatMessage::user("plan")}, {}, {});
  rig.router->decide(RRouterGateway::assistantFast, JSONValue::object({{"x", 1}}),
                     {{"done", DecisionQuestion::noul("is it done?")}}, std::nullopt);
  auto requests = rig.gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(bodyRole(requests[0]), "brief");
  EXPECT_EQ(requests[1].path, "/v1/llm/decide");
  EXPECT_EQ(bodyRole(requests[1]), "brief");
  // work_done would go as followup_triage, which the default does not assign either.
  EXPECT_EQ(errorOf([&] {
              rig.router->decide(RRouterGateway::workDone, JSONValue::emptyObject(), {}, {});
            }),
            LLMError::notSupported("no role work_done in models.json"));
  int aliasLines = 0;
  for (const auto& l : log.take())
    aliasLines += l == "llm: role work_plan sent as brief: not in the served table yet" ||
                  l == "llm: role assistant_fast sent as brief: not in the served table yet";
  EXPECT_EQ(aliasLines, 2);
  auto events = rig.usage.taken();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].role, RRouterGateway::workPlan);
  EXPECT_EQ(events[1].role, RRouterGateway::assistantFast);
  EXPECT_EQ(events[1].provider, ProviderID::vexolin);
}

TEST(RouterGateway, RetriesServerErrorsAndStopsAtTheCap) {
  ModelsConfig c = ModelsConfig::defaultConfig();
  c.spendCaps.monthlyTokens[ProviderID::gateway] = 1'000;
  GatewayRig rig(c);
  rig.gateway.script(
      "POST", "/v1/llm/chat",
      {GatewayReply::json(503, R"({"error":"server_error"})"),
       GatewayReply::json(
           200,
           R"({"text":"late","finish":"stop","model":{"provider":"gateway","id":"stand-in"},"usage":{"input_tokens":2000,"output_tokens":1}})")});
  EXPECT_EQ(rig.router->complete(RRouterGateway::brief, {ChatMessage::user("x")}, {}, {}).text,
            "late");
  EXPECT_EQ(rig.gateway.requests().size(), 2u);
  EXPECT_EQ(rig.sleeper.waits->size(), 1u);
  // The month's 2,001 tokens reach the cap: nothing more reaches the gateway.
  rig.gateway.clearRequests();
  EXPECT_EQ(errorOf([&] {
              rig.router->complete(RRouterGateway::brief, {ChatMessage::user("x")}, {}, {});
            }),
            LLMError::notSupported("spend cap"));
  EXPECT_EQ(errorOf([&] {
              rig.router->stream(RRouterGateway::brief, {ChatMessage::user("x")}, {}, {},
                                 [](const StreamEvent&) {});
            }),
            LLMError::notSupported("spend cap"));
  EXPECT_TRUE(rig.gateway.requests().empty());
  EXPECT_EQ(rig.usage.taken().size(), 1u);
}

TEST(RouterGateway, SignedOutSendsNothing) {
  StandInGateway gateway;
  ModelRouter router(ModelRouter::signedOut, ModelsConfig::defaultConfig());
  const LLMError signIn = LLMError::notSupported("Sign in to use Tavrel's models");
  EXPECT_EQ(
      errorOf([&] { router.complete(RRouterGateway::brief, {ChatMessage::user("x")}, {}, {}); }),
      signIn);
  EXPECT_EQ(errorOf([&] { router.embed({"x"}); }), signIn);
  EXPECT_EQ(errorOf([&] {
              router.stream(RRouterGateway::brief, {ChatMessage::user("x")}, {}, {},
                            [](const StreamEvent&) {});
            }),
            signIn);
  EXPECT_TRUE(router.isBatch(RRouterGateway::rollupShort));
  EXPECT_TRUE(gateway.requests().empty());
}

TEST(RouterGateway, StreamWithTimingAndRetry) {
  GatewayRig rig;
  rig.gateway.script(
      "POST", "/v1/llm/chat",
      {GatewayReply::json(503, R"({"error":"server_error"})"),
       rig.gateway.defaultReply(GatewayRequest{
           "POST",
           "/v1/llm/chat",
           "/v1/llm/chat",
           "",
           {{"Authorization", std::string("Bearer ") + kToken}},
           R"({"role":"brief","stream":true,"messages":[{"role":"user","content":"hello there"}]})"})});
  auto gesture = std::make_shared<GestureTiming>(GestureTiming::Gesture::question);
  GestureTiming::Binding bound(gesture);
  std::vector<std::string> lines;
  ModelStreamTiming::SinkBinding sink([&](const std::string& l) { lines.push_back(l); });
  std::string text;
  int finishedEvents = 0;
  rig.router->stream(RRouterGateway::brief, {ChatMessage::user("hello there")}, {}, {},
                     [&](const StreamEvent& e) {
                       if (auto* d = std::get_if<TextDelta>(&e)) text += d->text;
                       if (std::holds_alternative<Finished>(e)) {
                         ++finishedEvents;
                         EXPECT_EQ(rig.usage.taken().size(), 1u);  // metered first
                       }
                     });
  EXPECT_EQ(text, "You said: hello there");
  EXPECT_EQ(finishedEvents, 1);
  EXPECT_EQ(rig.gateway.requests().size(), 2u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" round=1 role=brief requests=2 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" provider=gateway outcome=finished"), std::string::npos) << lines[0];
}

// ---- Recorded decisions -----------------------------------------------------------------------

class RecordedDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavrel-decide-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(dir_)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    return out;
  }
  std::string dir_;
};

DecisionRequest request(std::string state = R"({"a":1,"b":[true]})") {
  return DecisionRequest{RRouterGateway::memorySelect,
                         *JSONValue::parse(state),
                         {{"keep", DecisionQuestion::noul("keep it?")}},
                         std::nullopt};
}

TEST_F(RecordedDecisions, RecordThenReplayWithTheGatewayStopped) {
  auto gateway = std::make_unique<StandInGateway>(StandInGateway::Options{.token = kToken});
  auto live = std::make_shared<GatewayModel>(modelFor(gateway->baseURL()));
  platform::FixedWallClock clock(1772717400);

  RecordedDecisionModel recorder(dir_ + "/cassettes", CassetteMode::record, live, &clock);
  EXPECT_EQ(recorder.ref(), live->ref());
  DecisionResponse answer = recorder.decide(request(), {});
  EXPECT_EQ(gateway->requests().size(), 1u);
  // A second identical call is a hit; member order in the state does not matter.
  EXPECT_EQ(recorder.decide(request(R"({"b":[true],"a":1})"), {}), answer);
  EXPECT_EQ(gateway->requests().size(), 1u);
  EXPECT_EQ((recorder.counts()), (CassetteStore::Counts{1, 0, 1, {}}));

  std::string key = CassetteRequest::make("POST", "/v1/llm/decide", request().json().data()).key();
  std::string path = dir_ + "/cassettes/" + key + ".json";
  Cassette file = Cassette::load(path);
  EXPECT_EQ(file.kind, "decide");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.contentType, "application/json");
  EXPECT_EQ(file.role, "memory_select");
  EXPECT_EQ(file.recordedAt, "2026-03-05T13:30:00Z");
  EXPECT_EQ(DecisionResponse::fromJSON(*JSONValue::parse(file.response)), answer);

  gateway->stop();
  gateway.reset();
  auto inner = std::make_shared<ScriptedDecider>(ModelRef{ProviderID::gateway, "x"},
                                                 ModelCapabilities::chat(1));
  RecordedDecisionModel replay(dir_ + "/cassettes", CassetteMode::replay, inner);
  EXPECT_EQ(replay.decide(request(), {}), answer);
  EXPECT_TRUE(inner->asked.empty());
  LLMError miss = errorOf([&] { replay.decide(request(R"({"c":2})"), {}); });
  EXPECT_EQ(miss.kind(), LLMError::Kind::badResponse);
  std::string missKey =
      CassetteRequest::make("POST", "/v1/llm/decide", request(R"({"c":2})").json().data()).key();
  EXPECT_EQ(miss.message(), "prompt changed, re-record: no cassette " + missKey.substr(0, 12) +
                                " for memory_select (run with --record on a live backend)");
  CassetteStore::Counts counts = replay.counts();
  EXPECT_EQ(counts.hits, 1);
  EXPECT_EQ(counts.misses, 1);
  ASSERT_EQ(counts.missed.size(), 1u);
  EXPECT_EQ(counts.missed[0].rfind("decide ", 0), 0u);
}

TEST_F(RecordedDecisions, LiveModeAndBrokenCassettes) {
  auto inner = std::make_shared<ScriptedDecider>(ModelRef{ProviderID::gateway, "inner"},
                                                 ModelCapabilities::chat(1));
  DecisionResponse a;
  a.model = ModelRef{ProviderID::vexolin, "d"};
  a.answers["keep"] = DecisionAnswer::makeNoul(0.25);
  inner->decisions = Script<DecisionResponse>({returning(a)});

  // Live: cassettes are ignored and nothing is written.
  RecordedDecisionModel recorder(dir_, CassetteMode::record, inner);
  recorder.decide(request(), {});
  size_t before = files().size();
  RecordedDecisionModel liveModel(dir_, CassetteMode::live, inner);
  EXPECT_EQ(liveModel.decide(request(), {}), a);
  EXPECT_EQ(inner->decisions.calls(), 2u);
  EXPECT_EQ(files().size(), before);
  RecordedDecisionModel liveAlone(dir_, CassetteMode::live);
  EXPECT_EQ(liveAlone.ref(), (ModelRef{ProviderID::vexolin, "recorded"}));
  EXPECT_EQ(errorOf([&] { liveAlone.decide(request(), {}); }).message().find("prompt changed"), 0u);

  // An inner failure passes through, uncounted and unrecorded.
  inner->decisions =
      Script<DecisionResponse>({failing<DecisionResponse>(LLMError::unauthorized())});
  RecordedDecisionModel failing(dir_, CassetteMode::record, inner);
  EXPECT_EQ(errorOf([&] { failing.decide(request(R"({"new":1})"), {}); }),
            LLMError::unauthorized());
  EXPECT_EQ(failing.counts(), CassetteStore::Counts{});

  // A cassette whose response is no decision.
  std::string key = CassetteRequest::make("POST", "/v1/llm/decide", request().json().data()).key();
  Cassette c = Cassette::load(dir_ + "/" + key + ".json");
  c.response = R"({"text":"not a decision"})";
  platform::writeFileAtomically(dir_ + "/" + key + ".json", c.fileData());
  RecordedDecisionModel replay(dir_, CassetteMode::replay, inner);
  EXPECT_EQ(errorOf([&] { replay.decide(request(), {}); }),
            LLMError::badResponse("cassette " + key.substr(0, 12) + " is not a decision"));
  EXPECT_EQ(replay.counts().hits, 1);
}

}  // namespace
}  // namespace tavrel::llm
