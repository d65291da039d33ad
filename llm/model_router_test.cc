#include "llm/model_router.h"

#include <gtest/gtest.h>

#include <thread>

#include "llm/gesture_timing.h"
#include "llm/router_test_support.h"

namespace tavrel::llm {
namespace {

using namespace testing;  // NOLINT
using R = ModelRole;

constexpr double kMarch10 = 1773100800;  // 2026-03-10T00:00:00Z

std::vector<std::string> matching(const std::vector<std::string>& lines, std::string_view part) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// A signed-in router needs only a client to copy; nothing is sent by the lookups.
GatewayModel offlineClient() { return modelFor("http://127.0.0.1:9"); }

// ---- Lookups --------------------------------------------------------------------------------

TEST(RouterLookups, WireRoles) {
  struct Case {
    std::vector<std::pair<R, std::string>> assigned;
    R asked;
    R wired;
    bool logged;
  };
  const Case cases[] = {
      {{{R::followupTriage, "m"}}, R::memorySelect, R::followupTriage, true},
      {{{R::followupTriage, "m"}, {R::memorySelect, "m"}}, R::memorySelect, R::memorySelect, false},
      {{{R::brief, "m"}}, R::memorySelect, R::memorySelect, false},
      // One step only: next_step may go as intent_act, never on to act_gate.
      {{{R::actGate, "m"}}, R::nextStep, R::nextStep, false},
      {{{R::intentAct, "m"}}, R::nextStep, R::intentAct, true},
      {{{R::brief, "m"}}, R::workPlan, R::brief, true},
      {{{R::assistant, "m"}}, R::assistantClaude, R::assistant, true},
      // No alias, no assignment: unchanged.
      {{{R::brief, "m"}}, R::grounding, R::grounding, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ModelRouter router(offlineClient(), catalogue(c.assigned));
    EXPECT_EQ(router.wireRole(c.asked), c.wired) << rawValue(c.asked);
    auto lines = matching(log.take(), " sent as ");
    if (c.logged) {
      EXPECT_EQ(lines, (std::vector<std::string>{"llm: role " + std::string(rawValue(c.asked)) +
                                                 " sent as " + std::string(rawValue(c.wired)) +
                                                 ": not in the served table yet"}));
    } else {
      EXPECT_TRUE(lines.empty()) << rawValue(c.asked);
    }
  }
  EXPECT_EQ(ModelRouter::wireAliases().size(), 16u);
}

TEST(RouterLookups, SignedInTable) {
  ModelsConfig c = catalogue({{R::brief, "haiku"}, {R::assistant, "ghost"}});
  c.models.erase("ghost");
  c.models["gpt"] =
      ModelEntry{ProviderID::openAI, "gpt-x", std::nullopt, ModelCapabilities::embedding(8192)};
  c.roles[R::embeddings] = RoleAssignment{"gpt", "haiku", true};
  GatewayModel client = offlineClient();
  ModelRouter router(client, c);

  EXPECT_TRUE(router.isGateway());
  EXPECT_EQ(router.configuredProviders(), std::set<ProviderID>{ProviderID::gateway});
  // Fallbacks are gone; the batch flag stays.
  EXPECT_EQ(router.config().roles.at(R::embeddings), (RoleAssignment{"gpt", std::nullopt, true}));
  EXPECT_TRUE(router.isBatch(R::embeddings));
  EXPECT_FALSE(router.isBatch(R::brief));
  EXPECT_FALSE(router.isBatch(R::wikiPage));

  // An openai entry is served through the gateway under its catalogue name.
  auto gpt = router.model(R::embeddings);
  EXPECT_EQ(gpt->ref(), (ModelRef{ProviderID::gateway, "gpt"}));
  EXPECT_EQ(gpt->capabilities(), ModelCapabilities::embedding(8192));
  auto* bound = dynamic_cast<GatewayModel*>(gpt.get());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->role(), R::embeddings);
  EXPECT_FALSE(bound->http().ownsSession());
  // Without capabilities of its own an entry inherits the client's.
  EXPECT_EQ(router.model(R::brief)->capabilities(), client.capabilities());

  EXPECT_EQ(errorOf([&] { router.model(R::assistant); }),
            LLMError::notSupported("no model \"ghost\" in the routing table"));
  EXPECT_EQ(errorOf([&] { router.model(R::grounding); }),
            LLMError::notSupported("no role grounding in models.json"));
  // Every gateway client decides.
  EXPECT_TRUE(router.hasDecider(R::brief));
  EXPECT_TRUE(router.hasDecider(R::workPlan));  // through brief
  EXPECT_FALSE(router.hasDecider(R::assistant));
  auto decider = router.decisionModel(R::workPlan);
  EXPECT_EQ(dynamic_cast<GatewayModel*>(decider.get())->role(), R::brief);
  EXPECT_THROW(router.webSearch("q", std::nullopt, std::stop_source().get_token()), LLMError);
}

TEST(RouterLookups, SignedOut) {
  ModelRouter router(ModelRouter::signedOut, catalogue({{R::brief, "haiku"}}));
  EXPECT_FALSE(router.isGateway());
  EXPECT_TRUE(router.configuredProviders().empty());
  EXPECT_EQ(router.retry(), RetryPolicy{});
  EXPECT_FALSE(router.isBatch(R::brief));
  const LLMError signIn = LLMError::notSupported("Sign in to use Tavrel's models");
  EXPECT_EQ(errorOf([&] { router.model(R::brief); }), signIn);
  EXPECT_FALSE(router.hasDecider(R::brief));
  EXPECT_EQ(errorOf([&] { router.complete(R::brief, {ChatMessage::user("hi")}, {}, {}); }), signIn);
  EXPECT_EQ(errorOf([&] { router.decide(R::brief, JSONValue::emptyObject(), {}, {}); }), signIn);
  EXPECT_EQ(errorOf([&] { router.transcribe(R::brief, {}); }), signIn);
  EXPECT_EQ(errorOf([&] { router.submitBatch(R::brief, {}); }), signIn);
  EXPECT_EQ(errorOf([&] { router.webSearch("q", std::nullopt); }), signIn);
  EXPECT_EQ(errorOf([&] { router.embed({"x"}); }),
            LLMError::notSupported("no role embeddings in models.json"));
  BatchJob job{"j", ProviderID::openAI};
  EXPECT_EQ(errorOf([&] { router.pollBatch(R::brief, job); }),
            LLMError::notSupported("no openai model for role brief in models.json"));
  EXPECT_EQ(errorOf([&] { router.collectBatch(R::brief, job); }),
            LLMError::notSupported("no openai model for role brief in models.json"));
  EXPECT_EQ(router.audioRefusal(R::brief), "Sign in to use Tavrel's models");
  EXPECT_EQ(router.audioRefusal(R::grounding), "no role grounding in the routing table");
  // A policy of the caller's.
  ModelRouter custom(ModelRouter::signedOut, catalogue({}), RetryPolicy{1, 0, 0, 0});
  EXPECT_EQ(custom.retry(), (RetryPolicy{1, 0, 0, 0}));
}

TEST(RouterLookups, PriceTable) {
  std::map<std::string, ModelEntry> models;
  models["b-model"] =
      ModelEntry{ProviderID::openAI, "gpt-x", std::nullopt, std::nullopt, ModelPrice{9, 9}};
  models["a-model"] = ModelEntry{ProviderID::openAI, "other", "gpt-x", std::nullopt,
                                 ModelPrice{3, 15}};  // deployment wins over id
  models["no-name"] =
      ModelEntry{ProviderID::openAI, std::nullopt, std::nullopt, std::nullopt, ModelPrice{1, 1}};
  models["no-price"] = ModelEntry{ProviderID::gateway, "free"};
  auto prices = ModelRouter::priceTable(models);
  ASSERT_EQ(prices.size(), 1u);
  EXPECT_EQ(prices.at(ModelRef{ProviderID::openAI, "gpt-x"}), (ModelPrice{3, 15}));
}

TEST(RouterLookups, BatchJobsOfAnotherProvider) {
  // A signed-in router reaches an openai job again through its gateway model.
  StandInGateway gateway;
  ModelRouter live(modelFor(gateway.baseURL()), catalogue({{R::rollupLong, "sonnet"}}));
  BatchJob job = live.submitBatch(R::rollupLong, {BatchRequest{"c1", {ChatMessage::user("x")}}});
  job.provider = ProviderID::openAI;
  EXPECT_EQ(live.pollBatch(R::rollupLong, job).state, BatchState::done);
  EXPECT_EQ(gateway.requests().back().queryItem("role"), "rollup_long");
}

// ---- Attempts, through the router over scripted models ---------------------------------------

struct Rig {
  std::shared_ptr<ScriptedDecider> model;
  RecordingSleeper sleeper;
  UsageLog usage;
  platform::FixedWallClock clock{kMarch10};
  std::unique_ptr<ModelRouter> router;

