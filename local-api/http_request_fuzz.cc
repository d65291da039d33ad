// Fuzz target: the request reader of MCP over HTTP (local-api/http_request.h). A request that
// reads must have a non-empty upper-case method and a target without blanks, lower-case
// header names, a body that is exactly the bytes after the head, and a refusal (if any)
// from the fixed list; reading never crashes.
//
// Seeds: tests/fixtures/local-api/http-*.bin
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "local-api/http_request.h"

using namespace tavrel::localapi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::optional<HTTPRequest> request = HTTPRequest::parse(bytes);
  size_t headEnd = bytes.find("\r\n\r\n");
  if (!request) return 0;
  if (headEnd == std::string::npos) std::abort();
  if (request->method.empty() || request->target.empty()) std::abort();
  if (request->target.find(' ') != std::string::npos) std::abort();
  for (char c : request->method) {
    if (c >= 'a' && c <= 'z') std::abort();
  }
  for (const auto& [name, value] : request->headers) {
    for (char c : name) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  if (request->body != bytes.substr(headEnd + 4)) std::abort();
  std::optional<HTTPRefusal> refusal = refuse(*request, "token", 64);
  if (refusal) {
    int status = statusOf(*refusal);
    if (status != 400 && status != 401 && status != 403 && status != 405 && status != 413) std::abort();
    if (httpRefusalNamed(wordOf(*refusal)) != refusal) std::abort();
  } else {
    // Accepted: a POST with a token and a Content-Length within the limit.
    if (request->method != "POST" || request->bearerToken() != "token") std::abort();
    std::optional<int64_t> length = request->contentLength();
    if (!length || *length < 0 || *length > 64) std::abort();
  }
  return 0;
}
