// The memory's door to language models.
//
// Every memory pass asks for a chat answer by model role (`complete`), a calibrated decision
// (`decide`), and whether a role is served through the batch route (`isBatch`), always
// through an `LLMClient`. Two clients exist:
//
// - RouterClient: the model router (llm/model_router.h) with routing, spend caps, retries and
//   usage metering; what the app's pipeline runs on.
// - DecisionOnlyClient: a decision model alone, for the command line's memory commands. It
//   refuses every chat with LLMError::notSupported("<role>: no chat model in a decision-only
//   client"), so a chat job is deferred rather than failed.
//
//   auto client = std::make_shared<RouterClient>(router);
//   llm::ChatResponse r = client->complete(llm::ModelRole::rollupShort, messages, options, stop);
//
// Failures arrive as llm::LLMError whose case decides what the job runner does with a job;
// a requested stop ends a call with LLMError::cancelled() or tavrel::Cancelled. A client is
// shared by every pass of a pipeline and called from several threads at once: both clients
// here are safe for that (the router and the decision models lock what they change).
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "llm/chat.h"
#include "llm/decision.h"
#include "llm/generation.h"
#include "llm/language_model.h"
#include "llm/model_router.h"
#include "llm/models.h"

namespace tavrel::memory {

class LLMClient {
 public:
  virtual ~LLMClient() = default;
  // A chat answer for `role`, without tools.
  virtual llm::ChatResponse complete(llm::ModelRole role,
                                     const std::vector<llm::ChatMessage>& messages,
                                     const llm::GenerationOptions& options,
                                     std::stop_token stop = {}) const = 0;
  // The answers to the request's questions.
  virtual llm::DecisionResponse decide(const llm::DecisionRequest& request,
                                       std::stop_token stop = {}) const = 0;
  // Whether calls of `role` go through the batch route. Never throws.
  virtual bool isBatch(llm::ModelRole role) const = 0;
};

// The router as a client: calls pass straight through, errors unchanged.
class RouterClient final : public LLMClient {
 public:
  explicit RouterClient(std::shared_ptr<const llm::ModelRouter> router)
      : router_(std::move(router)) {}
  // Over a router the caller keeps alive for as long as this client is used.
  explicit RouterClient(const llm::ModelRouter& router)
      : router_(std::shared_ptr<const llm::ModelRouter>(), &router) {}

  llm::ChatResponse complete(llm::ModelRole role, const std::vector<llm::ChatMessage>& messages,
                             const llm::GenerationOptions& options,
                             std::stop_token stop = {}) const override;
  llm::DecisionResponse decide(const llm::DecisionRequest& request,
                               std::stop_token stop = {}) const override;
  // The role's batch flag in the router's catalogue; false for a role it does not assign.
  bool isBatch(llm::ModelRole role) const override;

  const llm::ModelRouter& router() const { return *router_; }

 private:
  std::shared_ptr<const llm::ModelRouter> router_;
};

// Decisions only; no chat model and no batch route.
class DecisionOnlyClient final : public LLMClient {
 public:
  explicit DecisionOnlyClient(std::shared_ptr<llm::DecisionModel> model)
      : model_(std::move(model)) {}

  // Always throws LLMError::notSupported(<role's wire name> + noChatModel); nothing is sent.
  llm::ChatResponse complete(llm::ModelRole role, const std::vector<llm::ChatMessage>& messages,
                             const llm::GenerationOptions& options,
                             std::stop_token stop = {}) const override;
  // The decision model's answer or error, unchanged.
  llm::DecisionResponse decide(const llm::DecisionRequest& request,
                               std::stop_token stop = {}) const override;
  bool isBatch(llm::ModelRole) const override { return false; }

  static constexpr std::string_view noChatModel = ": no chat model in a decision-only client";

  const std::shared_ptr<llm::DecisionModel>& model() const { return model_; }

 private:
  std::shared_ptr<llm::DecisionModel> model_;
};

}  // namespace tavrel::memory
