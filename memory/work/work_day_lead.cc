// The day's opening line and recap, written by a model and checked.
#include "memory/work/work_day_lead.h"

#include <exception>

#include "llm/chat.h"
#include "llm/structured_decoding.h"
#include "memory/work/work_card.h"
#include "platform/icu_regex.h"
#include "platform/platform_errors.h"
#include "platform/sha.h"
#include "platform/text.h"
#include "privacy/mask_engine.h"
#include "privacy/masker.h"

namespace tavrel::memory {

namespace {

struct LeadOutput {
  std::string text;
};

LeadOutput leadDecode(const llm::JSONValue& value) {
  const llm::JSONValue* text = value.objectValue() ? value["text"] : nullptr;
  if (!text || !text->stringValue()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, {"text"}, "no text");
  }
  return {*text->stringValue()};
}

bool leadHasPlaceholder(const std::string& text) {
  static const auto placeholder = platform::Regex::compile(R"(\[[A-Z_]{3,}\])");
  try {
    return placeholder->search(std::string_view(text));
  } catch (const platform::RegexError&) {
    return true;
  }
}

// One model call for a JSON `text`, trimmed; the failed outcome when it fails.
std::variant<std::string, WorkDayLead::Outcome> leadAsk(const LLMClient& client,
                                                        const llm::PromptTemplate& prompt,
                                                        const std::string& material,
                                                        std::string_view ask,
                                                        std::string_view schemaName) {
  std::vector<llm::ChatMessage> messages = {
      llm::ChatMessage::system(prompt.render({})),
      llm::ChatMessage::user(llm::DataFrame::userTurn(material, ask))};
  llm::GenerationOptions options;
  options.jsonSchema = WorkDayLead::schema();
  options.schemaName = std::string(schemaName);
  llm::ChatResponse reply;
  try {
    reply = client.complete(WorkDayLead::role, messages, options);
  } catch (const std::exception&) {
    return WorkDayLead::Outcome::failed("transport");
  }
  try {
    LeadOutput out = llm::StructuredDecoding::decode<LeadOutput>("a day text", reply.text,
                                                                 reply.finish, leadDecode);
    return platform::trimmed(out.text, platform::TrimSet::whitespacesAndNewlines);
  } catch (const std::exception&) {
    return WorkDayLead::Outcome::failed("parse");
  }
}

}  // namespace

namespace WorkDayLead {

const llm::JSONValue& schema() {
  static const llm::JSONValue value = llm::JSONValue::object(
      {{"type", "object"},
       {"properties",
        llm::JSONValue::object({{"text", llm::JSONValue::object({{"type", "string"}})}})},
       {"required", llm::JSONValue(llm::JSONValue::Array{"text"})},
       {"additionalProperties", false}});
  return value;
}

std::string material(const Input& input) {
  std::vector<std::string> lines;
  if (input.me) lines.push_back("You are: " + *input.me);
  lines.push_back("Day: " + input.day);
  lines.push_back("Open tasks: " + std::to_string(input.open));
  lines.push_back("Late: " + std::to_string(input.late));
  lines.push_back("Waiting on you: " + std::to_string(input.waitingOnYou));
  lines.push_back("Tasks, first first:");
  for (size_t i = 0; i < input.tasks.size() && i < Limits::tasks; ++i) {
    const Task& t = input.tasks[i];
    std::vector<std::string> parts = {"[" + std::to_string(i + 1) + "] " + t.title};
    if (t.due) parts.push_back("(" + *t.due + ")");
    if (t.waitingOnYou) parts.push_back("(somebody asked for it)");
    if (t.line && !t.line->empty()) parts.push_back("— " + *t.line);
    lines.push_back(platform::join(parts, " "));
  }
  lines.push_back(input.meetings.empty() ? "Meetings: none" : "Meetings:");
  for (size_t i = 0; i < input.meetings.size() && i < Limits::meetings; ++i) {
    const Meeting& m = input.meetings[i];
    lines.push_back("- " + m.time + " " + m.title + " (" + std::to_string(m.others) + " other" +
                    (m.others == 1 ? "" : "s") + ")");
  }
  return platform::join(lines, "\n");
}

std::string rev(const Input& input) {
  std::string text = std::string(policyVersion) + "\x1f" + material(input);
  return platform::sha256Hex(text).substr(0, 16);
}

Outcome write(const Input& input, const LLMClient& client, const llm::PromptTemplate& prompt,
              const Verify& verify) {
  if (input.tasks.empty() && input.meetings.empty()) return Outcome::refused("nothing");
  // Titles and notes are free text: masked before the model sees them.
  privacy::Masker masker({}, true, privacy::MaskDefaults::maskEmail());
  Input masked = input;
  for (Task& t : masked.tasks) {
    t.title = masker.mask(t.title).text;
    if (t.line) t.line = masker.mask(*t.line).text;
  }
  for (Meeting& m : masked.meetings) m.title = masker.mask(m.title).text;
  std::string text = material(masked);
  auto answer =
      leadAsk(client, prompt, text, "Write the day's opening line, as JSON.", "brief_lead");
  if (auto* failed = std::get_if<Outcome>(&answer)) return *failed;
  const std::string& written = std::get<std::string>(answer);
  if (written.empty()) return Outcome::refused("empty");
  if (platform::graphemeCount(written) > Limits::maxCharacters) return Outcome::refused("too_long");
  if (WorkCard::sentences(written) > Limits::maxSentences) {
    return Outcome::refused("too_many_sentences");
  }
  if (leadHasPlaceholder(written) || !verify(written, text)) return Outcome::refused("unsupported");
  return Outcome::written(written);
}

}  // namespace WorkDayLead

