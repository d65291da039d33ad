// Who said each line of an AI coding agent's terminal pane or of a text its hooks deliver:
// the user's sent and unsent prompts, the agent's answers and questions, the interface's
// furniture and progress lines, messages relayed from other agent sessions, and tool output.
// Pure functions over the line tests of speaker_lines.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/calls/speaker_lines.h"

namespace tavrel::store {

enum class LineSpeaker {
  userSent,
  userUnsent,
  agentAnswer,
  agentQuestion,
  agentProgress,
  interAgent,
  toolOutput
};
TAVREL_ENUM_TEXTS(LineSpeaker, "user_sent", "user_unsent", "agent_answer", "agent_question",
                  "agent_progress", "inter_agent", "tool_output");

enum class HookTextEvent { request, report };
TAVREL_ENUM_TEXTS(HookTextEvent, "request", "report");

struct SpokenLine {
  int64_t index = 0;
  int64_t offset = 0;
  int64_t length = 0;
  LineSpeaker speaker = LineSpeaker::agentProgress;
  bool operator==(const SpokenLine&) const = default;
};

namespace SpeakerModel {

// The agent's input box: its prompt line and the ruler closing it below, when there is one.
struct InputBox {
  int64_t promptIndex = 0;
  std::optional<int64_t> closingRuler{};
  bool operator==(const InputBox&) const = default;
};

std::vector<SpokenLine> walk(const std::vector<Line>& lines);
std::vector<bool> interAgentLines(const std::vector<Line>& lines,
                                  const std::vector<bool>& isMarkerLine);
std::optional<InputBox> inputBox(const std::vector<Line>& lines,
                                 const std::vector<bool>& isMarkerLine,
                                 const std::vector<bool>& isFurniture);

// One speaker per line of a pane's text (an empty text is one blank line).
std::vector<SpokenLine> label(std::string_view pane);
// One speaker per line of a hook's text, by the event alone (no walk).
std::vector<SpokenLine> label(std::string_view hookText, HookTextEvent event);

}  // namespace SpeakerModel

}  // namespace tavrel::store
