// GatewayPellTransport: the decision client's exchange with the hosted gateway, over the
// gateway model client's decision endpoint (POST /v1/engine/pell, 20 s time-out, bearer
// token from the model's auth provider).
//
// It posts the body bytes unchanged and hands back the status, the whole reply body and
// the latency of the exchange; judging the status and reading the body is the decision
// client's work (pell_wire.h). Kept in a library of its own so that the engine's decision
// code never links the HTTP client.
//
//   auto transport = std::make_shared<GatewayPellTransport>(model);
//   GatewayPellClient client(transport);
//
// Failures: a reply body over `maxReplyBytes` is refused after it was read, as
// PellTransportError `failure("ReplyTooLarge", …)` with the exchange's latency, so that no
// such body reaches the JSON reader or the journal. Errors of the model client (no auth
// provider, a transport failure or time-out, a failing hook) are thrown unchanged; the
// decision client turns them into `failure` rows with the error's type and text, which
// never hold a header and so never the token.
//
// Thread safety: immutable after construction; any number of threads may post at once.
#pragma once

#include <cstddef>
#include <string>

#include "engine-pell/pell_wire.h"
#include "llm/gateway_model.h"

namespace tavrel::engine {

class GatewayPellTransport final : public PellGatewayTransport {
 public:
  // The largest reply body handed to the decision client: 8 MiB.
  static constexpr size_t maxReplyBytes = size_t{8} << 20;

  // `beforeSend`, when given, runs before every request leaves (see
  // GatewayModel::postEnginePell); it may delay the send or, by throwing, prevent it.
  explicit GatewayPellTransport(llm::GatewayModel model,
                                llm::GatewayModel::BeforeSend beforeSend = nullptr)
      : model_(std::move(model)), beforeSend_(std::move(beforeSend)) {}

  PellHTTPResult post(const std::string& body) override;

 private:
  llm::GatewayModel model_;
  llm::GatewayModel::BeforeSend beforeSend_;
};

}  // namespace tavrel::engine
