#include "ingest/agents/agent_text.h"

#include "engine-core/html_unescape.h"
#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSON;
using engine::PyRegex;
using engine::PyRegexFlags;
using engine::PyStr;

namespace {

// The patterns, compiled once on first use.
struct Patterns {
  PyRegex pasted{R"(<pasted_content\b[^>]*>.*?</pasted_content>)", PyRegexFlags::dotAll};
  PyRegex reminder{R"(<system-reminder>.*?</system-reminder>)", PyRegexFlags::dotAll};
  PyRegex imageRef{R"(\[Image(?: #\d+|: [^\]]*)\])"};
  PyRegex bashIn{R"(^\s*<bash-input>(.*?)</bash-input>\s*$)", PyRegexFlags::dotAll};
  PyRegex command{R"(<command-name>(.*?)</command-name>.*?<command-args>(.*?)</command-args>)",
                  PyRegexFlags::dotAll};
  PyRegex wrapper{R"(^\s*<([a-z][\w-]*)[\s>])"};
  PyRegex skipText{
      R"(^\[Request interrupted by user|^# AGENTS\.md instructions|^This session is being continued)",
      PyRegexFlags::ignoreCase};
  PyRegex myRequest{R"(^## My request(?: for Codex)?:\s*$)", PyRegexFlags::multiline};
  PyRegex imageTag{R"(<image\b[^>]*>(?:</image>)?)"};
  PyRegex ws{R"([ \t\r\f\v]+)"};
  PyRegex nl{R"(\s*\n\s*)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Every match replaced by the literal text.
std::string replaced(const PyRegex& re, const std::string& text, const std::string& with) {
  return re.subFunction(text, 0, [&](const engine::PyRegexMatch&) { return with; });
}

std::string unescaped(const std::string& text) {
  return engine::PyHTML::unescape(PyStr(text)).string();
}

std::string stripped(const std::string& text) { return PyStr(text).strip().string(); }

// White-space runs without a line feed to one blank, runs with one to a line feed.
std::string collapsed(const std::string& text) {
  return replaced(patterns().nl, replaced(patterns().ws, text, " "), "\n");
}

// The long-input rule: below the threshold compute; else the prepared entry, else compute
// and record.
template <class Output, class Compute, class Record>
Output longInput(const std::string& input,
                 const std::vector<AgentPrepared::Text<Output>> AgentPrepared::*list,
                 Compute compute, Record record) {
  if (input.size() < kAgentLongInput) return compute();
  if (const AgentPrepared* prepared = AgentPrepared::current()) {
    if (const Output* found = AgentPrepared::text(prepared->*list, input)) return *found;
  }
  Output out = compute();
  if (AgentPrepRecorder* recorder = AgentPrepared::recording()) record(*recorder, out);
  return out;
}

// A part's "text": a string, "" for null or missing; throws for another type.
std::string partText(const engine::PyJSONObject& part) {
  const PyJSON* t = part.find("text");
  if (!t || t->isNull()) return "";
  if (const std::string* s = t->stringValue()) return *s;
  throw AgentBadField("text");
}

bool typeIs(const engine::PyJSONObject& part, std::initializer_list<std::string_view> words) {
  const PyJSON* t = part.find("type");
  const std::string* s = t ? t->stringValue() : nullptr;
  if (!s) return false;
  for (std::string_view w : words) {
    if (*s == w) return true;
  }
  return false;
}

}  // namespace

MaskedText AgentText::cut(const MaskedText& text, int64_t n) {
  PyStr s = text.py();
  if (s.len() <= n) return text;
  return MaskedText::trusted((s.slice(0, n - 1) + PyStr(U"\u2026")).string());
}

std::optional<MaskedText> AgentText::cleanPromptNow(const std::optional<std::string>& input,
                                                    const engine::TextMask& mask) {
  if (!input || input->empty()) return std::nullopt;
  const Patterns& p = patterns();
  std::string t = *input;
  if (auto m = p.bashIn.match(t)) {
    t = "! " + m->group(1).value_or("");
  } else if (auto c = p.command.search(t)) {
    std::string args = stripped(c->group(2).value_or(""));
    if (args.empty()) return std::nullopt;
    t = stripped(c->group(1).value_or("")) + " " + args;
  }
  if (auto r = p.myRequest.search(t)) {
    PyStr s(t);
    if (s.slice(0, r->start()).contains(PyStr("# Files mentioned by the user"))) {
      t = s.slice(r->end(), std::nullopt).string();
    }
  }
  t = replaced(p.reminder, t, " ");
  t = unescaped(t);
  t = replaced(p.pasted, t, " [pasted] ");
  t = replaced(p.imageRef, t, " ");
  t = replaced(p.imageTag, t, " ");
  if (p.wrapper.match(t)) return std::nullopt;
  if (p.skipText.match(stripped(t))) return std::nullopt;
  t = stripped(collapsed(t));
  if (t.empty() || t == "[pasted]") return std::nullopt;
  return cut(MaskedText::input(t, std::nullopt, mask), 1000);
}

std::optional<MaskedText> AgentText::cleanPrompt(const std::optional<std::string>& text,
                                                 const engine::TextMask& mask) {
  if (!text) return std::nullopt;
  return longInput<std::optional<MaskedText>>(
      *text, &AgentPrepared::prompts, [&] { return cleanPromptNow(text, mask); },
      [&](AgentPrepRecorder& r, const std::optional<MaskedText>& out) { r.prompt(*text, out); });
}

std::optional<AgentText::Reply> AgentText::replyTextNow(const std::string& text,
                                                        const engine::TextMask& mask) {
  std::string t = unescaped(replaced(patterns().reminder, text, " "));
  t = stripped(collapsed(t));
  if (t.empty()) return std::nullopt;
  int64_t chars = PyStr(t).len();
  MaskedText masked = MaskedText::input(t, std::nullopt, mask);
  PyStr m = masked.py();
  if (m.len() < 706) return Reply{masked, chars};
  PyStr shortened =
      m.slice(0, 400).rstrip() + PyStr(U" \u2026 ") + m.slice(-300, std::nullopt).lstrip();
  return Reply{MaskedText::trusted(shortened.string()), chars};
}

std::optional<AgentText::Reply> AgentText::replyText(const std::string& text,
                                                     const engine::TextMask& mask) {
  return longInput<std::optional<Reply>>(
      text, &AgentPrepared::replies, [&] { return replyTextNow(text, mask); },
      [&](AgentPrepRecorder& r, const std::optional<Reply>& out) { r.reply(text, out); });
}

std::optional<MaskedText> AgentText::replyBodyNow(const std::string& text,
                                                  const engine::TextMask& mask) {
  std::string t = unescaped(replaced(patterns().reminder, text, " "));
  std::string noCR;
  noCR.reserve(t.size());
  for (char c : t) {
    if (c != '\r') noCR += c;
  }
  std::string joined;
  size_t start = 0;
  while (true) {
    size_t lf = noCR.find('\n', start);
    std::string line = noCR.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    joined += PyStr(replaced(patterns().ws, line, " ")).rstrip().string();
    if (lf == std::string::npos) break;
    joined += '\n';
    start = lf + 1;
  }
  std::string body = stripped(joined);
  if (body.empty()) return std::nullopt;
  return cut(MaskedText::input(body, std::nullopt, mask), 6000);
}

std::optional<MaskedText> AgentText::replyBody(const std::string& text,
                                               const engine::TextMask& mask) {
  return longInput<std::optional<MaskedText>>(
      text, &AgentPrepared::bodies, [&] { return replyBodyNow(text, mask); },
      [&](AgentPrepRecorder& r, const std::optional<MaskedText>& out) { r.body(text, out); });
}

bool AgentText::leftOut(const std::string& text) {
  return longInput<bool>(
      text, &AgentPrepared::skips,
      [&] {
        if (text.rfind("<system-reminder>", 0) == 0) return true;
        return PyStr(replaced(patterns().imageRef, text, "")).strip().isEmpty();
      },
      [&](AgentPrepRecorder& r, bool out) { r.skip(text, out); });
}

bool AgentText::shellOrCommand(const std::string& text) {
  return longInput<bool>(
      text, &AgentPrepared::shells,
      [&] {
        return patterns().bashIn.match(text).has_value() ||
               patterns().command.search(text).has_value();
      },
      [&](AgentPrepRecorder& r, bool out) { r.shell(text, out); });
}

int64_t AgentText::imageCount(const std::string& text) {
  return longInput<int64_t>(
      text, &AgentPrepared::images,
      [&] {
        return static_cast<int64_t>(patterns().imageRef.finditer(text).size() +
                                    patterns().imageTag.finditer(text).size());
      },
      [&](AgentPrepRecorder& r, int64_t out) { r.image(text, out); });
}

std::string AgentText::contentText(const std::optional<PyJSON>& content) {
  if (!content) return "";
  if (const std::string* s = content->stringValue()) return *s;
  const PyJSON::Array* parts = content->arrayValue();
  if (!parts) return "";
  std::string out;
  bool first = true;
  for (const PyJSON& part : *parts) {
    const engine::PyJSONObject* o = part.objectValue();
    if (!o || !typeIs(*o, {"text", "input_text"})) continue;
    std::string text = partText(*o);
    if (leftOut(text)) continue;
    if (!first) out += '\n';
    first = false;
    out += text;
  }
  return out;
}

int64_t AgentText::imagesIn(const std::optional<PyJSON>& content) {
  if (!content) return 0;
  if (const std::string* s = content->stringValue()) return imageCount(*s);
  const PyJSON::Array* parts = content->arrayValue();
  if (!parts) return 0;
  int64_t images = 0;
  for (const PyJSON& part : *parts) {
    const engine::PyJSONObject* o = part.objectValue();
    if (o && typeIs(*o, {"image", "input_image", "localImage"})) ++images;
  }
  if (images > 0) return images;
  std::string joined;
  bool first = true;
  for (const PyJSON& part : *parts) {
    const engine::PyJSONObject* o = part.objectValue();
    if (!o) continue;
    if (!first) joined += '\n';
    first = false;
    joined += partText(*o);
  }
  return imageCount(joined);
}

std::vector<std::string> AgentText::kiroPastes(const engine::PyJSONObject& meta) {
  std::vector<std::string> out;
  const PyJSON* pastes = meta.find("pastes");
  const PyJSON::Array* list = pastes ? pastes->arrayValue() : nullptr;
  if (!list) return out;
  for (const PyJSON& item : *list) {
    const engine::PyJSONObject* o = item.objectValue();
    const PyJSON* c = o ? o->find("content") : nullptr;
    const std::string* s = c ? c->stringValue() : nullptr;
    if (s && !s->empty()) out.push_back(*s);
  }
  return out;
}

std::string AgentText::kiroRaw(const std::string& content, const std::vector<std::string>& pastes) {
  auto compute = [&] {
    PyStr out(content);
    for (const std::string& paste : pastes) out = out.replace(PyStr(paste), PyStr(" [pasted] "), 1);
    return out.string();
  };
  if (content.size() < kAgentLongInput) return compute();
  if (const AgentPrepared* prepared = AgentPrepared::current()) {
    if (const std::string* found = prepared->kiroRaw(content, pastes)) return *found;
  }
  std::string out = compute();
  if (AgentPrepRecorder* recorder = AgentPrepared::recording())
    recorder->kiro(content, pastes, out);
  return out;
}

}  // namespace tavrel::ingest
