// The new lines of an open conversation, and the list events a live read reports.
//
// A live read looks at the three newest snapshots of a chat window and must ask only about
// lines that are really new: not lines an earlier pass read (also when only their numbers
// changed, as times and counters do), not the person's unsent draft, not an agent's words,
// and not a line capture truncation cut off. `LiveLines::read` makes that choice and splits
// the new lines into `received` (a counterpart's or the window's) and `sent` (the person's,
// including a line that was typed in the message field and now stands in the transcript),
// with up to 8 already-read lines before the first new one as `context`.
//
// `ListEvent` is what a live read returns per asked line: a message that came in or a reply
// the person sent, and the work item it created or joined. Its other kinds and effects name
// list changes that no pass here produces.
//
// Keys are `FactKey::make` of a text. Everything here is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "memory/digest/chrome_detector.h"
#include "memory/digest/line_index.h"
#include "memory/digest/line_origins.h"
#include "platform/enum_texts.h"
#include "store/records/snapshot_records.h"

namespace tavrel::memory {

struct LiveLines {
  struct Reading {
    std::vector<IndexedLine> received;
    std::vector<IndexedLine> sent;
    std::vector<IndexedLine> context;
    bool operator==(const Reading&) const = default;
  };

  // One snapshot as a chat shows it: the draft in its message field, and the keys of the
  // transcript lines outside that draft.
  struct View {
    std::vector<std::string> fields;
    std::set<std::string> transcript;
    bool operator==(const View&) const = default;
  };

  using KeyFunction = std::string (*)(std::string_view);

  static constexpr size_t kMaxContextLines = 8;
  // A draft line this long or longer that begins a line puts the line in the draft.
  static constexpr size_t kMinDraftPrefixChars = 8;

  // The new lines of the newest snapshots (oldest first). `alreadyRead` holds the keys of
  // every line read before.
  static Reading read(const std::vector<store::SnapshotRecord>& newest,
                      const std::set<std::string>& alreadyRead, const ChromeHashes& chrome,
                      const LineIndexSettings& settings, const LineContext& context);

  static std::vector<View> views(const std::vector<store::SnapshotRecord>& snapshots);
  // The pieces between line breaks, trimmed of blanks and tabs, empty ones dropped.
  static std::vector<std::string> physicalLines(std::string_view text);
  // The text without numeric characters, runs of spaces cut to one, trimmed:
  // "call at 10:30 with 2 people" gives "call at : with people".
  static std::string withoutDigits(std::string_view text);
  // `FactKey::make`, and the same without digits.
  static std::string key(std::string_view text);
  static std::string keyWithoutDigits(std::string_view text);
  // Whether the line's key is in `keys`, or it has at least two physical lines and every
  // one's key is.
  static bool isRead(const IndexedLine& line, const std::set<std::string>& keys, KeyFunction keyOf);
  // Whether some draft line holds the text or one of its physical lines.
  static bool isInsideDraft(const std::vector<std::string>& draft, std::string_view text);
  // Whether the line reaches the end of a snapshot text that capture truncated.
  static bool endsAtTruncation(const IndexedLine& line,
                               const std::map<int64_t, const store::SnapshotRecord*>& snapshots);
  // Whether the line stood in an older snapshot's message field and then in a transcript.
  static bool landedFromDraft(const IndexedLine& line, const std::vector<View>& views);
};

struct ListEventEvidence {
  int64_t snapshotID = 0;
  std::optional<int64_t> revision{};
  std::optional<std::string> textHash{};
  std::optional<int64_t> offset{};
  std::optional<int64_t> length{};
  bool operator==(const ListEventEvidence&) const = default;
};

struct ListEvent {
  enum class Kind { messageIn, replySent, itemAdded, itemClosed, itemReopened };
  enum class Effect { created, joined, closed, reopened, none };

  std::string id{};
  Kind kind = Kind::messageIn;
  std::string source{};
  int64_t occurredAt = 0;
  int64_t seenAt = 0;
  std::string threadKey{};
  std::optional<int64_t> sessionID{};
  std::optional<ListEventEvidence> evidence{};
  std::optional<std::string> text{};
  std::optional<int64_t> workItemID{};
  Effect effect = Effect::none;
  bool operator==(const ListEvent&) const = default;

  // The speaker labels a chat line may open with, before the person's own names.
  static constexpr std::array<std::string_view, 4> speakerLabels{"You", "Me", "\u0412\u044b",
                                                                 "\u042f"};

  // The message a line says: a chat row's body, trimmed, without a leading speaker label
  // ("You:", "Me:", "Вы:", "Я:" or one of `selfNames` and a colon, in any case).
  static std::string messageBody(std::string_view text, const std::vector<std::string>& selfNames);
  // The kind's stored name, ":", and the key of the message body.
  static std::string messageID(Kind kind, std::string_view text,
                               const std::vector<std::string>& selfNames);
};
TAVREL_ENUM_TEXTS(ListEvent::Kind, "message_in", "reply_sent", "item_added", "item_closed",
                  "item_reopened");
TAVREL_ENUM_TEXTS(ListEvent::Effect, "created", "joined", "closed", "reopened", "none");

}  // namespace tavrel::memory
