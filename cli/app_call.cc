#include "cli/app_call.h"

#include "cli/blocking.h"

namespace tavrel::cli {

FlowReply callApp(const CommandCall& call, const std::string& tool,
                  const std::string& argumentsJSON, std::optional<double> timeout) {
  FlowTransport& transport = *call.transport;
  return Blocking::run([&] { return transport.call(tool, argumentsJSON, timeout); });
}

FlowReply answerFromApp(const CommandCall& call, const std::string& tool,
                        const std::string& argumentsJSON, std::optional<double> timeout) {
  FlowReply reply = callApp(call, tool, argumentsJSON, timeout);
  if (auto failure = replyFailure(reply)) throw *failure;
  return reply;
}

JSONObject payloadObject(const FlowReply& reply, const std::string& tool) {
  auto payload = JSONObject::parse(reply.payloadJSON);
  if (!payload) {
    throw CLIError::failure("Tavrel answered " + tool +
                            " with something that is not a JSON object.");
  }
  return std::move(*payload);
}

}  // namespace tavrel::cli
