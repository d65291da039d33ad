#include "engine-store/block_marks.h"

#include "engine-store/store_schema.h"

namespace tavrel::engine::BlockMarks {

namespace {

std::set<std::string> blocks(const EngineWriter& w, const std::string& snapshot) {
  std::set<std::string> out;
  w.forEachRow("SELECT block_id FROM snapshot_blocks WHERE snapshot_id=?",
               {MaskedText::alreadyMasked(snapshot)}, [&](const StoreRow& r) {
                 if (const MaskedText* t = r.cells[0].textValue()) out.insert(t->string());
               });
  return out;
}

StoreValue keyOrEmpty(const StoreValue& winKey) {
  return winKey.isNull() ? StoreValue(MaskedText()) : winKey;
}

std::vector<Mark> marks(const EngineWriter& w, const StoreValue& winKey) {
  std::vector<Mark> out;
  std::set<std::string> previous;
  w.forEachRow("SELECT id, t_start FROM snapshots WHERE win_key IS ? ORDER BY t_start, id",
               {winKey}, [&](const StoreRow& r) {
                 const MaskedText* id = r.cells[0].textValue();
                 if (id == nullptr) return;
                 std::set<std::string> current = blocks(w, id->string());
                 std::vector<Mark> s = step(previous, current, r.cells[1].number(), id->string());
                 out.insert(out.end(), s.begin(), s.end());
                 previous = std::move(current);
               });
  return out;
}

void write(const EngineWriter& w, const StoreValue& winKey, const std::vector<Mark>& marks) {
  static const StoreIdentifier table = StoreIdentifier::validating("block_marks");
  static const std::vector<StoreIdentifier> columns = {
      StoreIdentifier::validating("block_id"), StoreIdentifier::validating("win_key"),
      StoreIdentifier::validating("t"), StoreIdentifier::validating("snapshot_id"),
      StoreIdentifier::validating("enter")};
  StoreValue key = keyOrEmpty(winKey);
  for (const Mark& m : marks) {
    w.insertRaw(table, columns,
                {MaskedText::alreadyMasked(m.block), key, StoreValue::doubleOrNull(m.t),
                 MaskedText::alreadyMasked(m.snapshot), m.enter});
  }
}

}  // namespace

std::string_view runsViewBody() { return StoreSchema::blockRunsBody(); }

StoreSQL inRunAs(const StoreIdentifier& alias) {
  const std::string& a = alias.name();
  return StoreSQL::trusted(
      a + ".win_key IS NULLIF(r.win_key, '') AND " + a + ".t_start>=r.start_t AND " + a +
      ".t_start<=COALESCE(r.end_t, 1e308) AND (" + a + ".t_start>r.start_t OR (" + a +
      ".t_start=r.start_t AND " + a + ".id>=r.start_id)) AND (r.end_t IS NULL OR " + a +
      ".t_start<r.end_t OR (" + a + ".t_start=r.end_t AND " + a + ".id<r.end_id))");
}

const StoreSQL& inRun() {
  static const StoreSQL sql = inRunAs(StoreIdentifier::validating("s"));
  return sql;
}

const StoreSQL& inRunArgs() {
  static const StoreSQL sql(
      "s.win_key IS NULLIF(?, '') AND s.t_start>=? AND s.t_start<=COALESCE(?, 1e308) AND "
      "(s.t_start>? OR (s.t_start=? AND s.id>=?)) AND (? IS NULL OR s.t_start<? OR (s.t_start=? "
      "AND s.id<?))");
  return sql;
}

StoreValue value(const StoreCell& c) {
  if (const int64_t* i = c.intValue()) return StoreValue(*i);
  if (const double* d = c.doubleValue()) return StoreValue(*d);
  if (const MaskedText* t = c.textValue()) return StoreValue(*t);
  return StoreValue();
}

std::vector<StoreValue> runArgs(const StoreRow& run) {
  StoreValue win = value(run.cell("win_key")), startT = value(run.cell("start_t")),
             endT = value(run.cell("end_t")), startID = value(run.cell("start_id")),
             endID = value(run.cell("end_id"));
  return {win, startT, endT, startT, startT, startID, endT, endT, endT, endID};
}

std::vector<Mark> step(const std::set<std::string>& previous, const std::set<std::string>& current,
                       std::optional<double> t, const std::string& snapshot) {
  std::vector<Mark> out;
  for (const std::string& b : current) {
    if (!previous.count(b)) out.push_back({b, t, snapshot, 1});
  }
  for (const std::string& b : previous) {
    if (!current.count(b)) out.push_back({b, t, snapshot, 0});
  }
  return out;
}

void rebuild(const EngineWriter& w, const StoreValue& winKey) {
  StoreValue key = keyOrEmpty(winKey);
  for (const StoreIdentifier& schema : w.rawSources()) {
    w.execute(StoreSQL("DELETE FROM ") + schema + ".block_marks WHERE win_key=?", {key});
  }
  write(w, winKey, marks(w, winKey));
}

void rebuildAll(const EngineWriter& w) {
  std::vector<StoreValue> keys;
  w.forEachRow("SELECT DISTINCT win_key FROM snapshots ORDER BY win_key", {},
               [&](const StoreRow& r) {
                 keys.push_back(r.cells[0].blobValue() ? StoreValue() : value(r.cells[0]));
               });
  for (const StoreValue& k : keys) rebuild(w, k);
}

void onInsert(const EngineWriter& w, const StoreValue& snapshot) {
  std::optional<StoreRow> row =
      w.fetchOne("SELECT id, win_key, t_start FROM snapshots WHERE id=?", {snapshot});
  if (!row) return;
  const MaskedText* id = row->cells[0].textValue();
  if (id == nullptr) return;
  StoreValue key = value(row->cells[1]);
  StoreValue t = value(row->cells[2]);
  if (w.fetchOne("SELECT 1 FROM snapshots WHERE win_key IS ? AND (t_start>? OR (t_start=? AND "
                 "id>?)) LIMIT 1",
                 {key, t, t, snapshot})) {
    rebuild(w, key);
    return;
  }
  if (t.isNull()) {
    rebuild(w, key);
    return;
  }
  std::set<std::string> previous;
  if (std::optional<StoreRow> before = w.fetchOne(
          "SELECT id FROM snapshots WHERE win_key IS ? AND (t_start<? OR (t_start=? AND id<?)) "
          "ORDER BY t_start DESC, id DESC LIMIT 1",
          {key, t, t, snapshot})) {
    if (const MaskedText* b = before->cells[0].textValue()) previous = blocks(w, b->string());
  }
  write(w, key, step(previous, blocks(w, id->string()), row->cells[2].number(), id->string()));
}

}  // namespace tavrel::engine::BlockMarks
