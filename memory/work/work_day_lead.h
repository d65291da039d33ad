// The day's opening line (`WorkDayLead`: at most two sentences over the day's tasks and
// meetings) and the day recap (`WorkDayRecap`: the day in two or three sentences from a longer
// summary), each written by the `work_context` model as a JSON object with one `text` field
// and checked for length, sentences and grounding before it is kept. Task and meeting titles
// are masked before the model sees them; a text holding a mask placeholder is refused. Nothing
// throws: every failure is an outcome with a reason word.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/json_value.h"
#include "llm/prompt_template.h"
#include "memory/llm_client.h"

namespace tavrel::memory {

namespace WorkDayLead {

// What a write gave: the text, or why there is none ("nothing", "empty", "too_long",
// "too_many_sentences", "unsupported"; "transport" or "parse" for a failed call).
struct Outcome {
  enum class Kind { written, refused, failed };
  Kind kind = Kind::refused;
  std::string text;
  bool operator==(const Outcome&) const = default;

  static Outcome written(std::string text) { return {Kind::written, std::move(text)}; }
  static Outcome refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
  static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
};

inline constexpr llm::ModelRole role = llm::ModelRole::workContext;
inline constexpr const char* promptName = "brief_lead";
inline constexpr const char* policyVersion = "brief-lead-1";

namespace Limits {
inline constexpr size_t maxCharacters = 280;
inline constexpr int64_t maxSentences = 2;
inline constexpr size_t tasks = 6;
inline constexpr size_t meetings = 4;
inline constexpr int64_t deadlineMs = 20000;
}  // namespace Limits

struct Task {
  std::string title;
  std::optional<std::string> line{};
  std::optional<std::string> due{};
  bool late = false;
  bool waitingOnYou = false;
  bool operator==(const Task&) const = default;
};

struct Meeting {
  std::string time;
  std::string title;
  int64_t others = 0;
  bool operator==(const Meeting&) const = default;
};

struct Input {
  std::string day;
  int64_t open = 0;
  int64_t late = 0;
  int64_t waitingOnYou = 0;
  std::vector<Task> tasks;
  std::vector<Meeting> meetings;
  std::optional<std::string> me{};
  bool operator==(const Input&) const = default;
};

// Whether a text is borne out by the material; the caller's check, callable from any thread.
using Verify = std::function<bool(const std::string& text, const std::string& material)>;

// The answer schema shared by the lead and the recap.
const llm::JSONValue& schema();
std::string material(const Input& input);
// 16 hexadecimal digits naming the input's material.
std::string rev(const Input& input);
Outcome write(const Input& input, const LLMClient& client, const llm::PromptTemplate& prompt,
              const Verify& verify);

}  // namespace WorkDayLead

namespace WorkDayRecap {

inline constexpr const char* promptName = "brief_day";

namespace Limits {
inline constexpr size_t maxCharacters = 380;
inline constexpr int64_t maxSentences = 3;
inline constexpr size_t materialChars = 6000;
inline constexpr int64_t deadlineMs = 20000;
}  // namespace Limits

// The summary as one plain paragraph: citation markers, list and heading marks and "**"
// removed.
std::string plain(std::string_view summary);
// The text up to and including its `count`-th sentence end (all of it when shorter).
std::string firstSentences(std::string_view text, int64_t count);
WorkDayLead::Outcome write(std::string_view summary, const LLMClient& client,
                           const llm::PromptTemplate& prompt, const WorkDayLead::Verify& verify);

}  // namespace WorkDayRecap

}  // namespace tavrel::memory
