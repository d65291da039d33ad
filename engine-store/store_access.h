// Statement access: the one place where the engine store turns StoreSQL and StoreValue
// arguments into SQLite statements on a connection, and result rows into StoreRow.
//
// Three things beyond plain execution: a small fixed set of hot texts runs on prepared
// statements kept per connection (`cachedSQL`); texts are bound with their exact byte
// length, so a text holding a NUL byte is stored whole; and `execute` runs a text of
// several statements, each taking its own slice of the arguments from the front.
//
// EngineReader and EngineWriter are the handles that EngineStore::read and ::write give
// their bodies: statement access on the store's connection plus the routing of raw rows
// over the attached months. They are valid only inside the body that received them.
//
// Errors: SQLite's as platform::DatabaseError (result code, message, SQL), unchanged.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine-store/meta_keys.h"
#include "engine-store/store_values.h"
#include "engine-store/zuzud_records.h"
#include "platform/database.h"

namespace tavrel::engine {

namespace StoreAccess {
// The hot texts kept as prepared statements, byte for byte.
const std::set<std::string>& cachedSQL();

// Runs a text of one or more statements.
void execute(platform::Database& db, const StoreSQL& sql, const std::vector<StoreValue>& args);
std::optional<StoreRow> fetchOne(platform::Database& db, const StoreSQL& sql,
                                 const std::vector<StoreValue>& args);
std::vector<StoreRow> fetchAll(platform::Database& db, const StoreSQL& sql,
                               const std::vector<StoreValue>& args);
// Calls `body` with each row in turn. The row is valid during the call only: its storage
// serves the next row.
void forEachRow(platform::Database& db, const StoreSQL& sql, const std::vector<StoreValue>& args,
                const std::function<void(const StoreRow&)>& body);
// A row the access layer already fetched, as the store's cells.
StoreRow row(const platform::Row& row);
// The meta table: the stored text of a key (none for a missing row or a non-text value),
// and an upsert that writes nothing when the value is unchanged.
std::optional<MaskedText> metaGet(platform::Database& db, std::string_view key);
void metaSet(platform::Database& db, std::string_view key, const MaskedText& value);
}  // namespace StoreAccess

class EngineReader {
 public:
  EngineReader(platform::Database& db, RawRouting raw) : db_(db), raw_(std::move(raw)) {}
  platform::Database& db() const { return db_; }
  const RawRouting& raw() const { return raw_; }

  std::vector<StoreRow> fetchAll(const StoreSQL& sql,
                                 const std::vector<StoreValue>& args = {}) const;
  std::optional<StoreRow> fetchOne(const StoreSQL& sql,
                                   const std::vector<StoreValue>& args = {}) const;
  void forEachRow(const StoreSQL& sql, const std::vector<StoreValue>& args,
                  const std::function<void(const StoreRow&)>& body) const;
  std::vector<StoreIdentifier> rawSources() const;
  std::optional<MaskedText> metaGet(std::string_view key,
                                    std::optional<MaskedText> fallback = std::nullopt) const;
  // The stored text when the row exists and holds text; otherwise the fallback.
  std::optional<MaskedText> metaGet(const MetaKey& key,
                                    std::optional<MaskedText> fallback = std::nullopt) const;

  // The List Zuzud's reads (zuzud_sql.h). Limits below 0 throw EngineStoreError::badArgument.
  std::optional<ZuzudItem> zuzudItem(int64_t taskID) const;
  std::optional<ZuzudItem> zuzudItem(const MaskedText& idemKey) const;
  std::vector<ZuzudItem> zuzudItems(
      const std::optional<std::vector<ZuzudItemState>>& states = std::nullopt) const;
  std::vector<ZuzudDecision> zuzudDecisions(double since, int64_t limit) const;
  std::vector<ZuzudInboxEntry> pendingZuzudInbox(int64_t limit) const;
  std::optional<PlaybookRule> playbookRule(int64_t id) const;
  std::vector<PlaybookRule> playbookRules(
      const std::optional<std::vector<PlaybookRuleState>>& states = std::nullopt) const;
  bool hasZuzudTombstone(const ZuzudTombstoneScope& scope, const MaskedText& key) const;
  std::vector<ZuzudTombstone> zuzudTombstones(
      const std::optional<ZuzudTombstoneScope>& scope = std::nullopt) const;
  // The engine day the List Zuzud's stage last recorded.
  std::optional<MaskedText> zuzudDay() const;

