#include "engine-pell/gateway/gateway_pell_transport.h"

namespace tavrel::engine {

PellHTTPResult GatewayPellTransport::post(const std::string& body) {
  // The model client is immutable and shared, so a copy per call costs only its handles;
  // postEnginePell takes its body by value.
  llm::GatewayModel model = model_;
  llm::EnginePellExchange exchange = model.postEnginePell(body, beforeSend_);
  if (exchange.body.size() > maxReplyBytes) {
    throw PellTransportError(
        PellTransportError::Kind{PellTransportError::Kind::Case::failure,
                                 0,
                                 {},
                                 "ReplyTooLarge",
                                 "reply of " + std::to_string(exchange.body.size()) +
                                     " bytes is over the limit of " +
                                     std::to_string(maxReplyBytes) + " bytes"},
        exchange.latencyMS);
  }
  return PellHTTPResult{exchange.status, std::move(exchange.body), exchange.latencyMS};
}

}  // namespace tavrel::engine
