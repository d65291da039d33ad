// The gateway client's chat: one-shot completion (plain and structured), the reply readers
// shared with batches and streams, and the streamed completion over server-sent events.
#include "llm/gateway_model.h"
#include "llm/gateway_replies.h"
#include "llm/gesture_timing.h"
#include "platform/text.h"

namespace tavrel::llm {

namespace {

// Thrown through the transport when the caller's sink fails, so that the sink's own
// exception reaches the caller unchanged rather than mapped as a transport failure.
struct SinkFailed {};

}  // namespace

// ---- Request --------------------------------------------------------------------------------

std::optional<JSONValue> GatewayModel::encode(const GenerationOptions& o) {
  JSONValue out = JSONValue::emptyObject();
  if (o.maxOutputTokens) out.set("maxOutputTokens", *o.maxOutputTokens);
  if (o.temperature) out.set("temperature", *o.temperature);
  if (!o.stopSequences.empty()) {
    JSONValue::Array stops(o.stopSequences.begin(), o.stopSequences.end());
    out.set("stopSequences", JSONValue(std::move(stops)));
  }
  if (o.jsonSchema) out.set("jsonSchema", *o.jsonSchema);
  if (o.schemaName) out.set("schemaName", *o.schemaName);
  if (o.toolChoice == ToolChoice::none) out.set("toolChoice", "none");
  if (o.toolChoice == ToolChoice::required) out.set("toolChoice", "required");
  if (o.reasoningEffort) out.set("reasoningEffort", *o.reasoningEffort);
  if (out.objectValue()->empty()) return std::nullopt;
  return out;
}

JSONValue GatewayModel::requestBody(const std::vector<ChatMessage>& messages,
                                    const std::vector<ToolSpec>& tools,
                                    const GenerationOptions& options) const {
  JSONValue body = JSONValue::object(
      {{"role", std::string(role_ ? rawValue(*role_) : rawValue(ModelRole::assistant))},
       {"messages", toJSON(messages)}});
  if (!tools.empty()) body.set("tools", toJSON(tools));
  if (auto o = encode(options)) body.set("options", std::move(*o));
  return body;
}

ChatResponse GatewayModel::complete(const std::vector<ChatMessage>& messages,
                                    const std::vector<ToolSpec>& tools,
                                    const GenerationOptions& options, std::stop_token stop) {
  return complete(messages, tools, options, completionTimeout, stop);
}

ChatResponse GatewayModel::complete(const std::vector<ChatMessage>& messages,
                                    const std::vector<ToolSpec>& tools,
                                    const GenerationOptions& options, double timeout,
                                    std::stop_token stop) {
  JSONValue body = requestBody(messages, tools, options);
  std::string_view path;
  if (!options.jsonSchema) {
    body.set("stream", false);
    path = "/v1/llm/chat";
  } else {
    body.set("json_schema", *options.jsonSchema);
    if (options.schemaName) body.set("schema_name", *options.schemaName);
    path = "/v1/llm/structured";
  }
  return parse(post(path, body, timeout, stop), ref_);
}

// ---- Reply readers --------------------------------------------------------------------------

ChatResponse GatewayModel::parse(const JSONValue& json, const ModelRef& fallback) {
  const std::string* text = membersOf(&json) ? stringMember(json, "text") : nullptr;
  if (!text) throw LLMError::badResponse("no text in response");
  ChatResponse out;
  out.text = *text;
  const JSONValue* calls = json["tool_calls"];
  if (!calls || !calls->arrayValue()) calls = json["toolCalls"];
  if (calls && calls->arrayValue()) {
    for (const JSONValue& element : *calls->arrayValue()) {
      if (!membersOf(&element)) continue;
      const std::string* id = stringMember(element, "id");
      const std::string* name = stringMember(element, "name");
      if (!id || !name) continue;
      const JSONValue* arguments = element["arguments"];
      out.toolCalls.push_back(
          ToolCall{*id, *name, arguments ? *arguments : JSONValue::emptyObject()});
    }
  }
  out.finish = FinishReason::other;
  if (const std::string* finish = stringMember(json, "finish"))
    out.finish = finishReasonFromRaw(*finish).value_or(FinishReason::other);
  if (out.finish == FinishReason::contentFilter && out.text.empty() && out.toolCalls.empty())
    throw LLMError::contentFiltered("gateway content filter");
  out.usage = usage(json["usage"]);
  out.model = model(json["model"]).value_or(fallback);
  // The snake_case member wins whenever it is present, even when it is unusable.
  const JSONValue* blocks = json["provider_blocks"];
  out.providerBlocks = providerBlocks(blocks ? blocks : json["providerBlocks"]);
  out.raw = json;
  return out;
}

std::optional<Usage> GatewayModel::usage(const JSONValue* json) {
  if (!membersOf(json)) return std::nullopt;
  const JSONValue* input = (*json)["input_tokens"];
  const JSONValue* output = (*json)["output_tokens"];
  auto in = input ? input->doubleValue() : std::nullopt;
  auto out = output ? output->doubleValue() : std::nullopt;
  if (!in || !out) return std::nullopt;
  // A cached count outside 0 … input becomes -1 in `Usage` itself.
  return Usage(UsageNumbers::reported(*in), UsageNumbers::reported(*out),
               UsageNumbers::cachedToken((*json)["cached_input_tokens"]));
}

std::optional<ModelRef> GatewayModel::model(const JSONValue* json) {
  if (!membersOf(json)) return std::nullopt;
  const std::string* provider = stringMember(*json, "provider");
  const std::string* id = stringMember(*json, "id");
  if (!provider || !id) return std::nullopt;
  auto p = providerFromRaw(*provider);
  if (!p) return std::nullopt;
  return ModelRef{*p, *id};
}

std::optional<ProviderBlocks> GatewayModel::providerBlocks(const JSONValue* json) {
  if (!json || !json->objectValue()) return std::nullopt;
  ProviderBlocks blocks;
  try {
    blocks = providerBlocksFromJSON(*json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string trimmed = platform::trimmed(blocks.json, platform::TrimSet::whitespacesAndNewlines);
  if (blocks.provider.empty() || trimmed.empty() || trimmed.front() != '[' || trimmed.back() != ']')
    return std::nullopt;
  return blocks;
}

// ---- Streaming ------------------------------------------------------------------------------

std::optional<StreamEvent> GatewayModel::progress(const JSONValue& json) {
  const std::string* text = json.objectValue() ? stringMember(json, "text") : nullptr;
  if (!text) return std::nullopt;
  std::string trimmed = platform::trimmed(*text, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return std::nullopt;
  return StreamEvent(Progress{std::move(trimmed)});
}

std::optional<StreamEvent> GatewayModel::streamEvent(const SSEEvent& event,
                                                     const ModelRef& fallback) {
  std::optional<JSONValue> json = JSONValue::parse(event.data);
  if (!json) {
    if (event.event == "progress") return std::nullopt;
    throw LLMError::badResponse("stream event was not JSON");
  }
  if (!event.event) return std::nullopt;
  const std::string& name = *event.event;
  if (name == "text_delta") {
    const std::string* text = json->objectValue() ? stringMember(*json, "text") : nullptr;
    return StreamEvent(TextDelta{text ? *text : std::string()});
  }
  if (name == "progress") return progress(*json);
  if (name == "tool_call_delta") {
    ToolCallDelta delta;
    if (json->objectValue()) {
      if (const JSONValue* index = (*json)["index"])
        if (auto d = index->doubleValue()) delta.index = wholeNumber(*d);
      if (const std::string* id = stringMember(*json, "id")) delta.id = *id;
      if (const std::string* n = stringMember(*json, "name")) delta.name = *n;
      if (const std::string* a = stringMember(*json, "arguments_delta")) delta.argumentsDelta = *a;
    }
    return StreamEvent(std::move(delta));
  }
  if (name == "finished") return StreamEvent(Finished{parse(*json, fallback)});
  if (name == "error") throw error(*json, 500, std::nullopt);
  return std::nullopt;
}

void GatewayModel::stream(const std::vector<ChatMessage>& messages,
                          const std::vector<ToolSpec>& tools, const GenerationOptions& options,
                          const StreamSink& sink, std::stop_token stop) {
  std::exception_ptr sinkError;
  try {
    JSONValue body = requestBody(messages, tools, options);
    body.set("stream", true);
    HTTPRequest request = makeRequest("/v1/llm/chat", "POST", {}, body.data(), "text/event-stream",
                                      streamTimeout, stop);
    std::shared_ptr<ModelStreamTiming> timing = ModelStreamTiming::current();
    if (timing) timing->requested(request.body ? static_cast<int64_t>(request.body->size()) : 0);
    auto onResponse = [&](const HTTPResponse& response) {
      if (timing) timing->responded();
      reportUsage(response);
    };
    auto statusError = [](const HTTPResponse& response, const std::string& data) {
      return error(errorBodyJSON(data), response.status, HTTPTransport::retryAfter(response));
    };
    auto onEvent = [&](const SSEEvent& event) {
      std::optional<StreamEvent> mapped = streamEvent(event, ref_);
      if (!mapped) return;
      try {
        sink(*mapped);
      } catch (...) {
        sinkError = std::current_exception();
        throw SinkFailed{};
      }
    };
    http_.sseEvents(request, ref_.id, onResponse, statusError, onEvent, stop);
  } catch (const SinkFailed&) {
    std::rethrow_exception(sinkError);
  } catch (const std::exception& e) {
    throw HTTPTransport::mapTransportError(e);
  }
}

}  // namespace tavrel::llm
