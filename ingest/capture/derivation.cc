#include "ingest/capture/derivation.h"

#include <cmath>
#include <set>

#include "ingest/capture/import_values.h"
#include "ingest/capture/thing_keys.h"
#include "ingest/capture/typed_text.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Derive {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyStr;
using engine::StoreCell;
using engine::StoreRow;
using engine::StoreValue;

namespace {

constexpr int64_t kBatch = 256;

const std::set<std::string>& actRoles() {
  static const std::set<std::string> roles = {"AXButton",
                                              "AXLink",
                                              "AXCheckBox",
                                              "AXRadioButton",
                                              "AXMenuItem",
                                              "AXMenuButton",
                                              "AXPopUpButton",
                                              "AXRow",
                                              "AXCell",
                                              "AXTab",
                                              "AXDisclosureTriangle",
                                              "AXSwitch",
                                              "AXSegmentedControl",
                                              "AXIncrementor",
                                              "AXSlider"};
  return roles;
}
const std::set<std::string>& appSwitchers() {
  static const std::set<std::string> bundles = {"com.apple.dock"};
  return bundles;
}

bool passed(const std::optional<IngestWorkDeadline>& d) { return d && d->clock->now() >= d->time; }

double numberOf(const StoreCell& c) { return c.number().value_or(0.0); }

std::optional<MaskedText> textCell(const StoreRow& row, std::string_view column) {
  const StoreCell& c = row.cell(column);
  if (const MaskedText* t = c.textValue()) return *t;
  return std::nullopt;
}

int64_t insertObservation(const engine::EngineWriter& w, const StoreValue& t, const char* verb,
                          const StoreValue& thing, const StoreValue& actor, const StoreValue& text,
                          const StoreValue& evidence, const MaskedText& moment,
                          const StoreValue& data) {
  w.execute(
      "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, actor, to_me, text, ref, "
      "evidence, moment, data) VALUES (?, 'ax', ?, ?, ?, NULL, ?, '', ?, ?, ?)",
      {t, StoreValue(MaskedText::trusted(verb)), thing, actor, text, evidence, StoreValue(moment),
       data});
  return w.db().changesCount();
}

// Python's round() into 64 bits; none when it does not fit.
std::optional<int64_t> roundHalfEven(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::nearbyint(v);  // the default rounding mode: ties to even
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(r);
}

std::optional<ClickKey> clickKey(const StoreRow& row) {
  std::optional<int64_t> x = roundHalfEven(numberOf(row.cell("x")));
  std::optional<int64_t> y = roundHalfEven(numberOf(row.cell("y")));
  if (!x || !y) return std::nullopt;
  std::optional<std::string> bundle;
  if (const MaskedText* b = row.cell("bundle_id").textValue()) bundle = b->string();
  return ClickKey{bundle, *x, *y};
}

// Filters 2 to 4 of a click: no error, an act role, not an app switcher.
bool actionable(const StoreRow& row) {
  if (!row.cell("err").isNull()) return false;
  const MaskedText* role = row.cell("target_role").textValue();
  if (!role || !actRoles().count(role->string())) return false;
  const MaskedText* bundle = row.cell("bundle_id").textValue();
  return !(bundle && appSwitchers().count(bundle->string()));
}

}  // namespace

ThingIdentity snapshotThing(const StoreRow& row) {
  ThingFields f{textCell(row, "bundle_id"), textCell(row, "app_name"), textCell(row, "title"),
                textCell(row, "url"),       textCell(row, "doc_path"), textCell(row, "url_key"),
                textCell(row, "sub_key"),   textCell(row, "excluded")};
  return KeysImpl::thingOf(f);
}