  explicit Rig(ModelCapabilities caps = ModelCapabilities::chat(1000),
               RetryPolicy policy = RetryPolicy{}, SpendCaps caps_ = {},
               std::vector<std::pair<R, std::string>> roles = {{R::brief, "m"}}) {
    model = std::make_shared<ScriptedDecider>(ModelRef{ProviderID::gateway, "m"}, caps);
    ModelsConfig c = catalogue(roles, {{"m", ModelPrice{3.0, 15.0}}});
    c.spendCaps = caps_;
    ModelRouter::ModelTable table{{"m", model}};
    RouterEnvironment env{&clock, sleeper.sleeper(),
                          [](double lo, double hi) { return lo + (hi - lo) * 0.75; }};
    router = std::make_unique<ModelRouter>(table, c, policy, usage.sink(), env);
  }
};

const ModelRef kM{ProviderID::gateway, "m"};

TEST(RouterAttempts, Table) {
  struct Case {
    const char* name;
    std::vector<std::function<ChatResponse()>> steps;
    RetryPolicy policy;
    size_t attempts;
    std::vector<double> waits;
    std::optional<LLMError> error;
    size_t usageEvents;
  };
  auto answer = returning(reply("ok", kM, Usage(10, 2)));
  auto server = failing<ChatResponse>(LLMError::serverError(503, "busy"));
  auto transport = failing<ChatResponse>(LLMError::transport("URLError(-1005)"));
  const Case cases[] = {
      // The jitter source gives three quarters of the way up: 0.5 + 0.0625, 1.0 + 0.125.
      {"two server errors, then an answer",
       {server, server, answer},
       {},
       3,
       {0.5625, 1.125},
       std::nullopt,
       1},
      {"transport every time",
       {transport},
       {},
       3,
       {0.5625, 1.125},
       LLMError::transport("URLError(-1005)"),
       0},
      {"429 Retry-After 30",
       {failing<ChatResponse>(LLMError::rateLimited(30.0)), answer},
       {},
       2,
       {20},
       std::nullopt,
       1},
      {"429 Retry-After -5",
       {failing<ChatResponse>(LLMError::rateLimited(-5.0)), answer},
       {},
       2,
       {},
       std::nullopt,
       1},
      {"contentFiltered ends at once",
       {failing<ChatResponse>(LLMError::contentFiltered("x"))},
       {},
       1,
       {},
       LLMError::contentFiltered("x"),
       0},
      {"limitExceeded ends at once",
       {failing<ChatResponse>(LLMError::limitExceeded("month", 0))},
       {},
       1,
       {},
       LLMError::limitExceeded("month", 0),
       0},
      {"base delay 0 retries without waiting",
       {server, answer},
       {3, 0, 20, 0.25},
       2,
       {},
       std::nullopt,
       1},
      {"one attempt",
       {server, answer},
       {1, 0.5, 20, 0.25},
       1,
       {},
       LLMError::serverError(503, "busy"),
       0},
      {"zero attempts still makes one",
       {server, answer},
       {0, 0.5, 20, 0.25},
       1,
       {},
       LLMError::serverError(503, "busy"),
       0},
      {"a failure that is no LLMError",
       {[]() -> ChatResponse { throw std::runtime_error("x"); }},
       {},
       1,
       {},
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Rig rig(ModelCapabilities::chat(1000), c.policy);
    rig.model->chat = Script<ChatResponse>(c.steps);
    std::optional<LLMError> error;
    bool other = false;
    try {
      rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {});
    } catch (const LLMError& e) {
      error = e;
    } catch (...) {
      other = true;
    }
    EXPECT_FALSE(other) << c.name;
    EXPECT_EQ(rig.model->chat.calls(), c.attempts) << c.name;
    EXPECT_EQ(*rig.sleeper.waits, c.waits) << c.name;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name;
    } else if (std::string(c.name).find("no LLMError") != std::string::npos) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->kind(), LLMError::Kind::transport) << c.name;
    } else {
      EXPECT_FALSE(error) << c.name << ": " << (error ? error->description() : "");
    }
    EXPECT_EQ(rig.usage.taken().size(), c.usageEvents) << c.name;
    auto retries = matching(log.take(), "retry model=m ");
    EXPECT_EQ(retries.size(), c.attempts - 1) << c.name;
    for (size_t i = 0; i < retries.size(); ++i)
      EXPECT_EQ(
          retries[i].rfind("llm: retry model=m attempt=" + std::to_string(i + 1) + " after=", 0),
          0u)
          << retries[i];
  }
}

