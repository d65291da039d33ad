#include "ingest/capture/typed_text.h"

#include <algorithm>

#include "engine-store/block_marks.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/typed_ranges.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Typed {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyStr;
using engine::StoreCell;
using engine::StoreRow;
using engine::StoreValue;

namespace {

constexpr int64_t kTypedCap = 200;
constexpr int64_t kCandidateBlocks = 300;

struct Change {
  MaskedJSON oldID, newID;
  std::optional<MaskedText> kind;
  MaskedText text;
  std::optional<MaskedText> label;
};

std::optional<StoreRow> firstBlockRow(const engine::EngineWriter& w, const StoreValue& snapshot,
                                      const StoreValue& block) {
  return w.fetchOne(
      "SELECT flags, region FROM snapshot_blocks WHERE snapshot_id=? AND block_id=? "
      "ORDER BY pos LIMIT 1",
      {snapshot, block});
}

bool hasOCRFlag(const std::optional<StoreRow>& row) {
  if (!row) return false;
  std::optional<std::string> flags = row->string("flags");
  if (!flags) return false;
  for (const PyStr& word : PyStr(*flags).split(PyStr(","))) {
    if (word == PyStr("ocr")) return true;
  }
  return false;
}

// A cell equals a JSON block id as the reference compares them.
bool cellEqualsJSON(const StoreCell& cell, const PyJSON& v) {
  if (const MaskedText* t = cell.textValue())
    return v.stringValue() && *v.stringValue() == t->string();
  if (const int64_t* i = cell.intValue()) {
    if (auto b = v.boolValue()) return *i == (*b ? 1 : 0);
    if (auto n = v.intValue()) return *i == *n;
    if (auto d = v.doubleValue()) return static_cast<double>(*i) == *d;
    return false;
  }
  if (const double* d = cell.doubleValue()) {
    if (auto n = v.intValue()) return *d == static_cast<double>(*n);
    if (auto x = v.doubleValue()) return *d == *x;
    return false;
  }
  if (cell.isNull()) return v.isNull();
  return false;
}

}  // namespace

std::vector<std::pair<MaskedJSON, MaskedJSON>> chgPairs(const MaskedJSON& chg) {
  const PyJSON::Array* list = chg.value.arrayValue();
  if (!list) throw IngestError::malformed("delta.chg is not a list");
  std::vector<std::pair<MaskedJSON, MaskedJSON>> out;
  for (const PyJSON& item : *list) {
    const PyJSON::Array* pair = item.arrayValue();
    if (!pair || pair->size() != 2) {
      throw IngestError::malformed("a delta.chg item that is not an [old, new] pair");
    }
    out.emplace_back(MaskedJSON::alreadyMasked((*pair)[0]), MaskedJSON::alreadyMasked((*pair)[1]));
  }
  return out;
}

