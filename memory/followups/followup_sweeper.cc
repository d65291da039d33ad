#include "memory/followups/followup_sweeper.h"

#include <algorithm>
#include <numeric>

#include "memory/digest/line_index.h"
#include "memory/followups/followup_resolution.h"
#include "memory/work/work_text.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_party.h"
#include "store/work/work_promotions.h"

namespace tavrel::memory::FollowupSweep {

namespace {

constexpr size_t kMinTypedChars = 8;
constexpr size_t kTypedPrefixSlack = 4;
constexpr size_t kMinEditChars = 7;
constexpr size_t kMinEditLimit = 2;
constexpr size_t kEditLimitDivisor = 8;

bool isDocumentEditor(std::string_view bundle) {
  return std::find(FollowupSource::documentEditors.begin(), FollowupSource::documentEditors.end(),
                   bundle) != FollowupSource::documentEditors.end();
}

std::string reasonKey(const std::string& reason) { return reason.substr(0, reason.find('#')); }

struct TypedRow {
  const store::FollowupSweepRow* row;
  const std::string* bundle;
  std::string text;
  std::vector<std::string> characters;
  std::vector<std::string> lowerCharacters;
};

}  // namespace

int64_t Outcome::dismissedTotal() const {
  int64_t total = 0;
  for (const auto& [reason, count] : dismissed) total += count;
  return total;
}

std::optional<FollowupAdmission::Refusal> refusal(
    const store::FollowupSweepRow& row, const std::optional<store::SnapshotRecord>& snapshot,
    store::SessionKind sessionKind) {
  if (row.dismissReason) return std::nullopt;
  if (row.provenance == store::Provenance::confirmed) return std::nullopt;
  if (!snapshot) return std::nullopt;
  if (snapshot->source == store::SnapshotSource::call) return std::nullopt;
  const FollowupAdmission::Context context = FollowupAdmission::context(
      row.text, row.owner, snapshot, sessionKind, row.dueHint, row.createdAt,
      row.factID ? std::optional<bool>(true) : std::nullopt);
  return FollowupAdmission::decide(context).refusal;
}

size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                    size_t limit) {
  std::vector<size_t> previous(b.size() + 1);
  std::iota(previous.begin(), previous.end(), size_t{0});
  std::vector<size_t> current(b.size() + 1);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    size_t smallest = current[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution =
          previous[j - 1] + (platform::canonicallyEqual(a[i - 1], b[j - 1]) ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      smallest = std::min(smallest, current[j]);
    }
    if (smallest > limit) return smallest;
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::set<int64_t> typedOverRows(const std::vector<store::FollowupSweepRow>& rows,
                                const std::map<int64_t, store::SnapshotRecord>& snapshots) {
  std::vector<TypedRow> documents;
  for (const store::FollowupSweepRow& row : rows) {
    if (row.dismissReason) continue;
    const auto snapshot = snapshots.find(row.snapshotID);
    if (snapshot == snapshots.end() || !isDocumentEditor(snapshot->second.appBundleID)) continue;
    TypedRow typed{&row,
                   &snapshot->second.appBundleID,
                   platform::trimmed(row.text, platform::TrimSet::whitespacesAndNewlines),
                   {},
                   {}};
    for (std::string_view c : platform::graphemes(typed.text)) typed.characters.emplace_back(c);
    const std::string lower = platform::lowercased(typed.text);
    for (std::string_view c : platform::graphemes(lower)) typed.lowerCharacters.emplace_back(c);
    documents.push_back(std::move(typed));
  }
  std::set<int64_t> out;
  for (const TypedRow& a : documents) {
    const size_t na = a.characters.size();
    const size_t minPrefix =
        std::max(na > kTypedPrefixSlack ? na - kTypedPrefixSlack : 0, kMinTypedChars);
    for (const TypedRow& b : documents) {
      if (b.row->id == a.row->id || *b.bundle != *a.bundle) continue;
      const size_t nb = b.characters.size();
      if (na < nb && LineIndex::commonPrefix(a.text, b.text) >= minPrefix) {
        out.insert(a.row->id);
        break;
      }
      if (na > kMinEditChars && nb > kMinEditChars && a.text != b.text) {
        const size_t limit = std::max(kMinEditLimit, std::max(na, nb) / kEditLimitDivisor);
        const size_t gap = na > nb ? na - nb : nb - na;
        const bool older = a.row->createdAt < b.row->createdAt ||
                           (a.row->createdAt == b.row->createdAt && a.row->id < b.row->id);
        if (gap <= limit && older &&
            editDistance(a.lowerCharacters, b.lowerCharacters, limit) <= limit) {
          out.insert(a.row->id);
          break;
        }
      }
    }
  }
  return out;
}

int64_t retitle(store::TavrelStore& store) {
  int64_t count = 0;
  for (const store::UntouchedPromotionTitle& item :
       store::untouchedPromotionTitles(store, kRetitleLimit)) {
    if (!FollowupAdmission::chatRow(item.text)) continue;
    const std::string title = FollowupAdmission::title(item.text);
    if (title != item.title &&
        store::retitleUntouchedPromotion(store, item.itemID, item.title, title))
      ++count;
  }
  return count;
}

Outcome run(store::TavrelStore& store, int64_t now, int64_t limit) {
  Outcome outcome;
  const std::vector<store::FollowupSweepRow> rows = store::followupsForSweep(store, limit);
  outcome.read = static_cast<int64_t>(rows.size());
  if (rows.empty()) return outcome;

  std::set<int64_t> snapshotIDs;
  std::set<int64_t> sessionIDs;
  for (const store::FollowupSweepRow& row : rows) {
    snapshotIDs.insert(row.snapshotID);
    if (row.sessionID) sessionIDs.insert(*row.sessionID);
  }
  std::map<int64_t, store::SnapshotRecord> snapshots;
  for (store::SnapshotRecord& s :
       store::snapshots(store, {snapshotIDs.begin(), snapshotIDs.end()})) {
    if (s.id) snapshots.emplace(*s.id, std::move(s));
  }
  std::map<int64_t, store::SessionKind> sessionKinds;
  if (!sessionIDs.empty()) {
    for (const store::SessionRecord& s :
         store::sessions(store, {sessionIDs.begin(), sessionIDs.end()})) {
      if (s.id) sessionKinds.emplace(*s.id, s.kind);
    }
  }
  auto snapshotOf =
      [&](const store::FollowupSweepRow& row) -> std::optional<store::SnapshotRecord> {
    const auto found = snapshots.find(row.snapshotID);
    return found == snapshots.end() ? std::nullopt
                                    : std::optional<store::SnapshotRecord>(found->second);
  };

  // Rules.
  std::vector<store::FollowupVerdict> ruleVerdicts;
  std::vector<store::FollowupSweepRow> admitted;
  for (const store::FollowupSweepRow& row : rows) {
    store::SessionKind kind = store::SessionKind::screen;
    if (row.sessionID) {
      if (const auto found = sessionKinds.find(*row.sessionID); found != sessionKinds.end())
        kind = found->second;
    }
    if (const auto refused = refusal(row, snapshotOf(row), kind)) {
      ruleVerdicts.push_back(
          {row.id, std::string(FollowupAdmission::rawValue(*refused)), false, std::nullopt});
    } else {
      admitted.push_back(row);
    }
  }

  // Typed over.
  const std::set<int64_t> typedOver = typedOverRows(admitted, snapshots);
  std::vector<store::FollowupVerdict> typedVerdicts;
  for (const store::FollowupSweepRow& row : admitted) {
    if (typedOver.count(row.id) > 0) {
      typedVerdicts.push_back(
          {row.id, std::string(FollowupAdmission::rawValue(FollowupAdmission::Refusal::typedOver)),
           false, std::nullopt});
    }
  }

  // Later screens.
  std::vector<store::FollowupVerdict> resolutionVerdicts;
  std::vector<const store::FollowupSweepRow*> candidates;
  for (const store::FollowupSweepRow& row : admitted) {
    if (typedOver.count(row.id) == 0 && !row.dismissReason) candidates.push_back(&row);
  }
  if (!candidates.empty()) {
    const std::map<int64_t, store::FollowupTask> tasks = store::tasksOfOpenFollowups(store);
    std::vector<std::pair<const store::FollowupSweepRow*, int64_t>> anchored;
    for (const store::FollowupSweepRow* row : candidates) {
      const auto task = tasks.find(row->id);
      if (task != tasks.end() && task->second.reopenedAt) continue;
      const auto own = snapshots.find(row->snapshotID);
      anchored.emplace_back(row, own != snapshots.end() ? own->second.capturedAt : row->createdAt);
    }
    if (!anchored.empty()) {
      int64_t earliest = anchored.front().second;
      for (const auto& [row, anchor] : anchored) earliest = std::min(earliest, anchor);
      const std::vector<store::SnapshotRecord> window = store::recentSnapshots(
          store, platform::saturatingAdd(earliest, 1), now, kLaterScreenLimit, false);
      std::vector<std::string> texts;
      texts.reserve(anchored.size());
      for (const auto& [row, anchor] : anchored) texts.push_back(row->text);
      // Each later screen is read once for all rows.
      const FollowupResolution::LaterScreens later(window, texts);
      for (const auto& [row, anchor] : anchored) {
        const std::optional<store::SnapshotRecord> own = snapshotOf(*row);
        const std::optional<FollowupResolution::Verdict> verdict =
            later.resolution(*row, own, anchor, kResolutionWindowMs);
        if (!verdict) continue;
        store::FollowupVerdict v{row->id,
                                 std::string(FollowupResolution::rawValue(verdict->reason)) + "#" +
                                     std::to_string(verdict->evidenceSnapshotID),
                                 true, std::nullopt};
        if (const auto task = tasks.find(row->id); task != tasks.end()) {
          v.evidence = FollowupResolution::evidence(*verdict, task->second.workItemID, own, now);
        }
        resolutionVerdicts.push_back(std::move(v));
      }
    }
  }

  // Write.
  std::vector<store::FollowupVerdict> verdicts = ruleVerdicts;
  verdicts.insert(verdicts.end(), typedVerdicts.begin(), typedVerdicts.end());
  verdicts.insert(verdicts.end(), resolutionVerdicts.begin(), resolutionVerdicts.end());
  for (const auto& [reason, count] :
       store::dismissFollowupsByRuleFilingEvidence(store, verdicts, now)) {
    outcome.dismissed[reasonKey(reason)] += count;
  }
  outcome.kept = outcome.read - outcome.dismissedTotal();
  if (!verdicts.empty()) outcome.retracted = store::retractUntouchedPromotions(store, {});
  outcome.retitled = retitle(store);
  return outcome;
}

}  // namespace tavrel::memory::FollowupSweep