namespace WorkDayRecap {

std::string plain(std::string_view summary) {
  static const auto citation =
      platform::Regex::compile(R"(\s*\[(?:sessions?|chronicles?|snaps?|moments?)\s*:\s*[\d,\s]+\])",
                               platform::RegexFlags::caseInsensitive);
  icu::UnicodeString text = platform::toUTF16(summary);
  std::string cleaned;
  try {
    icu::UnicodeString out;
    int32_t at = 0;
    for (const platform::RegexMatch& m : citation->findAll(text)) {
      out.append(text, at, m.range().location - at);
      at = m.range().end();
    }
    out.append(text, at, text.length() - at);
    cleaned = platform::toUTF8(out);
  } catch (const platform::RegexError&) {
    cleaned = std::string(summary);
  }
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    std::string t = platform::trimmed(line, platform::TrimSet::whitespaces);
    while (!t.empty() &&
           (t[0] == '#' || t[0] == '-' || t[0] == '*' || t[0] == '>' || t.rfind("•", 0) == 0)) {
      t.erase(0, t[0] == '#' || t[0] == '-' || t[0] == '*' || t[0] == '>'
                     ? 1
                     : std::string("•").size());
    }
    t = platform::trimmed(t, platform::TrimSet::whitespaces);
    if (!t.empty()) lines.push_back(std::move(t));
    line.clear();
  };
  size_t offset = 0;
  while (offset < cleaned.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(cleaned, offset);
    if (platform::inTrimSet(c, platform::TrimSet::newlines)) {
      flush();
    } else {
      line.append(cleaned, start, offset - start);
    }
  }
  flush();
  std::string out = platform::join(lines, " ");
  size_t at = 0;
  while ((at = out.find("**", at)) != std::string::npos) out.erase(at, 2);
  return out;
}

std::string firstSentences(std::string_view text, int64_t count) {
  if (count <= 0) return platform::trimmed(text, platform::TrimSet::whitespaces);
  std::vector<std::string_view> chars = platform::graphemes(text);
  std::string out;
  int64_t ends = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    out += chars[i];
    std::string_view c = chars[i];
    if (c == "." || c == "!" || c == "?") {
      bool last = i + 1 == chars.size();
      bool space = !last && platform::isWhiteSpace(platform::firstCodePoint(chars[i + 1]));
      if ((last || space) && ++ends == count) break;
    }
  }
  return platform::trimmed(out, platform::TrimSet::whitespaces);
}

WorkDayLead::Outcome write(std::string_view summary, const LLMClient& client,
                           const llm::PromptTemplate& prompt, const WorkDayLead::Verify& verify) {
  using WorkDayLead::Outcome;
  std::string text(platform::graphemePrefix(plain(summary), Limits::materialChars));
  if (text.empty()) return Outcome::refused("nothing");
  auto answer = leadAsk(client, prompt, text, "Write the day in two or three sentences, as JSON.",
                        "brief_day");
  if (auto* failed = std::get_if<Outcome>(&answer)) return *failed;
  const std::string& written = std::get<std::string>(answer);
  if (written.empty()) return Outcome::refused("empty");
  if (platform::graphemeCount(written) > Limits::maxCharacters) return Outcome::refused("too_long");
  if (WorkCard::sentences(written) > Limits::maxSentences) {
    return Outcome::refused("too_many_sentences");
  }
  if (written.find('[') != std::string::npos || !verify(written, text)) {
    return Outcome::refused("unsupported");
  }
  return Outcome::written(written);
}

}  // namespace WorkDayRecap

}  // namespace tavrel::memory
