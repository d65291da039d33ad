// The libcurl backend of `HTTPSession`: real HTTP/1.1 and HTTP/2 over TCP and TLS.
//
// Each transfer runs on the calling thread through a "lane", a libcurl multi handle with
// one easy handle. Idle lanes are pooled, so their connection caches let later requests to
// the same host reuse a connection. The calling thread waits in `curl_multi_poll`; a stop
// request or `invalidateAndCancel` wakes it at once (`curl_multi_wakeup`) and the transfer
// ends as `URLError::cancelled`.
//
// What the session does for every request:
//   - only the schemes http and https are spoken; redirects are returned, never followed
//     (a bearer token must not travel to a host the caller did not name);
//   - the request's time-out limits the whole exchange (`CURLOPT_TIMEOUT_MS`);
//   - loopback hosts are never reached through a proxy;
//   - libcurl adds no "Expect: 100-continue" and no default "Content-Type"; a header
//     with an empty value is sent empty (not dropped);
//   - a header name or value holding a carriage return, line feed or NUL, or a name
//     holding ":" or a blank, fails the request with `URLError::unknown` before anything is
//     sent, so that a value cannot add header lines of its own;
//   - libcurl's verbose output stays off.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "llm/http_transport.h"

namespace tavrel::llm {

namespace detail {
struct CurlTransfer;
}

class CurlSession final : public HTTPSession, public std::enable_shared_from_this<CurlSession> {
 public:
  static std::shared_ptr<CurlSession> make();
  ~CurlSession() override;

  std::pair<std::string, HTTPResponse> data(const HTTPRequest& request,
                                            std::stop_token stop) override;
  HTTPResponse bytes(const HTTPRequest& request, const HeadHandler& onHead,
                     const BytesHandler& onBytes, std::stop_token stop) override;
  void invalidateAndCancel() override;

  // The `URLError` code of a libcurl result: time-out -1001, host not found -1003, cannot
  // connect -1004, connection lost -1005, TLS failure -1200, untrusted certificate -1202,
  // anything else -1.
  static int urlErrorCode(int curlCode);

 private:
  struct Lane;

  CurlSession() = default;
  Lane* acquire();
  void release(Lane* lane);
  HTTPResponse run(const HTTPRequest& request, detail::CurlTransfer& transfer,
                   std::stop_token stop);

  std::mutex mu_;
  bool invalid_ = false;
  std::vector<Lane*> idle_;
  std::set<Lane*> active_;
};

}  // namespace tavrel::llm
