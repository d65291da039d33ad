#include "time/time_rules.h"

#include <array>

#include "platform/byte_scan.h"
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

using platform::equalsASCIICaseless;
using platform::isASCII;

bool asciiContainsLowered(std::string_view s, std::string_view lower) {
  return platform::findASCIICaseless(s, lower) != std::string_view::npos;
}

// The glob of RuleMatching::glob with the pattern already lower-cased. `equal(piece, part)`
// and `find(part, from)` compare the value as lower-cased. The pieces between stars must
// appear in order: the first as a prefix, middle pieces at their first occurrence after what
// came before, the last as a suffix that does not overlap them.
template <class Equal, class Find>
bool globWith(std::string_view pattern, std::string_view value, Equal equal, Find find) {
  const size_t firstStar = pattern.find('*');
  if (firstStar == std::string_view::npos) return equal(value, pattern);
  const size_t lastStar = pattern.rfind('*');
  const std::string_view first = pattern.substr(0, firstStar);
  const std::string_view last = pattern.substr(lastStar + 1);
  if (value.size() < first.size() || !equal(value.substr(0, first.size()), first)) return false;
  size_t cursor = first.size();
  std::string_view middle = pattern.substr(firstStar + 1, lastStar - firstStar);
  while (!middle.empty()) {
    const size_t star = middle.find('*');
    const std::string_view part = middle.substr(0, star);
    if (!part.empty()) {
      const size_t at = find(part, cursor);
      if (at == std::string_view::npos) return false;
      cursor = at + part.size();
    }
    if (star == std::string_view::npos) break;
    middle.remove_prefix(star + 1);
  }
  return last.empty() || (value.size() - cursor >= last.size() &&
                          equal(value.substr(value.size() - last.size()), last));
}

// The glob over a value already lower-cased.
bool globLowered(std::string_view pattern, std::string_view value) {
  return globWith(
      pattern, value, [](std::string_view a, std::string_view b) { return a == b; },
      [&](std::string_view part, size_t from) { return value.find(part, from); });
}

// The glob over an ASCII value in any case, compared in place.
bool globASCII(std::string_view pattern, std::string_view value) {
  return globWith(pattern, value, equalsASCIICaseless, [&](std::string_view part, size_t from) {
    return platform::findASCIICaseless(value, part, from);
  });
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

bool glob(std::string_view pattern, std::string_view value) {
  const std::string lowerPattern = platform::lowercased(pattern);
  if (isASCII(value)) return globASCII(lowerPattern, value);
  return globLowered(lowerPattern, platform::lowercased(value));
}

bool matches(const TimeRuleMatch& match, const store::TimeLedgerRecord& entry) {
  const std::vector<TimeRule> one = {TimeRule{std::nullopt, {}, match, 0}};
  return PreparedRules(one).project(entry) != nullptr;
}

}  // namespace RuleMatching

// One rule with its texts in the forms the tests compare.
struct PreparedRules::Rule {
  const TimeRule* rule;
  bool empty;
  std::optional<std::string> app;     // case-folded
  std::optional<std::string> glob;    // lower-cased
  std::optional<std::string> domain;  // lower-cased and stripped; may be empty (never matches)
  std::optional<std::string> title;   // case-folded
  std::optional<std::string> url;     // case-folded
};

namespace {

// One entry's texts as the rules compare them. An ASCII text is compared in place (its
// lower-casing and case folding are the same byte for byte); any other text is lower-cased or
// folded the first time a rule needs it.
class EntryTexts {
 public:
  explicit EntryTexts(const store::TimeLedgerRecord& entry) : entry_(entry) {}

  // Whether the bundle identifier, case-folded, equals `folded`.
  bool appEquals(const std::string& folded) {
    if (ascii(entry_.appBundleID, appASCII_))
      return equalsASCIICaseless(entry_.appBundleID, folded);
    if (!app_) app_ = caseFolded(entry_.appBundleID);
    return *app_ == folded;
  }
  // Whether the bundle identifier, lower-cased, matches the lower-cased glob `pattern`.
  bool appGlob(const std::string& pattern) {
    if (ascii(entry_.appBundleID, appASCII_)) return globASCII(pattern, entry_.appBundleID);
    if (!lowerApp_) lowerApp_ = platform::lowercased(entry_.appBundleID);
    return globLowered(pattern, *lowerApp_);
  }
  // Whether the domain (present), lower-cased, is `want` or a subdomain of it.
  bool domainWithin(const std::string& want) {
    const std::string& domain = *entry_.domain;
    if (ascii(domain, domainASCII_)) {
      if (domain.size() == want.size()) return equalsASCIICaseless(domain, want);
      const size_t cut = domain.size() - want.size();
      return domain.size() > want.size() && domain[cut - 1] == '.' &&
             equalsASCIICaseless(std::string_view(domain).substr(cut), want);
    }
    if (!domain_) domain_ = platform::lowercased(domain);
    const std::string& have = *domain_;
    return have == want || (have.size() > want.size() && have.ends_with(want) &&
                            have[have.size() - want.size() - 1] == '.');
  }
  // Whether the window title (present), case-folded, contains `folded` (not empty).
  bool titleContains(const std::string& folded) {
    const std::string& title = *entry_.windowTitle;
    if (ascii(title, titleASCII_)) return asciiContainsLowered(title, folded);
    if (!title_) title_ = caseFolded(title);
    return title_->find(folded) != std::string::npos;
  }
  // The address, or the domain without one; none when the entry has neither.
  const std::string* searched() const {
    const std::optional<std::string>& searched = entry_.url ? entry_.url : entry_.domain;
    return searched ? &*searched : nullptr;
  }
  // Whether the searched text (present), case-folded, contains `folded` (not empty).
  bool searchedContains(const std::string& folded) {
    const std::string& text = *searched();
    if (ascii(text, searchedASCII_)) return asciiContainsLowered(text, folded);
    if (!searched_) searched_ = caseFolded(text);
    return searched_->find(folded) != std::string::npos;
  }