TEST(RouterAttempts, RealJitterStaysWithinItsBounds) {
  LogCapture log;
  for (int run = 0; run < 20; ++run) {
    Rig rig;
    ModelRouter::ModelTable table{{"m", rig.model}};
    RouterEnvironment env{&rig.clock, rig.sleeper.sleeper(), {}};
    ModelRouter router(table, catalogue({{R::brief, "m"}}), RetryPolicy{}, {}, env);
    auto server = failing<ChatResponse>(LLMError::serverError(500, ""));
    rig.model->chat = Script<ChatResponse>({server, server, returning(reply("ok", kM))});
    router.complete(R::brief, {ChatMessage::user("hi")}, {}, {});
    ASSERT_EQ(rig.sleeper.waits->size(), 2u);
    EXPECT_GE((*rig.sleeper.waits)[0], 0.375);
    EXPECT_LE((*rig.sleeper.waits)[0], 0.625);
    EXPECT_GE((*rig.sleeper.waits)[1], 0.75);
    EXPECT_LE((*rig.sleeper.waits)[1], 1.25);
  }
  EXPECT_EQ(matching(log.take(), "retry model=m attempt=1 after=serverError(500)").size(), 20u);
}

TEST(RouterAttempts, SpendCapAndMetering) {
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::gateway] = 2000;
  Rig rig(ModelCapabilities::chat(1000), RetryPolicy{}, caps);
  rig.model->chat = Script<ChatResponse>({returning(reply("ok", kM, Usage(1000, 200, 100)))});
  ChatResponse r = rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {});
  EXPECT_EQ(r.text, "ok");
  // 1,000 in at 3.0 and 200 out at 15.0 per million: 3,000 + 3,000 micros.
  ASSERT_EQ(rig.usage.taken().size(), 1u);
  EXPECT_EQ(rig.usage.taken()[0],
            UsageEvent(kMarch10, ProviderID::gateway, "m", R::brief, 1000, 200, 100, 6000, false));

  // A response that names an unpriced model, and one without usage.
  rig.model->chat = Script<ChatResponse>(
      {returning(reply("a", ModelRef{ProviderID::gateway, "unpriced"}, Usage(1, 1))),
       returning(reply("b", kM))});
  rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {});
  rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {});
  auto events = rig.usage.taken();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].costMicros, std::nullopt);
  EXPECT_EQ(events[2], UsageEvent(kMarch10, ProviderID::gateway, "m", R::brief, 0, 0, 0, 0, false));
  EXPECT_EQ(rig.router->spend().entry(kM).calls, 2);

  // Reaching the cap: the next call sends nothing and reports nothing.
  rig.router->spend().record(Usage(800, 0), kM, kMarch10);
  size_t before = rig.model->chat.calls();
  EXPECT_EQ(errorOf([&] { rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {}); }),
            LLMError::notSupported("spend cap"));
  EXPECT_EQ(rig.model->chat.calls(), before);
  EXPECT_EQ(rig.usage.taken().size(), 3u);
}

