// Fuzz target: the model layer's decoders (the JSON value, chat messages and tool specs,
// decision requests and responses, batch jobs, transcriptions, the model catalogue, served
// feature flags, the gateway's allowance header).
//
// Properties: decoding never crashes and refuses bad input only with DecodingError; a value
// that decodes encodes to JSON that decodes to a value encoding the same JSON again.
//
// Seeds: tests/fixtures/llm/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "llm/batch.h"
#include "llm/chat.h"
#include "llm/decision.h"
#include "llm/feature_flags.h"
#include "llm/gateway_values.h"
#include "llm/json_value.h"
#include "llm/models.h"
#include "platform/platform_errors.h"

namespace {

using namespace tavrel::llm;
using tavrel::DecodingError;

// A failed property: says which, then aborts (libFuzzer saves the input).
#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

// Decodes `value`, encodes the result, decodes and encodes that again: the two encodings
// must be the same text.
void stable(const JSONValue& value,
            const std::function<std::optional<JSONValue>(const JSONValue&)>& decodeEncode) {
  std::optional<JSONValue> once;
  try {
    once = decodeEncode(value);
  } catch (const DecodingError&) {
    return;
  }
  if (!once) return;
  const std::optional<JSONValue> reread = JSONValue::parse(once->data());
  require(reread && *reread == *once);
  const std::optional<JSONValue> twice = decodeEncode(*reread);
  require(twice && twice->data() == once->data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)GatewayAllowance::parse(text);
  try {
    (void)decodeModelsConfig(text);
  } catch (const DecodingError&) {
  }
  const std::optional<JSONValue> value = JSONValue::parse(text);
  if (!value) return 0;
  require(JSONValue::parse(value->data()) == value);
  (void)FeatureFlags::fromJSON(&*value);

  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    return toJSON(chatMessageFromJSON(v));
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    return toJSON(toolSpecFromJSON(v));
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    return toJSON(batchJobFromJSON(v));
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    return toJSON(transcriptionResultFromJSON(v));
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    auto r = DecisionRequest::fromJSON(v);
    return r ? std::optional<JSONValue>(r->json()) : std::nullopt;
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    auto r = DecisionResponse::fromJSON(v);
    return r ? std::optional<JSONValue>(r->json()) : std::nullopt;
  });
  stable(*value, [](const JSONValue& v) -> std::optional<JSONValue> {
    return toJSON(decodeModelsConfig(v.data()));
  });
  return 0;
}