 private:
  static bool ascii(const std::string& text, std::optional<bool>& known) {
    if (!known) known = isASCII(text);
    return *known;
  }

  const store::TimeLedgerRecord& entry_;
  std::optional<bool> appASCII_, domainASCII_, titleASCII_, searchedASCII_;
  std::optional<std::string> app_, lowerApp_, domain_, title_, searched_;
};

// The tests of `r` on the bundle identifier and the domain.
bool passesAppAndDomain(const PreparedRules::Rule& r, const store::TimeLedgerRecord& entry,
                        EntryTexts& texts) {
  if (r.empty) return false;
  if (r.app && !texts.appEquals(*r.app)) return false;
  if (r.glob && !texts.appGlob(*r.glob)) return false;
  if (r.domain && (r.domain->empty() || !entry.domain || !texts.domainWithin(*r.domain))) {
    return false;
  }
  return true;
}

// The tests of `r` on the window title and the address.
bool passesEntryTexts(const PreparedRules::Rule& r, const store::TimeLedgerRecord& entry,
                      EntryTexts& texts) {
  if (r.title) {
    if (!entry.windowTitle) return false;
    if (!r.title->empty() && !texts.titleContains(*r.title)) return false;
  }
  if (r.url) {
    if (texts.searched() == nullptr) return false;
    if (!r.url->empty() && !texts.searchedContains(*r.url)) return false;
  }
  return true;
}

}  // namespace

PreparedRules::PreparedRules(const std::vector<TimeRule>& rules) : rules_(rules) {
  prepared_.reserve(rules.size());
  for (const TimeRule& rule : rules) {
    const TimeRuleMatch& m = rule.match;
    Rule r{&rule, m.isEmpty(), {}, {}, {}, {}, {}};
    if (m.appBundleID) r.app = caseFolded(*m.appBundleID);
    if (m.appGlob) r.glob = platform::lowercased(*m.appGlob);
    if (m.domain) r.domain = ruleDomain(*m.domain);
    if (m.titleContains) r.title = caseFolded(*m.titleContains);
    if (m.urlContains) r.url = caseFolded(*m.urlContains);
    prepared_.push_back(std::move(r));
  }
}

PreparedRules::~PreparedRules() = default;

const std::string* PreparedRules::project(const store::TimeLedgerRecord& entry) const {
  return project(entry, candidates(entry));
}

PreparedRules::Candidates PreparedRules::candidates(const store::TimeLedgerRecord& entry) const {
  EntryTexts texts(entry);
  Candidates out;
  for (const Rule& r : prepared_) {
    if (passesAppAndDomain(r, entry, texts)) {
      out.rules.push_back({&r, r.title.has_value() || r.url.has_value()});
    }
  }
  return out;
}

// The first matching rule is the best so far; a later one replaces it with a higher
// priority, or with an equal priority and a smaller id (an absent id is larger than any).
const std::string* PreparedRules::project(const store::TimeLedgerRecord& entry,
                                          const Candidates& candidates) const {
  EntryTexts texts(entry);
  const TimeRule* best = nullptr;
  for (const Candidates::Candidate& c : candidates.rules) {
    const TimeRule& rule = *c.rule->rule;
    if (best != nullptr && rule.priority < best->priority) continue;
    if (best != nullptr && rule.priority == best->priority &&
        !(rule.id && (!best->id || *rule.id < *best->id))) {
      continue;  // could not replace the best even if it matched
    }
    if (!c.testsEntryTexts || passesEntryTexts(*c.rule, entry, texts)) best = &rule;
  }
  return best == nullptr ? nullptr : &best->project;
}

namespace TimeClassifier {

std::optional<std::string> project(const store::TimeLedgerRecord& entry,
                                   const std::vector<TimeRule>& rules) {
  const std::string* p = PreparedRules(rules).project(entry);
  if (p == nullptr) return std::nullopt;
  return *p;
}

}  // namespace TimeClassifier

}  // namespace tavrel::time