 private:
  platform::Database& db_;
  RawRouting raw_;
};

class EngineWriter : public EngineReader {
 public:
  using EngineReader::EngineReader;

  void execute(const StoreSQL& sql, const std::vector<StoreValue>& args = {}) const;
  StoreIdentifier rawTarget() const;
  // INSERT OR IGNORE into the target month, skipped when a row with the same raw key is
  // stored in another attached month; 1 when inserted, 0 when already present.
  int64_t insertRaw(const StoreIdentifier& table, const std::vector<StoreIdentifier>& columns,
                    const std::vector<StoreValue>& values) const;
  // Runs `build(source)` over every raw source with the same arguments; the changed rows.
  int64_t updateRaw(const std::function<StoreSQL(const StoreIdentifier&)>& build,
                    const std::vector<StoreValue>& args) const;
  void setSnapshotThing(const StoreValue& snapshotID, const StoreValue& thingID) const;
  void markDerived(DerivedTable table, const StoreValue& runID, const StoreValue& seq) const;
  void resetDerivedMarks() const;
  void metaSet(std::string_view key, const MaskedText& value) const;
  bool metaDelete(std::string_view key) const;
  // Upsert that writes nothing when the stored text is unchanged.
  void metaSet(const MetaKey& key, const MetaValue& value) const;
  bool metaDelete(const MetaKey& key) const;

  // The List Zuzud's writes (zuzud_sql.h), in this write transaction.
  ZuzudItemInsert insertZuzudItem(const ZuzudItem& item) const;
  ZuzudWrite<ZuzudItem> updateZuzudItem(const ZuzudItem& item, int64_t expectVersion) const;
  bool deleteZuzudItem(int64_t taskID) const;
  int64_t appendZuzudDecision(const ZuzudDecision& decision) const;
  int64_t enqueueZuzudInbox(const ZuzudInboxEntry& entry) const;
  std::vector<ZuzudInboxEntry> claimZuzudInbox(int64_t wakeID, int64_t limit) const;
  int64_t finishZuzudInbox(int64_t wakeID, double at) const;
  int64_t releaseZuzudInbox(int64_t wakeID) const;
  int64_t insertPlaybookRule(const PlaybookRule& rule) const;
  ZuzudWrite<PlaybookRule> updatePlaybookRule(const PlaybookRule& rule,
                                              int64_t expectVersion) const;
  bool deletePlaybookRule(int64_t id) const;
  bool notePlaybookHit(int64_t id, double at) const;
  // True when no tombstone with this scope and key existed before.
  bool putZuzudTombstone(const ZuzudTombstoneScope& scope, const MaskedText& key, double at,
                         const std::optional<std::string>& by = std::nullopt,
                         std::optional<int64_t> saidID = std::nullopt) const;
  bool removeZuzudTombstone(const ZuzudTombstoneScope& scope, const MaskedText& key) const;
  int64_t removeZuzudTombstones(int64_t saidID) const;
  // Rows deleted per table by the erase of zuzud copies of erased history.
  std::map<std::string, int64_t> eraseZuzudCopies(const ZuzudErasure& erasure) const;
  // A day "NNNN-NN-NN" is recorded and true returned; anything else writes nothing.
  bool setZuzudDay(const std::string& day) const;
  int64_t lastInsertedRowID() const;
  int64_t changes() const;
};

}  // namespace tavrel::engine
