#include "privacy/terminal_redaction.h"

#include <memory>
#include <vector>

#include "platform/icu_regex.h"
#include "platform/text.h"
#include "privacy/text_util.h"

namespace tavrel::privacy {

namespace {

using platform::Regex;

struct Expressions {
  struct Trigger {
    std::shared_ptr<const Regex> regex;
    std::vector<std::string> words;
  };
  std::vector<Trigger> triggers;
  std::shared_ptr<const Regex> prompt;  // null when it did not compile
};

const Expressions& expressions() {
  static const Expressions* e = [] {
    auto* e = new Expressions();
    const char* triggers[] = {
        R"re(\bgcloud\s+(?:beta\s+|alpha\s+)?secrets\s+versions\s+access\b)re",
        R"re(\bop\s+read\b)re",
        R"re(\bop\s+item\s+get\b)re",
        R"re(\bvault\s+kv\s+get\b)re",
        R"re(\bvault\s+read\b)re",
        R"re(\baws\s+secretsmanager\s+get-secret-value\b)re",
        R"re(\baws\s+ssm\s+get-parameters?\b.*--with-decryption)re",
        R"re(\bdoppler\s+secrets\b)re",
        R"re(\bsops\s+(?:-d|--decrypt)\b)re",
        R"re(\bkubectl\s+get\s+secrets?\b.*(?:-o\s+|--output[= ])(?:json|yaml))re",
        R"re(\bsecurity\s+find-(?:generic|internet)-password\b.*\s-w\b)re",
        R"re(\bprintenv\b)re",
        R"re((?<![$(`])\b(?:cat|bat|less|more|head|tail)\s+[^\n|]*(?:\.env(?:rc)?\b|\.netrc\b|/credentials\b|\.pem\b|id_rsa\b|id_ed25519\b|id_ecdsa\b|\.vexolin/key\b))re",
        R"re(\becho\s+"?\$\{?[A-Za-z_]*(?:KEY|TOKEN|SECRET|PASSWORD|PASSWD|PWD|CREDENTIALS?)[A-Za-z0-9_]*)re",
    };
    // The command words each trigger needs (any one of them), for skipping the scan of
    // texts that cannot match it.
    const std::vector<std::string> words[] = {{"gcloud"},
                                              {"op"},
                                              {"op"},
                                              {"vault"},
                                              {"vault"},
                                              {"aws"},
                                              {"aws"},
                                              {"doppler"},
                                              {"sops"},
                                              {"kubectl"},
                                              {"security"},
                                              {"printenv"},
                                              {"cat", "bat", "less", "more", "head", "tail"},
                                              {"echo"}};
    for (size_t i = 0; i < std::size(triggers); ++i) {
      if (auto re = Regex::tryCompile(triggers[i], platform::RegexFlags::caseInsensitive)) {
        e->triggers.push_back({std::move(re), words[i]});
      }
    }
    e->prompt = Regex::tryCompile(
        R"re(^\s*(?:[⏺●✻✽✶✳✢⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏]\s|(?:\S+@\S+[:\s])?[^\n]{0,80}?[$%❯➜]\s|\(\S+\)\s*[$%❯➜]\s))re");
    return e;
  }();
  return *e;
}

// Built-in expressions have no time limit; should ICU still fail on one, the text counts
// as a trigger and the line as no prompt, which errs on the side of hiding output rather
// than passing it through.
bool anyTrigger(const icu::UnicodeString& s) {
  // Each trigger needs one of its command words; an ASCII-folded copy of the text tells
  // which cannot match (any character whose case folding yields ASCII letters keeps them
  // all in play).
  bool special = false;
  std::string folded = detail::foldASCII(detail::units(s), special);
  for (const auto& t : expressions().triggers) {
    bool mayMatch = special;
    for (const std::string& w : t.words) {
      mayMatch = mayMatch || folded.find(w) != std::string::npos;
    }
    if (!mayMatch) continue;
    try {
      if (t.regex->search(s)) return true;
    } catch (const platform::RegexError&) {
      return true;
    }
  }
  return false;
}

bool promptLine(const icu::UnicodeString& s) {
  const auto& prompt = expressions().prompt;
  if (!prompt) return false;
  try {
    return prompt->search(s);
  } catch (const platform::RegexError&) {
    return false;
  }
}

bool blankLine(std::u16string_view line) {
  for (char16_t c : line) {
    if (c == u'\t') continue;
    if (U16_IS_SURROGATE(c) || u_charType(c) != U_SPACE_SEPARATOR) return false;
  }
  return true;
}

}  // namespace

int TerminalRedaction::redactUTF16(icu::UnicodeString& text) {
  std::u16string_view all = detail::units(text);
  if (detail::utf8Length(all) < 9 || all.find(u'\n') == std::u16string_view::npos) return 0;
  if (!anyTrigger(text)) return 0;

  // Lines without their line feed; `cr` says whether a carriage return ended the line.
  struct Line {
    icu::UnicodeString body;
    bool cr = false;
    bool redacted = false;
  };
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != u'\n') continue;
    std::u16string_view l = all.substr(start, i - start);
    Line line;
    if (!l.empty() && l.back() == u'\r') {
      line.cr = true;
      l.remove_suffix(1);
    }
    line.body = detail::ustr(l);
    lines.push_back(std::move(line));
    start = i + 1;
  }

  int count = 0;
  size_t i = 0;
  while (i < lines.size()) {
    if (!anyTrigger(lines[i].body)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    int redacted = 0;
    while (j < lines.size()) {
      if (promptLine(lines[j].body)) break;
      if (blankLine(detail::units(lines[j].body))) {
        ++j;
        continue;
      }
      if (anyTrigger(lines[j].body)) break;
      // A line that already reads "[SECRET]" stays as it is and is not counted again, so
      // that redacting redacted text changes nothing; it still counts towards the limit.
      if (lines[j].body != icu::UnicodeString(u"[SECRET]")) {
        lines[j].redacted = true;
        ++count;
      }
      ++redacted;
      ++j;
      if (redacted >= maxLines) break;
    }
    i = j;
  }
  if (count == 0) return 0;

  icu::UnicodeString out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out.append(u'\n');
    if (lines[k].redacted) {
      out.append(icu::UnicodeString(u"[SECRET]"));
    } else {
      out.append(lines[k].body);
    }
    if (lines[k].cr) out.append(u'\r');
  }
  text = std::move(out);
  return count;
}

std::pair<std::string, int> TerminalRedaction::redact(std::string_view text) {
  icu::UnicodeString s;
  if (text.size() < 9 || text.find('\n') == std::string_view::npos) {
    if (platform::isWellFormedUTF8(text)) return {std::string(text), 0};
    return {detail::utf8Text(text, platform::toUTF16(text), false), 0};
  }
  s = platform::toUTF16(text);
  int count = redactUTF16(s);
  return {detail::utf8Text(text, s, count > 0), count};
}

bool TerminalRedaction::isTrigger(std::string_view line) {
  return anyTrigger(platform::toUTF16(line));
}

bool TerminalRedaction::isPrompt(std::string_view line) {
  return promptLine(platform::toUTF16(line));
}

}  // namespace tavrel::privacy
