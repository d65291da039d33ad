// The erase of zuzud copies of erased history. Every statement runs in the caller's write
// transaction, so the erase happens whole or not at all.
#include "engine-store/meta_keys.h"
#include "engine-store/store_access.h"
#include "engine-store/zuzud_sql.h"

namespace tavrel::engine::ZuzudErase {

namespace {

using platform::Database;

std::string containment(const char* column) {
  std::string c = column;
  return "EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(" + c + ") THEN " + c +
         " ELSE '[]' END) e WHERE e.atom IN (SELECT value FROM json_each(?)))";
}

void count(std::map<std::string, int64_t>& counts, const std::string& table, int64_t n) {
  if (n > 0) counts[table] += n;
}

// The new value of a JSON column that may cite a dropped reference. A text the engine's
// parser refuses (deeper than it reads, a number longer than it takes) but in which SQLite
// finds a dropped reference becomes NULL: written back unchanged, the reference would
// survive the erase.
StoreValue rewriteJSON(Database& db, const StoreCell& cell, const std::set<std::string>& dropped,
                       const StoreValue& droppedArray) {
  const MaskedText* text = cell.textValue();
  if (text == nullptr) return StoreValue();
  std::optional<PyJSON> parsed;
  try {
    parsed = PyJSON::parse(text->string());
  } catch (const PyJSONError&) {
  }
  if (parsed) return StoreValue(MaskedJSON::alreadyMasked(dropping(*parsed, dropped)));
  std::optional<StoreRow> hit = StoreAccess::fetchOne(
      db,
      "SELECT EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(?1) THEN ?1 ELSE '[]' END) e "
      "WHERE e.atom IN (SELECT value FROM json_each(?2))) AS hit",
      {*text, droppedArray});
  if (hit && hit->int_("hit").value_or(0) != 0) return StoreValue();
  return StoreValue(*text);
}

StoreValue keptText(const StoreCell& cell, const std::set<std::string>& dropped) {
  const MaskedText* text = cell.textValue();
  if (text == nullptr || dropped.count(text->string()) > 0) return StoreValue();
  return StoreValue(*text);
}

}  // namespace

PyJSON dropping(const PyJSON& value, const std::set<std::string>& dropped) {
  if (const std::string* s = value.stringValue()) {
    return dropped.count(*s) > 0 ? PyJSON() : value;
  }
  if (const PyJSON::Array* a = value.arrayValue()) {
    PyJSON::Array out;
    out.reserve(a->size());
    for (const PyJSON& element : *a) {
      const std::string* s = element.stringValue();
      if (s != nullptr && dropped.count(*s) > 0) continue;
      out.push_back(dropping(element, dropped));
    }
    return PyJSON(std::move(out));
  }
  if (const PyJSONObject* o = value.objectValue()) {
    std::vector<std::pair<std::string, PyJSON>> members;
    members.reserve(o->keys().size());
    for (size_t i = 0; i < o->keys().size(); ++i) {
      members.emplace_back(o->keys()[i], dropping(o->values()[i], dropped));
    }
    return PyJSON(PyJSONObject(std::move(members)));
  }
  return value;
}

std::map<std::string, int64_t> run(Database& db, const ZuzudErasure& erasure) {
  std::map<std::string, int64_t> counts;
  StoreValue r0 = ZuzudSQL::refs(erasure.refs);
  StoreValue ranged = StoreValue(static_cast<int64_t>(erasure.range ? 1 : 0));
  StoreValue lower = erasure.range ? StoreValue(erasure.range->first) : StoreValue(0.0);
  StoreValue upper = erasure.range ? StoreValue(erasure.range->second) : StoreValue(0.0);

  // 1. The items to delete.
  std::vector<int64_t> deleted, decisions;
  std::vector<std::pair<int64_t, MaskedText>> mirrored;
  StoreAccess::forEachRow(
      db,
      "SELECT task_id, task_key, origin, decision_id FROM zuzud_items WHERE task_id IN (SELECT "
      "value FROM json_each(?)) OR (COALESCE(origin, '')<>? AND (source_moment IN (SELECT value "
      "FROM json_each(?))     OR source_ref IN (SELECT value FROM json_each(?)) OR (?=1 AND "
      "source_t>=? AND source_t<=?))) ORDER BY task_id",
      {ZuzudSQL::ids(erasure.taskIDs), "said", r0, r0, ranged, lower, upper},
      [&](const StoreRow& row) {
        std::optional<int64_t> id = row.int_("task_id");
        if (!id) return;
        deleted.push_back(*id);
        if (std::optional<int64_t> d = row.int_("decision_id")) decisions.push_back(*d);
        std::optional<std::string> origin = row.string("origin");
        std::optional<MaskedText> key = row.masked("task_key");
        if (origin && (*origin == "zuzud" || *origin == "agent") && key) {
          mirrored.emplace_back(*id, *key);
        }
      });

  // 2. Delete them.
  StoreAccess::execute(db, "DELETE FROM zuzud_items WHERE task_id IN (SELECT value FROM json_each(?))",
                       {ZuzudSQL::ids(deleted)});
  count(counts, "zuzud_items", db.changesCount());

  // 3. The engine tasks they mirrored, when the key still matches.
  std::vector<int64_t> tasks;
  for (const auto& [id, key] : mirrored) {
    StoreAccess::execute(db, "DELETE FROM tasks WHERE id=? AND key=?", {id, key});
    int64_t n = db.changesCount();
    if (n > 0) {
      count(counts, "tasks", n);
      tasks.push_back(id);
    }
  }

  // 4. Those tasks' list rows.
  for (const char* table : {"list_items", "list_events", "list_scores"}) {
    StoreAccess::execute(db,
                         StoreSQL::trusted(std::string("DELETE FROM ") + table +
                                           " WHERE task_id IN (SELECT value FROM json_each(?))"),
                         {ZuzudSQL::ids(tasks)});
    count(counts, table, db.changesCount());
  }

  // 5. Children of deleted items lose their parent.
  StoreAccess::execute(db,
                       "UPDATE zuzud_items SET parent_id=NULL, version=version+1 WHERE parent_id "
                       "IN (SELECT value FROM json_each(?))",
                       {ZuzudSQL::ids(deleted)});

  // 6. What is dropped: the erased references and the task references of every deleted or
  // erased task.
  std::vector<MaskedText> dropList = erasure.refs;
  for (int64_t id : deleted) dropList.push_back(ZuzudRef::task(id));
  for (int64_t id : erasure.taskIDs) dropList.push_back(ZuzudRef::task(id));
  std::set<std::string> dropped;
  for (const MaskedText& t : dropList) dropped.insert(t.string());
  StoreValue r = ZuzudSQL::refs(dropList);

  // 7. Items that still cite something dropped are rewritten.
  struct Rewrite {
    int64_t id;
    std::vector<StoreValue> values;
  };
  std::vector<Rewrite> rewrites;
  StoreAccess::forEachRow(
      db,
      StoreSQL::trusted(
          "SELECT task_id, source_ref, source_moment, close_spec, links, close_evidence FROM "
          "zuzud_items WHERE source_moment IN (SELECT value FROM json_each(?)) OR source_ref IN "
          "(SELECT value FROM json_each(?)) OR " +
          containment("close_spec") + " OR " + containment("links") + " OR " +
          containment("close_evidence") + " ORDER BY task_id"),
      {r, r, r, r, r}, [&](const StoreRow& row) {
        std::optional<int64_t> id = row.int_("task_id");
        if (!id) return;
        rewrites.push_back({*id,
                            {keptText(row.cell("source_ref"), dropped),
                             keptText(row.cell("source_moment"), dropped),
                             rewriteJSON(db, row.cell("close_spec"), dropped, r),
                             rewriteJSON(db, row.cell("links"), dropped, r),
                             rewriteJSON(db, row.cell("close_evidence"), dropped, r)}});
      });
  for (Rewrite& w : rewrites) {
    w.values.emplace_back(w.id);
    StoreAccess::execute(db,
                         "UPDATE zuzud_items SET why=NULL, source_ref=?, source_moment=?, "
                         "close_spec=?, links=?, close_evidence=?, version=version+1 WHERE "
                         "task_id=?",
                         w.values);
  }

  // 8. Decision rows that cite anything dropped, record a deleted item, or ran in the range.
  std::vector<int64_t> named = deleted;
  named.insert(named.end(), erasure.taskIDs.begin(), erasure.taskIDs.end());
  StoreAccess::execute(
      db,
      StoreSQL::trusted(
          "DELETE FROM zuzud_decisions WHERE " + containment("read_refs") + " OR " +
          containment("trigger_refs") + " OR " + containment("ops") + " OR " +
          containment("refused") +
          " OR EXISTS (SELECT 1 FROM json_tree(CASE WHEN json_valid(ops) THEN ops ELSE '[]' END) "
          "e            WHERE e.key IN (SELECT value FROM json_each(?)) AND e.atom IN (SELECT "
          "value FROM json_each(?))) OR id IN (SELECT value FROM json_each(?)) OR (?=1 AND t>=? "
          "AND t<=?)"),
      {r, r, r, r, ZuzudSQL::words(ZuzudRef::rowKeys()), ZuzudSQL::ids(named),
       ZuzudSQL::ids(decisions), ranged, lower, upper});
  count(counts, "zuzud_decisions", db.changesCount());

  // 9. Inbox signals about dropped references or inside the range.
  StoreAccess::execute(db,
                       StoreSQL::trusted("DELETE FROM zuzud_inbox WHERE ref IN (SELECT value FROM "
                                         "json_each(?)) OR " +
                                         containment("payload") + " OR (?=1 AND t>=? AND t<=?)"),
                       {r, r, ranged, lower, upper});
  count(counts, "zuzud_inbox", db.changesCount());

  // 10. Rule evidence is rewritten.
  std::vector<std::pair<int64_t, StoreValue>> evidence;
  StoreAccess::forEachRow(
      db,
      StoreSQL::trusted("SELECT id, evidence FROM playbook_rules WHERE " + containment("evidence") +
                        " ORDER BY id"),
      {r}, [&](const StoreRow& row) {
        std::optional<int64_t> id = row.int_("id");
        if (!id) return;
        evidence.emplace_back(*id, rewriteJSON(db, row.cell("evidence"), dropped, r));
      });
  for (const auto& [id, value] : evidence) {
    StoreAccess::execute(db, "UPDATE playbook_rules SET evidence=?, version=version+1 WHERE id=?",
                         {value, id});
  }

  // 11. The cached brief and asks go on every erase.
  StoreAccess::execute(db, "DELETE FROM meta WHERE key IN (?, ?)",
                       {MaskedText::trusted(MetaKey::zuzudBrief().name()),
                        MaskedText::trusted(MetaKey::zuzudAsks().name())});
  count(counts, "meta", db.changesCount());
  return counts;
}

}  // namespace tavrel::engine::ZuzudErase
