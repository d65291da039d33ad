#include "memory/followups/followup_admission.h"

#include <algorithm>
#include <vector>

#include "memory/digest/chat_rows.h"
#include "memory/digest/digest_followups.h"
#include "memory/digest/journal_entry.h"
#include "memory/digest/line_index.h"
#include "memory/digest/line_stop_list.h"
#include "memory/digest/list_view_detector.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory::FollowupAdmission {

namespace {

constexpr std::array<std::string_view, 22> kRefusalWires = {
    "empty",         "agent_step",    "unwitnessed", "agent_window", "developer_tool",
    "tavrel_window", "system_window", "media",       "list_app",     "calendar_app",
    "fragment",      "list_row",      "narration",   "tool_report",  "not_a_message",
    "past_entry",    "journal",       "not_in_note", "typed_over",   "state_description",
    "nothing_to_do", "no_deadline"};

// Acknowledgments of this many words or fewer are nothing to do.
constexpr size_t kMaxAcknowledgmentWords = 5;

std::string trimmedText(std::string_view text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
}

bool isAcknowledgment(const std::string& word) {
  return std::find(ChatRowTracker::acknowledgments.begin(), ChatRowTracker::acknowledgments.end(),
                   word) != ChatRowTracker::acknowledgments.end();
}

template <size_t N>
bool inList(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

}  // namespace

const std::array<Refusal, 22> allRefusals = [] {
  std::array<Refusal, 22> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Refusal>(i);
  return out;
}();

std::string_view rawValue(Refusal refusal) { return kRefusalWires[static_cast<size_t>(refusal)]; }

std::optional<Refusal> refusalFromRawValue(std::string_view wire) {
  for (size_t i = 0; i < kRefusalWires.size(); ++i) {
    if (kRefusalWires[i] == wire) return static_cast<Refusal>(i);
  }
  return std::nullopt;
}

Verdict decide(const Context& c) {
  const std::string t = trimmedText(c.text);
  if (t.empty()) return Verdict::refuse(Refusal::empty);
  if (c.owner &&
      platform::lowercased(platform::trimmed(*c.owner, platform::TrimSet::whitespaces)) == "agent")
    return Verdict::refuse(Refusal::agentStep);
  if (c.source) {
    const FollowupSource::Admission admission = c.source->admission();
    if (admission.kind == FollowupSource::Admission::Kind::none) {
      return Verdict::refuse(refusalFromRawValue(admission.reason).value_or(Refusal::agentWindow));
    }
  }
  if (!c.witnessed) return Verdict::refuse(Refusal::unwitnessed);
  if (c.inMessage == false) return Verdict::refuse(Refusal::notAMessage);
  const std::optional<ChatRow> row = chatRow(t);
  const std::string s = wholeSentences(row ? std::string_view(row->body) : std::string_view(t));
  if (c.inNote == false) return Verdict::refuse(Refusal::notInNote);
  if (c.source == FollowupSource::notes) {
    if (c.pastEntry == true) return Verdict::refuse(Refusal::pastEntry);
    if (JournalEntry::isIntention(s)) return Verdict::refuse(Refusal::journal);
  }
  if (row && row->outgoing) {
    const std::vector<std::string> words = ChatRowTracker::acknowledgmentWords(s);
    if (!words.empty() && words.size() <= kMaxAcknowledgmentWords &&
        std::all_of(words.begin(), words.end(), isAcknowledgment))
      return Verdict::refuse(Refusal::nothingToDo);
  }
  if (LineStopList::isTimestampOnly(s)) return Verdict::refuse(Refusal::nothingToDo);
  if (LineStopList::isCountLabel(s)) return Verdict::refuse(Refusal::listRow);
  if (isFragment(s)) return Verdict::refuse(Refusal::fragment);
  if (c.evidenceIsListView) return Verdict::refuse(Refusal::listRow);
  if (looksLikeListRow(t) && !(row && row->isGroup && hasDeadline(s, c.dueHint, c.createdAt)))
    return Verdict::refuse(Refusal::listRow);
  if (isNarration(s, c.sessionKind == store::SessionKind::agent))
    return Verdict::refuse(Refusal::narration);
  if (isStateDescription(s)) return Verdict::refuse(Refusal::stateDescription);
  if (isToolReport(s)) return Verdict::refuse(Refusal::toolReport);
  if (isGeneric(s)) return Verdict::refuse(Refusal::nothingToDo);
  if (!c.source) return Verdict::admit();
  if (c.source->admission().kind == FollowupSource::Admission::Kind::withDeadline &&
      !hasDeadline(s, c.dueHint, c.createdAt))
    return Verdict::refuse(Refusal::noDeadline);
  return Verdict::admit();
}

Context context(std::string_view text, const std::optional<std::string>& owner,
                const std::optional<store::SnapshotRecord>& snapshot,
                store::SessionKind sessionKind, const std::optional<std::string>& dueHint,
                int64_t createdAt, std::optional<bool> witnessed,
                const platform::ZoneCalendar* calendar) {
  Context c;
  c.text = std::string(text);
  c.owner = owner;
  c.sessionKind = sessionKind;
  c.dueHint = dueHint;
  c.createdAt = createdAt;
  if (!snapshot) {
    c.witnessed = witnessed.value_or(false);
    return c;
  }
  const store::SnapshotRecord& snap = *snapshot;
  const std::string trimmed = trimmedText(text);
  c.source = FollowupSource::of(snap);
  c.evidenceIsListView =
      inList(ListViewDetector::listApps, snap.appBundleID) ||
      (snap.focusedRole && inList(ListViewDetector::listRoles, *snap.focusedRole)) ||
      (snap.url && ListViewDetector::isListURL(*snap.url));
  c.witnessed = witnessed ? *witnessed : DigestFollowups::shows(trimmed, snap);
  if (ChatRowTracker::isWrapped(snap.appBundleID, snap.url, snap.domain) &&
      ChatRowTracker::recognizes(snap.text)) {
    c.inMessage = (snap.focusedValue && contains(*snap.focusedValue, trimmed)) ||
                  ChatRowTracker::messageBlock(text, snap.text).has_value();
  }
  const std::optional<std::string> body = LineIndex::documentBody(snap);
  if (c.source == FollowupSource::notes) {
    static const platform::ZoneCalendar processZone;
    c.pastEntry = JournalEntry::isPast(text, body ? *body : snap.text, snap.lastSeenAt,
                                       calendar ? *calendar : processZone);
  }
  const std::vector<std::string_view> pieces = lineBreakPieces(text);
  std::optional<std::string> firstLine;
  for (std::string_view piece : pieces) {
    firstLine = platform::trimmed(piece, platform::TrimSet::whitespaces);
    break;
  }
  if (firstLine) {
    if (body) {
      c.inNote = LineIndex::isInDocument(*firstLine, body);
    } else if (inList(FollowupSource::documentEditors, snap.appBundleID)) {
      if (isFolderHeader(*firstLine, snap)) c.inNote = false;
    }
  }
  return c;
}

bool admits(std::string_view text, const std::optional<std::string>& owner, int64_t snapshotID,
            store::TavrelStore& store) {
  const std::vector<store::SnapshotRecord> rows = store::snapshots(store, {snapshotID});
  std::optional<store::SnapshotRecord> snapshot;
  if (!rows.empty()) snapshot = rows.front();
  store::SessionKind kind = store::SessionKind::screen;
  if (snapshot && snapshot->sessionID) {
    if (const std::optional<store::SessionRecord> session =
            store::session(store, *snapshot->sessionID)) {
      kind = session->kind;
    }
  }
  return decide(context(text, owner, snapshot, kind, std::nullopt, 0, true)).admitted();
}

}  // namespace tavrel::memory::FollowupAdmission
