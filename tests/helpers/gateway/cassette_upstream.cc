#include "tests/helpers/gateway/cassette_upstream.h"

#include "platform/url_components.h"

namespace tavrel::testing {

GatewayCassetteUpstream::GatewayCassetteUpstream(std::string baseURL, std::string token,
                                                 std::shared_ptr<llm::HTTPSession> session)
    : baseURL_(std::move(baseURL)), token_(std::move(token)), session_(std::move(session)) {}

llm::CassetteResponse GatewayCassetteUpstream::fetch(const llm::CassetteRequest& request,
                                                     std::stop_token stop) {
  llm::HTTPRequest http;
  http.url = baseURL_ + platform::percentEncode(request.path, platform::kURLPathPunctuation);
  http.method = request.method;
  http.timeout = 30;
  http.headers.set("Accept", request.kind() == "stream" ? "text/event-stream" : "application/json");
  http.headers.set("Authorization", "Bearer " + token_);
  if (!request.body.empty()) {
    http.headers.set("Content-Type", "application/json");
    http.body = request.body;
  }
  auto [body, head] = session_->data(http, stop);
  return llm::CassetteResponse{head.status, head.value("Content-Type").value_or(""),
                               std::move(body)};
}

}  // namespace tavrel::testing
