// Turning a model's structured reply into a value: the JSON part of the reply is cut out of
// fences and prose, then decoded; a reply that does not decode is the model layer's
// `badResponse`.
#pragma once

#include <string>
#include <string_view>

#include "llm/generation.h"
#include "llm/json_value.h"
#include "llm/llm_errors.h"
#include "platform/platform_errors.h"
#include "platform/record.h"

namespace tavrel::llm {

namespace StructuredDecoding {
// The JSON part of a reply: fences and surrounding prose cut away.
std::string stripFences(std::string_view text);
// Checks the finish reason and strips the text; gives the JSON text to decode or throws
// `LLMError` ("response was truncated (finish: length)", "content filter",
// "model refused: …", "empty response").
std::string prepare(std::string_view text, FinishReason finish);

// Decodes a `T` with `decode(const JSONValue&)`; a failure throws
// `badResponse("response was not <typeName>")`.
template <typename T, typename Decode>
T decode(std::string_view typeName, std::string_view text, FinishReason finish, Decode decode) {
  std::string json = prepare(text, finish);
  try {
    return decode(JSONValue::fromData(json));
  } catch (const DecodingError&) {
    throw LLMError::badResponse("response was not " + std::string(typeName));
  }
}
}  // namespace StructuredDecoding

// The structured-decoding front for a record `T` (platform/record.h, declared with
// TAVREL_RECORD) with `static constexpr std::string_view typeName`.
template <Record T>
struct Structured {
  static T decode(const ChatResponse& response) { return decode(response.text, response.finish); }
  static T decode(std::string_view text, FinishReason finish) {
    // A generic parameter keeps the call dependent: `json::Value` is only declared here.
    return StructuredDecoding::decode<T>(T::typeName, text, finish,
                                         [](const auto& v) { return T::fromJSON(v.document()); });
  }
};

}  // namespace tavrel::llm
