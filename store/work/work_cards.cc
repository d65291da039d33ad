#include "store/work/work_cards.h"

#include <algorithm>
#include <set>

#include "platform/record_statements.h"
#include "store/work/id_slices.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

std::map<int64_t, WorkCardRecord> cardsOf(Database& db, const std::vector<int64_t>& ids) {
  std::map<int64_t, WorkCardRecord> out;
  forEachIDSlice(ids, [&](const std::string& ph, const StatementArguments& args) {
    for (WorkCardRecord& card : platform::fetchRecords<WorkCardRecord>(
             db, "SELECT * FROM work_item_cards WHERE work_item_id IN (" + ph + ")", args)) {
      card.cites.clear();
      const int64_t id = card.workItemID;
      out.insert_or_assign(id, std::move(card));
    }
    db.forEachRow(
        "SELECT work_item_id, snapshot_id FROM work_item_card_cites WHERE work_item_id IN (" + ph +
            ") ORDER BY work_item_id, ordinal",
        args, [&](const platform::Statement& st) {
          const Row r = st.row();
          auto card = out.find(r.getInt64("work_item_id"));
          if (card == out.end()) return;
          const std::optional<int64_t> snapshot = r.getOptionalInt64("snapshot_id");
          card->second.cites.push_back(snapshot ? WorkCardCite::moment(*snapshot)
                                                : WorkCardCite::origin());
        });
  });
  return out;
}

std::string stampPart(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : std::string("NULL");
}

}  // namespace

void writeWorkCard(TavrelStore& store, const WorkCardRecord& card) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM work_item_cards WHERE work_item_id = ?", {card.workItemID});
    db.execute(
        "INSERT INTO work_item_cards (work_item_id, title, text, language, evidence_rev, "
        "served_by, policy, written_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {card.workItemID, platform::dbValue(card.title), card.text,
         platform::dbValue(card.language), card.evidenceRev, platform::dbValue(card.servedBy),
         card.policy, card.writtenAt});
    int64_t ordinal = 0;
    for (const WorkCardCite& cite : card.cites) {
      ++ordinal;
      db.execute(
          "INSERT INTO work_item_card_cites (work_item_id, ordinal, snapshot_id, origin) "
          "VALUES (?, ?, ?, ?)",
          {card.workItemID, ordinal, platform::dbValue(cite.snapshotID),
           int64_t{cite.isOrigin() ? 1 : 0}});
    }
  });
}

std::map<int64_t, WorkCardRecord> workCards(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  return store.dbQueue().read([&](Database& db) { return cardsOf(db, ids); });
}

int64_t workCardsWritten(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM work_item_cards WHERE written_at >= ?", {since})
        .value_or(0);
  });
}

std::vector<WorkCardRecord> exportWorkCards(TavrelStore& store) {
  const std::vector<int64_t> ids = store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> out;
    for (const Row& r :
         db.fetchAll("SELECT work_item_id FROM work_item_cards ORDER BY work_item_id")) {
      out.push_back(r.getInt64(size_t{0}));
    }
    return out;
  });
  if (ids.empty()) return {};
  std::map<int64_t, WorkCardRecord> cards = workCards(store, ids);
  std::vector<WorkCardRecord> out;
  for (int64_t id : ids) {
    auto it = cards.find(id);
    if (it != cards.end()) out.push_back(std::move(it->second));
  }
  return out;
}

std::vector<WorkCardCiteRow> exportWorkCardCites(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<WorkCardCiteRow> out;
    for (const Row& r :
         db.fetchAll("SELECT * FROM work_item_card_cites ORDER BY work_item_id, ordinal")) {
      out.push_back(WorkCardCiteRow::fromRow(r));
    }
    return out;
  });
}

std::map<int64_t, int64_t> workSourceMoments(TavrelStore& store, const std::vector<int64_t>& ids) {
  std::map<int64_t, int64_t> out;
  if (ids.empty()) return out;
  store.dbQueue().read([&](Database& db) {
    forEachIDSlice(ids, [&](const std::string& ph, const StatementArguments& args) {
      for (const Row& r : db.fetchAll(
               "SELECT w.id AS item_id, f.snapshot_id FROM work_items w "
               "JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key "
               "WHERE w.source_kind = 'followup' AND w.id IN (" +
                   ph + ")",
               args)) {
        const int64_t item = r.getInt64("item_id");
        if (std::optional<int64_t> snapshot = r.getOptionalInt64("snapshot_id")) {
          out[item] = *snapshot;
        } else {
          out.erase(item);
        }
      }
    });
  });
  return out;
}

std::map<int64_t, std::string> workTaskProjects(TavrelStore& store,
                                                const std::vector<int64_t>& ids) {
  std::map<int64_t, std::string> out;
  if (ids.empty()) return out;
  std::map<int64_t, std::set<std::string>> names;
  store.dbQueue().read([&](Database& db) {
    forEachIDSlice(ids, [&](const std::string& ph, const StatementArguments& args) {
      for (const Row& r : db.fetchAll(
               "SELECT w.id AS item_id, e.canonical_name AS name FROM work_items w "
               "JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key "
               "JOIN entity_mentions m ON m.snapshot_id = f.snapshot_id "
               "JOIN entities e ON e.id = m.entity_id AND e.type = 'project' "
               "WHERE w.source_kind = 'followup' AND w.id IN (" +
                   ph + ")",
               args)) {
        names[r.getInt64("item_id")].insert(r.getString("name"));
      }
    });
  });
  for (auto& [item, set] : names) {
    if (set.size() == 1) out[item] = *set.begin();
  }
  return out;
}

std::vector<WorkItemRecord> workItemsDone(TavrelStore& store, int64_t from, int64_t to,
                                          int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkItemRecord>(
        db,
        "SELECT * FROM work_items WHERE done_at >= ? AND done_at < ? "
        "AND state IN ('done', 'archived') ORDER BY done_at DESC LIMIT ?",
        {from, to, std::max<int64_t>(limit, 0)});
  });
}

std::vector<WorkItemRecord> workItemsCreated(TavrelStore& store, int64_t from, int64_t to,
                                             int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkItemRecord>(
        db,
        "SELECT * FROM work_items WHERE created_at >= ? AND created_at < ? "
        "AND state != 'dropped' AND NOT (state = 'archived' AND merged_into IS NOT NULL) "
        "ORDER BY created_at DESC LIMIT ?",
        {from, to, std::max<int64_t>(limit, 0)});
  });
}

void setWorkOriginEvidence(TavrelStore& store, int64_t itemID,
                           const std::optional<std::string>& quote,
                           const std::optional<std::string>& link) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE work_item_origins SET quote = ?, link = ? WHERE work_item_id = ?",
               {platform::dbValue(quote), platform::dbValue(link), itemID});
  });
}

std::string workListStamp(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::optional<Row> r = db.fetchOne(
        "SELECT (SELECT COUNT(*) FROM work_items), (SELECT MAX(updated_at) FROM work_items), "
        "(SELECT MAX(touched_at) FROM work_items), (SELECT COUNT(*) FROM work_item_context), "
        "(SELECT MAX(id) FROM work_item_context), (SELECT COUNT(*) FROM work_item_origins), "
        "(SELECT MAX(at) FROM work_completions), (SELECT MAX(outcome_at) FROM work_completions)");
    std::string out;
    for (size_t i = 0; i < 8; ++i) {
      if (i) out += "|";
      out += stampPart(r ? r->getOptionalInt64(i) : std::nullopt);
    }
    return out;
  });
}

}  // namespace tavrel::store
