#include "memory/prompt_library.h"

#include "memory/memory_errors.h"
#include "platform/log.h"

namespace tavrel::memory {

const char* const PromptLibrary::shippedNames[] = {
    "session_digest",   "rollup_short", "rollup_long", "followup_review",
    "identity_refresh", "memory_judge", "wiki_page",
};

llm::PromptTemplate PromptLibrary::templateNamed(const std::string& name,
                                                 const std::optional<std::string>& fallback) const {
  try {
    return llm::PromptTemplate::load(name, directory);
  } catch (const llm::PromptTemplate::Error& error) {
    if (!fallback) throw MemoryError::prompt(name + ".md: " + error.description());
  }
  try {
    return llm::PromptTemplate::load(*fallback, directory);
  } catch (const llm::PromptTemplate::Error&) {
    throw MemoryError::prompt("neither " + name + ".md nor " + *fallback + ".md in " + directory);
  }
}

std::string PromptLibrary::render(const std::string& name,
                                  const std::optional<std::string>& fallback,
                                  const Variables& variables) const {
  const llm::PromptTemplate found = templateNamed(name, fallback);
  const std::vector<std::string> missing = found.missingVariables(variables);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : ",") + m;
    platform::Logger("memory").info("prompt " + name + " missing variables: " + names);
  }
  return found.render(variables);
}

}  // namespace tavrel::memory
