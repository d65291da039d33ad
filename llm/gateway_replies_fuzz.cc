// Fuzzes the readers of the gateway's and the decision API's replies: any bytes as a reply
// body, read by every reader; each may refuse with an `LLMError`, none may crash.
//
// Seeds: tests/fixtures/llm/*.json tests/fixtures/llm/cassettes/*.json
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "llm/decision_models.h"
#include "llm/gateway_model.h"

namespace {

template <typename Body>
void tolerate(Body body) {
  try {
    body();
  } catch (const tavrel::llm::LLMError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ModelRef ref{ProviderID::gateway, "m"};
  GatewayModel::decisionError(size % 600, bytes, nullptr);
  JSONValue body = errorBodyJSON(bytes);
  GatewayModel::error(body, 400 + size % 200, std::nullopt);
  GatewayModel::usage(&body);
  GatewayModel::model(&body);
  GatewayModel::providerBlocks(&body);
  GatewayModel::progress(body);
  tolerate([&] { GatewayModel::parse(body, ref); });
  tolerate([&] { GatewayModel::job(body); });
  tolerate([&] { GatewayModel::transcription(body); });
  tolerate([&] { GatewayModel::webSearchResult(body); });
  DecisionRequest request{ModelRole::memorySelect,
                          JSONValue::emptyObject(),
                          {{"q", DecisionQuestion::choiceWords("?", {"a", "b"})}},
                          std::nullopt};
  tolerate([&] { DirectVexolinDecisionModel::parse(body, request, ref); });
  DecisionResponse::fromJSON(body);
  return 0;
}
