// The morning and evening line, by model or by rule.
#include "memory/work/work_day_line.h"

#include <algorithm>
#include <exception>

#include "llm/chat.h"
#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkDayLine {

namespace {

Material lineMasked(const Material& m, const privacy::Masker& masker) {
  Material out = m;
  for (std::string& t : out.titles) t = masker.mask(t).text;
  if (out.firstName) out.firstName = masker.mask(*out.firstName).text;
  for (WorkMorning::Source& s : out.sources) s.name = masker.mask(s.name).text;
  return out;
}

std::set<std::string> lineCounts(const Material& m) {
  std::set<std::string> out = {std::to_string(m.openCount), std::to_string(m.closedCount),
                               std::to_string(m.leftCount), std::to_string(m.moreCount)};
  for (const auto& s : m.sources) out.insert(std::to_string(s.count));
  return out;
}

bool lineCitesAnything(std::string_view text) {
  int depth = 0;
  for (std::string_view c : platform::graphemes(text)) {
    if (c == "«") ++depth;
    if (c == "»" && depth > 0) --depth;
    if (depth == 0 && (c == "[" || c == "]")) return true;
  }
  return false;
}

// The titles in guillemets, joined as a list, or none without titles.
std::optional<std::string> lineNames(const Material& m) {
  if (m.titles.empty()) return std::nullopt;
  std::vector<std::string> q;
  for (const std::string& t : m.titles) q.push_back("«" + t + "»");
  bool ru = m.language == WorkLanguage::ru;
  if (m.moreCount >= 1) {
    return platform::join(q, ", ") + (ru ? " и ещё " : " and ") + std::to_string(m.moreCount) +
           (ru ? "" : " more");
  }
  if (q.size() == 1) return q[0];
  std::string last = q.back();
  q.pop_back();
  return platform::join(q, ", ") + (ru ? " и " : " and ") + last;
}

std::optional<std::string> lineFromApps(const Material& m) {
  std::vector<std::string> parts;
  for (const auto& s : m.sources) {
    std::string name = platform::trimmed(s.name, platform::TrimSet::whitespacesAndNewlines);
    if (s.count <= 0 || name.empty()) continue;
    parts.push_back(std::to_string(s.count) + (m.language == WorkLanguage::ru ? " из " : " from ") +
                    name);
  }
  if (parts.empty()) return std::nullopt;
  return platform::join(parts, ", ");
}

}  // namespace

bool isWellQuoted(std::string_view text) {
  std::optional<std::string_view> open;
  for (std::string_view c : platform::graphemes(text)) {
    bool opening = c == "«" || c == "“";
    bool closing = c == "»" || c == "”";
    if (opening) {
      if (open) return false;
      open = c;
    } else if (closing) {
      if (!open) return false;
      if ((*open == "«") != (c == "»")) return false;
      open.reset();
    }
  }
  return !open;
}

std::vector<std::string> quoted(std::string_view text) {
  std::vector<std::string> out;
  std::optional<std::string> span;
  for (std::string_view c : platform::graphemes(text)) {
    if (c == "«") {
      span = std::string();
    } else if (c == "»") {
      if (span) out.push_back(*span);
      span.reset();
    } else if (span) {
      *span += c;
    }
  }
  return out;
}

