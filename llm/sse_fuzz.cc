// Fuzzes the server-sent event reader and the mapping of each event to a stream event. The
// first byte chooses where the body is cut into two pieces, as the network might.
//
// Seeds: tests/fixtures/llm/sse/*.sse
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "llm/gateway_model.h"
#include "llm/sse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = body.empty() ? 0 : data[0] % (body.size() + 1);
  ModelRef fallback{ProviderID::gateway, "m"};
  SSEReader reader;
  auto map = [&](const SSEEvent& e) {
    try {
      GatewayModel::streamEvent(e, fallback);
    } catch (const LLMError&) {
    }
  };
  try {
    reader.feed(body.substr(0, cut), map);
    reader.feed(body.substr(cut), map);
    reader.finish(map);
  } catch (const LLMError&) {
  }
  return 0;
}
