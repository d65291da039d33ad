// One call of a tool of the running app from a command's handler, over the call's transport
// (cli/flow_transport.h), and the reading of its answer that the app commands share.
//
//   FlowReply reply = answerFromApp(call, "island_control", R"({"action":"state"})");
//   JSONObject state = payloadObject(reply, "island_control");
#pragma once

#include <optional>
#include <string>

#include "cli/command_table.h"
#include "cli/flow_transport.h"
#include "cli/json_object.h"

namespace tavrel::cli {

// Calls the tool `tool` with `argumentsJSON` through `call.transport` (which must be set),
// run through Blocking; `timeout` absent: the transport's idle time-out. Never throws.
FlowReply callApp(const CommandCall& call, const std::string& tool,
                  const std::string& argumentsJSON, std::optional<double> timeout = std::nullopt);

// The same call for a command that reports the app's answer as it is: returns the `ok`
// reply and throws any other as its failure (`replyFailure`: a refusal unchanged, an
// unreachable text raised and ended with a full stop, CLIError::notRunning).
FlowReply answerFromApp(const CommandCall& call, const std::string& tool,
                        const std::string& argumentsJSON,
                        std::optional<double> timeout = std::nullopt);

// The payload of an `ok` reply read as an object; throws CLIError::failure "Tavrel answered
// <tool> with something that is not a JSON object." when it is not one.
JSONObject payloadObject(const FlowReply& reply, const std::string& tool);

}  // namespace tavrel::cli