std::set<std::string> numbers(std::string_view text) {
  std::set<std::string> out;
  int depth = 0;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out.insert(run);
    run.clear();
  };
  for (std::string_view c : platform::graphemes(text)) {
    if (c == "«") {
      flush();
      ++depth;
      continue;
    }
    if (c == "»") {
      flush();
      if (depth > 0) --depth;
      continue;
    }
    if (depth == 0 && WorkText::isNumber(c)) {
      run += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::optional<std::string> accept(std::string_view raw, const Material& m) {
  std::string text = platform::trimmed(raw, platform::TrimSet::whitespacesAndNewlines);
  if (text.empty()) return std::nullopt;
  if (platform::graphemeCount(text) > maxCharacters) return std::nullopt;
  if (!isWellQuoted(text)) return std::nullopt;
  if (languageOf(text) != m.language) return std::nullopt;
  for (const std::string& q : quoted(text)) {
    if (std::find(m.titles.begin(), m.titles.end(), q) == m.titles.end()) return std::nullopt;
  }
  std::set<std::string> counts = lineCounts(m);
  for (const std::string& n : numbers(text)) {
    if (!counts.count(n)) return std::nullopt;
  }
  if (lineCitesAnything(text)) return std::nullopt;
  bool needsQuestion = m.moment == Moment::morning || m.leftCount >= 1;
  if (needsQuestion && text.back() != '?') return std::nullopt;
  return text;
}

std::map<std::string, std::string> variables(const Material& m) {
  return {{"moment", std::string(enumText(m.moment))},
          {"language", std::string(enumText(m.language))},
          {"weekday", m.weekday}};
}

std::string materialText(const Material& m) {
  std::vector<std::string> lines = {"## The day", "", "moment: " + std::string(enumText(m.moment)),
                                    "weekday: " + m.weekday};
  if (m.firstName && !m.firstName->empty()) lines.push_back("first name: " + *m.firstName);
  lines.push_back("open tasks: " + std::to_string(m.openCount));
  if (m.moment == Moment::evening) {
    lines.push_back("closed today: " + std::to_string(m.closedCount));
    lines.push_back("left today: " + std::to_string(m.leftCount));
  }
  lines.emplace_back();
  lines.push_back("## The titles you may name, in this order, each already quoted");
  lines.emplace_back();
  for (const std::string& t : m.titles) lines.push_back("«" + t + "»");
  if (m.moreCount > 0) {
    lines.emplace_back();
    lines.push_back("beyond those: " + std::to_string(m.moreCount));
  }
  if (!m.sources.empty()) {
    lines.emplace_back();
    lines.push_back("## Where this morning's tasks came from");
    lines.emplace_back();
    for (const auto& s : m.sources) lines.push_back(std::to_string(s.count) + " · " + s.name);
  }
  return platform::join(lines, "\n");
}

std::optional<std::string> write(const LLMClient& client, const llm::PromptTemplate& prompt,
                                 const Material& material, const privacy::Masker& masker) {
  Material m = lineMasked(material, masker);
  std::string ask = m.moment == Moment::morning
                        ? "Write the morning's one message for this person, in their language. "
                          "End with the question."
                        : "Write the day's check-out in one message, in their language.";
  std::vector<llm::ChatMessage> messages = {
      llm::ChatMessage::system(prompt.render(variables(m))),
      llm::ChatMessage::user(llm::DataFrame::userTurn(materialText(m), ask))};
  llm::ChatResponse reply;
  try {
    reply = client.complete(role, messages, llm::GenerationOptions{});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return accept(reply.text, m);
}

std::string fixed(const Material& m) {
  bool ru = m.language == WorkLanguage::ru;
  std::optional<std::string> names = lineNames(m);
  if (m.moment == Moment::morning) {
    std::string head = taskCount(m.language, m.openCount);
    if (auto apps = lineFromApps(m)) head += " — " + *apps;
    if (names)
      return head + (ru ? ". На сегодня: " : ". For today: ") + *names +
             (ru ? ". На чём фокус?" : ". What's the focus?");
    return head + (ru ? ". На чём фокус?" : ". What's the focus?");
  }
  std::string closed = std::to_string(m.closedCount), left = std::to_string(m.leftCount);
  if (m.leftCount >= 1 && names) {
    return ru ? "Итог дня: закрыто " + closed + ", осталось " + left + " — " + *names +
                    ". Что с ними?"
              : "Day's end: " + closed + " done, " + left + " left — " + *names +
                    ". What do we do with them?";
  }
  return ru ? "Итог дня: закрыто " + closed + ", на сегодня всё."
            : "Day's end: " + closed + " done, nothing left for today.";
}

}  // namespace tavrel::memory::WorkDayLine
