// The user's rules for the text the app writes ("writing_rules"). Every list comes in the
// tiers' order (stated, example, learned, then observed and any other tier text), oldest
// first within a tier. The observed tier holds at most one rule, the observed writing style,
// which is replaced as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Every rule of one tier, or of all; disabled rules included.
std::vector<WritingRuleRecord> writingRules(TavrelStore& store,
                                            std::optional<WritingRuleTier> tier = std::nullopt);
std::vector<WritingRuleRecord> exportWritingRules(TavrelStore& store);
// The rules without a scope plus those whose scope equals `scope` or `domain`, ignoring case.
std::vector<WritingRuleRecord> writingRulesFor(TavrelStore& store,
                                               const std::optional<std::string>& scope,
                                               const std::optional<std::string>& domain);
std::optional<WritingRuleRecord> writingRule(TavrelStore& store, int64_t id);
// Updates the row of the record's id, else inserts the record; returns its id.
int64_t upsertWritingRule(TavrelStore& store, const WritingRuleRecord& rule);
// Both throw StoreError::notFound("writing_rules", id) when no row has the id.
void deleteWritingRule(TavrelStore& store, int64_t id);
void setWritingRuleEnabled(TavrelStore& store, int64_t id, bool enabled);
// Replaces every observed rule by the trimmed text (none for a blank text, which clears the
// observed style); returns the new rule's id.
std::optional<int64_t> setObservedWritingStyle(TavrelStore& store, std::string_view text,
                                               int64_t at);
std::optional<WritingRuleRecord> observedWritingStyle(TavrelStore& store);
// Rules per tier; tiers without rules and tier texts that are no tier are left out.
std::map<WritingRuleTier, int64_t> writingRuleCounts(TavrelStore& store);

}  // namespace tavrel::store