std::optional<double> lineFirstSeen(const engine::EngineWriter& w, FirstSeenCache& cache,
                                    const PyStr& line) {
  if (auto it = cache.find(line); it != cache.end()) return it->second;
  // One FTS5 phrase: the line in double quotes, inner quotes doubled.
  const std::string phrase = "\"" + line.replace(PyStr("\""), PyStr("\"\"")).string() + "\"";
  std::vector<StoreRow> rows;
  try {
    for (const engine::StoreIdentifier& source : w.rawSources()) {
      if (static_cast<int64_t>(rows.size()) >= kCandidateBlocks) break;
      std::vector<StoreRow> found = w.fetchAll(
          engine::StoreSQL("SELECT b.block_id AS block_id, b.text AS text FROM ") + source +
              ".blocks AS b JOIN " + source +
              ".blocks_fts AS f ON f.rowid=b.rowid WHERE f.text MATCH ? ORDER BY b.rowid LIMIT ?",
          {StoreValue(MaskedText::alreadyMasked(phrase)),
           StoreValue(kCandidateBlocks - static_cast<int64_t>(rows.size()))});
      rows.insert(rows.end(), found.begin(), found.end());
    }
  } catch (const std::exception&) {
    rows.clear();  // a phrase the index refuses counts as never seen
  }
  PyJSON::Array ids;
  for (const StoreRow& row : rows) {
    std::optional<std::string> id = row.string("block_id"), text = row.string("text");
    if (!id || !text) continue;
    for (const PyStr& l : PyStr(*text).split(PyStr("\n"))) {
      if (l.strip() == line) {
        ids.emplace_back(*id);
        break;
      }
    }
  }
  std::optional<double> best;
  if (!ids.empty()) {
    std::vector<StoreRow> runs = w.fetchAll(
        "SELECT * FROM block_runs WHERE block_id IN (SELECT value FROM json_each(?)) "
        "ORDER BY start_t, start_id, block_id, win_key",
        {StoreValue(MaskedText::alreadyMasked(PyJSON(std::move(ids)).jdump()))});
    for (const StoreRow& run : runs) {
      std::optional<double> start = run.number("start_t");
      if (best && start && *start >= *best) break;
      std::vector<StoreValue> args = {ImportValues::value(run, "block_id")};
      for (StoreValue& v : engine::BlockMarks::runArgs(run)) args.push_back(std::move(v));
      std::optional<StoreRow> first = w.fetchOne(
          engine::StoreSQL("SELECT s.t_start AS t FROM snapshot_blocks sb JOIN snapshots s ON "
                           "s.id=sb.snapshot_id WHERE sb.block_id=? AND ") +
              engine::BlockMarks::inRunArgs() +
              " AND (sb.flags IS NULL OR sb.flags NOT LIKE '%ocr%') ORDER BY s.t_start, s.id LIMIT "
              "1",
          args);
      if (first) {
        if (std::optional<double> t = first->number("t"); t && (!best || *t < *best)) best = t;
      }
    }
  }
  cache[line] = best;
  return best;
}

std::pair<std::optional<std::string>, std::optional<std::string>> typedText(
    const engine::EngineWriter& w, FirstSeenCache& cache, const std::optional<PyStr>& oldText,
    const PyStr& newText, double t) {
  TypedImpl::TypedRanges r = TypedImpl::typedRanges(oldText, newText);
  if (r.ranges.empty()) return {std::nullopt, r.reason};
  const double cutoff = t - 0.001;
  const bool multiLine = newText.contains(PyStr("\n"));
  std::vector<PyStr> kept;
  for (const TypedImpl::Range& range : r.ranges) {
    std::vector<TypedImpl::TouchedLine> lines =
        TypedImpl::touchedLines(newText, range.first, range.second);
    const bool check =
        multiLine && (lines.size() >= 2 || (lines.size() == 1 && lines[0].line.len() > 11));
    std::vector<PyStr> pieces;
    for (const TypedImpl::TouchedLine& l : lines) {
      if (check && l.line.len() >= 3) {
        std::optional<double> seen = lineFirstSeen(w, cache, l.line);
        if (seen && *seen < cutoff) continue;
      }
      PyStr piece = l.raw.slice(l.lo, l.hi).strip();
      if (!piece.isEmpty()) pieces.push_back(piece);
    }
    PyStr joined = PyStr("\n").join(pieces);
    if (!joined.isEmpty()) kept.push_back(joined);
  }
  if (kept.empty()) return {std::nullopt, "static"};
  PyStr result = TypedImpl::joinPieces(kept);
  if (result.len() > kTypedCap) result = result.slice({}, kTypedCap - 1) + PyStr("\xE2\x80\xA6");
  return {result.string(), std::nullopt};
}