TEST(RouterAttempts, CapReachedBetweenAttempts) {
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::gateway] = 10;
  Rig rig(ModelCapabilities::chat(1000), RetryPolicy{}, caps);
  rig.model->chat = Script<ChatResponse>({[&]() -> ChatResponse {
    // Another call finishes meanwhile and uses the month up.
    rig.router->spend().record(Usage(10, 0), kM, kMarch10);
    throw LLMError::serverError(503, "");
  }});
  EXPECT_EQ(errorOf([&] { rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {}); }),
            LLMError::notSupported("spend cap"));
  EXPECT_EQ(rig.model->chat.calls(), 1u);
}

TEST(RouterAttempts, StopDuringBackOffIsCancellation) {
  Rig rig;
  std::stop_source source;
  rig.model->chat = Script<ChatResponse>({[&]() -> ChatResponse {
    source.request_stop();
    throw LLMError::transport("x");
  }});
  EXPECT_THROW(
      rig.router->complete(R::brief, {ChatMessage::user("hi")}, {}, {}, source.get_token()),
      Cancelled);
  EXPECT_TRUE(rig.usage.taken().empty());
}

// ---- Operations -----------------------------------------------------------------------------

ChatMessage withAudio(std::string text) {
  return ChatMessage::user(std::move(text), AudioPart{"RIFF", "audio/wav", 1200, "de"});
}

