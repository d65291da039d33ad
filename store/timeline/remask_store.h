// The store side of re-masking stored text after the masking rules change.
//
// The remask pass walks `snapshots` and then `time_ledger` in id order, in batches, and can
// stop and resume anywhere: its progress is the single row of `remask_state` (the rules
// version it is bringing the text to and one id cursor per table), written after each batch's
// rows. A new rules version restarts both cursors at 0. Rows inserted later have larger ids
// and are reached by the same scan. The masking itself belongs to the privacy gate; here are
// only the state, the keyset reads of the maskable columns and the row rewrites.
//
// Rewriting a moment's text moves its words, and call segments address their turns inside
// the moment's text by byte offset. So the rewrite remaps each segment of the moment in the
// same transaction: a turn the masking left untouched is found again in the new text (after
// the previous turn); a turn that lies where only one stretch of text changed is remapped
// through the unchanged head and tail; any other turn's span is emptied (offset at the end
// of the previous turn, length 0), so no span ever points into shifted text.
//
//   RemaskState s = remaskState(store);
//   for (auto& row : remaskSnapshots(store, s.snapshotCursor, 200)) { ...; applyRemask(store, row);
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The maskable columns of one moment.
struct RemaskSnapshotRow {
  int64_t id = 0;
  std::string text{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  std::optional<std::string> focusedValue{};
  std::optional<std::string> selectedText{};
  // The masking kinds (MaskedKindsCodec); empty for NULL.
  std::vector<std::string> maskedKinds{};
  bool operator==(const RemaskSnapshotRow&) const = default;
};

// The maskable columns of one time-ledger run.
struct RemaskLedgerRow {
  int64_t id = 0;
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> documentPath{};
  bool operator==(const RemaskLedgerRow&) const = default;
};

// The stored state; version 0, cursors 0 and no time when no pass has run (nothing written).
RemaskState remaskState(TavrelStore& store);
// Replaces the whole state (row 1).
void setRemaskState(TavrelStore& store, const RemaskState& state);

// At most `limit` moments (ledger runs) with an id above `after`, ascending. The limit is
// bound as given (SQLite reads a negative limit as none).
std::vector<RemaskSnapshotRow> remaskSnapshots(TavrelStore& store, int64_t after, int64_t limit);
std::vector<RemaskLedgerRow> remaskLedgerRows(TavrelStore& store, int64_t after, int64_t limit);

// Rewrites the moment's maskable columns (text hash recomputed, kinds encoded, absent values
// NULL) and remaps its call segments' spans, in one transaction. Revision, edit time, domain
// and derived memory are left alone. An id without a row changes nothing.
void applyRemask(TavrelStore& store, const RemaskSnapshotRow& row);
// Rewrites the run's title, URL and document path (absent values NULL).
void applyRemask(TavrelStore& store, const RemaskLedgerRow& row);

// Where a byte span [offset, offset + length) of `oldText` lies in `newText`, as described
// above; `searchFrom` is where the previous span of the same text ended in `newText`.
// Returns the new (offset, length). Pure.
std::pair<int64_t, int64_t> remapSpan(const std::string& oldText, const std::string& newText,
                                      int64_t offset, int64_t length, int64_t searchFrom);

}  // namespace tavrel::store