void deriveTyped(const engine::EngineWriter& w, const ScreenImport& importer, const StoreRow& snap,
                 int64_t thingID, IngestStats& stats, FirstSeenCache& cache) {
  // 1.-2.
  MaskedJSON delta = ImportValues::orEmptyObject(snap.json("delta").value_or(MaskedJSON::null()));
  MaskedJSON chg = delta.value.objectValue() ? delta[MaskedText("chg")].value_or(MaskedJSON::null())
                                             : MaskedJSON::null();
  if (!ImportValues::truthy(snap, "frontmost") || !ImportValues::truthy(snap, "focus_editable") ||
      !ImportValues::truthy(chg) || ImportValues::truthy(snap, "excluded")) {
    return;
  }
  // 3.-5.
  if (!snap.cell("id").textValue()) throw IngestError::malformed("a snapshot without an id");
  const StoreValue sid = ImportValues::value(snap, "id");
  std::vector<Change> changes;
  for (auto& [oldID, newID] : chgPairs(chg)) {
    const StoreValue bound = ImportValues::bound(newID);
    std::optional<StoreRow> block =
        w.fetchOne("SELECT kind, text, label FROM blocks WHERE block_id=?", {bound});
    if (hasOCRFlag(firstBlockRow(w, sid, bound))) continue;
    if (!block) continue;
    std::optional<MaskedText> text = block->masked("text");
    if (!text || text->py().strip().isEmpty()) continue;
    if (block->string("kind") != std::optional<std::string>("input")) continue;
    changes.push_back({oldID, newID, block->masked("kind"), *text, block->masked("label")});
  }
  // 6.
  if (changes.size() >= 3) {
    stats.add("typed_skipped_multi", static_cast<int64_t>(changes.size()));
    return;
  }
  // 7.
  const StoreCell& focusBlock = snap.cell("focus_block");
  const std::optional<MaskedText> focusLabel = snap.masked("focus_label");
  const double t = snap.number("t_start").value_or(0.0);
  const StoreValue tStored = ImportValues::value(snap, "t_start");
  std::vector<PyStr> emitted;
  // 8.
  for (const Change& c : changes) {
    const StoreValue bound = ImportValues::bound(c.newID);
    std::optional<StoreRow> place = firstBlockRow(w, sid, bound);
    std::optional<MaskedText> label;
    if (c.label && !c.label->isEmpty()) {
      label = c.label;
    } else if (cellEqualsJSON(focusBlock, c.newID.value)) {
      label = focusLabel;
    }
    std::optional<StoreRow> oldRow =
        w.fetchOne("SELECT text FROM blocks WHERE block_id=?", {ImportValues::bound(c.oldID)});
    PyStr oldText;
    if (oldRow) {
      std::optional<MaskedText> text = oldRow->masked("text");
      if (!text) {
        throw IngestError::malformed(
            "a changed input's old block has no text (None.strip() in the oracle)");
      }
      oldText = text->py();
    }
    const PyStr newText = c.text.py();
    if (oldText.strip().isEmpty() && newText.len() > kTypedCap) continue;
    auto [typed, reason] = typedText(w, cache, oldText, newText, t);
    if (!typed) {
      stats.add("typed_skipped_" + reason.value_or("None"), 1);
      continue;
    }
    if ((label && *typed == label->string()) || (focusLabel && *typed == focusLabel->string())) {
      continue;
    }
    const PyStr typedPy(*typed);
    bool repeated = false;
    for (const PyStr& e : emitted)
      repeated = repeated || e.contains(typedPy) || typedPy.contains(e);
    if (repeated) continue;
    emitted.push_back(typedPy);
    std::optional<MaskedText> region = place ? place->masked("region") : std::nullopt;
    const bool search = label ? TypedImpl::searchLabel().search(label->string()).has_value()
                              : region && region->string() == "search";
    MaskedJSON data = MaskedJSON::object({
        {MaskedText("label"), label ? MaskedJSON::string(*label) : MaskedJSON::null()},
        {MaskedText("kind"), c.kind ? MaskedJSON::string(*c.kind) : MaskedJSON::null()},
        {MaskedText("region"), region ? MaskedJSON::string(*region) : MaskedJSON::null()},
        {MaskedText("search"), MaskedJSON::bool_(search)},
        {MaskedText("prev"), c.oldID},
        {MaskedText("field_chars"), MaskedJSON::int_(newText.len())},
    });
    w.execute(
        "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, actor, to_me, text, ref, "
        "evidence, moment, data) VALUES (?, 'ax', 'typed', ?, 'me', NULL, ?, ?, 1, ?, ?)",
        {tStored, StoreValue(thingID),
         StoreValue(MaskedText::input(*typed, std::nullopt, importer.mask())),
         ImportValues::truthy(c.newID) ? bound : StoreValue(MaskedText("")),
         StoreValue(MaskedText("snap:") + *snap.masked("id")), StoreValue(data)});
    stats.add("typed", w.db().changesCount());
  }
}

}  // namespace tavrel::ingest::Typed
