// Fuzzes the small readers of HTTP values: URL components, Retry-After, allowance headers
// and ISO 8601 times.
//
// Seed lines: tests/fixtures/llm/http_values.seeds
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "llm/gateway_model.h"
#include "llm/url_components.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  std::string text(reinterpret_cast<const char*>(data), size);
  HTTPResponse response;
  response.headers.add("Retry-After", text);
  HTTPTransport::retryAfter(response);
  GatewayAllowance::parse(text);
  parseInternetDateTime(text);
  for (bool lenient : {false, true}) {
    if (auto url = URLComponents::parse(text, lenient)) {
      url->host();
      url->hasLoopbackHost();
      std::string path = url->path();
      url->setPath(path + "/v1/llm/chat");
      url->setQueryItems({{text, text}});
      // What the components write reads back.
      if (auto written = url->string())
        if (!URLComponents::parse(*written, true)) __builtin_trap();
    }
  }
  return 0;
}