int64_t upsertThing(const engine::EngineWriter& w, std::map<std::string, int64_t>& cache,
                    const ThingIdentity& id, const StoreRow& row) {
  const StoreValue t = ImportValues::value(row, "t_start");
  const StoreValue title = StoreValue::textOrNull(id.title), url = StoreValue::textOrNull(id.url);
  if (auto it = cache.find(id.key.string()); it != cache.end()) {
    w.execute(
        "UPDATE things SET n_snaps=n_snaps+1, "
        "title=CASE WHEN COALESCE(?1, '') != '' AND ?3 >= last_seen THEN ?1 ELSE title END, "
        "url=CASE WHEN ?3 >= last_seen THEN COALESCE(?2, url) ELSE url END, "
        "first_seen=MIN(first_seen, ?3), last_seen=MAX(last_seen, ?3) WHERE id=?4",
        {title, url, t, StoreValue(it->second)});
    return it->second;
  }
  std::optional<StoreRow> inserted = w.fetchOne(
      "INSERT INTO things(key, kind, title, url, doc_path, bundle_id, app_name, host, first_seen, "
      "last_seen, n_snaps, url_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?) "
      "ON CONFLICT(key) DO UPDATE SET n_snaps=n_snaps+1, "
      "title=CASE WHEN COALESCE(excluded.title, '') != '' AND excluded.first_seen >= last_seen "
      "THEN excluded.title ELSE title END, "
      "url=CASE WHEN excluded.first_seen >= last_seen THEN COALESCE(excluded.url, url) ELSE url "
      "END, first_seen=MIN(first_seen, excluded.first_seen), "
      "last_seen=MAX(last_seen, excluded.last_seen) RETURNING id",
      {StoreValue(id.key), StoreValue(id.kind), title, url, StoreValue::textOrNull(id.docPath),
       ImportValues::value(row, "bundle_id"), ImportValues::value(row, "app_name"),
       StoreValue::textOrNull(id.host), t, t, StoreValue::textOrNull(id.urlKey)});
  std::optional<int64_t> thingID = inserted ? inserted->int_("id") : std::nullopt;
  if (!thingID) {
    throw IngestError::malformed("the things upsert of " + id.key.string() + " returned no id");
  }
  cache[id.key.string()] = *thingID;
  return *thingID;
}

int64_t deriveSnapshots(const engine::EngineWriter& w, const ScreenImport& importer,
                        IngestStats& stats, const std::vector<StoreRow>& rows,
                        const std::optional<IngestWorkDeadline>& deadline) {
  std::map<std::string, int64_t> things;
  Typed::FirstSeenCache typed;
  int64_t handled = 0;
  for (const StoreRow& row : rows) {
    if (handled > 0 && passed(deadline)) break;
    // 1.-2.
    const StoreValue idValue = ImportValues::value(row, "id");
    const MaskedText* sid = row.cell("id").textValue();
    if (!sid) throw IngestError::malformed("a snapshot without an id");
    const MaskedText* bundle = row.cell("bundle_id").textValue();
    if (bundle && ThingKeys::lockBundles().count(*bundle)) {
      w.setSnapshotThing(idValue, StoreValue(int64_t{0}));
      ++handled;
      continue;
    }
    // 3.-4.
    ThingIdentity identity = snapshotThing(row);
    const int64_t thingID = upsertThing(w, things, identity, row);
    w.setSnapshotThing(idValue, StoreValue(thingID));
    const int64_t evidence = ImportValues::truthy(row, "frontmost") ? 4 : 5;
    const MaskedText moment = MaskedText("snap:") + *sid;
    const StoreValue t = ImportValues::value(row, "t_start");
    // 5. An excluded window.
    std::optional<MaskedText> excluded = textCell(row, "excluded");
    if (excluded && !excluded->isEmpty()) {
      MaskedJSON data =
          MaskedJSON::object({{MaskedText("excluded"), MaskedJSON::string(*excluded)}});
      stats.add("seen_excluded",
                insertObservation(w, t, "seen", StoreValue(thingID), StoreValue(), StoreValue(),
                                  StoreValue(evidence), moment, StoreValue(data)));
      ++handled;
      continue;
    }
    // 6. A window shown.
    std::vector<std::pair<MaskedText, MaskedJSON>> members;
    if (std::optional<MaskedText> url = textCell(row, "url")) {
      if (std::optional<PyStr> q = KeysImpl::searchQuery(url->py())) {
        members.emplace_back(MaskedText("search"),
                             MaskedJSON::string(MaskedText::alreadyMasked(q->string())));
      }
    }
    StoreValue evidenceValue(evidence);
    std::optional<MaskedText> quality = textCell(row, "quality");
    if (quality && quality->string() == "ocr") {
      members.emplace_back(MaskedText("via"), MaskedJSON::string(MaskedText("ocr")));
      stats.add("seen_ocr", 1);
      evidenceValue = StoreValue(static_cast<double>(evidence) + 0.5);
    }
    if (!identity.title) {
      throw IngestError::malformed(sid->string() +
                                   ": a thing with no title (None[:200] in the oracle)");
    }
    stats.add("seen",
              insertObservation(
                  w, t, "seen", StoreValue(thingID), StoreValue(),
                  StoreValue(ImportValues::cut(*identity.title, 200)), evidenceValue, moment,
                  members.empty() ? StoreValue() : StoreValue(MaskedJSON::object(members))));
    // 7.
    Typed::deriveTyped(w, importer, row, thingID, stats, typed);
    ++handled;
  }
  return handled;
}

