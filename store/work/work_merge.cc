// The merge of read-twice promises, in four steps:
//
// 1. Read the open promise items: open work items whose key begins "followup:", each with
//    where and from whom it was read (its counterpart entity, the app of the moment of its
//    own follow-up, its creation time).
// 2. Group them by the same-words key of their title: the normalised title (case, diacritics
//    and width folded, letters, marks and digits kept, words joined by single blanks) when it
//    holds at least three words of three or more characters. Items without a key take no part.
// 3. In each group of two or more, in key order, sort the item to keep first and walk the
//    rest against the survivors so far: an item read from the same party as a survivor is
//    retired into the first such survivor; any other stays open as a survivor of its own (a
//    different party's task with the same words).
// 4. Retiring archives the duplicate only while it is still open; when it was, the close
//    goes to the ledger and the survivor takes over what the duplicate had and it lacked.
//
// The identity rules used here (same-words key, same party, the promise rows) and the two
// writes borrowed from the close ledger and the context rows are the work list's own; they
// stay private to this file until the rest of the work list store needs them.
#include "store/work/work_merge.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::Row;

// Same-party window: two readings without counterparts match within 72 hours.
constexpr int64_t kWindowMs = 259'200'000;
// A same-words key needs this many words of at least kShortestToken characters.
constexpr int kSameWordsFloor = 3;
constexpr size_t kShortestToken = 3;

// Where and from whom a promise was read.
struct Reading {
  std::optional<int64_t> counterpart;
  std::optional<std::string> app;
  int64_t createdAt = 0;
};

// One open promise item.
struct PromiseRow {
  int64_t id = 0;
  std::string title;
  std::string state;  // an open state: queued, doing or waiting
  int64_t touchedAt = 0;
  int64_t createdAt = 0;
  Reading reading;
};

// The title's normalised form: case, diacritics and width folded with no locale; letters,
// marks and digits (general categories L, M and N) kept; every run of other scalars between
// two kept ones turned into one blank, and dropped at either end.
std::string normalizedTitle(const std::string& title) {
  const std::string folded = platform::folded(title, platform::FoldOptions::all());
  const auto* bytes = reinterpret_cast<const uint8_t*>(folded.data());
  const int32_t length = static_cast<int32_t>(folded.size());
  std::string out;
  bool pendingBlank = false;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) {
      if (pendingBlank && !out.empty()) out.push_back(' ');
      pendingBlank = false;
      out.append(folded, static_cast<size_t>(start), static_cast<size_t>(i - start));
    } else {
      pendingBlank = true;
    }
  }
  return out;
}

// The whole normalised title when it carries at least three words of three or more
// characters; none otherwise. Two titles share a key exactly when their normalised forms
// are identical.
std::optional<std::string> sameWordsKey(const std::string& title) {
  std::string normalized = normalizedTitle(title);
  int longWords = 0;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find(' ', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string_view word(normalized.data() + start, end - start);
    if (platform::graphemeCount(word) >= kShortestToken) ++longWords;
    start = end + 1;
  }
  if (longWords < kSameWordsFloor) return std::nullopt;
  return normalized;
}

// Whether two readings come from the same party: the same counterpart when both have one;
// otherwise the same non-empty app (the first reading's must not be empty) within 72 hours.
bool sameParty(const Reading& first, const Reading& second) {
  if (first.counterpart && second.counterpart) return *first.counterpart == *second.counterpart;
  if (!first.app || !second.app || first.app->empty() || *first.app != *second.app) return false;
  return std::llabs(first.createdAt - second.createdAt) <= kWindowMs;
}

int stateRank(const std::string& state) {
  if (state == "doing") return 3;
  if (state == "waiting") return 2;
  if (state == "queued") return 1;
  return 0;
}

// An item never touched since its creation sorts after every touched one.
int64_t touchedRank(const PromiseRow& row) {
  return row.touchedAt > row.createdAt ? row.touchedAt : 0;
}

