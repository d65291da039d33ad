#include "ingest/capture/maintenance.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine-store/meta_keys.h"
#include "ingest/capture/derivation.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/typed_text.h"
#include "ingest/ingest_errors.h"
#include "ingest/ingest_stats.h"

namespace tavrel::ingest::Derive {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::MetaKey;
using engine::MetaValue;
using engine::PyJSON;
using engine::StoreRow;
using engine::StoreValue;

namespace {

struct Moved {
  StoreValue sid;
  MaskedText sidText;
  int64_t old = 0;
  int64_t now = 0;
  double t = 0;
  std::optional<MaskedText> excluded;
};

bool metaIs(const engine::EngineWriter& w, const MetaKey& key, const char* value) {
  std::optional<MaskedText> v = w.metaGet(key);
  return v && v->string() == value;
}

StoreValue idsJSON(const std::set<int64_t>& ids) {
  PyJSON::Array a;
  for (int64_t id : ids) a.emplace_back(id);
  return StoreValue(MaskedText::trusted(PyJSON(std::move(a)).jdump()));
}

IngestError noID() { return IngestError::malformed("rekey: a thing or snapshot without an id"); }

}  // namespace

void setDirtyFrom(const engine::EngineWriter& w, double t) {
  std::optional<MaskedText> old = w.metaGet(MetaKey::dirtyFrom());
  if (old && !old->isEmpty()) {
    const double before = PyFloatText::parse(old->string());
    if (before < t) t = before;
  }
  w.metaSet(MetaKey::dirtyFrom(), MetaValue(t));
}

void rekeyThings(const engine::EngineWriter& w, IngestStats& stats) {
  // 1.-2.
  if (metaIs(w, MetaKey::thingRules(), std::string(TavrelIngest::thingRules).c_str())) return;
  std::vector<StoreRow> rows = w.fetchAll(
      "SELECT s.*, t.key AS cur_key FROM snapshots s JOIN things t ON t.id=s.thing_id "
      "WHERE s.thing_id > 0 ORDER BY s.t_start, s.id");
  // 3.-4.
  std::map<std::string, int64_t> cache;
  std::vector<Moved> moved;
  for (const StoreRow& row : rows) {
    ThingIdentity identity = snapshotThing(row);
    const engine::MaskedText* cur = row.cell("cur_key").textValue();
    if (cur && *cur == identity.key) continue;
    int64_t target = 0;
    if (auto it = cache.find(identity.key.string()); it != cache.end()) {
      target = it->second;
    } else if (std::optional<StoreRow> existing =
                   w.fetchOne("SELECT id FROM things WHERE key=?", {StoreValue(identity.key)})) {
      std::optional<int64_t> id = existing->int_("id");
      if (!id) throw noID();
      target = *id;
    } else {
      const StoreValue t = ImportValues::value(row, "t_start");
      std::optional<StoreRow> inserted = w.fetchOne(
          "INSERT INTO things(key, kind, title, url, doc_path, bundle_id, app_name, host, "
          "first_seen, last_seen, n_snaps, url_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?) "
          "RETURNING id",
          {StoreValue(identity.key), StoreValue(identity.kind),
           StoreValue::textOrNull(identity.title), StoreValue::textOrNull(identity.url),
           StoreValue::textOrNull(identity.docPath), ImportValues::value(row, "bundle_id"),
           ImportValues::value(row, "app_name"), StoreValue::textOrNull(identity.host), t, t,
           StoreValue::textOrNull(identity.urlKey)});
      if (!inserted || !inserted->int_("id")) throw noID();
      target = *inserted->int_("id");
    }
    cache[identity.key.string()] = target;
    const engine::MaskedText* sid = row.cell("id").textValue();
    if (!sid) throw noID();
    std::optional<MaskedText> excluded;
    if (const engine::MaskedText* e = row.cell("excluded").textValue()) excluded = *e;
    moved.push_back({ImportValues::value(row, "id"), *sid, row.int_("thing_id").value_or(0), target,
                     row.number("t_start").value_or(0.0), excluded});
  }
  // 5.
  if (moved.empty()) {
    w.metaSet(MetaKey::thingRules(),
              MetaValue(MaskedText::trusted(std::string(TavrelIngest::thingRules))));
    return;
  }
  // 6.-7.
  std::map<std::string, int64_t> byText;
  for (const Moved& m : moved) byText[m.sidText.string()] = m.now;
  for (const Moved& m : moved) {
    w.setSnapshotThing(m.sid, StoreValue(m.now));
    const MaskedText moment = MaskedText("snap:") + m.sidText;
    w.execute(
        "UPDATE observations SET thing_id=? WHERE moment=? AND source='ax' AND NOT (verb='acted' "
        "AND json_valid(data) AND json_extract(data, '$.via') IS 'said')",
        {StoreValue(m.now), StoreValue(moment)});
    if (m.excluded && !m.excluded->isEmpty()) {
      w.execute("UPDATE observations SET text=NULL, data=? WHERE moment=? AND verb='seen'",
                {StoreValue(MaskedJSON::object(
                     {{MaskedText("excluded"), MaskedJSON::string(*m.excluded)}})),
                 StoreValue(moment)});
    }
  }
  // 8. Clicks and alerts follow the snapshot they name.
  for (const StoreRow& o : w.fetchAll(
           "SELECT id, data FROM observations WHERE source='ax' AND verb IN ('acted', 'arrived') "
           "AND moment NOT LIKE 'snap:%' ORDER BY id")) {
    std::optional<MaskedJSON> data = MaskedJSON::jload(o.masked("data"), std::nullopt);
    if (!data || !data->value.objectValue()) continue;
    std::optional<MaskedJSON> snap = (*data)[MaskedText("snapshot")];
    std::optional<MaskedText> text = snap ? snap->maskedString() : std::nullopt;
    if (!text) continue;
    if (auto it = byText.find(text->string()); it != byText.end()) {
      w.execute("UPDATE observations SET thing_id=? WHERE id=?",
                {StoreValue(it->second), ImportValues::value(o, "id")});
    }
  }
  // 9. Recount the things involved.
  std::set<int64_t> touched, olds, news;
  for (const Moved& m : moved) {
    touched.insert(m.old);
    touched.insert(m.now);
    olds.insert(m.old);
    news.insert(m.now);
  }
  w.execute(
      "UPDATE things SET n_snaps=(SELECT COUNT(*) FROM snapshots s WHERE s.thing_id=things.id), "
      "first_seen=COALESCE((SELECT MIN(t_start) FROM snapshots s WHERE s.thing_id=things.id), "
      "first_seen), last_seen=COALESCE((SELECT MAX(t_start) FROM snapshots s WHERE "
      "s.thing_id=things.id), last_seen) WHERE id IN (SELECT value FROM json_each(?))",
      {idsJSON(touched)});
  // 10. Drop what nothing points to.
  std::set<int64_t> dropped;
  for (int64_t old : olds) {
    std::optional<StoreRow> probe = w.fetchOne(
        "SELECT 1 AS x FROM snapshots WHERE thing_id=?1 UNION ALL SELECT 1 FROM observations "
        "WHERE thing_id=?1 LIMIT 1",
        {StoreValue(old)});
    if (!probe) dropped.insert(old);
  }
  if (!dropped.empty()) {
    w.execute("DELETE FROM things WHERE id IN (SELECT value FROM json_each(?))",
              {idsJSON(dropped)});
  }
  // 11.-13.
  double earliest = moved.front().t;
  for (const Moved& m : moved) earliest = std::min(earliest, m.t);
  setDirtyFrom(w, earliest);
  stats.set("rekeyed_snapshots", static_cast<int64_t>(moved.size()));
  stats.set("rekeyed_things", static_cast<int64_t>(news.size()));
  stats.set("things_dropped", static_cast<int64_t>(dropped.size()));
  w.metaSet(MetaKey::thingRules(),
            MetaValue(MaskedText::trusted(std::string(TavrelIngest::thingRules))));
}

void markOCRSeen(const engine::EngineWriter& w, IngestStats& stats) {
  if (metaIs(w, MetaKey::ocrSeen(), "1")) return;
  w.execute(
      "UPDATE observations SET evidence=evidence+0.5, "
      "data=json_set(CASE WHEN json_valid(data) THEN data ELSE '{}' END, '$.via', 'ocr') "
      "WHERE verb='seen' AND source='ax' AND "
      "(data IS NULL OR NOT json_valid(data) OR json_extract(data, '$.via') IS NOT 'ocr') AND "
      "moment IN (SELECT 'snap:' || id FROM snapshots WHERE quality='ocr')");
  const int64_t n = w.db().changesCount();
  w.metaSet(MetaKey::ocrSeen(), MetaValue(MaskedText("1")));
  if (n >= 1) stats.set("seen_ocr_marked", n);
}

void reset(const engine::EngineWriter& w) {
  w.execute("DELETE FROM observations WHERE source='ax'");
  w.execute("DELETE FROM things WHERE kind IS NOT 'session'");
  w.metaDelete(MetaKey::sentScanT());
  w.metaDelete(MetaKey::dirtyFrom());
  w.metaSet(MetaKey::ocrSeen(), MetaValue(MaskedText("1")));
  w.metaSet(MetaKey::thingRules(),
            MetaValue(MaskedText::trusted(std::string(TavrelIngest::thingRules))));
  w.resetDerivedMarks();
  w.execute("DELETE FROM episode_spans");
  w.execute("DELETE FROM episodes");
  w.execute("DELETE FROM spans");
}

void rederiveTyped(const engine::EngineWriter& w, const ScreenImport& importer,
                   IngestStats& stats) {
  w.execute("DELETE FROM observations WHERE verb='typed'");
  std::vector<StoreRow> rows = w.fetchAll(
      "SELECT * FROM snapshots WHERE thing_id > 0 AND frontmost=1 AND focus_editable=1 AND "
      "delta IS NOT NULL ORDER BY t_start, id");
  Typed::FirstSeenCache cache;
  for (const StoreRow& row : rows) {
    Typed::deriveTyped(w, importer, row, row.int_("thing_id").value_or(0), stats, cache);
  }
}

}  // namespace tavrel::ingest::Derive