int64_t deriveClicks(const engine::EngineWriter& w, IngestStats& stats,
                     const std::vector<StoreRow>& rows, std::map<ClickKey, double>& lastClick,
                     const std::optional<IngestWorkDeadline>& deadline) {
  int64_t handled = 0;
  for (const StoreRow& row : rows) {
    if (handled > 0 && passed(deadline)) break;
    ++handled;
    // 1.-4.
    const StoreValue runID = ImportValues::value(row, "run_id"),
                     seq = ImportValues::value(row, "seq");
    w.markDerived(engine::DerivedTable::clicks, runID, seq);
    if (!actionable(row)) continue;
    // 5. Repeats on the same spot within half a second.
    const double t = numberOf(row.cell("t"));
    std::optional<ClickKey> key = clickKey(row);
    if (!key) continue;  // a position that cannot be rounded: marked, no observation
    auto it = lastClick.find(*key);
    const double prev = it == lastClick.end() ? -9.0 : it->second;
    lastClick[*key] = t;
    if (t - prev < 0.5) continue;
    // 6. The frontmost snapshot of the click's app.
    std::optional<StoreRow> snap = w.fetchOne(
        "SELECT id, thing_id, excluded FROM snapshots WHERE frontmost=1 AND bundle_id=? AND "
        "t_start<=?+0.3 ORDER BY t_start DESC, id DESC LIMIT 1",
        {ImportValues::value(row, "bundle_id"), ImportValues::value(row, "t")});
    if (snap && ImportValues::truthy(*snap, "excluded")) continue;
    // 7.
    std::string role = row.cell("target_role").textValue()->string();
    role = PyStr(role).replace(PyStr("AX"), PyStr("")).lower().string();
    std::optional<MaskedText> target = textCell(row, "target_text");
    const MaskedText text = MaskedText::alreadyMasked(role + " '") +
                            ImportValues::cut(target.value_or(MaskedText()), 80) + MaskedText("'");
    MaskedJSON data = MaskedJSON::object({
        {MaskedText("role"), ImportValues::json(row.cell("target_role"))},
        {MaskedText("snapshot"), snap ? ImportValues::json(snap->cell("id")) : MaskedJSON::null()},
        {MaskedText("bundle_id"), ImportValues::json(row.cell("bundle_id"))},
    });
    const MaskedText moment = MaskedText("click:") + ImportValues::pyStr(row.cell("run_id")) +
                              MaskedText(":") + ImportValues::pyStr(row.cell("seq"));
    stats.add("acted",
              insertObservation(w, ImportValues::value(row, "t"), "acted",
                                snap ? ImportValues::value(*snap, "thing_id") : StoreValue(),
                                StoreValue(MaskedText("me")), StoreValue(text),
                                StoreValue(int64_t{3}), moment, StoreValue(data)));
  }
  return handled;
}

int64_t deriveAlerts(const engine::EngineWriter& w, IngestStats& stats,
                     const std::vector<StoreRow>& rows,
                     const std::optional<IngestWorkDeadline>& deadline) {
  int64_t handled = 0;
  for (const StoreRow& row : rows) {
    if (handled > 0 && passed(deadline)) break;
    ++handled;
    // 1.-2.
    MaskedJSON data = MaskedJSON::jload(textCell(row, "data"),
                                        MaskedJSON::alreadyMasked(PyJSON(engine::PyJSONObject())))
                          .value_or(MaskedJSON::null());
    auto member = [&](const char* key) -> std::optional<MaskedJSON> {
      if (!data.value.objectValue()) return std::nullopt;
      return data[MaskedText::trusted(key)];
    };
    const StoreValue sid = ImportValues::bound(member("id").value_or(MaskedJSON::null()));
    std::optional<StoreRow> snap =
        w.fetchOne("SELECT id, thing_id FROM snapshots WHERE id=?", {sid});
    if (!snap || snap->cell("thing_id").isNull()) continue;
    // 3.
    w.markDerived(engine::DerivedTable::journal, ImportValues::value(row, "run_id"),
                  ImportValues::value(row, "seq"));
    // 4.
    std::optional<MaskedJSON> since = member("since_click_s");
    bool acted = false;
    if (since) {
      const PyJSON& v = since->value;
      if (v.boolValue()) {
        acted = true;
      } else if (std::optional<double> n = v.numberValue()) {
        acted = *n <= 5.0;  // NaN compares false: arrived
      } else if (!v.isNull()) {
        throw IngestError::malformed("an alert's since_click_s is not a number");
      }
    }
    // 5.
    MaskedText text;
    if (std::optional<MaskedJSON> t = member("text"); t && ImportValues::truthy(*t)) {
      std::optional<MaskedText> s = t->maskedString();
      if (!s) throw IngestError::malformed("an alert's text is not text");
      text = ImportValues::cut(*s, 200);
    }
    // 6.
    MaskedJSON payload = MaskedJSON::object({
        {MaskedText("alert"), MaskedJSON::bool_(true)},
        {MaskedText("since_click_s"), since.value_or(MaskedJSON::null())},
        {MaskedText("snapshot"), ImportValues::json(snap->cell("id"))},
    });
    const MaskedText moment = MaskedText("alert:") + ImportValues::pyStr(row.cell("run_id")) +
                              MaskedText(":") + ImportValues::pyStr(row.cell("seq"));
    const StoreValue thing = ImportValues::truthy(*snap, "thing_id")
                                 ? ImportValues::value(*snap, "thing_id")
                                 : StoreValue();
    const char* verb = acted ? "acted" : "arrived";
    stats.add(verb, insertObservation(w, ImportValues::value(row, "t"), verb, thing,
                                      StoreValue(MaskedText::trusted(acted ? "me" : "system")),
                                      StoreValue(text), StoreValue(int64_t{acted ? 3 : 4}), moment,
                                      StoreValue(payload)));
  }
  return handled;
}