std::vector<PromiseRow> openPromiseRows(Database& db) {
  // The app is that of the moment of the item's own follow-up: the follow-up its source id
  // names, and only while that follow-up's key is still the item's.
  static constexpr const char* kSQL =
      "SELECT w.id, w.title, w.state, w.counterpart_entity_id, w.created_at, w.touched_at, "
      "s.app_bundle_id AS app\n"
      "FROM work_items w\n"
      "LEFT JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key\n"
      "LEFT JOIN snapshots s ON s.id = f.snapshot_id\n"
      "WHERE w.state IN ('queued', 'doing', 'waiting') AND w.key LIKE 'followup:%' "
      "AND w.key IS NOT ?\n"
      "ORDER BY w.id ASC";
  std::vector<PromiseRow> rows;
  for (const Row& r : db.fetchAll(kSQL, {std::monostate{}})) {
    PromiseRow row;
    row.id = r.getInt64("id");
    row.title = r.getString("title");
    row.state = r.getString("state");
    row.createdAt = r.getInt64("created_at");
    row.touchedAt = r.getInt64("touched_at");
    row.reading = Reading{r.getOptionalInt64("counterpart_entity_id"), r.getOptionalString("app"),
                          row.createdAt};
    rows.push_back(std::move(row));
  }
  return rows;
}

// Attaches the page where the promise was made to `workItemID`: kind "page", full
// confidence, not pinned. An existing row of the pair keeps its kind and pin, takes the new
// time and the higher confidence, and takes the new reason only when it is unpinned and was
// less sure.
void carryPromiseSource(Database& db, int64_t workItemID, int64_t snapshotID, int64_t at) {
  static constexpr double kConfidence = 1.0;
  static constexpr const char* kWhy = "You promised this here.";
  static constexpr const char* kRule = "promise";
  const std::optional<Row> existing = db.fetchOne(
      "SELECT id, confidence, pinned FROM work_item_context "
      "WHERE work_item_id = ? AND snapshot_id = ?",
      {workItemID, snapshotID});
  if (existing) {
    const bool replace = !existing->getOptionalBool("pinned").value_or(false) &&
                         existing->getOptionalDouble("confidence").value_or(0) < kConfidence;
    db.execute(
        "UPDATE work_item_context SET added_at = ?, "
        "why = CASE WHEN ? THEN ? ELSE why END, "
        "rule = CASE WHEN ? THEN ? ELSE rule END, "
        "confidence = MAX(confidence, ?) WHERE id = ?",
        {at, platform::dbValue(replace), std::string(kWhy), platform::dbValue(replace),
         std::string(kRule), kConfidence, existing->getInt64("id")});
    return;
  }
  db.execute(
      "INSERT INTO work_item_context "
      "(work_item_id, snapshot_id, kind, why, rule, confidence, pinned, added_at) "
      "VALUES (?, ?, 'page', ?, ?, ?, 0, ?)",
      {workItemID, snapshotID, std::string(kWhy), std::string(kRule), kConfidence, at});
}

