// The morning and evening line: the one short message the app says first twice a day. In the
// morning it sums up the open tasks and asks what to focus on; at the day's end it says what
// was closed and what is left. `write` asks the `work_plan` model for it and keeps the line
// only when it passes strict checks (length, balanced quotes, the person's language, only the
// given titles quoted, only the given counts as numbers, no citation marks, a question where
// one is due); `fixed` writes it by rule. Titles, the first name and app names are masked
// before a model sees them. `write` never throws: a failed call or a refused line gives none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "llm/prompt_template.h"
#include "memory/llm_client.h"
#include "memory/work/said_types.h"
#include "memory/work/work_day_morning.h"
#include "platform/enum_texts.h"
#include "privacy/masker.h"

namespace tavrel::memory::WorkDayLine {

inline constexpr llm::ModelRole role = llm::ModelRole::workPlan;
// The time budget of one write, for the caller.
inline constexpr int64_t deadlineMs = 3000;
inline constexpr size_t maxCharacters = 220;

enum class Moment { morning, evening };
TAVREL_ENUM_TEXTS(Moment, "morning", "evening");

struct Material {
  Moment moment = Moment::morning;
  WorkLanguage language = WorkLanguage::en;
  std::optional<std::string> firstName{};
  std::string weekday;
  int64_t openCount = 0;
  int64_t closedCount = 0;
  int64_t leftCount = 0;
  std::vector<std::string> titles;
  int64_t moreCount = 0;
  std::vector<WorkMorning::Source> sources;
  bool operator==(const Material&) const = default;
};

std::optional<std::string> write(const LLMClient& client, const llm::PromptTemplate& prompt,
                                 const Material& material, const privacy::Masker& masker);
std::string fixed(const Material& material);
// The trimmed line when it passes every check.
std::optional<std::string> accept(std::string_view text, const Material& material);
std::map<std::string, std::string> variables(const Material& material);
// The material text shown to the model.
std::string materialText(const Material& material);

bool isWellQuoted(std::string_view text);
// The spans between guillemets.
std::vector<std::string> quoted(std::string_view text);
// The runs of numeric characters outside guillemets.
std::set<std::string> numbers(std::string_view text);

}  // namespace tavrel::memory::WorkDayLine
