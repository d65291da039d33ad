// The writing assistant's invocations: each time the person called it into a text field, the
// act it chose (by rules or by a model whose decision is a decision label), how it ended and
// the person's verdict; statistics of acts by source and confidence; and two reads of the
// foreground-time ledger that give an invocation its context.
//
// Verdicts ("correction"): "confirmed" means the act was right; "reverted_10s" (the person
// undid the text within ten seconds) and "escaped" are judged but neither right nor wrong;
// any other text names the act that should have been performed.
//
// Every operation is one read or one write transaction of the store's queue; updates of ids
// that name nothing change nothing and are no error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/records/invocation_record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// What stampDecisionLabel writes into a decision label; absent fields write NULL.
struct DecisionLabelStamp {
  std::string labelSource{};
  std::optional<std::string> policyVersion{};
  std::optional<std::string> questionVersion{};
  std::optional<int64_t> optionsCount{};
  std::optional<std::string> candidateSetHash{};
  bool operator==(const DecisionLabelStamp&) const = default;
};

// One group of invocations by source, act and confidence tenth.
struct IntentStatRow {
  std::string source{};
  std::string act{};
  // 0.0, 0.1, ... 1.0; absent for the source "rules" and without a confidence.
  std::optional<double> bucket{};
  int64_t total = 0;
  int64_t judged = 0;
  int64_t right = 0;
  int64_t wrong = 0;
  int64_t reverted = 0;
  // right / judged; absent when nothing was judged.
  std::optional<double> precision() const {
    if (judged == 0) return std::nullopt;
    return static_cast<double>(right) / static_cast<double>(judged);
  }
  bool operator==(const IntentStatRow&) const = default;
};

// One run of foreground time, newest first.
struct AppSwitch {
  // The app's name, else its bundle id.
  std::string app{};
  std::optional<std::string> domain{};
  // Whole seconds of the run, 0 for a run that ends before it starts.
  int64_t seconds = 0;
  bool operator==(const AppSwitch&) const = default;
};

// Inserts the invocation (ids are never reused) and returns its id; an id already in use
// fails with the database's constraint error.
int64_t insertInvocation(TavrelStore& store, const InvocationRecord& record);
// Sets how the invocation ended (a later call overwrites).
void finishInvocation(TavrelStore& store, int64_t id, const std::string& outcome, int64_t totalMs);
// Records the verdict on the invocation and, in the same write, on its decision label
// (user_action = the verdict, label_source "user", whatever the label's state).
void correctInvocation(TavrelStore& store, int64_t id, const std::string& correction, int64_t at);
// Writes the stamp's five columns into the decision label `id`.
void stampDecisionLabel(TavrelStore& store, int64_t id, const DecisionLabelStamp& stamp);

// At most `limit` invocations (a negative limit: all) at or after `since`, newest first
// (equal times by the higher id).
std::vector<InvocationRecord> recentInvocations(TavrelStore& store, int64_t limit,
                                                std::optional<int64_t> since = std::nullopt);
// The same invocations, each handed to `visit` as it is read (one read transaction; nothing
// else may use the store inside `visit`), so a long listing keeps no copy of them all.
void forEachRecentInvocation(TavrelStore& store, int64_t limit, std::optional<int64_t> since,
                             const std::function<void(InvocationRecord&&)>& visit);
// The newest uncorrected invocation that wrote text and ended (at + total_ms, NULL as 0) at
// or after now - window.
std::optional<InvocationRecord> latestWrittenInvocation(TavrelStore& store, int64_t now,
                                                        int64_t window);
std::optional<InvocationRecord> invocation(TavrelStore& store, int64_t id);
// The state_json of the decision label, or none.
std::optional<std::string> decisionLabelState(TavrelStore& store, int64_t id);
// Every group by source, act and bucket, in that order (no bucket first).
std::vector<IntentStatRow> intentStats(TavrelStore& store);

// The document of the app's newest ledger run: its document path when not empty, else its
// window title, trimmed; none when that is absent or blank (a blank path is not passed over
// for the title).
std::optional<std::string> currentDocument(TavrelStore& store, const std::string& appBundleID);
// The newest `limit` ledger runs of all apps.
std::vector<AppSwitch> recentSwitches(TavrelStore& store, int64_t limit);

}  // namespace tavrel::store