ModelCapabilities transcriberOnly() { return ModelCapabilities::transcriber(); }

TEST(RouterOperations, TranscriptionBridge) {
  Rig rig(transcriberOnly());
  rig.model->transcriptions = Script<TranscriptionResult>(
      {returning(TranscriptionResult{"the transcript", "de", 1200, {}, 1.2})});
  ChatResponse r =
      rig.router->complete(R::brief, {ChatMessage::system("s"), withAudio("t")}, {}, {});
  EXPECT_EQ(r.text, "the transcript");
  EXPECT_EQ(r.finish, FinishReason::stop);
  EXPECT_FALSE(r.usage);
  EXPECT_EQ(r.model, kM);
  ASSERT_EQ(rig.model->transcribed.size(), 1u);
  EXPECT_EQ(rig.model->transcribed[0],
            (TranscriptionRequest{"RIFF", "audio/wav", "de", std::nullopt, 1200}));
  EXPECT_EQ(rig.model->chat.calls(), 0u);
  EXPECT_TRUE(rig.usage.taken().empty());

  // Two audio parts, in one message or in two: no bridge, and the audio check refuses.
  const LLMError refused = LLMError::notSupported(
      "model \"m\" cannot take audio (models.json: \"supports_audio\" is false)");
  EXPECT_EQ(errorOf([&] {
              rig.router->complete(R::brief, {withAudio("a"), withAudio("b")}, {}, {});
            }),
            refused);
  ChatMessage two = ChatMessage::fromParts(
      Role::user, {ContentPart::audio(AudioPart{"A", "audio/wav", 1, std::nullopt}),
                   ContentPart::audio(AudioPart{"B", "audio/wav", 1, std::nullopt})});
  EXPECT_EQ(errorOf([&] { rig.router->complete(R::brief, {two}, {}, {}); }), refused);
  EXPECT_EQ(rig.model->transcribed.size(), 1u);
  EXPECT_EQ(rig.router->audioRefusal(R::brief), std::nullopt);

  // A model that hears audio gets it directly.
  ModelCapabilities both = transcriberOnly();
  both.supportsAudio = true;
  Rig hears(both);
  hears.model->chat = Script<ChatResponse>({returning(reply("heard", kM))});
  EXPECT_EQ(hears.router->complete(R::brief, {withAudio("x")}, {}, {}).text, "heard");
  EXPECT_TRUE(hears.model->transcribed.empty());
}

TEST(RouterOperations, CapabilityChecksComeFirst) {
  SpendCaps caps;
  caps.monthlyTokens[ProviderID::gateway] = 1;
  Rig rig(ModelCapabilities::chat(1000, false, false), RetryPolicy{}, caps);
  rig.router->spend().record(Usage(5, 0), kM, kMarch10);  // capped as well
  ChatMessage image = ChatMessage::user("look", ImagePart{"PNG", "image/png", 1, 1});
  const LLMError images = LLMError::notSupported(
      "model \"m\" cannot take images (models.json: \"supports_images\" is false)");
  EXPECT_EQ(errorOf([&] {
              rig.router->complete(R::brief, {ChatMessage::user("a"), image}, {}, {});
            }),
            images);
  EXPECT_EQ(errorOf([&] {
              rig.router->submitBatch(R::brief, {BatchRequest{"1", {ChatMessage::user("a")}},
                                                 BatchRequest{"2", {image}}});
            }),
            images);
  EXPECT_EQ(errorOf([&] {
              rig.router->submitBatch(R::brief, {BatchRequest{"1", {ChatMessage::user("a")}}});
            }),
            LLMError::notSupported("spend cap"));
  EXPECT_EQ(rig.model->submitted.calls(), 0u);
  EXPECT_EQ(rig.router->audioRefusal(R::brief),
            "model \"m\" cannot take audio (models.json: \"supports_audio\" is false)");
}

