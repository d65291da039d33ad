// The cassette upstream the tests record through: it sends each cassette request to a
// gateway (the stand-in) over real HTTP with the account's bearer token, and hands back
// the status, content type and whole body. A streamed chat request asks for
// "text/event-stream" and gets the whole event text as one body.
#pragma once

#include <memory>
#include <string>

#include "llm/cassettes.h"
#include "llm/http_transport.h"

namespace tavrel::testing {

class GatewayCassetteUpstream final : public llm::CassetteUpstream {
 public:
  GatewayCassetteUpstream(std::string baseURL, std::string token,
                          std::shared_ptr<llm::HTTPSession> session = llm::HTTPSession::shared());

  llm::CassetteResponse fetch(const llm::CassetteRequest& request, std::stop_token stop) override;

 private:
  std::string baseURL_;
  std::string token_;
  std::shared_ptr<llm::HTTPSession> session_;
};

}  // namespace tavrel::testing