// Retires duplicate `d` into survivor `s` at `at`.
void retire(Database& db, const PromiseRow& d, int64_t s, int64_t at) {
  // 1. Archive the duplicate, only while it is still open.
  db.execute(
      "UPDATE work_items SET state = 'archived', merged_into = ?, updated_at = ? "
      "WHERE id = ? AND state IN ('queued', 'doing', 'waiting')",
      {s, at, d.id});
  if (db.changesCount() == 0) return;

  // 2. The close, attributed to the rules, in the completion ledger.
  db.execute(
      "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, at, "
      "evidence_class, evidence_ref, evidence_at, probability, served_by, closed_by, surface, "
      "from_state, to_state) "
      "VALUES (?, 0, 'same_words', ?, 'closed', ?, NULL, NULL, NULL, NULL, NULL, 'rules', "
      "'admission', ?, 'archived')",
      {d.id, "Read twice: the same promise as task " + std::to_string(s) + ", kept there.", at,
       d.state});

  // 3. The survivor takes what it lacks. Every condition reads the survivor's values from
  //    before this statement; the due precision travels with the due time.
  db.execute(
      "UPDATE work_items SET "
      "due_at = CASE WHEN work_items.due_at IS NULL THEN d.due_at ELSE work_items.due_at END, "
      "due_precision = CASE WHEN work_items.due_at IS NULL THEN d.due_precision "
      "ELSE work_items.due_precision END, "
      "day_rank = CASE WHEN work_items.scheduled_for IS NULL THEN d.day_rank "
      "ELSE work_items.day_rank END, "
      "scheduled_for = COALESCE(work_items.scheduled_for, d.scheduled_for) "
      "FROM (SELECT due_at, due_precision, scheduled_for, day_rank FROM work_items WHERE id = ?) "
      "AS d WHERE work_items.id = ?",
      {d.id, s});

  // 4. The duplicate's context, copied; pairs the survivor already has keep their values.
  db.execute(
      "INSERT INTO work_item_context "
      "(work_item_id, snapshot_id, kind, why, rule, confidence, pinned, added_at) "
      "SELECT ?, c.snapshot_id, c.kind, c.why, c.rule, c.confidence, c.pinned, c.added_at "
      "FROM work_item_context c WHERE c.work_item_id = ? AND NOT EXISTS ("
      "SELECT 1 FROM work_item_context o WHERE o.work_item_id = ? AND o.snapshot_id = c.snapshot_id"
      ") ORDER BY c.id",
      {s, d.id, s});

  // 5. The page where the duplicate's own follow-up was promised, when that moment exists.
  const std::optional<int64_t> snapshot = db.fetchInt64(
      "SELECT f.snapshot_id FROM work_items w "
      "JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key "
      "JOIN snapshots sn ON sn.id = f.snapshot_id "
      "WHERE w.id = ?",
      {d.id});
  if (snapshot) carryPromiseSource(db, s, *snapshot, at);

  // 6. The duplicate's alias keys now name the survivor. Its own key stays, so a later
  //    promotion of that key reaches it and follows the pointer.
  db.execute("UPDATE work_item_keys SET work_item_id = ? WHERE work_item_id = ?", {s, d.id});
}

}  // namespace

std::vector<WorkMerge> mergeReadTwice(Database& db, int64_t at) {
  std::map<std::string, std::vector<PromiseRow>> groups;  // ordered by key
  for (PromiseRow& row : openPromiseRows(db)) {
    if (std::optional<std::string> key = sameWordsKey(row.title)) {
      groups[*key].push_back(std::move(row));
    }
  }

  std::vector<WorkMerge> merges;
  for (auto& [key, rows] : groups) {
    if (rows.size() < 2) continue;
    std::sort(rows.begin(), rows.end(), [](const PromiseRow& a, const PromiseRow& b) {
      if (stateRank(a.state) != stateRank(b.state)) return stateRank(a.state) > stateRank(b.state);
      if (touchedRank(a) != touchedRank(b)) return touchedRank(a) > touchedRank(b);
      return a.id < b.id;
    });
    std::vector<const PromiseRow*> survivors;
    for (const PromiseRow& row : rows) {
      auto survivor = std::find_if(survivors.begin(), survivors.end(), [&](const PromiseRow* s) {
        return sameParty(s->reading, row.reading);
      });
      if (survivor == survivors.end()) {
        survivors.push_back(&row);
        continue;
      }
      retire(db, row, (*survivor)->id, at);
      merges.push_back(WorkMerge{row.id, (*survivor)->id});
    }
  }
  std::stable_sort(merges.begin(), merges.end(),
                   [](const WorkMerge& a, const WorkMerge& b) { return a.merged < b.merged; });
  return merges;
}

}  // namespace tavrel::store
