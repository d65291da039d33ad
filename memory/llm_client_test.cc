// The memory's model clients: the router over the gateway client against the stand-in
// gateway on loopback, and the decision-only client over the mock decision model.
#include "memory/llm_client.h"

#include <gtest/gtest.h>

#include "llm/decision_models.h"
#include "llm/router_test_support.h"

namespace tavrel::memory {
namespace {

using llm::ChatMessage;
using llm::DecisionQuestion;
using llm::DecisionRequest;
using llm::JSONValue;
using llm::LLMError;
using llm::ModelRole;
using llm::testing::GatewayReply;
using llm::testing::kToken;
using llm::testing::modelFor;
using llm::testing::RecordingSleeper;
using llm::testing::StandInGateway;
using llm::testing::UsageLog;

std::string bodyRole(const llm::testing::GatewayRequest& r) {
  auto v = JSONValue::parse(r.body);
  const JSONValue* role = v ? (*v)["role"] : nullptr;
  return role && role->stringValue() ? *role->stringValue() : "";
}

LLMError llmErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const LLMError& e) {
    return e;
  }
  ADD_FAILURE() << "no LLMError";
  return LLMError::badResponse("none");
}

DecisionRequest selectRequest() {
  DecisionRequest request;
  request.role = ModelRole::memorySelect;
  request.state = JSONValue::object({{"session", 7}});
  request.questions = {{"line_1", DecisionQuestion::noul("is this a fact?")}};
  return request;
}

// A real router over the gateway client, pointed at the stand-in; retries do not wait.
struct RouterRig {
  StandInGateway gateway{{.token = kToken}};
  RecordingSleeper sleeper;
  UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  static llm::ModelsConfig config() {
    llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
    c.roles[ModelRole::memorySelect] = llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
    return c;
  }
  RouterRig()
      : router(std::make_shared<llm::ModelRouter>(
            modelFor(gateway.baseURL()), config(), usage.sink(),
            llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
        client(router) {}
};

TEST(RouterClientTest, ChatsAndDecidesUnderTheCallersRoleAndMetersEachCall) {
  RouterRig rig;
  rig.gateway.scriptRole(
      "POST", "/v1/llm/chat", "rollup_short",
      {GatewayReply::json(200, R"({"text":"The hour went to the report.","finish":"stop",)"
                               R"("usage":{"input_tokens":40,"output_tokens":7},)"
                               R"("model":{"provider":"gateway","id":"stand-in"}})")});
  const LLMClient& client = rig.client;
  EXPECT_EQ(client.complete(ModelRole::rollupShort, {ChatMessage::user("hour 10")}, {}).text,
            "The hour went to the report.");
  // Another role on the same path gets the stand-in's own answer.
  EXPECT_EQ(client.complete(ModelRole::sessionDigest, {ChatMessage::user("digest")}, {}).text,
            "You said: digest");
  const llm::DecisionResponse decided = client.decide(selectRequest());
  EXPECT_TRUE(decided["line_1"]);

  const auto requests = rig.gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(bodyRole(requests[0]), "rollup_short");
  EXPECT_EQ(bodyRole(requests[1]), "session_digest");
  EXPECT_EQ(requests[2].path, "/v1/llm/decide");
  EXPECT_EQ(bodyRole(requests[2]), "memory_select");
  const auto events = rig.usage.taken();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].role, ModelRole::rollupShort);
  EXPECT_EQ(events[0].inputTokens, 40);
  EXPECT_EQ(events[1].role, ModelRole::sessionDigest);
  EXPECT_EQ(events[2].role, ModelRole::memorySelect);
}

TEST(RouterClientTest, PassesFailuresThroughUnchanged) {
  RouterRig rig;
  rig.gateway.scriptRole("POST", "/v1/llm/chat", "session_digest",
                         {GatewayReply::json(401, R"({"error":"unauthorized","message":"no"})")});
  EXPECT_EQ(llmErrorOf([&] {
              rig.client.complete(ModelRole::sessionDigest, {ChatMessage::user("x")}, {});
            }).kind(),
            LLMError::Kind::unauthorized);
  // A role the catalogue does not assign.
  EXPECT_EQ(llmErrorOf(
                [&] { rig.client.complete(ModelRole::memoryJudge, {ChatMessage::user("x")}, {}); }),
            LLMError::notSupported("no role memory_judge in models.json"));
  // A requested stop ends the call before anything is sent.
  std::stop_source stop;
  stop.request_stop();
  rig.gateway.clearRequests();
  EXPECT_ANY_THROW(rig.client.complete(ModelRole::sessionDigest, {ChatMessage::user("x")}, {},
                                       stop.get_token()));
  EXPECT_TRUE(rig.gateway.requests().empty());
}

TEST(RouterClientTest, BatchFollowsTheCatalogue) {
  RouterRig rig;
  EXPECT_TRUE(rig.client.isBatch(ModelRole::rollupShort));
  EXPECT_TRUE(rig.client.isBatch(ModelRole::wikiPage));
  EXPECT_FALSE(rig.client.isBatch(ModelRole::sessionDigest));
  EXPECT_FALSE(rig.client.isBatch(ModelRole::memoryJudge));  // not assigned
  EXPECT_TRUE(rig.gateway.requests().empty());
}

TEST(DecisionOnlyClientTest, RefusesEveryChatAndForwardsDecisions) {
  auto mock = std::make_shared<llm::MockDecisionModel>();
  const DecisionOnlyClient client(mock);
  for (ModelRole role : llm::allModelRoles()) {
    EXPECT_EQ(llmErrorOf([&] { client.complete(role, {ChatMessage::user("x")}, {}); }),
              LLMError::notSupported(std::string(llm::rawValue(role)) +
                                     ": no chat model in a decision-only client"));
    EXPECT_FALSE(client.isBatch(role));
  }
  EXPECT_EQ(client.decide(selectRequest()), mock->decide(selectRequest()));
}

TEST(DecisionOnlyClientTest, PassesTheDecisionModelsErrorsThrough) {
  class Failing : public llm::DecisionModel {
   public:
    llm::ModelRef ref() const override { return {llm::ProviderID::vexolin, "failing"}; }
    llm::DecisionResponse decide(const DecisionRequest&, std::stop_token) override {
      throw LLMError::rateLimited(2.0);
    }
  };
  const DecisionOnlyClient client(std::make_shared<Failing>());
  EXPECT_EQ(llmErrorOf([&] { client.decide(selectRequest()); }), LLMError::rateLimited(2.0));
}

}  // namespace
}  // namespace tavrel::memory
