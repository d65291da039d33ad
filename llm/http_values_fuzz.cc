// Fuzzes the small readers of HTTP values: URL components, Retry-After, allowance headers
// and ISO 8601 times.
//
// Seed lines: tests/fixtures/llm/http_values.seeds
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "llm/gateway_model.h"
#include "platform/url_components.h"
#include "platform/zone_days.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  std::string text(reinterpret_cast<const char*>(data), size);
  HTTPResponse response;
  response.headers.add("Retry-After", text);
  HTTPTransport::retryAfter(response);
  GatewayAllowance::parse(text);
  tavrel::platform::parseInternetDateTime(text);
  using tavrel::platform::URLComponents;
  using tavrel::platform::URLReading;
  for (URLReading reading :
       {URLReading::strict, URLReading::lenient, URLReading::lenientNonASCII}) {
    if (auto url = URLComponents::parse(text, reading)) {
      url->host();
      url->port();
      url->queryItems();
      url->hasLoopbackHost();
      // What a parse gave writes back to the very text.
      if (url->string() != text) __builtin_trap();
      std::string path = url->path();
      url->setPath(path + "/v1/llm/chat");
      url->setQueryItems({{text, text}});
      // What the components write reads back.
      if (auto written = url->string())
        if (!URLComponents::parse(*written, URLReading::lenientNonASCII)) __builtin_trap();
    }
  }
  return 0;
}
