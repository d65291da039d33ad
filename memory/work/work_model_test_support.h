// The model rig of the work list's model passes: a real router over the gateway client,
// pointed at the stand-in gateway on loopback, with the work roles assigned; and readers of
// the request bodies the stand-in recorded.
#pragma once

#include <memory>
#include <string>

#include "llm/json_value.h"
#include "llm/router_test_support.h"
#include "memory/llm_client.h"

namespace tavrel::memory::modeltest {

struct WorkModelRig {
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  static llm::ModelsConfig config() {
    llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
    for (llm::ModelRole role : {llm::ModelRole::workContext, llm::ModelRole::workScreenTasks,
                                llm::ModelRole::workCommand, llm::ModelRole::workPlan}) {
      c.roles[role] = llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
    }
    return c;
  }
  WorkModelRig()
      : router(std::make_shared<llm::ModelRouter>(
            llm::testing::modelFor(gateway.baseURL()), config(), usage.sink(),
            llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
        client(router) {}
};

// A structured reply of the stand-in: `text` with the finish word `finish`, answered by the
// model "card-model".
inline llm::testing::GatewayReply modelReply(const std::string& text,
                                             const std::string& finish = "stop") {
  using llm::JSONValue;
  JSONValue body = JSONValue::object(
      {{"text", text},
       {"finish", finish},
       {"usage", JSONValue::object({{"input_tokens", 300}, {"output_tokens", 40}})},
       {"model", JSONValue::object({{"provider", "gateway"}, {"id", "card-model"}})}});
  return llm::testing::GatewayReply::json(200, body.jsonText());
}

// The JSON body of a recorded request (null when it is none).
inline llm::JSONValue requestBody(const llm::testing::GatewayRequest& r) {
  return llm::JSONValue::parse(r.body).value_or(llm::JSONValue());
}

// The text of a body member (empty when absent).
inline std::string bodyText(const llm::JSONValue& body, std::string_view key) {
  const llm::JSONValue* v = body[key];
  return v && v->stringValue() ? *v->stringValue() : "";
}

// The content of the body's message at `index` (empty when absent).
inline std::string messageContent(const llm::JSONValue& body, int64_t index) {
  const llm::JSONValue* messages = body["messages"];
  const llm::JSONValue* m = messages ? messages->at(index) : nullptr;
  return m ? bodyText(*m, "content") : "";
}

}  // namespace tavrel::memory::modeltest
