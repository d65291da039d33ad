#include "engine-store/erase_plan.h"

#include <cmath>

namespace tavrel::engine {

namespace {

using Plan = MemoryEraseSQLSelection;

[[noreturn]] void invalid() { throw MemoryErasePlanningError::invalidIdentity(); }

constexpr int64_t kCitationLow = 1000000000000;
constexpr int64_t kCitationHigh = 6536296000000000;

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int64_t numberErasePlan(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t dash = text.find('-', start);
    out.push_back(
        text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return out;
    start = dash + 1;
  }
}

// ---- decoding

[[noreturn]] void mismatch(const char* what) {
  throw MemoryEraseDecodingError(std::string("Expected to decode ") + what +
                                 " but found another value instead.");
}

const PyJSONObject& object(const PyJSON& v) {
  const PyJSONObject* o = v.objectValue();
  if (o == nullptr) mismatch("Dictionary<String, Any>");
  return *o;
}

const PyJSON& need(const PyJSONObject& o, const char* key) {
  const PyJSON* v = o.find(key);
  if (v == nullptr) {
    throw MemoryEraseDecodingError(std::string("No value associated with key \"") + key + "\".");
  }
  return *v;
}

int64_t int64(const PyJSON& v) {
  if (v.type() != PyJSON::Type::integer) mismatch("Int64");
  return *v.intValue();
}

const std::string& string(const PyJSON& v) {
  const std::string* s = v.stringValue();
  if (s == nullptr) mismatch("String");
  return *s;
}

// An enumeration object: exactly one member.
std::pair<std::string, const PyJSON*> one(const PyJSON& v) {
  const PyJSONObject& o = object(v);
  if (o.count() != 1) throw MemoryEraseDecodingError("Invalid number of keys found, expected one.");
  return {o.keys()[0], &o.values()[0]};
}

Plan::Run decodeRun(const PyJSON& v) {
  const PyJSONObject& o = object(v);
  Plan::Run r;
  r.date = int64(need(o, "date"));
  r.time = int64(need(o, "time"));
  if (const PyJSON* c = o.find("collision"); c != nullptr && !c->isNull()) r.collision = int64(*c);
  return r;
}

Plan::Database decodeDatabase(const PyJSON& v) {
  auto [name, inner] = one(v);
  if (name == "primary") {
    object(*inner);
    return Plan::Database::primaryDatabase();
  }
  if (name == "rawMonth") {
    const PyJSONObject& o = object(*inner);
    return Plan::Database::rawMonth(int64(need(o, "year")), int64(need(o, "month")));
  }
  throw MemoryEraseDecodingError("Cannot initialize Database from invalid String value " + name);
}

Plan::Key decodeKey(const PyJSON& v) {
  auto [name, inner] = one(v);
  const PyJSONObject& o = object(*inner);
  if (name == "rowid") return Plan::Key::rowid(int64(need(o, "_0")));
  if (name == "snapshot") return Plan::Key::snapshot(int64(need(o, "_0")));
  if (name == "snapshotPosition") {
    return Plan::Key::snapshotPosition(int64(need(o, "_0")), int64(need(o, "_1")));
  }
  if (name == "derived") {
    const std::string& kind = string(need(o, "_0"));
    Plan::DerivedKind k;
    if (kind == "clicks") {
      k = Plan::DerivedKind::clicks;
    } else if (kind == "journal") {
      k = Plan::DerivedKind::journal;
    } else {
      throw MemoryEraseDecodingError("Cannot initialize DerivedKind from invalid String value " +
                                     kind);
    }
    return Plan::Key::derived(k, decodeRun(need(o, "_1")), int64(need(o, "_2")));
  }
  throw MemoryEraseDecodingError("Cannot initialize Key from invalid String value " + name);
}

PyJSON wrap(const char* name, PyJSON inner) {
  return PyJSON(PyJSONObject{{name, std::move(inner)}});
}

}  // namespace

const std::vector<Plan::Table>& Plan::allTables() {
  static const std::vector<Table> all = [] {
    std::vector<Table> v;
    for (int i = 0; i <= static_cast<int>(Table::things); ++i) v.push_back(static_cast<Table>(i));
    return v;
  }();
  return all;
}

const std::string& Plan::rawValue(Table t) {
  static const std::vector<std::string> names = {
      "snapshots",    "snapshot_blocks", "blocks",        "clicks",        "signals",
      "journal",      "snapshot_things", "pane_snaps",    "pane_areas",    "derived_rows",
      "observations", "agent_replies",   "agent_asks",    "agent_wrapups", "spans",
      "episodes",     "episode_spans",   "episode_tasks", "ob_candidates", "obligations",
      "tasks",        "list_items",      "list_events",   "list_scores",   "decisions",
      "page_roles",   "host_types",      "things"};
  return names[static_cast<size_t>(t)];
}

std::optional<Plan::Table> Plan::table(std::string_view raw) {
  for (Table t : allTables()) {
    if (rawValue(t) == raw) return t;
  }
  return std::nullopt;
}

bool Plan::isRawTable(Table t) { return static_cast<int>(t) <= static_cast<int>(Table::journal); }

namespace {
Plan::Key::Kind requiredKey(Plan::Table t) {
  switch (t) {
    case Plan::Table::snapshotBlocks:
    case Plan::Table::paneAreas:
      return Plan::Key::Kind::snapshotPosition;
    case Plan::Table::snapshotThings:
      return Plan::Key::Kind::snapshot;
    case Plan::Table::derivedRows:
      return Plan::Key::Kind::derived;
    default:
      return Plan::Key::Kind::rowid;
  }
}
}  // namespace

Plan::Database Plan::Database::fromMonth(std::string_view text) {
  std::vector<std::string_view> p = pieces(text);
  if (p.size() != 2 || p[0].size() != 4 || p[1].size() != 2 || !digits(p[0]) || !digits(p[1])) {
    invalid();
  }
  int64_t month = numberErasePlan(p[1]);
  if (month < 1 || month > 12) invalid();
  return rawMonth(numberErasePlan(p[0]), month);
}

void Plan::Database::validate() const {
  if (primary) return;
  if (year < 0 || year > 9999 || month < 1 || month > 12) invalid();
}

PyJSON Plan::Database::json() const {
  if (primary) return wrap("primary", PyJSON(PyJSONObject{}));
  return wrap("rawMonth", PyJSON(PyJSONObject{{"month", month}, {"year", year}}));
}

Plan::Database Plan::Database::decode(const PyJSON& json) { return decodeDatabase(json); }

std::vector<int64_t> Plan::Database::order() const {
  if (primary) return {0};
  return {1, year, month};
}

Plan::Run Plan::Run::parse(std::string_view text) {
  std::vector<std::string_view> p = pieces(text);
  if (p.size() != 2 && p.size() != 3) invalid();
  if (p[0].size() != 8 || p[1].size() != 6) invalid();
  for (std::string_view piece : p) {
    if (!digits(piece)) invalid();
  }
  Run r{numberErasePlan(p[0]), numberErasePlan(p[1]), std::nullopt};
  if (p.size() == 3) {
    if (p[2].size() > 4) invalid();
    int64_t c = numberErasePlan(p[2]);
    if (c < 2 || c > 1000 || std::to_string(c) != p[2]) invalid();
    r.collision = c;
  }
  return r;
}

std::vector<int64_t> Plan::Key::order() const {
  switch (kind) {
    case Kind::rowid:
      return {0, a};
    case Kind::snapshot:
      return {1, a};
    case Kind::snapshotPosition:
      return {2, a, b};
    case Kind::derived:
      return {3,
              derivedKind == DerivedKind::clicks ? 0 : 1,
              run.date,
              run.time,
              run.collision.value_or(0),
              b};
  }
  return {};
}

void Plan::validateSplit() const {
  if (version != 1) invalid();
  if (static_cast<uint64_t>(snapshots) > static_cast<uint64_t>(maximumRows)) invalid();
  if (dirtyFrom && !std::isfinite(*dirtyFrom)) invalid();
  if (rows.size() > static_cast<size_t>(maximumRows)) invalid();
  int64_t total = 0;
  const Rows* previous = nullptr;
  for (const Rows& entry : rows) {
    if (!entry.database.primary) entry.database.validate();
    if (isRawTable(entry.table) == entry.database.primary) invalid();
    if (entry.keys.empty()) invalid();
    if (static_cast<int64_t>(entry.keys.size()) > maximumRows - total) invalid();
    if (previous != nullptr) {
      if (previous->database == entry.database) {
        if (!(rawValue(previous->table) < rawValue(entry.table))) invalid();
      } else if (!(previous->database.order() < entry.database.order())) {
        invalid();
      }
    }
    total += static_cast<int64_t>(entry.keys.size());
    Key::Kind required = requiredKey(entry.table);
    std::vector<int64_t> last;
    for (size_t i = 0; i < entry.keys.size(); ++i) {
      const Key& k = entry.keys[i];
      if (k.kind != required) invalid();
      switch (k.kind) {
        case Key::Kind::snapshotPosition:
          if (k.a < kCitationLow || k.a >= kCitationHigh || k.b < 0) invalid();
          break;
        case Key::Kind::snapshot:
          if (k.a < kCitationLow || k.a >= kCitationHigh) invalid();
          break;
        case Key::Kind::derived:
          if (static_cast<uint64_t>(k.run.date) > 99999999u ||
              static_cast<uint64_t>(k.run.time) >= 1000000u || k.b < 1) {
            invalid();
          }
          if (k.run.collision && (*k.run.collision < 2 || *k.run.collision > 1000)) invalid();
          break;
        case Key::Kind::rowid:
          break;
      }
      std::vector<int64_t> order = k.order();
      if (i > 0 && !(last < order)) invalid();
      last = std::move(order);
    }
    previous = &entry;
  }
}

int64_t Plan::count(Table t) const {
  int64_t n = 0;
  for (const Rows& r : rows) {
    if (r.table == t) n += static_cast<int64_t>(r.keys.size());
  }
  return n;
}

int64_t Plan::selectedRowCount() const {
  int64_t n = 0;
  for (const Rows& r : rows) n += static_cast<int64_t>(r.keys.size());
  return n;
}

PyJSON Plan::json() const {
  PyJSON::Array rowsJSON;
  rowsJSON.reserve(rows.size());
  for (const Rows& r : rows) {
    PyJSON database = r.database.json();
    PyJSON::Array keys;
    keys.reserve(r.keys.size());
    for (const Key& k : r.keys) {
      switch (k.kind) {
        case Key::Kind::rowid:
          keys.push_back(wrap("rowid", PyJSON(PyJSONObject{{"_0", k.a}})));
          break;
        case Key::Kind::snapshot:
          keys.push_back(wrap("snapshot", PyJSON(PyJSONObject{{"_0", k.a}})));
          break;
        case Key::Kind::snapshotPosition:
          keys.push_back(wrap("snapshotPosition", PyJSON(PyJSONObject{{"_0", k.a}, {"_1", k.b}})));
          break;
        case Key::Kind::derived: {
          PyJSONObject run{{"date", k.run.date}, {"time", k.run.time}};
          if (k.run.collision) run.set("collision", PyJSON(*k.run.collision));
          keys.push_back(wrap(
              "derived", PyJSON(PyJSONObject{
                             {"_0", k.derivedKind == DerivedKind::clicks ? "clicks" : "journal"},
                             {"_1", PyJSON(std::move(run))},
                             {"_2", k.b}})));
          break;
        }
      }
    }
    rowsJSON.push_back(PyJSON(PyJSONObject{{"database", std::move(database)},
                                           {"keys", PyJSON(std::move(keys))},
                                           {"table", rawValue(r.table)}}));
  }
  PyJSONObject plan{
      {"rows", PyJSON(std::move(rowsJSON))}, {"snapshots", snapshots}, {"version", version}};
  if (dirtyFrom) plan.set("dirtyFrom", PyJSON(*dirtyFrom));
  return PyJSON(std::move(plan));
}

Plan Plan::decode(const PyJSON& v) {
  const PyJSONObject& o = object(v);
  Plan plan;
  plan.version = int64(need(o, "version"));
  plan.snapshots = int64(need(o, "snapshots"));
  if (const PyJSON* d = o.find("dirtyFrom"); d != nullptr && !d->isNull()) {
    std::optional<double> n = d->numberValue();
    if (!n) mismatch("Double");
    plan.dirtyFrom = *n;
  }
  const PyJSON::Array* rowsJSON = need(o, "rows").arrayValue();
  if (rowsJSON == nullptr) mismatch("Array<Any>");
  plan.rows.reserve(rowsJSON->size());
  for (const PyJSON& r : *rowsJSON) {
    const PyJSONObject& ro = object(r);
    Rows rows;
    rows.database = decodeDatabase(need(ro, "database"));
    const std::string& name = string(need(ro, "table"));
    std::optional<Table> t = table(name);
    if (!t)
      throw MemoryEraseDecodingError("Cannot initialize Table from invalid String value " + name);
    rows.table = *t;
    const PyJSON::Array* keys = need(ro, "keys").arrayValue();
    if (keys == nullptr) mismatch("Array<Any>");
    rows.keys.reserve(keys->size());
    for (const PyJSON& k : *keys) rows.keys.push_back(decodeKey(k));
    plan.rows.push_back(std::move(rows));
  }
  return plan;
}

}  // namespace tavrel::engine
