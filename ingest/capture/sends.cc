#include "ingest/capture/sends.h"

#include "engine-core/py_number.h"
#include "engine-store/meta_keys.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/send_rows.h"
#include "ingest/capture/typed_text.h"
#include "ingest/ingest_errors.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Sends {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyStr;
using engine::StoreCell;
using engine::StoreRow;
using engine::StoreValue;

namespace {

using Rows::deltaOf;
using Rows::frontAt;
using Rows::rounded;
using Rows::textCell;

MaskedJSON jsonText(const char* text) { return Rows::text(text); }

WordSet wordSet(const std::vector<PyStr>& words) { return WordSet(words.begin(), words.end()); }

double share(const WordSet& have, const WordSet& cs) {
  if (cs.empty()) return 0.0;
  int64_t n = 0;
  for (const PyStr& w : cs) n += have.count(w) ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(cs.size());
}

MaskedJSON cutText(const std::string& text, int64_t n) {
  return MaskedJSON::string(ImportValues::cut(MaskedText::alreadyMasked(text), n));
}

}  // namespace

const std::set<std::string>& kinds() {
  static const std::set<std::string> k = {"item", "text", "group", "heading", "link"};
  return k;
}

const std::set<std::string>& quietRegions() {
  static const std::set<std::string> r = {"nav", "banner", "search", "complementary",
                                          "contentinfo"};
  return r;
}

const engine::PyRegex& alertWords() {
  static const engine::PyRegex pattern(
      "\\b(sent|delivered|posted|published)\\b|отправлен|доставлен|опубликован",
      engine::PyRegexFlags::ignoreCase);
  return pattern;
}

std::vector<std::pair<MaskedText, MaskedJSON>> Funnel::extras(const Found& found) {
  auto last = [&](const char* key) -> std::optional<MaskedJSON> {
    std::optional<MaskedJSON> v;
    for (const auto& [k, value] : found.data) {
      if (k.string() == key) v = value;
    }
    return v;
  };
  Data out = {{MaskedText("via"), last("via").value_or(MaskedJSON::null())}};
  for (const char* key : {"typed_by", "echo"}) {
    if (std::optional<MaskedJSON> v = last(key)) out.emplace_back(MaskedText::trusted(key), *v);
  }
  return out;
}

