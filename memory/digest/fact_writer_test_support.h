// A scripted memory client for the write path's tests: each memory_select line is answered
// by the first rule whose phrase its text holds (noise otherwise), and chosen calls can
// fail with a given error.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "llm/llm_errors.h"
#include "memory/llm_client.h"

namespace tavrel::memory::testing {

inline llm::DecisionAnswer choiceAnswer(const std::string& kind, double p) {
  std::map<std::string, double> probabilities;
  for (std::string_view option :
       {"fact", "decision", "task_mine", "task_theirs", "task_agent", "noise"}) {
    probabilities[std::string(option)] = option == kind ? p : (1 - p) / 5;
  }
  return llm::DecisionAnswer::makeChoice(kind, probabilities, p);
}

class ScriptedSelectClient : public LLMClient {
 public:
  struct Rule {
    std::string phrase;
    std::string kind;
    double probability = 0.8;
  };

  std::vector<Rule> rules;
  llm::ServedBy servedBy = llm::ServedBy::decision;
  // Called with the call's number (from 1) and its request; may throw to fail that call.
  std::function<void(int, const llm::DecisionRequest&)> fail;

  mutable std::atomic<int> calls{0};
  mutable std::mutex mutex;
  mutable std::vector<llm::DecisionRequest> requests;

  llm::ChatResponse complete(llm::ModelRole role, const std::vector<llm::ChatMessage>&,
                             const llm::GenerationOptions&, std::stop_token) const override {
    throw llm::LLMError::notSupported(std::string(enumText(role)) + ": no chat here");
  }

  llm::DecisionResponse decide(const llm::DecisionRequest& request,
                               std::stop_token) const override {
    const int n = ++calls;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    if (fail) fail(n, request);
    llm::DecisionResponse response;
    response.model = llm::ModelRef{llm::ProviderID::vexolin, "select-model"};
    response.servedBy = servedBy;
    const llm::JSONValue* lines = request.state["lines"];
    for (const auto& [key, question] : request.questions) {
      std::string text;
      if (lines && lines->arrayValue()) {
        for (const llm::JSONValue& line : *lines->arrayValue()) {
          if ("line_" + std::to_string(*line["n"]->intValue()) == key) {
            text = *line["t"]->stringValue();
          }
        }
      }
      std::string kind = "noise";
      double p = 0.9;
      for (const Rule& rule : rules) {
        if (text.find(rule.phrase) != std::string::npos) {
          kind = rule.kind;
          p = rule.probability;
          break;
        }
      }
      response.answers.emplace(key, choiceAnswer(kind, p));
    }
    return response;
  }

  bool isBatch(llm::ModelRole) const override { return false; }
};

}  // namespace tavrel::memory::testing
