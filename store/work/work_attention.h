// Attention events ("attention_events"): one row each time the product raises attention on
// its own (a nudge, a question, an offer), with its kind, the work item or follow-up it is
// about and where it appeared; the person's reaction is written onto the row later, once (the
// first outcome stays). The store supplies the budget's spend (attention_budget.h) and reports
// per kind how often raised attention was acted on.
//
// Deciding and recording normally run as separate transactions (`attentionSpend`, then
// `recordAttention`), so two callers can both pass the budget: the limits are soft by that
// margin. `recordAttentionWithinBudget` decides and records in one write for callers that
// must not overshoot.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/records/work_records.h"
#include "store/tavrel_store.h"
#include "store/work/attention_budget.h"

namespace tavrel::store {

// Inserts one open event; returns its id. The budget is the caller's to consult.
int64_t recordAttention(TavrelStore& store, AttentionKind kind, int64_t at,
                        std::optional<int64_t> workItemID, std::optional<int64_t> followupID,
                        const std::optional<std::string>& surface);

// What a budgeted record did: the new event's id, or why the budget refused it.
struct AttentionRecordResult {
  std::optional<int64_t> id{};
  std::optional<AttentionBudget::Refusal> refusal{};
  bool operator==(const AttentionRecordResult&) const = default;
};
// Reads the spend, asks the budget and records only when allowed, all in one write, so
// concurrent callers cannot both take the last place.
AttentionRecordResult recordAttentionWithinBudget(TavrelStore& store,
                                                  const AttentionBudget& budget,
                                                  AttentionKind kind, int64_t now,
                                                  int64_t startOfDay,
                                                  std::optional<int64_t> workItemID,
                                                  std::optional<int64_t> followupID,
                                                  const std::optional<std::string>& surface);

// Sets the outcome of an open event; an answered or unknown row is left as it is.
void resolveAttention(TavrelStore& store, int64_t id, AttentionOutcome outcome, int64_t at);
// Answers every open event of `kind` since `since`; returns the rows changed.
int64_t resolveOpenAttention(TavrelStore& store, AttentionKind kind, int64_t since,
                             AttentionOutcome outcome, int64_t at);
// Answers the newest open event about the follow-up; returns 0 or 1.
int64_t resolveLatestAttention(TavrelStore& store, int64_t followupID, AttentionOutcome outcome,
                               int64_t at);

// Events since `startOfDay`, within the hour before `now`, and the newest of `kind` about
// `sameWorkItemID` (not read without one).
AttentionBudget::Spend attentionSpend(TavrelStore& store, AttentionKind kind, int64_t now,
                                      int64_t startOfDay, std::optional<int64_t> sameWorkItemID);
AttentionBudget::Spend attentionSpend(platform::Database& db, AttentionKind kind, int64_t now,
                                      int64_t startOfDay, std::optional<int64_t> sameWorkItemID);

struct AttentionYield {
  int64_t shown = 0;
  int64_t acted = 0;
  bool operator==(const AttentionYield&) const = default;
};
// Per known kind with events since `since`: how many were shown and acted on.
std::map<AttentionKind, AttentionYield> attentionYield(TavrelStore& store, int64_t since);

// Every event, by id, texts as stored.
std::vector<AttentionEventRecord> exportAttentionEvents(TavrelStore& store);

}  // namespace tavrel::store