TEST(RouterOperations, AliasedChatIsMeteredUnderTheAskedRole) {
  Rig rig;
  rig.model->chat = Script<ChatResponse>({returning(reply("ok", kM, Usage(1, 1)))});
  rig.router->complete(R::workPlan, {ChatMessage::user("plan")}, {}, {});
  ASSERT_EQ(rig.usage.taken().size(), 1u);
  EXPECT_EQ(rig.usage.taken()[0].role, R::workPlan);
  EXPECT_EQ(errorOf([&] { rig.router->complete(R::grounding, {ChatMessage::user("x")}, {}, {}); }),
            LLMError::notSupported("no role grounding in models.json"));
}

DecisionQuestions twoQuestions() {
  return {{"keep", DecisionQuestion::noul("keep it?")},
          {"kind", DecisionQuestion::choiceWords("which?", {"a", "b"})}};
}

DecisionResponse answers(std::vector<std::string> keys) {
  DecisionResponse r;
  r.model = ModelRef{ProviderID::vexolin, "decider"};
  r.usage = Usage(40, 2);
  for (const auto& k : keys)
    r.answers[k] = k == "kind" ? DecisionAnswer::makeChoice("a", {{"a", 0.9}, {"b", 0.1}}, 0.9)
                               : DecisionAnswer::makeNoul(0.7);
  return r;
}

TEST(RouterOperations, Decide) {
  // The request travels under the wire role; the answer is metered under the asked one.
  Rig rig(ModelCapabilities::chat(1000), RetryPolicy{}, {}, {{R::followupTriage, "m"}});
  rig.model->decisions =
      Script<DecisionResponse>({failing<DecisionResponse>(LLMError::serverError(502, "")),
                                returning(answers({"keep", "kind"}))});
  DecisionResponse r =
      rig.router->decide(R::memorySelect, JSONValue::object({{"n", 1}}), twoQuestions(), "pin");
  EXPECT_EQ(r.answers.size(), 2u);
  ASSERT_EQ(rig.model->asked.size(), 2u);
  EXPECT_EQ(rig.model->asked[1].role, R::followupTriage);
  EXPECT_EQ(rig.model->asked[1].modelPin, "pin");
  EXPECT_EQ(*rig.sleeper.waits, std::vector<double>{0.5625});
  ASSERT_EQ(rig.usage.taken().size(), 1u);
  EXPECT_EQ(rig.usage.taken()[0].role, R::memorySelect);
  EXPECT_EQ(rig.usage.taken()[0].model, "decider");

  // rateLimited is not retried for decisions.
  rig.model->decisions =
      Script<DecisionResponse>({failing<DecisionResponse>(LLMError::rateLimited(1.0)),
                                returning(answers({"keep", "kind"}))});
  EXPECT_EQ(errorOf([&] {
              rig.router->decide(R::followupTriage, JSONValue::emptyObject(), twoQuestions(), {});
            }),
            LLMError::rateLimited(1.0));
  EXPECT_EQ(rig.model->decisions.calls(), 1u);

  // Answers that leave out a question, or add one: metered, then refused.
  for (auto keys :
       {std::vector<std::string>{"keep"}, std::vector<std::string>{"keep", "kind", "extra"}}) {
    rig.model->decisions = Script<DecisionResponse>({returning(answers(keys))});
    size_t before = rig.usage.taken().size();
    LLMError e = errorOf([&] {
      rig.router->decide(R::followupTriage, JSONValue::emptyObject(), twoQuestions(), {});
    });
    EXPECT_EQ(e.kind(), LLMError::Kind::badResponse);
    EXPECT_EQ(e.message().rfind("decision: ", 0), 0u) << e.message();
    EXPECT_EQ(rig.usage.taken().size(), before + 1);
    EXPECT_EQ(rig.model->decisions.calls(), 1u);  // not retried
  }

  // A model without the decision interface.
  auto plain = std::make_shared<PlainModel>(kM, ModelCapabilities::chat(10));
  ModelRouter router(ModelRouter::ModelTable{{"m", plain}}, catalogue({{R::brief, "m"}}),
                     RetryPolicy{});
  EXPECT_EQ(errorOf([&] { router.decisionModel(R::brief); }),
            LLMError::notSupported("model \"m\" cannot decide"));
  EXPECT_FALSE(router.hasDecider(R::brief));
}

