#include "store/cascades/moment_edits.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/automations/procedures.h"
#include "store/cascades/forgetting.h"
#include "store/memory/chronicle.h"
#include "store/snapshots/deleted_moments.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

ForgottenMoments deleteSnapshots(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  // SQLite caps the parameters of one statement, so every IN list is bound in chunks; the
  // chunks of one call all run inside the one write below and see one state.
  const auto idChunks = chunks(ids, kForgettingChunkSize);
  ForgottenMoments result;
  result.deleted = store.dbQueue().write([&](Database& db) -> int64_t {
    secureFullTextDeletes(db);
    // 1. Sessions and windows of the moments, before they go.
    std::vector<int64_t> sessionIDs;
    std::vector<DeletedLedgerTrace> windows;
    for (const auto& chunk : idChunks) {
      const std::string list = placeholders(chunk.size());
      for (const Row& row : db.fetchAll("SELECT DISTINCT session_id FROM snapshots\n"
                                        "WHERE session_id IS NOT NULL AND id IN (" +
                                            list + ")",
                                        platform::idArguments(chunk))) {
        sessionIDs.push_back(row.getInt64(size_t{0}));
      }
      for (const Row& row :
           db.fetchAll("SELECT window_title, url, captured_at, last_seen_at FROM snapshots\n"
                       "WHERE id IN (" +
                           list + ") AND (window_title IS NOT NULL OR url IS NOT NULL)",
                       platform::idArguments(chunk))) {
        windows.push_back({row.getOptionalString("window_title"), row.getOptionalString("url"),
                           row.getInt64("captured_at"), row.getInt64("last_seen_at")});
      }
    }
    std::sort(sessionIDs.begin(), sessionIDs.end());
    sessionIDs.erase(std::unique(sessionIDs.begin(), sessionIDs.end()), sessionIDs.end());

    // 2. What the mentions and procedures tell, while the moments still exist.
    const std::vector<int64_t> entities = entitiesMentioned(db, ids);
    const DeletedMoments moments = DeletedMoments::read(db, ids);
    removeProcedures(db, ids);

    // 3. The moments; the schema takes their tied rows and full-text entries along.
    int64_t deleted = 0;
    for (const auto& chunk : idChunks) {
      db.execute("DELETE FROM snapshots WHERE id IN (" + placeholders(chunk.size()) + ")",
                 platform::idArguments(chunk));
      deleted += db.changesCount();
    }

    // 4. What was derived from them.
    markChronicleStale(db, sessionIDs, {}, true);
    markWikiStale(db, ids, entities, moments, true);
    weakenUnevidencedFacts(db, sessionIDs);
    markFlowStale(db, ids);
    staleFactsWithoutEvidence(db);
    scrubLedgerForDeleted(db, windows);
    if (deleted >= 1) enqueueCleanupJobs(db);
    return deleted;
  });
  static_cast<CompactionOutcome&>(result) = compactAfterForgetting(store);
  return result;
}

EditedMoment editSnapshot(TavrelStore& store, int64_t id, const std::string& text,
                          const std::optional<std::string>& windowTitle,
                          const std::optional<std::string>& maskedKinds, int64_t editedAt) {
  if (platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines).empty()) {
    throw StoreError::invalidArgument("editSnapshot: empty text — delete the moment instead");
  }
  std::optional<std::string> title = windowTitle;
  if (title && title->empty()) title.reset();

  EditedMoment result;
  bool edited = false;
  result.moment = store.dbQueue().write([&](Database& db) -> std::optional<SnapshotRecord> {
    auto old =
        platform::fetchRecord<SnapshotRecord>(db, "SELECT * FROM snapshots WHERE id = ?", {id});
    if (!old) return std::nullopt;
    if (old->text == text && old->windowTitle == title) return old;
    edited = true;
    secureFullTextDeletes(db);

    // The new row: a copy with the new text, a new id and the next revision.
    SnapshotRecord fresh = *old;
    fresh.id.reset();
    fresh.text = text;
    fresh.textHash = TextHash::sha256(text);
    fresh.windowTitle = title;
    if (fresh.focusedValue && text.find(*fresh.focusedValue) == std::string::npos) {
      fresh.focusedValue.reset();
    }
    if (fresh.selectedText && text.find(*fresh.selectedText) == std::string::npos) {
      fresh.selectedText.reset();
    }
    std::vector<std::string> kinds = MaskedKindsCodec::decode(old->maskedKinds);
    for (std::string& kind : MaskedKindsCodec::decode(maskedKinds))
      kinds.push_back(std::move(kind));
    fresh.maskedKinds = MaskedKindsCodec::encode(kinds);
    fresh.revision = old->revision + 1;
    fresh.editedAt = editedAt;
    platform::insertRecord(db, fresh);
    const int64_t newID = *fresh.id;

    const std::vector<int64_t> oldIDs{id};
    const std::vector<int64_t> entities = entitiesMentioned(db, oldIDs);
    const DeletedMoments moments = DeletedMoments::read(db, oldIDs);
    removeProcedures(db, oldIDs);
    db.execute(
        "UPDATE followups SET snapshot_id = ? WHERE snapshot_id = ? AND provenance = 'confirmed'",
        {newID, id});
    db.execute("DELETE FROM snapshots WHERE id = ?", {id});

    std::vector<int64_t> sessionIDs;
    if (old->sessionID) sessionIDs.push_back(*old->sessionID);
    markChronicleStale(db, sessionIDs, {}, true);
    markWikiStale(db, oldIDs, entities, moments, true);
    weakenUnevidencedFacts(db, sessionIDs);
    markFlowStale(db, oldIDs);
    staleFactsWithoutEvidence(db);
    // The URL never changes in an edit; a changed (or cleared) title is scrubbed.
    if (old->windowTitle && title != old->windowTitle) {
      scrubLedgerForDeleted(db,
                            {{old->windowTitle, std::nullopt, old->capturedAt, old->lastSeenAt}});
    }
    enqueueCleanupJobs(db);
    return fresh;
  });
  if (edited) static_cast<CompactionOutcome&>(result) = compactAfterForgetting(store);
  return result;
}

}  // namespace tavrel::store
