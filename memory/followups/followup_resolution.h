// Whether later screens show that an open follow-up has been settled, without any model:
// a question the person answered beside it on its own screen (the question, the
// writing-hand sign, a dash and the answer on one line), or a later screen that holds a
// settling phrase ("no action required", "never mind", "already handled", ...) within 240
// characters of one of the follow-up's distinctive words. Builds the completion evidence the
// store files on the follow-up's work item when it is.
//
//   FollowupResolution::Cache marks;   // one per sweep run
//   auto verdict = FollowupResolution::resolution(row, own, later, marks);
//   // verdict->reason: fulfilled; verdict->marker: "already handled"; verdict->term: "parking"
//
// Positions count user-perceived characters of the lower-cased text; phrases match
// case-sensitively under canonical equivalence. Pure apart from the caller's cache of marks,
// which each later screen fills once per run. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/work/work_completion.h"
#include "store/memory/followup_sweep.h"
#include "store/records/snapshot_records.h"
#include "store/work/work_completions.h"

namespace tavrel::memory::FollowupResolution {

enum class Reason { retracted, superseded, answered, fulfilled };
std::string_view rawValue(Reason reason);
std::optional<Reason> reasonFromRawValue(std::string_view wire);

using Range = WorkCompletion::Range;

// One settling phrase ready for searching.
struct Marker {
  Reason reason = Reason::retracted;
  std::string phrase;
  // Bytes every occurrence of the phrase holds, searched first; may be empty.
  std::string anchor;
  // The phrase must not run on into a letter or number.
  bool endsAWord = false;
};

struct Hit {
  Reason reason = Reason::retracted;
  std::string phrase;
  Range range;
  bool operator==(const Hit&) const = default;
};

// What one screen's text holds.
struct Marks {
  // The lower-cased text; empty when there are no hits.
  std::string lower;
  // At most one per marker, in marker order.
  std::vector<Hit> hits;
  // `lower` with each character in NFC, and the byte offset at which each character starts
  // (one more entry: the end); both empty when there are no hits.
  std::string normalized;
  std::vector<uint32_t> offsets;
  bool operator==(const Marks&) const = default;
};

// Marks by snapshot id, shared by all follow-ups of one run.
using Cache = std::unordered_map<int64_t, Marks>;

struct Verdict {
  Reason reason = Reason::fulfilled;
  int64_t evidenceSnapshotID = 0;
  store::SnapshotRecord closing;
  std::optional<std::string> marker;
  std::optional<std::string> term;
  bool operator==(const Verdict&) const = default;
};

// The 43 markers: retracting phrases, then superseding, then fulfilling ones.
const std::vector<Marker>& compiledMarkers();
const std::unordered_set<std::string_view>& noAnswerPlaceholders();
const std::unordered_set<std::string_view>& stopWords();
// Screens within this many characters of a phrase count as near it.
inline constexpr size_t kNearChars = 240;

std::optional<Verdict> resolution(const store::FollowupSweepRow& row,
                                  const std::optional<store::SnapshotRecord>& ownSnapshot,
                                  const std::vector<store::SnapshotRecord>& laterSnapshots,
                                  Cache& marks);
// The same over screens the caller holds (the sweep shares one window among all rows).
std::optional<Verdict> resolutionOver(
    const store::FollowupSweepRow& row, const std::optional<store::SnapshotRecord>& ownSnapshot,
    const std::vector<const store::SnapshotRecord*>& laterSnapshots, Cache& marks);
// The later screens of one sweep, searched for many follow-ups at once. Each screen's
// settling phrases are found once, and the places near them where a term of one of the
// follow-ups starts are listed once, so a follow-up reads only the screens that hold one of
// its terms near a phrase, with the same test and order as `resolutionOver`.
//
//   LaterScreens later(window, texts);   // texts: every follow-up text asked about
//   auto verdict = later.resolution(row, own, anchorMs, kResolutionWindowMs);
//
// Immutable once built; the screens must outlive it.
class LaterScreens {
 public:
  // `screens` in the order they are searched; `texts` the follow-ups' texts.
  LaterScreens(const std::vector<store::SnapshotRecord>& screens,
               const std::vector<std::string>& texts);
  // `resolutionOver(row, own, the screens captured after `anchor` and at most `span` after
  // it, in order)`. A row whose text was not among `texts` is searched all the same.
  std::optional<Verdict> resolution(const store::FollowupSweepRow& row,
                                    const std::optional<store::SnapshotRecord>& own, int64_t anchor,
                                    int64_t span) const;

 private:
  const std::vector<store::SnapshotRecord>& screens_;
  // By screen index; no hits for a screen without id. The marks of a screen that holds no
  // indexed term within reach of a phrase are released (and read again when needed).
  std::vector<Marks> marks_;
  std::vector<bool> released_;
  // Every indexed term (joined NFC characters) → its number.
  std::unordered_map<std::string, uint32_t> termNumbers_;
  // By term number: the screens (ascending) that hold the term within reach of a phrase.
  std::vector<std::vector<uint32_t>> postings_;
};

// Whether the verdict's screen is the follow-up's own thread: the same app and the same URL,
// or (without both URLs) the same window title.
bool isOwnThread(const Verdict& verdict, const std::optional<store::SnapshotRecord>& own);
store::WorkEvidenceDraft evidence(const Verdict& verdict, int64_t workItemID,
                                  const std::optional<store::SnapshotRecord>& own, int64_t now);
std::string why(const Verdict& verdict, bool ownThread);

Marks marks(std::string_view text);
bool hasHandwrittenAnswer(std::string_view question, std::string_view screenText);
std::unordered_set<std::string> questionWords(std::string_view text);
bool questionMatches(std::string_view a, std::string_view b);
std::string normalizePlaceholder(std::string_view answer);
std::vector<std::string> distinctiveTerms(std::string_view text);
std::string anchor(std::string_view phrase);
size_t clauseStart(size_t before, std::string_view text);
std::optional<std::string> nearbyTerm(Range range, const std::vector<std::string>& terms,
                                      std::string_view lower);

}  // namespace tavrel::memory::FollowupResolution