TEST(RouterOperations, EmbedTranscribeAndBatches) {
  // Embeddings: the model's own ref, no capability check.
  Rig rig(ModelCapabilities::chat(10), RetryPolicy{}, {}, {{R::embeddings, "m"}, {R::brief, "m"}});
  rig.model->embeddings =
      Script<EmbeddingResponse>({returning(EmbeddingResponse{{{1.f}}, Usage(7, 0)})});
  EXPECT_EQ(rig.router->embed({"x"}).vectors.size(), 1u);
  ASSERT_EQ(rig.usage.taken().size(), 1u);
  EXPECT_EQ(rig.usage.taken()[0].role, R::embeddings);
  EXPECT_EQ(rig.usage.taken()[0].inputTokens, 7);

  // Transcription: the capability, then the interface.
  EXPECT_EQ(errorOf([&] { rig.router->transcribe(R::brief, {}); }),
            LLMError::notSupported("model \"m\" cannot transcribe (models.json: "
                                   "\"supports_transcription\" is false)"));
  auto plain = std::make_shared<PlainModel>(kM, transcriberOnly());
  ModelRouter noTransport(ModelRouter::ModelTable{{"m", plain}}, catalogue({{R::dictation, "m"}}),
                          RetryPolicy{});
  EXPECT_EQ(errorOf([&] { noTransport.transcribe(R::dictation, {}); }),
            LLMError::notSupported("model \"m\" has no transcription transport"));
  EXPECT_EQ(noTransport.audioRefusal(R::dictation), std::nullopt);
  Rig hears(transcriberOnly());
  hears.model->transcriptions =
      Script<TranscriptionResult>({failing<TranscriptionResult>(LLMError::transport("x")),
                                   returning(TranscriptionResult{"t", "en", 1, {}, 0.1})});
  EXPECT_EQ(hears.router->transcribe(R::brief, {}).text, "t");
  EXPECT_TRUE(hears.usage.taken().empty());

  // Batches: one attempt at submission; two of three results metered at collection.
  rig.model->submitted = Script<BatchJob>({failing<BatchJob>(LLMError::serverError(500, ""))});
  EXPECT_EQ(errorOf([&] { rig.router->submitBatch(R::brief, {}); }),
            LLMError::serverError(500, ""));
  EXPECT_EQ(rig.model->submitted.calls(), 1u);
  BatchResult ok1{"1", reply("a", kM, Usage(1, 1)), std::nullopt};
  BatchResult bad{"2", std::nullopt, "failed"};
  BatchResult ok2{"3", reply("b", kM, Usage(2, 2)), std::nullopt};
  rig.model->collected = Script<std::vector<BatchResult>>({returning(std::vector{ok1, bad, ok2})});
  size_t before = rig.usage.taken().size();
  auto results = rig.router->collectBatch(R::brief, BatchJob{"j", ProviderID::gateway});
  EXPECT_EQ(results, (std::vector{ok1, bad, ok2}));
  auto events = rig.usage.taken();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_TRUE(events[before].batch);
  EXPECT_TRUE(events[before + 1].batch);
  EXPECT_EQ(events[before + 1].inputTokens, 2);
}

TEST(RouterOperations, GestureSpanCoversTheCall) {
  uint64_t t = 0;
  auto gesture =
      std::make_shared<GestureTiming>(GestureTiming::Gesture::question, [&] { return t; });
  GestureTiming::Binding bound(gesture);
  Rig rig;
  rig.model->chat = Script<ChatResponse>({[&]() -> ChatResponse {
    t += 5'000'000;
    throw LLMError::badResponse("x");
  }});
  EXPECT_THROW(rig.router->complete(R::brief, {ChatMessage::user("x")}, {}, {}), LLMError);
  t += 1'000'000;
  EXPECT_EQ(gesture->finish(),
            "gesture=question capture=0ms gate=1ms pack=0ms model=5ms write=0ms wait=0ms "
            "total=6ms outcome=refused");
}

}  // namespace
}  // namespace tavrel::llm

namespace tavrel::llm {
namespace {

// One router shared by many threads: every call is metered once, none is lost.
TEST(RouterConcurrency, SharedRouterMetersEveryCall) {
  using namespace testing;  // NOLINT
  Rig rig;
  rig.model->chat = Script<ChatResponse>({returning(reply("ok", kM, Usage(3, 1)))});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        rig.router->complete(ModelRole::workPlan, {ChatMessage::user("x")}, {}, {});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(rig.usage.taken().size(), 1600u);
  EXPECT_EQ(rig.router->spend().entry(kM), SpendMeter::Entry(1600, 4800, 1600, 0));
}

}  // namespace
}  // namespace tavrel::llm
