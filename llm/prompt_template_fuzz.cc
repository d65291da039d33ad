// Fuzzes the prompt template scanner: filling, listing and splitting. The input is the
// template body; its placeholder names become the variables (each value a marker that must
// come out unchanged), and every other name is volatile.
//
// Seeds: tests/fixtures/llm/prompts/*.md
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "llm/prompt_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::llm;
  PromptTemplate t{"fuzz", std::string(reinterpret_cast<const char*>(data), size)};

  // Nothing to fill: the body comes back as it is, and every name is missing.
  if (t.render({}) != t.system) std::abort();
  std::vector<std::string> names = t.variables();
  if (t.missingVariables({}) != names) std::abort();
  std::set<std::string> distinct(names.begin(), names.end());
  if (distinct.size() != names.size() || distinct.count("")) std::abort();

  PromptTemplate::Variables vars;
  std::set<std::string> volatileNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % 2) {
      volatileNames.insert(names[i]);
    } else {
      vars[names[i]] = "\x01" + std::to_string(i) + "\x02";
    }
  }
  if (!t.missingVariables(vars).empty() && volatileNames.empty()) std::abort();
  std::string filled = t.render(vars);
  // Every filled name left its value in the output.
  for (const auto& [name, value] : vars)
    if (filled.find(value) == std::string::npos) std::abort();
  PromptTemplate::Split split = t.renderSplit(vars, volatileNames);
  // Both parts come back trimmed.
  for (const std::string* part : {&split.stable, &split.volatile_}) {
    if (part->empty()) continue;
    for (char c : {part->front(), part->back()})
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') std::abort();
  }
  return 0;
}
