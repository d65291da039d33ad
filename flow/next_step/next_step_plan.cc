#include "flow/next_step/next_step_plan.h"

#include <array>
#include <memory>

#include "flow/next_step/line_text.h"
#include "platform/icu_regex.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace {

constexpr std::array<std::string_view, 15> kPlanWords = {
    "задач", "план",  "сегодня", "на завтра", "надо",     "нужно", "сделать", "todo",
    "to do", "to-do", "tasks",   "today",     "tomorrow", "plan",  "need to"};

struct AppRow {
  std::vector<std::string_view> words;
  std::string_view app;
  std::optional<std::string_view> link;
};

struct CompiledAppRow {
  std::vector<std::shared_ptr<const platform::Regex>> patterns;
  std::string_view app;
  std::optional<std::string_view> link;
};

const std::vector<CompiledAppRow>& appTable() {
  static const std::vector<CompiledAppRow> table = [] {
    const std::vector<AppRow> rows = {
        {{"telegram", "телеграм", "тг", "tg "}, "Telegram", std::nullopt},
        {{"notion", "ноушн", "ноушен", "ношн"}, "Notion", std::nullopt},
        {{"slack", "слак"}, "Slack", std::nullopt},
        {{"whatsapp", "ватсап", "вотсап"}, "WhatsApp", std::nullopt},
        {{"linkedin", "линкедин", "линкдин"}, "LinkedIn", "https://www.linkedin.com/"},
        {{"github", "гитхаб", "репо"}, "GitHub", "https://github.com/"},
        {{"figma", "фигм"}, "Figma", std::nullopt},
        {{"gmail", "почт", "письм", "email", "mail"}, "Mail", std::nullopt},
        {{"календар", "calendar"}, "Calendar", std::nullopt},
        {{"youtube", "ютуб"}, "YouTube", "https://www.youtube.com/"},
        {{"twitter", "твиттер", "x.com"}, "X", "https://x.com/"},
    };
    std::vector<CompiledAppRow> compiled;
    for (const AppRow& row : rows) {
      CompiledAppRow c{{}, row.app, row.link};
      // Each word is literal text that must start a word of the item.
      for (std::string_view word : row.words) {
        c.patterns.push_back(
            platform::Regex::compile("(?<![\\p{L}])\\Q" + std::string(word) + "\\E"));
      }
      compiled.push_back(std::move(c));
    }
    return compiled;
  }();
  return table;
}

bool isPlanTrimChar(char32_t c) {
  return c == U' ' || c == U'\n' || c == U'\t' || c == U'-' || c == U'\u2014' || c == U':' ||
         c == U';' || c == U',';
}

// White-space runs as one blank, then the plan's trim characters off both ends.
std::string tidyItem(std::string_view text) {
  std::u32string collapsed;
  bool inSpace = false;
  for (char32_t c : platform::codePoints(text)) {
    if (platform::isWhiteSpace(c)) {
      if (!inSpace) collapsed += U' ';
      inSpace = true;
    } else {
      collapsed += c;
      inSpace = false;
    }
  }
  size_t begin = 0;
  size_t end = collapsed.size();
  while (begin < end && isPlanTrimChar(collapsed[begin])) ++begin;
  while (end > begin && isPlanTrimChar(collapsed[end - 1])) --end;
  icu::UnicodeString out;
  for (size_t i = begin; i < end; ++i) out.append(static_cast<UChar32>(collapsed[i]));
  return platform::toUTF8(out);
}

}  // namespace

namespace FlowTurnNext {

std::string cap(std::string_view text, size_t limit) {
  std::vector<std::string_view> characters = platform::graphemes(text);
  if (characters.size() <= limit) return std::string(text);
  size_t keep = limit;
  for (size_t i = limit; i-- > 0;) {
    if (characters[i] == " ") {
      if (i > limit / 2) keep = i;
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < keep; ++i) out += characters[i];
  return out + "\u2026";
}

}  // namespace FlowTurnNext

namespace FlowPlanPrompt {

std::vector<std::string> split(std::string_view text) {
  static const std::shared_ptr<const platform::Regex> numbered =
      platform::Regex::compile(R"((?:^|\n|\s)(\d{1,2})[).:]\s+)");
  std::vector<std::string> raw;
  icu::UnicodeString subject = platform::toUTF16(text);
  std::vector<platform::RegexMatch> matches = numbered->findAll(subject);
  if (matches.size() >= 2) {
    for (size_t i = 0; i < matches.size(); ++i) {
      int32_t from = matches[i].range().end();
      int32_t to = i + 1 < matches.size() ? matches[i + 1].range().location : subject.length();
      if (to > from) raw.push_back(platform::toUTF8(subject.tempSubStringBetween(from, to)));
    }
  } else {
    for (std::string_view line : lineBreakPieces(text, false)) {
      std::string_view trimmed = trimBlanksAndTabs(line);
      if (trimmed.empty()) continue;
      std::string_view first = platform::graphemePrefix(trimmed, 1);
      if (first == "-" || first == "\u2022" || first == "*" || first == "\u2014") {
        raw.emplace_back(trimmed.substr(first.size()));
      }
    }
  }
  std::vector<std::string> items;
  for (const std::string& item : raw) {
    std::string tidy = tidyItem(item);
    if (platform::graphemeCount(tidy) <= 5) continue;
    items.push_back(FlowTurnNext::cap(tidy, itemChars));
  }
  return items;
}

std::pair<std::string, std::optional<std::string>> appHint(std::string_view item) {
  icu::UnicodeString lower = platform::toUTF16(platform::lowercased(item));
  for (const CompiledAppRow& row : appTable()) {
    for (const auto& pattern : row.patterns) {
      if (pattern->search(lower)) {
        return {std::string(row.app),
                row.link ? std::optional<std::string>(std::string(*row.link)) : std::nullopt};
      }
    }
  }
  return {"", std::nullopt};
}

std::optional<Proposal> proposal(std::string_view typed) {
  std::string raw = platform::trimmed(typed, platform::TrimSet::whitespacesAndNewlines);
  if (platform::graphemeCount(raw) < 12) return std::nullopt;
  if (!raw.empty() && raw.back() == '?') return std::nullopt;
  std::vector<std::string> texts = split(raw);
  if (texts.size() < minimumItems) return std::nullopt;
  if (texts.size() == minimumItems) {
    std::string lower = platform::lowercased(raw);
    bool planWord = false;
    for (std::string_view word : kPlanWords) {
      planWord = planWord || lower.find(word) != std::string::npos;
    }
    if (!planWord) return std::nullopt;
  }
  if (texts.size() > maximumItems) texts.resize(maximumItems);
  Proposal plan;
  plan.raw = raw;
  for (std::string& text : texts) {
    auto [app, url] = appHint(text);
    plan.items.push_back({std::move(text), std::move(app), std::move(url)});
  }
  return plan;
}

}  // namespace FlowPlanPrompt

}  // namespace tavrel::flow
