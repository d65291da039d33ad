#include "llm/structured_decoding.h"

#include <vector>

#include "platform/text.h"

namespace tavrel::llm {

namespace StructuredDecoding {

std::string stripFences(std::string_view text) {
  std::string t(platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines));
  if (t.starts_with("```")) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
      size_t nl = t.find('\n', start);
      if (nl == std::string::npos) {
        lines.push_back(t.substr(start));
        break;
      }
      lines.push_back(t.substr(start, nl - start));
      start = nl + 1;
    }
    lines.erase(lines.begin());
    if (!lines.empty() &&
        platform::trimmed(lines.back(), platform::TrimSet::whitespaces).starts_with("```"))
      lines.pop_back();
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) joined.push_back('\n');
      joined += lines[i];
    }
    t = std::string(platform::trimmed(joined, platform::TrimSet::whitespacesAndNewlines));
  }
  if (!t.starts_with("{") && !t.starts_with("[")) {
    size_t open = t.find_first_of("{[");
    if (open == std::string::npos) return t;
    size_t close = t.find_last_of("}]");
    if (close == std::string::npos) return t;
    if (open < close) return t.substr(open, close - open + 1);
    return t;
  }
  return t;
}

std::string prepare(std::string_view text, FinishReason finish) {
  switch (finish) {
    case FinishReason::length:
      throw LLMError::badResponse("response was truncated (finish: length)");
    case FinishReason::contentFilter:
      throw LLMError::contentFiltered("content filter");
    case FinishReason::refusal:
      throw LLMError::badResponse("model refused: " +
                                  std::string(platform::graphemePrefix(text, 120)));
    default:
      break;
  }
  std::string json = stripFences(text);
  if (json.empty()) throw LLMError::badResponse("empty response");
  return json;
}

}  // namespace StructuredDecoding

}  // namespace tavrel::llm
