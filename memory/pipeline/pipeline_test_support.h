// Shared fixtures of the pipeline's tests: a real model router over the gateway client against
// the stand-in gateway (retries do not wait), and the roll-up text handling the builder is
// handed.
#pragma once

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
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

struct RouterRig {
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  RouterRig()
      : router(std::make_shared<llm::ModelRouter>(
            llm::testing::modelFor(gateway.baseURL()), llm::ModelsConfig::defaultConfig(),
            usage.sink(), llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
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

// Citation handling for tests: drops " [session:N]" and " [chronicle:N]" whose id is not
// allowed, and lists the "[session:N]" ids of a text.
inline RollupText testRollupText() {
  RollupText t;
  t.scrub = [](std::string_view text, const std::set<int64_t>& sessions,
               const std::set<int64_t>& chronicles) {
    static const std::regex citation(R"( ?\[(session|chronicle):(-?\d+)\])");
    RollupText::Scrubbed out;
    std::string s(text);
    std::smatch m;
    std::string::const_iterator from = s.cbegin();
    while (std::regex_search(from, s.cend(), m, citation)) {
      const int64_t id = std::stoll(m[2].str());
      const auto& allowed = m[1].str() == "session" ? sessions : chronicles;
      out.text.append(from, m[0].first);
      if (allowed.contains(id)) {
        out.text.append(m[0].first, m[0].second);
      } else {
        out.stripped += 1;
      }
      from = m[0].second;
    }
    out.text.append(from, s.cend());
    return out;
  };
  t.citedSessions = [](std::string_view text) {
    static const std::regex citation(R"(\[session:(\d+)\])");
    std::vector<int64_t> ids;
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), citation); it != std::sregex_iterator();
         ++it) {
      const int64_t id = std::stoll((*it)[1].str());
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
  };
  t.schema = llm::JSONValue::object({{"type", "object"}});
  return t;
}

}  // namespace tavrel::memory::pipelinetest
