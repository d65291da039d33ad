// The memory's prompt templates: one Markdown file per prompt in the prompts directory
// ("<directory>/<name>.md"), with "{{name}}" placeholders filled from each step's variables
// (llm/prompt_template.h gives the syntax). Nothing is built in and nothing is cached: a
// missing file fails the step, and an edited file counts from the next render on.
//
//   PromptLibrary prompts{promptsDir};
//   std::string system = prompts.render("rollup_hour", "rollup_short",
//                                       {{"level", "hour"}, {"period", "..."}});
//
// The names the memory asks for, each with its fallback and variables:
//   session_digest                   session_id, app, started_at, ended_at
//   rollup_<level> → rollup_short (hour, day) or rollup_long (week, month, year)
//                                    level, period, period_start, period_end, source_count
//   followup_review                  day
//   identity_refresh → identity      today, categories, open_followups, current_facts
//   memory_judge                     today
//   wiki_page                        name, type, aliases, today, allowed_snapshot_ids
//
// Failures are MemoryError::prompt: "<name>.md: <why the load failed>" without a fallback,
// "neither <name>.md nor <fallback>.md in <directory>" with one. A placeholder without a
// variable is no error: it stays as written, and the render logs (category memory)
// "prompt <name> missing variables: <names joined by ','>".
//
// A plain value; renders may run on any number of threads at once.
#pragma once

#include <optional>
#include <string>

#include "llm/prompt_template.h"

namespace tavrel::memory {

struct PromptLibrary {
  using Variables = llm::PromptTemplate::Variables;

  std::string directory;

  // The template `name`, else `fallback` (which then names the template). Throws
  // MemoryError::prompt.
  llm::PromptTemplate templateNamed(const std::string& name,
                                    const std::optional<std::string>& fallback = {}) const;
  // The found template with `variables` filled in. Throws what `templateNamed` throws.
  std::string render(const std::string& name, const std::optional<std::string>& fallback,
                     const Variables& variables) const;

  // The templates shipped with the product, in memory/prompts/.
  static const char* const shippedNames[7];

  bool operator==(const PromptLibrary&) const = default;
};

}  // namespace tavrel::memory