bool step(const engine::EngineWriter& w, const ScreenImport& importer, IngestStats& stats,
          Slice& slice, double budget) {
  const IngestWorkDeadline deadline{&importer.workClock(), importer.workClock().now() + budget};
  const StoreValue limit(kBatch);
  if (slice.phase == 0) {
    std::vector<StoreRow> rows = w.fetchAll(
        "SELECT * FROM snapshots WHERE thing_id IS NULL ORDER BY t_start, id LIMIT ?", {limit});
    int64_t n = deriveSnapshots(w, importer, stats, rows, deadline);
    if (n == static_cast<int64_t>(rows.size()) && n < kBatch) slice.phase = 1;
  } else if (slice.phase == 1) {
    std::optional<StoreRow> maxRow = w.fetchOne("SELECT MAX(t_start) AS m FROM snapshots");
    StoreValue maxT(int64_t{0});
    if (maxRow && ImportValues::truthy(*maxRow, "m")) maxT = ImportValues::value(*maxRow, "m");
    std::vector<StoreRow> rows =
        w.fetchAll("SELECT * FROM clicks WHERE derived=0 AND t<=? ORDER BY t, run_id, seq LIMIT ?",
                   {maxT, limit});
    if (!slice.seededClicks && !rows.empty()) {
      const StoreRow& first = rows.front();
      const double x = numberOf(first.cell("t"));
      std::vector<StoreRow> prev = w.fetchAll(
          "SELECT * FROM clicks WHERE derived=1 AND t>=? AND (t, run_id, seq) < (?, ?, ?) "
          "ORDER BY t, run_id, seq",
          {StoreValue(x - 0.5), StoreValue(x), ImportValues::value(first, "run_id"),
           ImportValues::value(first, "seq")});
      for (const StoreRow& p : prev) {
        if (!actionable(p)) continue;
        if (std::optional<ClickKey> key = clickKey(p))
          slice.lastClick[*key] = numberOf(p.cell("t"));
      }
      slice.seededClicks = true;
    }
    int64_t n = deriveClicks(w, stats, rows, slice.lastClick, deadline);
    if (n > 0) {
      const StoreCell& t = rows[static_cast<size_t>(n - 1)].cell("t");
      if (std::optional<double> last = t.number()) {
        for (auto it = slice.lastClick.begin(); it != slice.lastClick.end();) {
          it = it->second >= *last - 0.5 ? std::next(it) : slice.lastClick.erase(it);
        }
      }
    }
    if (n == static_cast<int64_t>(rows.size()) && n < kBatch) slice.phase = 2;
  } else if (slice.phase == 2) {
    std::vector<StoreRow> rows;
    if (slice.afterAlert) {
      std::vector<StoreValue> args = *slice.afterAlert;
      args.push_back(limit);
      rows = w.fetchAll(
          "SELECT * FROM journal WHERE ev='alert' AND derived=0 AND (t, run_id, seq) > (?, ?, ?) "
          "ORDER BY t, run_id, seq LIMIT ?",
          args);
    } else {
      rows = w.fetchAll(
          "SELECT * FROM journal WHERE ev='alert' AND derived=0 ORDER BY t, run_id, seq LIMIT ?",
          {limit});
    }
    int64_t n = deriveAlerts(w, stats, rows, deadline);
    if (n > 0) {
      const StoreRow& last = rows[static_cast<size_t>(n - 1)];
      slice.afterAlert = std::vector<StoreValue>{ImportValues::value(last, "t"),
                                                 ImportValues::value(last, "run_id"),
                                                 ImportValues::value(last, "seq")};
    }
    if (n == static_cast<int64_t>(rows.size()) && n < kBatch) slice.phase = 3;
  } else {
    return false;
  }
  return slice.phase < 3;
}

}  // namespace tavrel::ingest::Derive
