#include "ingest/capture/snapshot_rows.h"

#include <sys/stat.h>

#include <limits>

#include "engine-core/core_errors.h"
#include "engine-store/block_marks.h"
#include "engine-store/meta_keys.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/ingest_files.h"
#include "ingest/capture/probe_input.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::RawImport {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;
using engine::StoreIdentifier;
using engine::StoreValue;

namespace {

std::vector<StoreIdentifier> identifiers(std::initializer_list<const char*> names) {
  std::vector<StoreIdentifier> out;
  for (const char* n : names) out.push_back(StoreIdentifier::validating(n));
  return out;
}

const PyJSON* member(const PyJSONObject& o, const char* key) { return o.find(key); }

StoreValue jsonValue(const PyJSON* v) {
  return StoreValue(MaskedJSON::alreadyMasked(v ? *v : PyJSON()));
}

}  // namespace

const std::vector<StoreIdentifier>& snapshotColumns() {
  static const std::vector<StoreIdentifier> columns =
      identifiers({"id",          "run_id",         "t_start",        "t_end",
                   "trigger",     "bundle_id",      "app_name",       "title",
                   "url",         "doc_path",       "frontmost",      "screen",
                   "frame",       "win_key",        "focus_block",    "focus_role",
                   "focus_label", "focus_editable", "selection_text", "selected_ids",
                   "scroll",      "quality",        "cost_ms",        "cost",
                   "n_blocks",    "delta_prev",     "delta",          "url_key",
                   "sub_key",     "sub_from",       "excluded"});
  return columns;
}

const std::vector<StoreIdentifier>& snapshotBlockColumns() {
  static const std::vector<StoreIdentifier> columns =
      identifiers({"snapshot_id", "pos", "block_id", "flags", "region", "parent"});
  return columns;
}

std::vector<StoreValue> v2Fields(const PyJSONObject& record) {
  PyJSONObject window = ProbeInput::dict(member(record, "window"), "window");
  StoreValue excluded;
  const PyJSON* ex = member(record, "excluded");
  if (ex && ImportValues::truthy(*ex)) {
    const PyJSON* why = member(record, "exclusion");
    excluded =
        why && ImportValues::truthy(*why) ? ProbeInput::bind(why) : StoreValue(MaskedText("yes"));
  }
  return {ProbeInput::bind(member(window, "url_key")), ProbeInput::bind(member(window, "sub_key")),
          ProbeInput::bind(member(window, "sub_from")), excluded};
}

int64_t insertSnapshot(const engine::EngineWriter& writer, const MaskedText& runID,
                       const PyJSONObject& record) {
  // 1. The objects, in the order their errors take precedence.
  PyJSONObject app = ProbeInput::dict(member(record, "app"), "app");
  PyJSONObject window = ProbeInput::dict(member(record, "window"), "window");
  PyJSONObject focus = ProbeInput::dict(member(record, "focus"), "focus");
  PyJSONObject selection = ProbeInput::dict(member(record, "selection"), "selection");
  // 2. The block ids.
  PyJSON::Array blockIDs;
  if (const PyJSON* ids = member(record, "block_ids"); ids && ImportValues::truthy(*ids)) {
    if (!ids->arrayValue()) throw IngestError::malformed("block_ids is not a list");
    blockIDs = *ids->arrayValue();
  }
  // 3. Cost and delta as objects (the columns keep the raw values).
  PyJSONObject cost = ProbeInput::dict(member(record, "cost"), "cost");
  PyJSONObject delta = ProbeInput::dict(member(record, "delta"), "delta");

  // 4. The row.
  const PyJSON* front = member(window, "frontmost");
  const int64_t frontmost = front ? (ImportValues::truthy(*front) ? 1 : 0) : 1;
  const PyJSON* selected = member(selection, "selected_block_ids");
  StoreValue selectedIDs = selected && ImportValues::truthy(*selected)
                               ? jsonValue(selected)
                               : StoreValue(MaskedJSON::alreadyMasked(PyJSON(PyJSON::Array{})));
  MaskedText winKey = runID + MaskedText("/") + ProbeInput::str(member(record, "win_key"));
  const PyJSON* editable = member(focus, "editable");
  const PyJSON* rawDelta = member(record, "delta");
  const PyJSON* id = member(record, "id");
  std::vector<StoreValue> values = {
      ProbeInput::bind(id),
      StoreValue(runID),
      ProbeInput::bind(member(record, "t_start")),
      ProbeInput::bind(member(record, "t_end")),
      ProbeInput::bind(member(record, "trigger")),
      ProbeInput::bind(member(app, "bundle_id")),
      ProbeInput::bind(member(app, "name")),
      ProbeInput::bind(member(window, "title")),
      ProbeInput::bind(member(window, "url")),
      ProbeInput::bind(member(window, "doc_path")),
      StoreValue(frontmost),
      ProbeInput::bind(member(window, "screen")),
      jsonValue(member(window, "frame")),
      StoreValue(winKey),
      ProbeInput::bind(member(focus, "block_id")),
      ProbeInput::bind(member(focus, "role")),
      ProbeInput::bind(member(focus, "label")),
      StoreValue(int64_t{editable && ImportValues::truthy(*editable) ? 1 : 0}),
      ProbeInput::bind(member(selection, "text")),
      selectedIDs,
      ProbeInput::bind(member(record, "scroll")),
      ProbeInput::bind(member(record, "quality")),
      ProbeInput::bind(member(cost, "ms")),
      jsonValue(member(record, "cost")),
      StoreValue(static_cast<int64_t>(blockIDs.size())),
      ProbeInput::bind(member(delta, "prev")),
      rawDelta && !rawDelta->isNull() ? jsonValue(rawDelta) : StoreValue(),
  };
  for (StoreValue& v : v2Fields(record)) values.push_back(std::move(v));
  static const StoreIdentifier snapshots = StoreIdentifier::validating("snapshots");
  if (writer.insertRaw(snapshots, snapshotColumns(), values) == 0) return 0;  // 5.

  // 6.-7. The block rows.
  PyJSONObject flags = ProbeInput::dict(member(record, "flags"), "flags");
  PyJSONObject regions = ProbeInput::dict(member(record, "regions"), "regions");
  PyJSONObject parents = ProbeInput::dict(member(record, "parents"), "parents");
  static const StoreIdentifier snapshotBlocks = StoreIdentifier::validating("snapshot_blocks");
  const StoreValue snapshotID = values[0];
  for (size_t i = 0; i < blockIDs.size(); ++i) {
    const std::string key = std::to_string(i);
    writer.insertRaw(snapshotBlocks, snapshotBlockColumns(),
                     {snapshotID, StoreValue(static_cast<int64_t>(i)),
                      ProbeInput::bind(&blockIDs[i]), ProbeInput::flags(flags.find(key)),
                      ProbeInput::bind(regions.find(key)), ProbeInput::bind(parents.find(key))});
  }
  // 8. The block marks of the new snapshot.
  engine::BlockMarks::onInsert(writer, snapshotID);
  return 1;
}

