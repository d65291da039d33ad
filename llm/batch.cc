#include "llm/batch.h"

#include "llm/record_json.h"

namespace tavrel::llm {

std::string_view rawValue(BatchState s) { return enumText(s); }

std::optional<BatchState> batchStateFromRaw(std::string_view text) {
  return enumFromText<BatchState>(text);
}

JSONValue toJSON(const BatchJob& job) { return encodeJSONValue(job); }

BatchJob batchJobFromJSON(const JSONValue& v, const std::vector<std::string>& path) {
  return decodeJSONValue<BatchJob>(v, path);
}

JSONValue toJSON(const TranscriptionSegment& s) { return encodeJSONValue(s); }

TranscriptionSegment transcriptionSegmentFromJSON(const JSONValue& v,
                                                  const std::vector<std::string>& path) {
  return decodeJSONValue<TranscriptionSegment>(v, path);
}

JSONValue toJSON(const TranscriptionResult& t) { return encodeJSONValue(t); }

TranscriptionResult transcriptionResultFromJSON(const JSONValue& v,
                                                const std::vector<std::string>& path) {
  return decodeJSONValue<TranscriptionResult>(v, path);
}

JSONValue toJSON(const WebSource& s) { return encodeJSONValue(s); }

WebSource webSourceFromJSON(const JSONValue& v, const std::vector<std::string>& path) {
  return decodeJSONValue<WebSource>(v, path);
}

}  // namespace tavrel::llm
