#include "store/timeline/remask_store.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {

using platform::Database;
using platform::dbValue;
using platform::Row;

std::pair<int64_t, int64_t> remapSpan(const std::string& oldText, const std::string& newText,
                                      int64_t offset, int64_t length, int64_t searchFrom) {
  const auto oldLen = static_cast<int64_t>(oldText.size());
  const auto newLen = static_cast<int64_t>(newText.size());
  const int64_t from = std::clamp<int64_t>(searchFrom, 0, newLen);
  const std::pair<int64_t, int64_t> emptied{from, 0};
  if (offset < 0 || length < 0 || offset > oldLen || length > oldLen - offset) return emptied;
  const int64_t end = offset + length;

  // The unchanged head and tail of the two texts (they never overlap).
  const int64_t shortest = std::min(oldLen, newLen);
  int64_t head = 0;
  while (head < shortest && oldText[head] == newText[head]) ++head;
  int64_t tail = 0;
  while (tail < shortest - head && oldText[oldLen - 1 - tail] == newText[newLen - 1 - tail]) ++tail;
  const int64_t delta = newLen - oldLen;

  if (end <= head) return {offset, length};                      // wholly in the head
  if (offset >= oldLen - tail) return {offset + delta, length};  // wholly in the tail
  if (offset <= head && end >= oldLen - tail) return {offset, length + delta};  // holds the change
  if (length > 0) {
    // Untouched by the masking, the turn's words are still there, after the previous turn.
    const size_t found =
        newText.find(oldText.substr(static_cast<size_t>(offset), static_cast<size_t>(length)),
                     static_cast<size_t>(from));
    if (found != std::string::npos) return {static_cast<int64_t>(found), length};
  }
  return emptied;
}

RemaskState remaskState(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    auto state = platform::fetchRecord<RemaskState>(db, "SELECT * FROM remask_state WHERE id = 1");
    return state.value_or(RemaskState{});
  });
}

void setRemaskState(TavrelStore& store, const RemaskState& state) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO remask_state (id, rules_version, snapshot_cursor, ledger_cursor, updated_at)\n"
        "VALUES (1, ?, ?, ?, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET rules_version = excluded.rules_version,\n"
        "  snapshot_cursor = excluded.snapshot_cursor, ledger_cursor = excluded.ledger_cursor,\n"
        "  updated_at = excluded.updated_at",
        {state.rulesVersion, state.snapshotCursor, state.ledgerCursor, dbValue(state.updatedAt)});
  });
}

std::vector<RemaskSnapshotRow> remaskSnapshots(TavrelStore& store, int64_t after, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<RemaskSnapshotRow> rows;
    for (const Row& r : db.fetchAll(
             "SELECT id, text, window_title, url, document_path, focused_value, selected_text, "
             "masked_kinds FROM snapshots\nWHERE id > ? ORDER BY id ASC LIMIT ?",
             {after, limit})) {
      rows.push_back({r.getInt64("id"), r.getString("text"), r.getOptionalString("window_title"),
                      r.getOptionalString("url"), r.getOptionalString("document_path"),
                      r.getOptionalString("focused_value"), r.getOptionalString("selected_text"),
                      MaskedKindsCodec::decode(r.getOptionalString("masked_kinds"))});
    }
    return rows;
  });
}

std::vector<RemaskLedgerRow> remaskLedgerRows(TavrelStore& store, int64_t after, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<RemaskLedgerRow> rows;
    for (const Row& r : db.fetchAll("SELECT id, window_title, url, document_path FROM time_ledger\n"
                                    "WHERE id > ? ORDER BY id ASC LIMIT ?",
                                    {after, limit})) {
      rows.push_back({r.getInt64("id"), r.getOptionalString("window_title"),
                      r.getOptionalString("url"), r.getOptionalString("document_path")});
    }
    return rows;
  });
}

void applyRemask(TavrelStore& store, const RemaskSnapshotRow& row) {
  store.dbQueue().write([&](Database& db) {
    const std::optional<std::string> oldText =
        db.fetchString("SELECT text FROM snapshots WHERE id = ?", {row.id});
    db.execute(
        "UPDATE snapshots SET text = ?, text_hash = ?, window_title = ?, url = ?, "
        "document_path = ?, focused_value = ?, selected_text = ?, masked_kinds = ?\nWHERE id = ?",
        {row.text, TextHash::sha256(row.text), dbValue(row.windowTitle), dbValue(row.url),
         dbValue(row.documentPath), dbValue(row.focusedValue), dbValue(row.selectedText),
         dbValue(MaskedKindsCodec::encode(row.maskedKinds)), row.id});
    if (!oldText || *oldText == row.text) return;
    // The call segments cut from this moment, in text order.
    int64_t searchFrom = 0;
    for (const Row& segment : db.fetchAll("SELECT id, text_offset, text_length FROM call_segments\n"
                                          "WHERE snapshot_id = ? ORDER BY text_offset ASC, id ASC",
                                          {row.id})) {
      auto [offset, length] = remapSpan(*oldText, row.text, segment.getInt64("text_offset"),
                                        segment.getInt64("text_length"), searchFrom);
      searchFrom = offset + length;
      db.execute("UPDATE call_segments SET text_offset = ?, text_length = ? WHERE id = ?",
                 {offset, length, segment.getInt64("id")});
    }
  });
}

void applyRemask(TavrelStore& store, const RemaskLedgerRow& row) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE time_ledger SET window_title = ?, url = ?, document_path = ? WHERE id = ?",
               {dbValue(row.windowTitle), dbValue(row.url), dbValue(row.documentPath), row.id});
  });
}

}  // namespace tavrel::store
