#include "ingest/capture/resumes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "engine-core/core_errors.h"
#include "engine-store/block_marks.h"
#include "engine-store/meta_keys.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/capture/maintenance.h"
#include "ingest/capture/probe_input.h"
#include "ingest/capture/resume_moments.h"
#include "ingest/erase/run_erase_journal.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Resumes {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;
using engine::StoreIdentifier;
using engine::StoreRow;
using engine::StoreValue;

namespace {

// One frontmost snap event of a run.
struct Front {
  double t = 0;
  int64_t seq = 0;
  std::string key;
  std::optional<std::string> sid;
  const PyJSONObject* event = nullptr;
};

// One snapshot of a window as this run's processing knows it.
struct Held {
  double tStart = 0;
  std::optional<double> tEnd;
  bool front = false;
  MaskedText id;
};

// Whether the path names something (links followed); other stat failures are unreadable.
bool existsOrThrow(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw IngestError::unreadable(path, std::strerror(errno));
}

// A JSON number: an integer, a float, or a boolean as 1 or 0.
std::optional<double> number(const PyJSON* v) {
  if (!v) return std::nullopt;
  if (std::optional<bool> b = v->boolValue()) return *b ? 1.0 : 0.0;
  return v->numberValue();
}

bool truthy(const PyJSON* v) { return v && ImportValues::truthy(*v); }

bool evIs(const PyJSONObject& event, std::string_view name) {
  const PyJSON* ev = event.find("ev");
  return ev && ev->stringValue() && *ev->stringValue() == name;
}

const StoreIdentifier& table(const char* name) {
  static const StoreIdentifier snapshots = StoreIdentifier::validating("snapshots");
  static const StoreIdentifier blocks = StoreIdentifier::validating("snapshot_blocks");
  return std::string_view(name) == "snapshots" ? snapshots : blocks;
}

// The row's cells as bound values, with the named columns replaced.
std::vector<StoreValue> rowValues(const StoreRow& row,
                                  const std::map<std::string, StoreValue>& replaced,
                                  std::vector<StoreIdentifier>& columns) {
  std::vector<StoreValue> values;
  columns.clear();
  for (const std::string& column : row.columns) {
    columns.push_back(StoreIdentifier::validating(column));
    auto it = replaced.find(column);
    values.push_back(it != replaced.end() ? it->second : ImportValues::value(row, column));
  }
  return values;
}

// Whether every existing run file was imported to its end.
bool imported(const engine::EngineWriter& w, const std::string& folder, const std::string& root) {
  for (std::string_view name : TavrelIngest::runFiles) {
    const std::string path = folder + "/" + std::string(name);
    if (!existsOrThrow(path)) continue;
    std::optional<StoreRow> cursor =
        w.fetchOne("SELECT offset FROM import_files WHERE path=?",
                   {StoreValue(MaskedText::alreadyMasked(IngestFiles::relative(path, root)))});
    if (!cursor) return false;
    std::optional<int64_t> offset = cursor->int_("offset");
    if (!offset) return false;
    IngestFiles::RegularFile file(path);
    if (*offset != file.size()) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& eventMarkers() {
  static const std::vector<std::string> markers = {"\"ev\": \"snap\"", "\"ev\": \"app_switch\"",
                                                   "\"ev\": \"start\"", "\"ev\": \"stop\""};
  return markers;
}

Handled rebuild(const engine::EngineWriter& w, const ScreenImport& importer) {
  // 1. The runs already handled.
  Handled handled;
  std::optional<PyJSON> stored;
  try {
    std::optional<MaskedText> text = w.metaGet(engine::MetaKey::resumeRuns());
    stored = PyJSON::load(text ? std::optional<std::string>(text->string()) : std::nullopt,
                          PyJSON(PyJSON::Array{}));
  } catch (const engine::PyJSONError&) {
    stored.reset();  // text the reader cannot hold counts as no list, like invalid JSON
  }
  if (stored && stored->arrayValue()) {
    for (const PyJSON& id : *stored->arrayValue()) {
      if (id.stringValue()) handled.done.insert(*id.stringValue());
    }
  }
  // 2. All runs.
  std::vector<StoreRow> runs =
      w.fetchAll("SELECT run_id, dir, t_stop, t_last FROM runs ORDER BY run_id");
  if (runs.empty() || !runs.back().cell("run_id").textValue()) return Handled{};
  // 3. The ready ones.
  for (size_t i = 0; i < runs.size(); ++i) {
    const StoreRow& run = runs[i];
    const MaskedText* id = run.cell("run_id").textValue();
    if (!id || handled.done.count(id->string())) continue;
    if (run.isNull("t_stop") && i + 1 == runs.size()) continue;
    const MaskedText* dir = run.cell("dir").textValue();
    if (!dir) throw IngestError::malformed("run " + id->string() + " has no dir");
    const std::string folder = RunFiles::directory(dir->string(), importer.root());
    if (!imported(w, folder, importer.root())) continue;
    const bool legacy = ofRun(w, run, folder + "/capture.jsonl");
    handled.runs.emplace_back(id->string(), legacy);
    handled.done.insert(id->string());
  }
  return handled;
}

bool ofRun(const engine::EngineWriter& w, const StoreRow& run, const std::string& capturePath) {
  // 1.
  const MaskedText* runIDText = run.cell("run_id").textValue();
  if (!runIDText || !existsOrThrow(capturePath)) return false;
  const std::string runID = runIDText->string();
  // 2. The events: lines holding a marker, parsed; invalid JSON skipped.
  std::string bytes;
  {
    IngestFiles::RegularFile file(capturePath);
    bytes = file.readAt(0, file.size());
  }
  std::vector<std::pair<int64_t, PyJSONObject>> events;
  int64_t lineNo = 0;
  for (std::string_view line : IngestFiles::pythonLines(bytes)) {
    ++lineNo;
    bool marked = false;
    for (const std::string& m : eventMarkers()) marked = marked || IngestFiles::contains(line, m);
    if (!marked) continue;
    PyJSON parsed;
    try {
      parsed = PyJSON::jparse(line);
    } catch (const engine::PyJSONError& e) {
      if (e.kind() == engine::PyJSONError::Kind::invalid) continue;
      throw IngestError::unsupportedJSON(capturePath, lineNo, e.description());
    }
    if (!parsed.objectValue()) {
      throw IngestError::malformed(capturePath + ":" + std::to_string(lineNo) +
                                   ": a capture event that is not a JSON object");
    }
    events.emplace_back(lineNo, std::move(*parsed.objectValue()));
  }
  // 3. A run that was itself resumed from an earlier one is not processed.
  if (events.empty()) return false;
  const PyJSONObject* start = nullptr;
  for (const auto& [n, e] : events) {
    if (evIs(e, "start")) {
      start = &e;
      break;
    }
  }
  if (!start || truthy(start->find("resume"))) return false;
  // 4. The run's snapshots, per window key sorted by (start, id).
  std::map<std::string, double> startOf;
  std::map<std::string, std::vector<Held>> held;
  for (const StoreRow& s :
       w.fetchAll("SELECT id, win_key, t_start, t_end, frontmost FROM snapshots WHERE run_id=? "
                  "ORDER BY id",
                  {StoreValue(*runIDText)})) {
    const MaskedText* sid = s.cell("id").textValue();
    std::optional<double> t = s.number("t_start");
    if (!sid || !t) {
      throw IngestError::malformed("a snapshot of run " + runID + " with no id or t_start");
    }
    startOf[sid->string()] = *t;
    if (const MaskedText* key = s.cell("win_key").textValue()) {
      held[key->string()].push_back(
          Held{*t, s.number("t_end"), ImportValues::truthy(s.cell("frontmost")), *sid});
    }
  }
  for (auto& [key, list] : held) {
    std::stable_sort(list.begin(), list.end(), [](const Held& a, const Held& b) {
      return a.tStart != b.tStart ? a.tStart < b.tStart : a.id.string() < b.id.string();
    });
  }
  // 5. The stop time.
  std::optional<double> stop;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (!evIs(it->second, "stop")) continue;
    const PyJSON* t = it->second.find("t");
    if (!t) throw IngestError::malformed("a capture stop with no t");
    if (ImportValues::truthy(*t)) {
      stop = number(t);
      if (!stop) throw IngestError::malformed("a capture stop's t is not a number");
    }
    break;
  }
  if (!stop) stop = run.number("t_last");
  if (stop && *stop == 0) stop.reset();
  // 6. Switch times and fronts, in file order.
  std::vector<double> switches;
  std::vector<Front> fronts;
  for (const auto& [n, e] : events) {
    if (evIs(e, "app_switch")) {
      std::optional<double> t = number(e.find("t"));
      if (!t) throw IngestError::malformed("an app_switch with no t");
      switches.push_back(*t);
      continue;
    }
    if (!evIs(e, "snap") || !truthy(e.find("frontmost"))) continue;
    Front f;
    f.seq = n;
    f.event = &e;
    f.key = runID + "/" + ProbeInput::str(e.find("win_key")).string();
    const PyJSON* id = e.find("id");
    std::optional<double> moment;
    if (truthy(e.find("written")) && id && id->stringValue()) {
      f.sid = *id->stringValue();
      if (auto it = startOf.find(*f.sid); it != startOf.end()) moment = it->second;
    }
    if (!moment) {
      std::optional<double> t = number(e.find("t"));
      if (!t) throw IngestError::malformed("a capture snap with no t");
      PyJSONObject cost = ProbeInput::dict(e.find("cost"), "cost");
      const PyJSON* ms = cost.find("ms");
      std::optional<double> msValue = truthy(ms) ? number(ms) : std::nullopt;
      moment = ResumeMoments::snapMoment(*t, msValue.value_or(0.0));
    }
    f.t = *moment;
    fronts.push_back(std::move(f));
  }
  // 7. Resume snapshots for fronts that wrote none.
  for (size_t i = 0; i < fronts.size(); ++i) {
    const Front& f = fronts[i];
    if (f.sid || truthy(f.event->find("written"))) continue;
    std::vector<Held>& list = held[f.key];
    std::vector<double> starts;
    starts.reserve(list.size());
    for (const Held& h : list) starts.push_back(h.tStart);
    const size_t at = ResumeMoments::bisectRight(starts, f.t);
    if (at == 0) continue;
    const Held previous = list[at - 1];
    if (!previous.tEnd || *previous.tEnd > f.t + 0.001 || !previous.front) continue;
    std::optional<double> nextStart, nextSwitch, nextOther;
    if (at < list.size()) nextStart = list[at].tStart;
    if (size_t s = ResumeMoments::bisectRight(switches, f.t); s < switches.size()) {
      nextSwitch = switches[s];
    }
    for (size_t j = i + 1; j < fronts.size(); ++j) {
      if (fronts[j].key != f.key && fronts[j].t > f.t) {
        nextOther = fronts[j].t;
        break;
      }
    }
    const double end = ResumeMoments::end(f.t, stop, nextStart, nextSwitch, nextOther);
    insertResume(w, previous.id, ResumeMoments::resumeID(runID, f.seq), *f.event, f.t, end);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Held{f.t, end, true, previous.id});
  }
  return true;
}

int64_t insertResume(const engine::EngineWriter& w, const MaskedText& contentID,
                     const std::string& resumeID, const PyJSONObject& event, double start,
                     double end) {
  // 1.-3.
  std::optional<StoreRow> content =
      w.fetchOne("SELECT * FROM snapshots WHERE id=?", {StoreValue(contentID)});
  if (!content) {
    throw IngestError::malformed("the content snapshot " + contentID.string() +
                                 " of a resume is gone");
  }
  const MaskedText id = MaskedText::alreadyMasked(resumeID);
  PyJSONObject cost = ProbeInput::dict(event.find("cost"), "cost");
  StoreValue quality = ImportValues::value(*content, "quality");
  const MaskedText* kept = content->cell("quality").textValue();
  if (!(kept && kept->string() == "ocr") && truthy(event.find("quality"))) {
    quality = ProbeInput::bind(event.find("quality"));
  }
  const MaskedJSON empty = MaskedJSON::array({});
  const std::map<std::string, StoreValue> replaced = {
      {"id", StoreValue(id)},
      {"t_start", StoreValue(start)},
      {"t_end", StoreValue(end)},
      {"trigger", ProbeInput::bind(event.find("trigger"))},
      {"thing_id", StoreValue()},
      {"cost_ms", ProbeInput::bind(cost.find("ms"))},
      {"cost", StoreValue(MaskedJSON::alreadyMasked(PyJSON(std::move(cost))))},
      {"delta_prev", StoreValue(contentID)},
      {"delta", StoreValue(MaskedJSON::object({{MaskedText("prev"), MaskedJSON::string(contentID)},
                                               {MaskedText("add"), empty},
                                               {MaskedText("del"), empty},
                                               {MaskedText("chg"), empty}}))},
      {"quality", quality}};
  std::vector<StoreIdentifier> columns;
  std::vector<StoreValue> values = rowValues(*content, replaced, columns);
  // 4.
  if (w.insertRaw(table("snapshots"), columns, values) == 0) return 0;
  // 5. The block rows under the new id.
  for (const StoreRow& block :
       w.fetchAll("SELECT * FROM snapshot_blocks WHERE snapshot_id=? ORDER BY pos",
                  {StoreValue(contentID)})) {
    std::vector<StoreValue> blockValues =
        rowValues(block, {{"snapshot_id", StoreValue(id)}}, columns);
    w.insertRaw(table("snapshot_blocks"), columns, blockValues);
  }
  // 6.
  engine::BlockMarks::onInsert(w, StoreValue(id));
  return 1;
}

void rebuildDone(const engine::EngineWriter& w, const Handled& handled, IngestStats& stats) {
  // 1.
  if (handled.runs.empty()) return;
  // 2. Legacy runs with resume snapshots: stale pane rows go.
  int64_t total = 0;
  std::optional<double> earliest;
  for (const auto& [runID, legacy] : handled.runs) {
    if (!legacy) continue;
    const MaskedText id = MaskedText::alreadyMasked(runID);
    const MaskedText prefix = MaskedText::alreadyMasked(runID + "-r");
    const int64_t prefixLength = engine::PyStr(prefix.string()).len();
    std::optional<StoreRow> row = w.fetchOne(
        "SELECT COUNT(*) AS n, MIN(t_start) AS first FROM snapshots "
        "WHERE run_id=? AND substr(id, 1, ?)=?",
        {StoreValue(id), StoreValue(prefixLength), StoreValue(prefix)});
    const int64_t n = row ? row->int_("n").value_or(0) : 0;
    std::optional<double> first = row ? row->number("first") : std::nullopt;
    if (n < 1 || !first) continue;
    const std::vector<StoreValue> args = {StoreValue(id), StoreValue(*first)};
    w.execute(
        "DELETE FROM pane_areas WHERE snapshot_id IN "
        "(SELECT id FROM snapshots WHERE run_id=? AND t_start>=?)",
        args);
    w.execute(
        "DELETE FROM pane_snaps WHERE snapshot_id IN "
        "(SELECT id FROM snapshots WHERE run_id=? AND t_start>=?)",
        args);
    total += n;
    if (!earliest || *first < *earliest) earliest = *first;
  }
  // 3. Every handled run, in code point order (std::set orders UTF-8 bytes alike).
  PyJSON::Array ids;
  for (const std::string& id : handled.done) ids.emplace_back(id);
  w.metaSet(engine::MetaKey::resumeRuns(),
            engine::MetaValue(MaskedText::alreadyMasked(PyJSON(std::move(ids)).dumps(true))));
  // 4.
  if (total >= 1 && earliest) {
    Derive::setDirtyFrom(w, *earliest);
    stats.set("resumed_snapshots", total);
  }
}

}  // namespace tavrel::ingest::Resumes
