// Whether a candidate follow-up (a commitment, to-do, blocker or question a session digest
// proposes) is stored: admitted, or refused with one of 22 reasons whose snake-case wire
// names other passes store and count.
//
// The rules read the text itself (its shape), the window it was seen in (its class, whether
// it shows a list, a chat message, a note or a journal) and what the caller knows (who owes
// it, whether it was seen on screen, the due hint, when it was made). The tests run in a
// fixed order and the first that matches decides: a blank text, an agent's own step, a
// window class that admits nothing, an unseen text, a chat view line outside any message,
// a line outside the note, a past diary day or a day's intention, an acknowledgment, a
// time stamp or count label, a fragment, a list row, narration, a state description, a
// tool report, empty words, and a missing deadline where the window needs one.
//
//   auto context = FollowupAdmission::context("Send the deck by Friday", "me", snapshot,
//                                              SessionKind::screen, std::nullopt, createdAt,
//                                              std::nullopt);
//   FollowupAdmission::decide(context);   // admitted, or refused(Refusal::listRow) ...
//
// `decide` and `context` are pure and never fail; `admits` reads the snapshot and its
// session and fails only with the store's error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memory/followups/followup_sentences.h"
#include "memory/followups/followup_source.h"
#include "memory/followups/followup_text_tests.h"
#include "store/records/snapshot_records.h"
#include "store/stored_enums.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory::FollowupAdmission {

enum class Refusal {
  empty,
  agentStep,
  unwitnessed,
  agentWindow,
  developerTool,
  tavrelWindow,
  systemWindow,
  media,
  listApp,
  calendarApp,
  fragment,
  listRow,
  narration,
  toolReport,
  notAMessage,
  pastEntry,
  journal,
  notInNote,
  typedOver,
  stateDescription,
  nothingToDo,
  noDeadline,
};

// Every refusal, in order.
extern const std::array<Refusal, 22> allRefusals;
std::string_view rawValue(Refusal refusal);
std::optional<Refusal> refusalFromRawValue(std::string_view wire);

// What the rules know of one candidate.
struct Context {
  std::string text;
  // Who owes it ("me", "other", "agent", "unknown"); only "agent" matters here.
  std::optional<std::string> owner;
  store::SessionKind sessionKind = store::SessionKind::screen;
  // The evidence window shows a list, feed or inbox rather than one item.
  bool evidenceIsListView = false;
  // The window class of the evidence snapshot; none without a snapshot.
  std::optional<FollowupSource> source;
  // The text was found on screen.
  bool witnessed = false;
  std::optional<std::string> dueHint;
  // Milliseconds since 1970; a deadline counts only at or after it.
  int64_t createdAt = 0;
  // In a chat view: whether the text lies in a message (or the field being typed).
  std::optional<bool> inMessage;
  // In a notes window: whether the line is a dated entry lying in the past.
  std::optional<bool> pastEntry;
  // Whether the first line of the text lies in the document's body.
  std::optional<bool> inNote;

  bool operator==(const Context&) const = default;
};

// Admitted when it holds no refusal.
struct Verdict {
  std::optional<Refusal> refusal;

  bool admitted() const { return !refusal.has_value(); }
  static Verdict admit() { return Verdict{}; }
  static Verdict refuse(Refusal r) { return Verdict{r}; }
  bool operator==(const Verdict&) const = default;
};

Verdict decide(const Context& context);

// The context of a candidate seen in `snapshot` (none: only the text rules apply).
// `witnessed`, when not given, is whether the snapshot's text shows the candidate's text
// (`DigestFollowups::shows`).
// Past diary days are read in `calendar` (the process's zone when none is given).
Context context(std::string_view text, const std::optional<std::string>& owner,
                const std::optional<store::SnapshotRecord>& snapshot,
                store::SessionKind sessionKind, const std::optional<std::string>& dueHint,
                int64_t createdAt, std::optional<bool> witnessed,
                const platform::ZoneCalendar* calendar = nullptr);

// Whether a stored text, with its owner, would be admitted from the snapshot it cites.
bool admits(std::string_view text, const std::optional<std::string>& owner, int64_t snapshotID,
            store::TavrelStore& store);

}  // namespace tavrel::memory::FollowupAdmission
