// Batch, embedding, transcription and web-search values.
//
// JSON forms:
//   BatchJob             {"id", "provider", "state", "submitted_at", "result_ref"?}
//   TranscriptionSegment {"startMs", "endMs", "text", "speaker"?, "noSpeechProbability"?,
//                         "avgLogprob"?}
//   TranscriptionResult  {"text", "language"?, "durationMs", "segments", "audioSeconds"}
//   WebSource            {"title", "url"}
// The other values here have no JSON form of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/generation.h"

namespace tavrel::llm {

struct EmbeddingResponse {
  std::vector<std::vector<float>> vectors;
  std::optional<Usage> usage;

  friend bool operator==(const EmbeddingResponse&, const EmbeddingResponse&) = default;
};

enum class BatchState { queued, running, done, failed, cancelled };
TAVREL_ENUM_TEXTS(BatchState, "queued", "running", "done", "failed", "cancelled");
std::string_view rawValue(BatchState s);
std::optional<BatchState> batchStateFromRaw(std::string_view text);

struct BatchRequest {
  std::string customID;
  std::vector<ChatMessage> messages;
  GenerationOptions options;

  friend bool operator==(const BatchRequest&, const BatchRequest&) = default;
};

struct BatchJob {
  std::string id;
  ProviderID provider = ProviderID::gateway;
  BatchState state = BatchState::queued;
  int64_t submittedAt = 0;  // as the backend reports it; kept unchanged
  std::optional<std::string> resultRef;

  static constexpr auto members() {
    using R = BatchJob;
    return Members{member("id", &R::id), member("provider", &R::provider),
                   member("state", &R::state), member("submitted_at", &R::submittedAt),
                   member("result_ref", &R::resultRef)};
  }

  friend bool operator==(const BatchJob&, const BatchJob&) = default;
};

struct BatchResult {
  std::string customID;
  std::optional<ChatResponse> response;
  std::optional<std::string> error;

  friend bool operator==(const BatchResult&, const BatchResult&) = default;
};

struct TranscriptionRequest {
  static constexpr std::string_view wave = "audio/wav";
  static constexpr std::string_view mpeg = "audio/mpeg";
  static constexpr std::string_view mpeg4 = "audio/mp4";
  static constexpr std::string_view webm = "audio/webm";

  std::string audio;
  std::string mediaType;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
  std::optional<int64_t> durationMilliseconds;

  friend bool operator==(const TranscriptionRequest&, const TranscriptionRequest&) = default;
};

struct TranscriptionSegment {
  int64_t startMs = 0;
  int64_t endMs = 0;
  std::string text;
  std::optional<std::string> speaker;
  std::optional<double> noSpeechProbability;
  std::optional<double> averageLogProbability;

  static constexpr auto members() {
    using R = TranscriptionSegment;
    return Members{member("startMs", &R::startMs),
                   member("endMs", &R::endMs),
                   member("text", &R::text),
                   member("speaker", &R::speaker),
                   member("noSpeechProbability", &R::noSpeechProbability),
                   member("avgLogprob", &R::averageLogProbability)};
  }

  friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;
};

struct TranscriptionResult {
  std::string text;
  std::optional<std::string> language;
  int64_t durationMs = 0;
  std::vector<TranscriptionSegment> segments;
  double audioSeconds = 0;

  static constexpr auto members() {
    using R = TranscriptionResult;
    return Members{member("text", &R::text), member("language", &R::language),
                   member("durationMs", &R::durationMs), member("segments", &R::segments),
                   member("audioSeconds", &R::audioSeconds)};
  }

  friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

struct WebSource {
  std::string title;
  std::string url;

  static constexpr auto members() {
    return Members{member("title", &WebSource::title), member("url", &WebSource::url)};
  }

  friend bool operator==(const WebSource&, const WebSource&) = default;
};

struct WebSearchResult {
  std::string answer;
  std::vector<WebSource> sources;

  friend bool operator==(const WebSearchResult&, const WebSearchResult&) = default;
};

JSONValue toJSON(const BatchJob& job);
BatchJob batchJobFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
JSONValue toJSON(const TranscriptionSegment& s);
TranscriptionSegment transcriptionSegmentFromJSON(const JSONValue& v,
                                                  const std::vector<std::string>& path = {});
JSONValue toJSON(const TranscriptionResult& r);
TranscriptionResult transcriptionResultFromJSON(const JSONValue& v,
                                                const std::vector<std::string>& path = {});
JSONValue toJSON(const WebSource& s);
WebSource webSourceFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});

}  // namespace tavrel::llm
