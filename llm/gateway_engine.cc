// The gateway client's engine endpoints: thin exchanges that hand back the raw status and
// body of the connected-app event feed, the proxy, the engine's status, the calendar sync,
// the subscription, the queue deletion and the decision engine. They judge no status and
// read no allowance.
#include "llm/gateway_model.h"
#include "llm/gesture_timing.h"

namespace tavrel::llm {

EngineEventsExchange GatewayModel::engineExchange(std::string_view path, std::string_view method,
                                                  const std::vector<platform::URLQueryItem>& query,
                                                  std::optional<std::string> body, double timeout,
                                                  const BeforeSend& beforeSend,
                                                  std::stop_token stop) {
  if (!auth_) throw LLMError::unauthorized();
  HTTPRequest request =
      makeRequest(path, method, query, std::move(body), "application/json", timeout, stop);
  if (beforeSend) beforeSend(stop);
  HTTPTransport::RawReply reply = http_.sendRaw(request, "engine_events", stop);
  return EngineEventsExchange{reply.response.status, std::move(reply.body)};
}

EngineEventsExchange GatewayModel::engineEvents(const std::optional<std::string>& after,
                                                int64_t limit, const BeforeSend& beforeSend,
                                                std::stop_token stop) {
  std::vector<platform::URLQueryItem> query;
  if (after) query.push_back({"after", *after});
  query.push_back({"limit", std::to_string(limit)});
  return engineExchange("/v1/engine/events", "GET", query, std::nullopt, engineEventsTimeout,
                        beforeSend, stop);
}

EngineEventsExchange GatewayModel::engineAck(const std::string& cursor,
                                             const BeforeSend& beforeSend, std::stop_token stop) {
  std::string body = JSONValue::object({{"cursor", cursor}}).data();
  return engineExchange("/v1/engine/events/ack", "POST", {}, std::move(body), engineEventsTimeout,
                        beforeSend, stop);
}

EngineEventsExchange GatewayModel::engineProxy(std::string body, const BeforeSend& beforeSend,
                                               std::stop_token stop) {
  return engineExchange("/v1/engine/proxy", "POST", {}, std::move(body), engineProxyTimeout,
                        beforeSend, stop);
}

EngineEventsExchange GatewayModel::engineStatus(const BeforeSend& beforeSend,
                                                std::stop_token stop) {
  return engineExchange("/v1/engine/status", "GET", {}, std::nullopt, engineEventsTimeout,
                        beforeSend, stop);
}

EngineEventsExchange GatewayModel::engineGcalSync(std::string body, const BeforeSend& beforeSend,
                                                  std::stop_token stop) {
  return engineExchange("/v1/engine/gcal/sync", "POST", {}, std::move(body), engineProxyTimeout,
                        beforeSend, stop);
}

EngineEventsExchange GatewayModel::engineSubscribe(std::stop_token stop) {
  return engineExchange("/v1/engine/subscribe", "POST", {}, std::string("{}"), engineProxyTimeout,
                        nullptr, stop);
}

EngineEventsExchange GatewayModel::engineDeleteQueue(std::stop_token stop) {
  return engineExchange("/v1/engine/queue", "DELETE", {}, std::nullopt, engineEventsTimeout,
                        nullptr, stop);
}

HTTPRequest GatewayModel::enginePellRequest(std::string body, std::stop_token stop) {
  if (!auth_) throw LLMError::unauthorized();
  return makeRequest("/v1/engine/pell", "POST", {}, std::move(body), "application/json",
                     enginePellTimeout, stop);
}

EnginePellExchange GatewayModel::postEnginePell(std::string body, const BeforeSend& beforeSend,
                                                std::stop_token stop) {
  HTTPRequest request = enginePellRequest(std::move(body), stop);
  if (beforeSend) beforeSend(stop);
  // The latency covers the exchange alone, from after the hook.
  uint64_t start = monotonicNanos();
  HTTPTransport::RawReply reply = http_.sendRaw(request, "engine_pell", stop);
  uint64_t end = monotonicNanos();
  return EnginePellExchange{reply.response.status, std::move(reply.body),
                            static_cast<double>(end - start) / 1'000'000.0};
}

}  // namespace tavrel::llm
