#include "store/work/work_party.h"

#include <algorithm>

#include "store/work/id_slices.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

constexpr const char* kPromoted =
    "JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key";

}  // namespace

std::vector<WorkPartySource> workPartySources(TavrelStore& store, const std::vector<int64_t>& ids) {
  std::vector<WorkPartySource> out;
  if (ids.empty()) return out;
  store.dbQueue().read([&](Database& db) {
    forEachIDSlice(ids, [&](const std::string& placeholders,
                            const platform::StatementArguments& args) {
      std::string sql = std::string(
                            "SELECT w.id AS item_id, f.id AS followup_id, f.text, f.kind, f.owner, "
                            "COALESCE(fe.canonical_name, we.canonical_name) AS counterpart, "
                            "s.app_bundle_id, s.url, s.domain, s.source, s.text AS window_text "
                            "FROM work_items w ") +
                        kPromoted +
                        " LEFT JOIN entities fe ON fe.id = f.counterpart_entity_id "
                        "LEFT JOIN entities we ON we.id = w.counterpart_entity_id "
                        "LEFT JOIN snapshots s ON s.id = f.snapshot_id "
                        "WHERE w.source_kind = 'followup' AND w.id IN (" +
                        placeholders + ")";
      for (const Row& r : db.fetchAll(sql, args)) {
        std::optional<FollowupKind> kind = enumFromText<FollowupKind>(r.getString("kind"));
        if (!kind) continue;
        WorkPartySource p;
        p.itemID = r.getInt64("item_id");
        p.followupID = r.getInt64("followup_id");
        p.text = r.getString("text");
        p.kind = *kind;
        p.owner = r.getOptionalString("owner");
        p.counterpart = r.getOptionalString("counterpart");
        p.appBundleID = r.getOptionalString("app_bundle_id");
        p.url = r.getOptionalString("url");
        p.domain = r.getOptionalString("domain");
        if (std::optional<std::string> source = r.getOptionalString("source")) {
          p.snapshotSource = enumFromText<SnapshotSource>(*source);
        }
        p.windowText = r.getOptionalString("window_text");
        out.push_back(std::move(p));
      }
    });
  });
  return out;
}

std::vector<UntouchedPromotionTitle> untouchedPromotionTitles(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<UntouchedPromotionTitle> out;
    for (const Row& r :
         db.fetchAll(std::string("SELECT w.id, w.title, f.text FROM work_items w ") + kPromoted +
                         " WHERE w.source_kind = 'followup' AND w.title_edited = 0 "
                         "AND w.state IN ('queued', 'doing', 'waiting') ORDER BY w.id DESC LIMIT ?",
                     {std::max<int64_t>(limit, 0)})) {
      out.push_back({r.getInt64("id"), r.getString("title"), r.getString("text")});
    }
    return out;
  });
}

bool retitleUntouchedPromotion(TavrelStore& store, int64_t itemID, const std::string& from,
                               const std::string& to) {
  if (to == from || to.empty()) return false;
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_items SET title = ? WHERE id = ? AND source_kind = 'followup' "
        "AND title_edited = 0 AND title = ?",
        {to, itemID, from});
    return db.changesCount() > 0;
  });
}

}  // namespace tavrel::store
