// The last migrations of the schema, "v54-brief" through "v57-work-person-rank", in their
// registration order ("v54-brief" runs before "v52-attention-order" and "v53-work-carries"):
// task cards with their cites, the person's labels on a day's work, origin quotes and links,
// attention order, carrying items to a provider, card titles, merged items (with a one-time
// merge of items recorded twice for one promise) and the person's own rank.
//
// Every schema statement is guarded, by IF NOT EXISTS or by the table's column names read
// once before that table's ALTER statements.
#include <cmath>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "store/merges/work_merge.h"
#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

using platform::Database;

// A card stands on all of its cites: losing any one (its moment deleted, say) drops the whole
// card, and the card's other cites follow through their foreign key. A cite names either a
// moment (origin 0) or no moment (a non-zero origin), never both.
void migrateV54Brief(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS work_item_cards (
  work_item_id INTEGER PRIMARY KEY REFERENCES work_items(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  language TEXT,
  evidence_rev TEXT NOT NULL,
  served_by TEXT,
  policy TEXT NOT NULL,
  written_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS work_item_card_cites (
  work_item_id INTEGER NOT NULL REFERENCES work_item_cards(work_item_id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE CASCADE,
  origin INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (work_item_id, ordinal),
  CHECK ((snapshot_id IS NULL) <> (origin = 0))
);
CREATE INDEX IF NOT EXISTS idx_work_card_cites_snapshot ON work_item_card_cites(snapshot_id);
CREATE TRIGGER IF NOT EXISTS work_card_cite_gone
AFTER DELETE ON work_item_card_cites
FOR EACH ROW
BEGIN
  DELETE FROM work_item_cards WHERE work_item_id = OLD.work_item_id;
END;
CREATE TABLE IF NOT EXISTS work_labels (
  id INTEGER PRIMARY KEY,
  day TEXT NOT NULL,
  work_item_id INTEGER REFERENCES work_items(id) ON DELETE SET NULL,
  candidate_key TEXT,
  label TEXT NOT NULL,
  source TEXT,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL,
  labeled_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_work_labels_day ON work_labels(day);
)sql");
  static constexpr ColumnSpec kOriginColumns[] = {{"quote", "TEXT"}, {"link", "TEXT"}};
  addMissingColumns(db, "work_item_origins", kOriginColumns);
}

void migrateV52AttentionOrder(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"rank", "INTEGER"}, {"reason", "TEXT"}};
  addMissingColumns(db, "attention_events", kColumns);
}

void migrateV53WorkCarries(Database& db) {
  // The work-carry column list: who added the item, and its carrying to a provider.
  static constexpr ColumnSpec kCarryColumns[] = {
      {"added_by", "TEXT"},
      {"added_by_name", "TEXT"},
      {"carry_action", "TEXT"},
      {"carry_state", "TEXT"},
      {"carry_provider", "TEXT"},
      {"carry_external_id", "TEXT"},
      {"carry_attempts", "INTEGER NOT NULL DEFAULT 0"},
      {"carry_at", "INTEGER"},
      {"carry_error", "TEXT"},
  };
  addMissingColumns(db, "work_items", kCarryColumns);
  static constexpr ColumnSpec kCompletionColumns[] = {
      {"closed_by_name", "TEXT"},
      {"undone_by_name", "TEXT"},
  };
  addMissingColumns(db, "work_completions", kCompletionColumns);
  db.execute(
      "CREATE INDEX IF NOT EXISTS idx_work_items_carry ON work_items(carry_state) "
      "WHERE carry_state IS NOT NULL");
}

void migrateV55CardTitle(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"title", "TEXT"}};
  addMissingColumns(db, "work_item_cards", kColumns);
}

// The merge runs once, here, on the items open at this time, inside the migration's
// transaction: a failing merge rolls the column and the index back with it.
void migrateV56WorkMerged(Database& db) {
  static constexpr ColumnSpec kColumns[] = {
      {"merged_into", "INTEGER REFERENCES work_items(id) ON DELETE SET NULL"},
  };
  addMissingColumns(db, "work_items", kColumns);
  db.execute(
      "CREATE INDEX IF NOT EXISTS idx_work_items_merged ON work_items(merged_into) "
      "WHERE merged_into IS NOT NULL");
  // This instant is truncated toward zero, unlike the store's usual rounding.
  const int64_t at = static_cast<int64_t>(std::trunc(platform::wallClock().now() * 1000.0));
  mergeReadTwice(db, at);
}

void migrateV57WorkPersonRank(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"person_rank", "INTEGER"}};
  addMissingColumns(db, "work_items", kColumns);
}

}  // namespace tavrel::store
