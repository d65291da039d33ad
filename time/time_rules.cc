#include "time/time_rules.h"

#include <array>

#include "platform/json.h"
#include "platform/text.h"

namespace tavrel::time {

namespace {

// The five JSON keys in sorted order, each with its field.
using Field = std::optional<std::string> TimeRuleMatch::*;
constexpr std::array<std::pair<std::string_view, Field>, 5> kFields = {{
    {"app", &TimeRuleMatch::appBundleID},
    {"app_glob", &TimeRuleMatch::appGlob},
    {"domain", &TimeRuleMatch::domain},
    {"title_contains", &TimeRuleMatch::titleContains},
    {"url_contains", &TimeRuleMatch::urlContains},
}};

std::string caseFolded(std::string_view s) {
  platform::FoldOptions options;
  options.caseInsensitive = true;
  return platform::folded(s, options);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  return caseFolded(haystack).find(caseFolded(needle)) != std::string::npos;
}

// The rule's domain lower-cased, with full stops and space characters removed from both
// ends.
std::string ruleDomain(std::string_view s) {
  std::string out = platform::lowercased(s);
  for (;;) {
    const size_t before = out.size();
    size_t b = 0, e = out.size();
    while (b < e && out[b] == '.') ++b;
    while (e > b && out[e - 1] == '.') --e;
    out = platform::trimmed(std::string_view(out).substr(b, e - b), platform::TrimSet::whitespaces);
    if (out.size() == before) return out;
  }
}

}  // namespace

bool TimeRuleMatch::isEmpty() const {
  for (const auto& [key, field] : kFields) {
    if ((this->*field).has_value()) return false;
  }
  return true;
}

std::string TimeRuleMatch::encoded() const {
  json::WriteOptions options = json::WriteOptions::compact();
  options.escapeSlashes = true;
  std::string out;
  json::Writer writer(out, options);
  writer.beginObject();
  for (const auto& [key, field] : kFields) {
    if (const std::optional<std::string>& value = this->*field) {
      writer.key(key);
      writer.string(*value);
    }
  }
  writer.endObject();
  return out;
}

std::optional<TimeRuleMatch> TimeRuleMatch::decode(std::string_view text) {
  json::Value document;
  try {
    document = json::parse(text);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
  if (!document.isObject()) return std::nullopt;
  TimeRuleMatch match;
  for (const auto& [key, value] : document.asObject()) {
    for (const auto& [name, field] : kFields) {
      if (key != name) continue;
      if (value.isNull()) {
        match.*field = std::nullopt;
      } else if (value.isString()) {
        match.*field = value.asString();
      } else {
        return std::nullopt;
      }
    }
  }
  return match;
}

std::optional<TimeRule> TimeRule::fromRecord(const store::TimeRuleRecord& record) {
  std::optional<TimeRuleMatch> match = TimeRuleMatch::decode(record.match);
  if (!match) return std::nullopt;
  return TimeRule{record.id, record.project, std::move(*match), record.priority};
}

store::TimeRuleRecord TimeRule::record() const {
  return store::TimeRuleRecord{id, project, match.encoded(), priority};
}

namespace RuleMatching {

bool glob(std::string_view patternText, std::string_view valueText) {
  const std::string pattern = platform::lowercased(patternText);
  const std::string value = platform::lowercased(valueText);
  if (pattern.find('*') == std::string::npos) return pattern == value;

  std::vector<std::string_view> parts;
  std::string_view rest = pattern;
  for (;;) {
    const size_t star = rest.find('*');
    parts.push_back(rest.substr(0, star));
    if (star == std::string_view::npos) break;
    rest.remove_prefix(star + 1);
  }
  // At least one star, so at least two parts: the first and the last are different parts.
  size_t cursor = 0;
  const size_t last = parts.size() - 1;
  for (size_t i = 0; i <= last; ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    if (i == 0) {
      if (!value.starts_with(part)) return false;
      cursor = part.size();
    } else if (i == last) {
      if (value.size() - cursor < part.size() || !value.ends_with(part)) return false;
    } else {
      const size_t at = value.find(part, cursor);
      if (at == std::string::npos) return false;
      cursor = at + part.size();
    }
  }
  return true;
}

bool matches(const TimeRuleMatch& match, const store::TimeLedgerRecord& entry) {
  if (match.isEmpty()) return false;
  if (match.appBundleID && caseFolded(*match.appBundleID) != caseFolded(entry.appBundleID)) {
    return false;
  }
  if (match.appGlob && !glob(*match.appGlob, entry.appBundleID)) return false;
  if (match.domain) {
    const std::string want = ruleDomain(*match.domain);
    if (want.empty() || !entry.domain) return false;
    const std::string have = platform::lowercased(*entry.domain);
    if (have != want && !(have.size() > want.size() && have.ends_with(want) &&
                          have[have.size() - want.size() - 1] == '.')) {
      return false;
    }
  }
  if (match.titleContains) {
    if (!entry.windowTitle) return false;
    if (!match.titleContains->empty() &&
        !containsIgnoringCase(*entry.windowTitle, *match.titleContains)) {
      return false;
    }
  }
  if (match.urlContains) {
    const std::optional<std::string>& searched = entry.url ? entry.url : entry.domain;
    if (!searched) return false;
    if (!match.urlContains->empty() && !containsIgnoringCase(*searched, *match.urlContains)) {
      return false;
    }
  }
  return true;
}

}  // namespace RuleMatching

namespace TimeClassifier {

std::optional<std::string> project(const store::TimeLedgerRecord& entry,
                                   const std::vector<TimeRule>& rules) {
  const TimeRule* best = nullptr;
  for (const TimeRule& rule : rules) {
    if (!RuleMatching::matches(rule.match, entry)) continue;
    if (best == nullptr || rule.priority > best->priority) {
      best = &rule;
    } else if (rule.priority == best->priority && rule.id && (!best->id || *rule.id < *best->id)) {
      // Equal priority: the smaller id wins; an absent id is larger than any id.
      best = &rule;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->project;
}

}  // namespace TimeClassifier

}  // namespace tavrel::time
