// The model reading of a task-list window that has no known layout: the window text goes to
// the model under the "work_screen_tasks" schema, and the answer is taken only when every
// task in it passes `accept` against the same text the model saw. Nothing is stored here;
// the rows go to `apply`.
//
//   auto rows = WorkScreenLists::read(client, systemPrompt, App::todoist, s.text, s.capturedAt,
//                                     "2025-03-04", "");
//   if (rows) WorkScreenLists::apply(*rows, App::todoist, *s.id, store, now, "2025-03-04");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/json_value.h"
#include "llm/prompt_template.h"
#include "memory/llm_client.h"
#include "memory/work/work_screen_list_apply.h"
#include "memory/work/work_screen_lists.h"

namespace tavrel::memory::WorkScreenLists {

// The characters of window text shown to the model (and checked against).
inline constexpr size_t materialCharacters = 8'000;

// The answer read from its JSON text: "tasks" with "title" (string), "done" and "today"
// (booleans) required, "due" a string, null or missing; other keys are ignored. Throws
// `DecodingError`.
Output decodeOutput(const llm::JSONValue& value);

// The window text the model is shown: its first 8,000 characters.
std::string_view material(std::string_view text);

// The messages of one reading: the system prompt rendered with "app" (the app's name) and
// "today", then the fenced material with the question.
std::vector<llm::ChatMessage> messages(const llm::PromptTemplate& systemPrompt, App app,
                                       std::string_view material, std::string_view today);

// The rows of the window `text` as the model reads it, or none when the text is blank, the
// call fails, the reply does not decode or any task fails `accept`. One model call with the
// role `role`; `today` ("yyyy-MM-dd") goes into the prompt; due days are read in the zone
// `zoneID` (empty: the host's). Never throws.
std::optional<std::vector<Row>> read(const LLMClient& client,
                                     const llm::PromptTemplate& systemPrompt, App app,
                                     std::string_view text, int64_t capturedAt,
                                     std::string_view today, std::string_view zoneID);

}  // namespace tavrel::memory::WorkScreenLists
