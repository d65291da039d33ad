// Time rules: the person's own classification of foreground time into projects.
//
// A rule names a project, a priority and a matcher (`TimeRuleMatch`) over a ledger entry's
// bundle identifier, domain, window title and address. Every field the matcher has must
// pass; a matcher with no field matches nothing. Among the matching rules the highest
// priority wins, then the smaller id (a rule not yet stored loses every such tie), then the
// earlier rule in the list.
//
// Stored form: the "match" column of "time_rules" holds the matcher as compact JSON with
// sorted keys and "/" escaped as "\/", for example
//   {"app_glob":"com.jetbrains.*","url_contains":"github.com\/acme"}
// Reading it back ignores unknown keys and reads null as absent; a value that is not a
// string, or a text that is not a JSON object, gives no matcher at all.
//
// Every function here is pure and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/time_records.h"

namespace tavrel::time {

// The matcher. An empty text is a present field.
struct TimeRuleMatch {
  // Equal to the bundle identifier, ignoring case. JSON "app".
  std::optional<std::string> appBundleID{};
  // Glob over the bundle identifier ("*" is the only special character). JSON "app_glob".
  std::optional<std::string> appGlob{};
  // The entry's domain is this host or a subdomain of it. JSON "domain".
  std::optional<std::string> domain{};
  // The window title contains this, ignoring case. JSON "title_contains".
  std::optional<std::string> titleContains{};
  // The address (or, without one, the domain) contains this, ignoring case.
  // JSON "url_contains".
  std::optional<std::string> urlContains{};

  // True when all five fields are absent.
  bool isEmpty() const;
  // The compact JSON text stored in the "match" column. Throws json::WriteError when the
  // writer refuses a value.
  std::string encoded() const;
  // The matcher of a stored text, or none when the text is not a JSON object or one of the
  // five keys holds something other than a string or null.
  static std::optional<TimeRuleMatch> decode(std::string_view text);

  friend bool operator==(const TimeRuleMatch&, const TimeRuleMatch&) = default;
};

// One rule.
struct TimeRule {
  // The "time_rules" row id; absent until stored.
  std::optional<int64_t> id{};
  std::string project{};
  TimeRuleMatch match{};
  // Higher wins.
  int64_t priority = 0;

  // The rule of a stored row; none when its match text does not decode.
  static std::optional<TimeRule> fromRecord(const store::TimeRuleRecord& record);
  // The row for this rule, its matcher encoded. Throws what `encoded()` throws.
  store::TimeRuleRecord record() const;

  friend bool operator==(const TimeRule&, const TimeRule&) = default;
};

namespace RuleMatching {
// Whether `value` matches `pattern`, both compared lower-cased. Without "*" the two must
// be equal. Otherwise the pieces between stars must appear in order: the first as a prefix,
// middle pieces at their first occurrence after what came before, the last as a suffix that
// does not overlap them. "?" and brackets are ordinary characters.
//   glob("com.jetbrains.*", "com.jetbrains.PyCharm")  // true
//   glob("ab*ba", "aba")                              // false
bool glob(std::string_view pattern, std::string_view value);

// Whether every present field of `match` passes for `entry` (false for an empty matcher).
bool matches(const TimeRuleMatch& match, const store::TimeLedgerRecord& entry);
}  // namespace RuleMatching

namespace TimeClassifier {
// The project of the best matching rule for `entry`, or none when no rule matches.
std::optional<std::string> project(const store::TimeLedgerRecord& entry,
                                   const std::vector<TimeRule>& rules);
}  // namespace TimeClassifier

// A list of rules made ready for matching many entries: each rule's texts are lower-cased
// and case-folded once, and each entry's texts at most once, however many rules look at
// them. Gives the same answers as `TimeClassifier::project` and `RuleMatching::matches`.
// Holds a reference to `rules`, which must outlive it.
class PreparedRules {
 public:
  explicit PreparedRules(const std::vector<TimeRule>& rules);
  ~PreparedRules();
  PreparedRules(const PreparedRules&) = delete;
  PreparedRules& operator=(const PreparedRules&) = delete;

  struct Rule;

  // The rules that can match an entry with a given bundle identifier and domain, in list
  // order, each marked whether it also tests the title or the address. Every rule left out
  // fails every entry with that bundle identifier and domain.
  struct Candidates {
    struct Candidate {
      const Rule* rule;
      bool testsEntryTexts;
    };
    std::vector<Candidate> rules;
  };

  // The winning rule's project for `entry`, or none.
  const std::string* project(const store::TimeLedgerRecord& entry) const;
  // The candidates for entries with `entry`'s bundle identifier and domain (its other fields
  // are not read). Worked out once, they serve every such entry.
  Candidates candidates(const store::TimeLedgerRecord& entry) const;
  // The same as `project(entry)` for `candidates` made by this object for an entry with the
  // same bundle identifier and domain.
  const std::string* project(const store::TimeLedgerRecord& entry,
                             const Candidates& candidates) const;

 private:
  const std::vector<TimeRule>& rules_;
  std::vector<Rule> prepared_;
};

}  // namespace tavrel::time
