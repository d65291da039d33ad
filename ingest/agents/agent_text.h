// The free text of agent session logs turned into what the engine keeps: the user's prompt
// (cleaned, masked, at most 1,000 code points), the agent's reply as a short text with its
// length and as a longer body, the images a turn carries, whether a turn is a shell input
// or a slash command, and a Kiro prompt with its pasted blocks marked.
//
//   AgentText::cleanPrompt("<command-name>/fix</command-name><command-args> x "
//                          "</command-args>", mask);            // "/fix x"
//   AgentText::replyText(longAnswer, mask);   // first 400, " … ", last 300 code points
//
// Strings are handled as Python 3.12 handles them (code points, Python white space,
// Python regular expressions, html.unescape); every text that leaves as a MaskedText has
// passed the mask's input pass (no label) and its general pass. An input of 16,384 UTF-8
// bytes or more is first looked up in the prepared results bound on the thread and, when
// computed, recorded for a bound recorder; the result never depends on which happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "ingest/agents/agent_prepared.h"

namespace tavrel::ingest {

namespace AgentText {

using Reply = AgentPrepared::Reply;

// The prompt of a turn, or none when the turn carries no prompt.
std::optional<engine::MaskedText> cleanPrompt(const std::optional<std::string>& text,
                                              const engine::TextMask& mask);
std::optional<engine::MaskedText> cleanPromptNow(const std::optional<std::string>& text,
                                                 const engine::TextMask& mask);
// The stored reply text and the length in code points of the cleaned text before masking.
std::optional<Reply> replyText(const std::string& text, const engine::TextMask& mask);
std::optional<Reply> replyTextNow(const std::string& text, const engine::TextMask& mask);
// The reply body: line structure kept, at most 6,000 code points.
std::optional<engine::MaskedText> replyBody(const std::string& text, const engine::TextMask& mask);
std::optional<engine::MaskedText> replyBodyNow(const std::string& text,
                                               const engine::TextMask& mask);
// The text of a message content: a string, or the "text"/"input_text" parts of an array
// joined by line feeds (parts left out by leftOut skipped); "" for anything else. Throws
// AgentBadField("text") when a counted part's text is neither a string nor null.
std::string contentText(const std::optional<engine::PyJSON>& content);
// A part starting with "<system-reminder>", or blank once image references are removed.
bool leftOut(const std::string& text);
// A bash-input element around the whole text, or a slash command anywhere.
bool shellOrCommand(const std::string& text);
// Image references and image tags.
int64_t imageCount(const std::string& text);
// Image parts of an array content, else image references in its texts.
int64_t imagesIn(const std::optional<engine::PyJSON>& content);
// The non-empty string contents of the "pastes" array.
std::vector<std::string> kiroPastes(const engine::PyJSONObject& meta);
// Each paste's first occurrence in the content replaced by " [pasted] ".
std::string kiroRaw(const std::string& content, const std::vector<std::string>& pastes);
// At most n code points; a longer text keeps n - 1 and "…".
engine::MaskedText cut(const engine::MaskedText& text, int64_t n);

}  // namespace AgentText

}  // namespace tavrel::ingest
