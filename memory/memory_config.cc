#include "memory/memory_config.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace tavrel::memory {

MemoryConfig MemoryConfig::defaults() {
  static const MemoryConfig builtIn{};
  return builtIn;
}

std::optional<int64_t> MemoryConfig::backoffMs(int64_t attempts) const {
  // 1 min, 5 min, 15 min, 1 h: a larger maxAttempts cannot extend the schedule.
  static constexpr int64_t schedule[] = {60000, 300000, 900000, 3600000};
  if (attempts < 1 || attempts > 4 || attempts >= maxAttempts) return std::nullopt;
  return schedule[attempts - 1];
}

llm::GenerationOptions MemoryConfig::generation(const llm::JSONValue& jsonSchema,
                                                const std::string& schemaName) const {
  llm::GenerationOptions options;
  options.jsonSchema = jsonSchema;
  options.schemaName = schemaName;
  options.toolChoice = llm::ToolChoice::automatic;
  options.reasoningEffort = reasoningEffort;
  return options;
}

namespace MemoryTau {

double parse(std::string_view text, double fallback) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  const std::string trimmed(text.substr(first, last - first));
  // strtod would skip leading white space such as a line break; the text may not start with one.
  if (trimmed.empty() || std::isspace(static_cast<unsigned char>(trimmed[0]))) return fallback;
  // strtod reads the C library's number syntax (exponents, hexadecimal, "inf", "nan"); the
  // whole text must be read, and NaN fails the range test below.
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size()) return fallback;
  if (!(value >= 0.0 && value <= 1.0)) return fallback;
  return value;
}

double value(std::string_view name, double fallback) {
  const std::string variable = std::string(variablePrefix) + std::string(name);
  const char* text = std::getenv(variable.c_str());
  if (text == nullptr) return fallback;
  return parse(text, fallback);
}

double held(std::string_view name, double fallback) {
  static std::mutex mu;
  static std::map<std::string, double, std::less<>> values;
  std::lock_guard lock(mu);
  auto it = values.find(name);
  if (it == values.end()) it = values.emplace(std::string(name), value(name, fallback)).first;
  return it->second;
}

}  // namespace MemoryTau

}  // namespace tavrel::memory
