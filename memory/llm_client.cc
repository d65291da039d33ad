#include "memory/llm_client.h"

namespace tavrel::memory {

llm::ChatResponse RouterClient::complete(llm::ModelRole role,
                                         const std::vector<llm::ChatMessage>& messages,
                                         const llm::GenerationOptions& options,
                                         std::stop_token stop) const {
  return router_->complete(role, messages, {}, options, stop);
}

llm::DecisionResponse RouterClient::decide(const llm::DecisionRequest& request,
                                           std::stop_token stop) const {
  return router_->decide(request, stop);
}

bool RouterClient::isBatch(llm::ModelRole role) const { return router_->isBatch(role); }

llm::ChatResponse DecisionOnlyClient::complete(llm::ModelRole role,
                                               const std::vector<llm::ChatMessage>&,
                                               const llm::GenerationOptions&,
                                               std::stop_token) const {
  throw llm::LLMError::notSupported(std::string(llm::rawValue(role)) + std::string(noChatModel));
}

llm::DecisionResponse DecisionOnlyClient::decide(const llm::DecisionRequest& request,
                                                 std::stop_token stop) const {
  return model_->decide(request, stop);
}

}  // namespace tavrel::memory
