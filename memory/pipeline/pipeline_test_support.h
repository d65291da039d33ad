// Shared fixtures of the pipeline's tests: a real model router over the gateway client against
// the stand-in gateway (retries do not wait).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// First: the router support below names TAVREL_SOURCE_DIR.
#include "tests/test_paths.h"

#include "llm/json_value.h"
#include "llm/router_test_support.h"
#include "memory/llm_client.h"
#include "memory/pipeline/chronicle_builder.h"

namespace tavrel::memory::pipelinetest {

// Monday 2024-06-10 12:30 UTC, 14:30 in Berlin.
inline constexpr int64_t kNow = 1718022600000;
inline constexpr int64_t kMin = 60'000;
inline constexpr int64_t kHr = 3'600'000;

// The default models with the session digest's two roles (session_digest, memory_select)
// assigned, so the stand-in gateway serves them.
inline llm::ModelsConfig digestModels() {
  llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
  for (llm::ModelRole role : {llm::ModelRole::sessionDigest, llm::ModelRole::memorySelect}) {
    c.roles[role] = llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
  }
  return c;
}

struct RouterRig {
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  explicit RouterRig(llm::ModelsConfig models = llm::ModelsConfig::defaultConfig())
      : router(std::make_shared<llm::ModelRouter>(
            llm::testing::modelFor(gateway.baseURL()), std::move(models), usage.sink(),
            llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
        client(router) {}

  // Answers structured chats of `role` with a reply holding `json`.
  void replyJSON(const std::string& role, const llm::JSONValue& json) {
    llm::JSONValue body = llm::JSONValue::object(
        {{"text", json.data()},
         {"finish", "stop"},
         {"usage", llm::JSONValue::object({{"input_tokens", 10}, {"output_tokens", 5}})},
         {"model", llm::JSONValue::object({{"provider", "gateway"}, {"id", "stand-in-rollup"}})}});
    gateway.scriptRole("POST", "/v1/llm/structured", role,
                       {llm::testing::GatewayReply::json(200, body.data())});
  }
  // The text of each message of each chat sent, in order.
  std::vector<std::vector<std::string>> chats() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& request : gateway.requests()) {
      if (request.path != "/v1/llm/chat" && request.path != "/v1/llm/structured") continue;
      std::optional<llm::JSONValue> body = llm::JSONValue::parse(request.body);
      const llm::JSONValue* messages = body ? (*body)["messages"] : nullptr;
      std::vector<std::string> texts;
      if (messages && messages->arrayValue()) {
        for (const llm::JSONValue& m : *messages->arrayValue()) {
          const llm::JSONValue* content = m["content"];
          texts.push_back(content && content->stringValue() ? *content->stringValue() : "");
        }
      }
      out.push_back(std::move(texts));
    }
    return out;
  }
};

}  // namespace tavrel::memory::pipelinetest
