// The follow-up rules the digest's follow-up records and the fact writer consult: admission,
// due dates, the window class of a snapshot and sentence ends.
//
// The rules themselves belong to the follow-ups area (memory/followups/). The write path
// reaches them only through `FollowupRules`, so it can be built and tested on its own; the
// pipeline hands in the follow-ups area's rules. `BasicFollowupRules` is the plain stand-in:
// it admits every non-empty text, reads no due date and classifies no window, and keeps the
// sentence-end rule, which the fact writer needs for refusal keys.
//
// Refusals are counted by their wire names ("fragment", "no_deadline", …); window classes by
// their stored names ("conversation", "notes", …). Implementations are shared by every pass
// of a pipeline and must be safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/records/snapshot_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// What the admission rules decide one candidate follow-up on.
struct FollowupCandidate {
  std::string text{};
  std::optional<std::string> owner{};
  // The snapshot it was seen in, when it is still there.
  const store::SnapshotRecord* snapshot = nullptr;
  store::SessionKind sessionKind = store::SessionKind::screen;
  std::optional<std::string> dueHint{};
  int64_t createdAt = 0;
  // True for a line the person's screen showed (a fact-writer record); none when unknown.
  std::optional<bool> witnessed{};
};

// A due date read from a text.
struct DueReading {
  int64_t at = 0;          // milliseconds since 1970
  std::string precision;   // stored name of the precision ("day", "minute", …)
  std::string span;        // the words read
  bool isExplicit = true;  // the date was written out

  bool operator==(const DueReading&) const = default;
};

// Refusal counts by wire name.
using FollowupRefusals = std::map<std::string, int64_t>;

class FollowupRules {
 public:
  virtual ~FollowupRules() = default;
  // None to admit, else the refusal's wire name.
  virtual std::optional<std::string> refusal(const FollowupCandidate& candidate) const = 0;
  // The due date written in `text`, read as written at `createdAt` in the person's calendar.
  virtual std::optional<DueReading> due(std::string_view text, int64_t createdAt) const = 0;
  // Whether `text` holds `phrase` at word boundaries.
  virtual bool containsPhrase(std::string_view text, std::string_view phrase) const = 0;
  // The stored name of the snapshot's window class, or none.
  virtual std::optional<std::string> windowClass(const store::SnapshotRecord& snapshot) const = 0;
  // The class's plain description for the model.
  virtual std::string windowDescription(std::string_view windowClass) const = 0;
  // The byte position just after the last ".", "!", "?" or "…" that stands at character 40
  // or later (counted from 0) and is followed by a blank, a line feed or the end; none when
  // there is none.
  virtual std::optional<size_t> lastSentenceEnd(std::string_view text) const;
};

class BasicFollowupRules : public FollowupRules {
 public:
  // Refuses a text that is blank after trimming as "empty"; admits everything else.
  std::optional<std::string> refusal(const FollowupCandidate& candidate) const override;
  std::optional<DueReading> due(std::string_view, int64_t) const override { return {}; }
  // Case-insensitive match whose neighbours are no letters or digits.
  bool containsPhrase(std::string_view text, std::string_view phrase) const override;
  std::optional<std::string> windowClass(const store::SnapshotRecord&) const override { return {}; }
  // "a chat or email with other people" for "conversation", else the class name.
  std::string windowDescription(std::string_view windowClass) const override;
};

}  // namespace tavrel::memory