engine::StoreRawBlock normalizedBlock(const PyJSON& record, const std::string& rel, int64_t seq) {
  const PyJSONObject* o = record.objectValue();
  const std::string where = rel + ":" + std::to_string(seq) + ": ";
  if (!o) throw IngestError::malformed(where + "a line that is not a JSON object");
  const PyJSON* id = o->find("block_id");
  if (!id) throw IngestError::malformed(where + "no block_id");
  return {ProbeInput::bind(id), ProbeInput::bind(o->find("kind")),
          ProbeInput::bind(o->find("text")), ProbeInput::bind(o->find("label"))};
}

int64_t blockBytes(const engine::StoreRawBlock& block) {
  int64_t total = 0;
  for (const StoreValue* v : {&block.blockID, &block.kind, &block.text, &block.label}) {
    int64_t n = 8;
    if (const MaskedText* t = v->textValue()) {
      n = static_cast<int64_t>(t->string().size());
    }
    if (total > std::numeric_limits<int64_t>::max() - n) {
      throw IngestError::malformed("raw block size overflow");
    }
    total += n;
  }
  return total;
}

namespace {

// Python's bytes.lstrip() set: tab, line feed, vertical tab, form feed, carriage return,
// space.
bool asciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The parsed JSON, or nothing for invalid JSON; other reader failures are thrown.
std::optional<PyJSON> parseOrSkip(std::string_view text) {
  try {
    return PyJSON::jparse(text);
  } catch (const engine::PyJSONError& e) {
    if (e.kind() == engine::PyJSONError::Kind::invalid) return std::nullopt;
    throw;
  }
}

}  // namespace

std::optional<int64_t> backfillV2(const engine::EngineWriter& writer, const ScreenImport& importer,
                                  const std::string& runsRoot) {
  if (auto marker = writer.metaGet(engine::MetaKey::v2Backfill());
      marker && marker->string() == "1") {
    return std::nullopt;
  }
  if (!exists(runsRoot)) return std::nullopt;
  int64_t total = 0;
  for (const std::string& folder : IngestFiles::subdirectories(runsRoot, true)) {
    const std::string capture = folder + "/capture.jsonl", snaps = folder + "/snapshots.jsonl";
    if (!exists(capture) || !exists(snaps)) continue;
    std::string first = IngestFiles::firstLine(capture);
    std::optional<PyJSON> head = parseOrSkip(first.empty() ? std::string_view("{}") : first);
    if (!head || !head->objectValue()) continue;
    const PyJSON* urlKey = head->objectValue()->find("url_key");
    if (!urlKey || !ImportValues::truthy(*urlKey)) continue;

    std::optional<engine::StoreRow> cursor = writer.fetchOne(
        "SELECT offset FROM import_files WHERE path=?",
        {StoreValue(MaskedText::alreadyMasked(IngestFiles::relative(snaps, importer.root())))});
    const int64_t offset = cursor ? cursor->int_("offset").value_or(0) : 0;
    const std::string bytes = IngestFiles::read(snaps, 0, offset);
    size_t start = 0;
    while (start <= bytes.size()) {
      size_t lf = bytes.find('\n', start);
      size_t end = lf == std::string::npos ? bytes.size() : lf;
      std::string_view piece(bytes.data() + start, end - start);
      start = end + 1;
      while (!piece.empty() && asciiBlank(piece.front())) piece.remove_prefix(1);
      if (piece.empty()) continue;
      std::optional<PyJSON> record = parseOrSkip(piece);
      if (!record || !record->objectValue()) continue;
      const PyJSONObject& o = *record->objectValue();
      if (o.isEmpty() || !o.find("id") || o.find("end")) continue;
      std::vector<StoreValue> args = v2Fields(o);
      args.push_back(ProbeInput::bind(o.find("id")));
      total += writer.updateRaw(
          [](const StoreIdentifier& source) {
            return engine::StoreSQL("UPDATE ") + source +
                   ".snapshots SET url_key=?, sub_key=?, sub_from=?, excluded=? WHERE id=? AND\n"
                   " url_key IS NULL AND excluded IS NULL";
          },
          args);
    }
  }
  return total;
}

}  // namespace tavrel::ingest::RawImport