std::pair<std::optional<Found>, std::optional<SendSkip>> find(const engine::EngineWriter& w,
                                                              const StoreRow& row,
                                                              const MaskedJSON& oldID,
                                                              const MaskedJSON& newID, Fix* fix) {
  const double t = row.number("t_start").value_or(0.0);
  // 1.-2. The old block must be an input field.
  const StoreValue oldBound = ImportValues::bound(oldID), newBound = ImportValues::bound(newID);
  std::optional<StoreRow> oldBlock =
      w.fetchOne("SELECT kind, text, label FROM blocks WHERE block_id=?", {oldBound});
  std::optional<StoreRow> newBlock =
      w.fetchOne("SELECT kind, text, label FROM blocks WHERE block_id=?", {newBound});
  if (!oldBlock) return {};
  const MaskedText* kind = oldBlock->cell("kind").textValue();
  if (!kind || kind->string() != "input") return {};
  // 3. The field's label and the texts that stand for an empty field.
  const MaskedText* oldLabel = oldBlock->cell("label").textValue();
  const MaskedText* focusLabel = row.cell("focus_label").textValue();
  std::optional<MaskedText> label;
  if (oldLabel && !oldLabel->isEmpty()) {
    label = *oldLabel;
  } else if (focusLabel) {
    label = *focusLabel;
  }
  WordSet labels;
  const MaskedText* newLabel = newBlock ? newBlock->cell("label").textValue() : nullptr;
  const MaskedText* fieldLabel = label ? &*label : nullptr;
  for (const MaskedText* l : {fieldLabel, newLabel, focusLabel}) {
    if (l && !l->isEmpty()) labels.insert(PyStr(l->string()));
  }
  // 4.-6. The cleared text and its words.
  const std::optional<PyStr> before = textCell(oldBlock->cell("text"));
  const std::optional<PyStr> after = newBlock ? textCell(newBlock->cell("text")) : PyStr();
  const std::optional<PyStr> cleared = clearedText(before, after, labels);
  if (!cleared) {
    if (!words(before).empty()) return {std::nullopt, SendSkip::notCleared};
    return {};
  }
  const std::vector<PyStr> cw = words(cleared);
  const WordSet cs = wordSet(cw);
  // 7.-8. Focus now or in the previous snapshot.
  const MaskedJSON delta = deltaOf(row.cell("delta"));
  const std::optional<MaskedJSON> prev = delta[MaskedText("prev")];
  std::optional<StoreRow> prevRow =
      w.fetchOne("SELECT t_start, focus_editable FROM snapshots WHERE id=?",
                 {prev ? ImportValues::bound(*prev) : StoreValue()});
  const bool focused = ImportValues::truthy(row, "focus_editable");
  const bool prevFocused = prevRow && ImportValues::truthy(*prevRow, "focus_editable");
  // 9. The cleared-field records of this field.
  std::vector<ClearedField> claimed;
  const MaskedText* winKey = row.cell("win_key").textValue();
  if (fix && winKey) {
    const double from = prevRow ? prevRow->number("t_start").value_or(t - 10) : t - 10;
    claimed = fix->consume(*winKey, from, t + 0.5);
  }
  // 10.-11.
  if (!focused && !prevFocused && claimed.empty()) return {std::nullopt, SendSkip::unfocused};
  double prevT = t - 10;
  if (prevRow) {
    std::optional<double> p = prevRow->number("t_start");
    if (!p) throw IngestError::malformed("a snapshot with no t_start");
    prevT = *p;
  }
  const double ahead = fix ? SendsFix::echoS : 10.0;
  // 12.
  Data data = {
      {MaskedText("detail"), jsonText("sent")},
      {MaskedText("field"), label ? MaskedJSON::string(*label) : MaskedJSON::null()},
      {MaskedText("chars"), MaskedJSON::int_(cleared->len())},
      {MaskedText("words"), MaskedJSON::int_(static_cast<int64_t>(cw.size()))},
      {MaskedText("snapshot"), ImportValues::json(row.cell("id"))},
      {MaskedText("prev_snapshot"), prev.value_or(MaskedJSON::null())},
  };
  // 13. An agent prompt that repeats the words, sent while this window was in front.
  for (const StoreRow& prompt :
       w.fetchAll("SELECT id, t, text, thing_id FROM observations WHERE source='agent_session' AND "
                  "verb='said' AND t>=? AND t<=? ORDER BY t, moment",
                  {StoreValue(prevT - 2), StoreValue(t + ahead)})) {
    const WordSet sw = wordSet(words(textCell(prompt.cell("text"))));
    auto [score, ok] = promptMatch(cs, sw);
    if (!ok) continue;
    const double pt = prompt.number("t").value_or(0.0);
    std::optional<StoreRow> front = frontAt(w, pt + 1);
    if (!front) continue;
    const MaskedText* frontKey = front->cell("win_key").textValue();
    const bool same = frontKey && winKey ? *frontKey == *winKey : !frontKey && !winKey;
    if (!same) continue;
    data.emplace_back(MaskedText("via"), jsonText("said"));
    data.emplace_back(MaskedText("match"), rounded(score, 2));
    data.emplace_back(MaskedText("said"), ImportValues::json(prompt.cell("id")));
    if (fix && pt > t + 10) data.emplace_back(MaskedText("echo"), jsonText("wide"));
    return {Found{ImportValues::value(prompt, "t"), ImportValues::value(prompt, "thing_id"),
                  *cleared, "said", std::move(data)},
            std::nullopt};
  }
  // 14. The words must have been typed here (or the field says so).
  WordSet typedWords;
  for (const StoreRow& typed :
       w.fetchAll("SELECT o.text FROM observations o JOIN snapshots x ON o.moment='snap:'||x.id "
                  "WHERE o.verb='typed' AND x.win_key=? AND x.t_start>=? AND x.t_start<=? "
                  "ORDER BY o.t, o.id",
                  {ImportValues::value(row, "win_key"), StoreValue(t - 900), StoreValue(t)})) {
    for (PyStr& word : words(textCell(typed.cell("text")))) typedWords.insert(std::move(word));
  }
  const double typedShare = share(typedWords, cs);
  std::optional<const char*> typedBy;
  if (typedShare < 0.5) {
    bool fieldTyped = false;
    for (const ClearedField& c : claimed) fieldTyped = fieldTyped || c.typed;
    std::optional<MaskedText> window;
    if (winKey) window = *winKey;
    if (fieldTyped) {
      typedBy = "field";
    } else if (fix && fix->inserted(window, t - 900, t)) {
      typedBy = "own_insert";
    } else {
      return {std::nullopt, SendSkip::notTyped};
    }
  }
  data.emplace_back(MaskedText("typed_share"), rounded(typedShare, 2));
  if (typedBy) data.emplace_back(MaskedText("typed_by"), jsonText(*typedBy));
  // 15. An echo among the blocks added to this window within the look-ahead.
  struct Best {
    StoreRow snap;
    MaskedJSON block;
    bool ocr = false;
  };
  std::optional<Best> best;
  double bestScore = 0;
  WordSet addedWords;
  const std::vector<StoreRow> candidates = w.fetchAll(
      "SELECT id, t_start, delta, thing_id FROM snapshots WHERE win_key=? AND t_start>=? AND "
      "t_start<=? ORDER BY t_start, id",
      {ImportValues::value(row, "win_key"), ImportValues::value(row, "t_start"),
       StoreValue(t + ahead)});
  for (const StoreRow& candidate : candidates) {
    const std::optional<MaskedJSON> add = deltaOf(candidate.cell("delta"))[MaskedText("add")];
    if (!add || !ImportValues::truthy(*add)) continue;
    const engine::PyJSON::Array* list = add->value.arrayValue();
    if (!list) throw IngestError::malformed("delta.add is not a list");
    for (const engine::PyJSON& element : *list) {
      const MaskedJSON e = MaskedJSON::alreadyMasked(element);
      std::optional<StoreRow> block = w.fetchOne(
          "SELECT b.kind, b.text, sb.region, sb.flags FROM blocks b JOIN snapshot_blocks sb ON "
          "sb.block_id=b.block_id AND sb.snapshot_id=? WHERE b.block_id=? ORDER BY sb.pos "
          "LIMIT 1",
          {ImportValues::value(candidate, "id"), ImportValues::bound(e)});
      if (!block) continue;
      const MaskedText* k = block->cell("kind").textValue();
      const MaskedText* region = block->cell("region").textValue();
      if (!k || !kinds().count(k->string())) continue;
      if (region && quietRegions().count(region->string())) continue;
      const std::optional<PyStr> text = textCell(block->cell("text"));
      auto [score, ok] = blockMatch(cw, text);
      for (PyStr& word : words(text)) addedWords.insert(std::move(word));
      if (ok && score > bestScore) {
        const MaskedText* flags = block->cell("flags").textValue();
        best = Best{candidate, e, flags && flags->string().find("ocr") != std::string::npos};
        bestScore = score;
      }
    }
  }
  // 16. A long text spread over several added blocks.
  if (!best && cs.size() >= 8 && !candidates.empty()) {
    const double spread = share(addedWords, cs);
    if (spread >= 0.7) {
      best = Best{candidates.front(), MaskedJSON::null(), false};
      bestScore = spread;
    }
  }
  // 17.
  if (best) {
    const double bt = best->snap.number("t_start").value_or(0.0);
    const char* via = best->ocr ? "add_ocr" : "add";
    data.emplace_back(MaskedText("via"), jsonText(via));
    data.emplace_back(MaskedText("match"), rounded(bestScore, 2));
    data.emplace_back(MaskedText("block"), best->block);
    data.emplace_back(MaskedText("delay_s"), rounded(bt - t, 1));
    if (fix && bt > t + 10) data.emplace_back(MaskedText("echo"), jsonText("wide"));
    return {Found{ImportValues::value(row, "t_start"), ImportValues::value(row, "thing_id"),
                  *cleared, via, std::move(data)},
            std::nullopt};
  }
  // 18. An alert of this window that reports a send.
  if (!winKey) throw IngestError::malformed("a snapshot with no win_key");
  const std::string& key = winKey->string();
  const size_t slash = key.find('/');
  if (slash == std::string::npos) {
    throw IngestError::malformed("a win_key without a run (" + key + ")");
  }
  const std::string window = key.substr(slash + 1);
  for (const StoreRow& alert :
       w.fetchAll("SELECT t, data FROM journal WHERE ev='alert' AND run_id=? AND t>=? AND t<=? "
                  "ORDER BY t, seq",
                  {StoreValue(MaskedText::alreadyMasked(key.substr(0, slash))), StoreValue(prevT),
                   StoreValue(t + ahead)})) {
    const MaskedJSON alertData = deltaOf(alert.cell("data"));
    std::string text;
    if (std::optional<MaskedJSON> v = alertData[MaskedText("text")];
        v && ImportValues::truthy(*v)) {
      if (!v->value.stringValue()) throw IngestError::malformed("an alert's text is not text");
      text = *v->value.stringValue();
    }
    const std::optional<MaskedJSON> alertWindow = alertData[MaskedText("win_key")];
    if (!alertWindow || !alertWindow->value.stringValue() ||
        *alertWindow->value.stringValue() != window || !alertWords().search(text)) {
      continue;
    }
    data.emplace_back(MaskedText("via"), jsonText("alert"));
    data.emplace_back(MaskedText("alert"), cutText(text, 80));
    std::optional<double> at = alert.number("t");
    if (fix && at && *at > t + 10) data.emplace_back(MaskedText("echo"), jsonText("wide"));
    return {Found{ImportValues::value(row, "t_start"), ImportValues::value(row, "thing_id"),
                  *cleared, "alert", std::move(data)},
            std::nullopt};
  }
  // 19.
  return {std::nullopt, SendSkip::noEcho};
}

