// The follow-up rules the digest's follow-up records and the fact writer consult: admission,
// due dates and the window class of a snapshot.
//
// The rules themselves belong to the follow-ups area (memory/followups/): admission
// (`FollowupAdmission`), due dates (`FollowupDue`) and window classes (`FollowupSource`).
// The write path reaches them through `FollowupRules`, whose operations are virtual so a test
// can script one of them and keep the others.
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
#include <utility>

#include "platform/zone_calendar.h"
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
  // Due dates and past diary days are read in `calendar` (the process's zone by default).
  explicit FollowupRules(platform::ZoneCalendar calendar = platform::ZoneCalendar())
      : calendar_(std::move(calendar)) {}
  virtual ~FollowupRules() = default;

  // None to admit, else the refusal's wire name: `FollowupAdmission::decide` over the
  // candidate's context.
  virtual std::optional<std::string> refusal(const FollowupCandidate& candidate) const;
  // The due date written in `text`, read as written at `createdAt` (`FollowupDue::scan`).
  virtual std::optional<DueReading> due(std::string_view text, int64_t createdAt) const;
  // Whether every word of `phrase` occurs among the words of `text` (`FollowupDue::contains`).
  virtual bool containsPhrase(std::string_view text, std::string_view phrase) const;
  // The stored name of the snapshot's window class (`FollowupSource::of`).
  virtual std::optional<std::string> windowClass(const store::SnapshotRecord& snapshot) const;
  // The class's plain description for the model; the name itself for an unknown class.
  virtual std::string windowDescription(std::string_view windowClass) const;

  const platform::ZoneCalendar& calendar() const { return calendar_; }

 private:
  platform::ZoneCalendar calendar_;
};

}  // namespace tavrel::memory