void derive(const engine::EngineWriter& w, const ScreenImport& importer, IngestStats& stats) {
  // 1.-2.
  double since = 0;
  if (std::optional<MaskedText> mark = w.metaGet(engine::MetaKey::sentScanT());
      mark && !mark->isEmpty()) {
    since = PyFloatText::parse(mark->string()) - 1800;
  }
  const StoreCell newest = w.fetchOne("SELECT MAX(t_start) AS newest FROM snapshots")
                               .value_or(StoreRow{{"newest"}, {StoreCell()}})
                               .cell("newest");
  if (newest.isNull()) return;
  // 3.-5.
  const std::vector<StoreRow> rows = w.fetchAll(
      "SELECT * FROM snapshots WHERE frontmost=1 AND thing_id>0 AND excluded IS NULL AND "
      "t_start>=? AND delta LIKE '%\"chg\":[[%' ORDER BY t_start, id",
      {StoreValue(since)});
  std::map<std::string, int64_t> counts =
      stats.sentSkipped().value_or(std::map<std::string, int64_t>{});
  std::optional<Fix> fix;
  if (importer.sendsFix) fix = Fix::load(w, *importer.sendsFix, since);
  // 6. Every changed field of every candidate.
  for (const StoreRow& row : rows) {
    const std::optional<MaskedJSON> chg = deltaOf(row.cell("delta"))[MaskedText("chg")];
    if (!chg || !ImportValues::truthy(*chg)) continue;
    const MaskedText* id = row.cell("id").textValue();
    if (!id) throw IngestError::malformed("a snapshot without an id");
    for (const auto& [oldID, newID] : Typed::chgPairs(*chg)) {
      auto [found, skip] = find(w, row, oldID, newID, fix ? &*fix : nullptr);
      const std::string* oldText = oldID.value.stringValue();
      if (importer.sendFunnel && (found || skip) && oldText) {
        Data members = {{MaskedText("t"), ImportValues::json(row.cell("t_start"))},
                        {MaskedText("snapshot"), MaskedJSON::string(*id)},
                        {MaskedText("bundle_id"), ImportValues::json(row.cell("bundle_id"))},
                        {MaskedText("verdict"), Rows::verdict(found.has_value(), skip)}};
        if (found) {
          for (auto& extra : Funnel::extras(*found)) members.push_back(std::move(extra));
        }
        Rows::writeFunnel(w,
                          MaskedText("send_funnel:") + *id + MaskedText(":") +
                              MaskedText::alreadyMasked(*oldText),
                          std::move(members));
      }
      if (found) {
        if (!oldText) throw IngestError::malformed("a changed block id that is not text");
        const StoreValue evidence =
            found->via == "add_ocr" ? StoreValue(1.5) : StoreValue(int64_t{1});
        stats.add("sent",
                  Rows::insertSent(w, importer, *found,
                                   MaskedText("sent:") + MaskedText::alreadyMasked(*oldText),
                                   evidence, *id, false));
      } else if (skip) {
        if (std::optional<std::string_view> name = SendSkips::oracleName(*skip)) {
          counts[std::string(*name)] += 1;
        }
      }
    }
  }
  // 7.-8.
  const std::optional<double> newestT = newest.number();
  if (fix && newestT) fieldSends(w, importer, *fix, *newestT, counts, stats);
  if (importer.sendFunnel && newestT) {
    // A value that is no longer JSON is passed over instead of failing every later pass.
    w.execute(
        "DELETE FROM meta WHERE key>='send_funnel:' AND key<'send_funnel;' AND "
        "(CASE WHEN json_valid(value) THEN json_extract(value, '$.t') END)<?",
        {StoreValue(*newestT - SendFunnel::keep)});
  }
  // 9.-10.
  stats.sentSkipped() = counts;
  if (const int64_t* i = newest.intValue()) {
    w.metaSet(engine::MetaKey::sentScanT(), engine::MetaValue(*i));
  } else if (const double* d = newest.doubleValue()) {
    w.metaSet(engine::MetaKey::sentScanT(), engine::MetaValue(*d));
  } else if (const MaskedText* text = newest.textValue()) {
    w.metaSet(engine::MetaKey::sentScanT(), engine::MetaValue(*text));
  } else {
    throw IngestError::malformed("a BLOB where the importer writes meta");
  }
}

}  // namespace tavrel::ingest::Sends
