// Cleared-field sends: the capture journals a keyed fingerprint of each text it saw cleared
// from a field ("field_cleared") and marks the text it inserted itself ("own_insert"). A
// record that no changed field claimed is a send when the fingerprint is found again in an
// agent prompt sent from the same window, in a block added to the window ("bubble"), or when
// an alert of the window reports a send.
#include "engine-core/py_number.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/send_rows.h"
#include "ingest/capture/sends.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Sends {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::PyStr;
using engine::StoreRow;
using engine::StoreValue;

namespace {

// A usable field_cleared row, or none.
std::optional<ClearedField> clearedRecord(const StoreRow& row) {
  const MaskedText* runID = row.cell("run_id").textValue();
  const int64_t* seq = row.cell("seq").intValue();
  std::optional<double> t = row.cell("t").number();
  if (!runID || !seq || !t) return std::nullopt;
  std::optional<MaskedJSON> data;
  try {
    std::optional<MaskedText> stored;
    if (const MaskedText* s = row.cell("data").textValue()) stored = *s;
    data = MaskedJSON::jload(stored, std::nullopt);
  } catch (const engine::PyJSONError&) {
    return std::nullopt;
  }
  if (!data) return std::nullopt;
  const std::optional<PyJSON> win = data->value["win_key"], print = data->value["print"];
  const std::optional<PyJSON> bucket = data->value["words"];
  if (!win || !win->stringValue() || !print || !print->stringValue() || !bucket) {
    return std::nullopt;
  }
  const std::optional<PyJSON> lowValue = (*bucket)[int64_t{0}], highValue = (*bucket)[int64_t{1}];
  if (!lowValue || !highValue || !lowValue->intValue() || !highValue->intValue()) {
    return std::nullopt;
  }
  const int64_t low = *lowValue->intValue(), high = *highValue->intValue();
  if (low < 1 || high < low) return std::nullopt;
  const std::optional<PyJSON> field = data->value["field"], typed = data->value["typed"];
  return ClearedField{*seq,
                      *t,
                      *runID + MaskedText("/") + MaskedText::alreadyMasked(*win->stringValue()),
                      MaskedJSON::alreadyMasked(field.value_or(PyJSON())),
                      *print->stringValue(),
                      low,
                      high,
                      typed && typed->boolValue() && *typed->boolValue()};
}

// The text between two code-point offsets.
PyStr span(const PyStr& text, const std::pair<int64_t, int64_t>& at) {
  return text.slice(at.first, at.second);
}

}  // namespace

Fix Fix::load(const engine::EngineWriter& w, const SendsFix& settings, double since) {
  Fix fix;
  fix.key.assign(settings.key.begin(), settings.key.end());
  // 1.
  for (const StoreRow& row :
       w.fetchAll("SELECT run_id, seq, t, data FROM journal WHERE ev='field_cleared' AND t>=? "
                  "ORDER BY t, run_id, seq",
                  {StoreValue(since)})) {
    if (std::optional<ClearedField> record = clearedRecord(row)) {
      fix.cleared.push_back(std::move(*record));
    }
  }
  // 2.
  for (const StoreRow& row :
       w.fetchAll("SELECT run_id, t, data FROM journal WHERE ev='own_insert' AND t>=? "
                  "ORDER BY t, run_id, seq",
                  {StoreValue(since - 900)})) {
    const MaskedText* runID = row.cell("run_id").textValue();
    std::optional<double> t = row.cell("t").number();
    if (!runID || !t) continue;
    std::optional<PyJSON> win;
    try {
      if (std::optional<engine::MaskedJSON> data = row.json("data")) win = data->value["win_key"];
    } catch (const engine::PyJSONError&) {
      continue;
    }
    if (!win || !win->stringValue()) continue;
    fix.inserts.emplace_back(
        *runID + MaskedText("/") + MaskedText::alreadyMasked(*win->stringValue()), *t);
  }
  return fix;
}

std::vector<ClearedField> Fix::consume(const MaskedText& window, double from, double to) {
  std::vector<ClearedField> out;
  for (size_t i = 0; i < cleared.size(); ++i) {
    const ClearedField& c = cleared[i];
    if (c.window == window && c.t > from && c.t <= to) {
      out.push_back(c);
      claimed.insert(i);
    }
  }
  return out;
}

bool Fix::inserted(const std::optional<MaskedText>& window, double from, double to) const {
  if (!window) return false;
  for (const auto& [w, t] : inserts) {
    if (w == *window && from <= t && t <= to) return true;
  }
  return false;
}

std::tuple<std::optional<StoreRow>, std::optional<Found>, std::optional<SendSkip>> fieldFind(
    const engine::EngineWriter& w, const ClearedField& record, Fix& fix) {
  const double u = record.t;
  const StoreValue window(record.window);
  // 1. The snapshot on screen when the field was cleared, else the next within 600 s.
  std::optional<StoreRow> snap = w.fetchOne(
      "SELECT * FROM snapshots WHERE win_key=? AND frontmost=1 AND t_start<=? "
      "ORDER BY t_start DESC, id DESC LIMIT 1",
      {window, StoreValue(u)});
  if (!snap) {
    snap = w.fetchOne(
        "SELECT * FROM snapshots WHERE win_key=? AND frontmost=1 AND t_start>? AND t_start<=? "
        "ORDER BY t_start, id LIMIT 1",
        {window, StoreValue(u), StoreValue(u + SendsFix::returnS)});
  }
  if (!snap) return {};
  // 2.-3.
  const std::string& key = record.window.string();
  const size_t slash = key.find('/');
  if (slash == std::string::npos) return {};
  const std::string runID = key.substr(0, slash), windowKey = key.substr(slash + 1);
  if (!snap->isNull("excluded")) return {};
  std::optional<double> thing = snap->cell("thing_id").number();
  if (!thing || *thing <= 0) return {};
  // 4.
  Data data = {
      {MaskedText("detail"), Rows::text("sent")},
      {MaskedText("src"), Rows::text("field")},
      {MaskedText("field"), record.field},
      {MaskedText("words_bucket"),
       MaskedJSON::array({MaskedJSON::int_(record.low), MaskedJSON::int_(record.high)})},
      {MaskedText("snapshot"), ImportValues::json(snap->cell("id"))},
      {MaskedText("cleared_t"), MaskedJSON::double_(u)},
  };
  int64_t budget = 0;
  // 5. An agent prompt holding the words, sent while the window was in front.
  for (const StoreRow& prompt :
       w.fetchAll("SELECT id, t, text, thing_id FROM observations WHERE source='agent_session' AND "
                  "verb='said' AND t>=? AND t<=? ORDER BY t, moment",
                  {StoreValue(u - 2), StoreValue(u + SendsFix::echoS)})) {
    std::optional<PyStr> text = Rows::textCell(prompt.cell("text"));
    if (!text) continue;
    std::optional<std::pair<int64_t, int64_t>> at = locate(record, *text, fix.key, budget);
    if (!at) continue;
    const double pt = prompt.number("t").value_or(0.0);
    std::optional<StoreRow> front = Rows::frontAt(w, pt + 1);
    const MaskedText* frontKey = front ? front->cell("win_key").textValue() : nullptr;
    if (!frontKey || *frontKey != record.window) continue;
    data.emplace_back(MaskedText("via"), Rows::text("said"));
    data.emplace_back(MaskedText("said"), ImportValues::json(prompt.cell("id")));
    if (pt > u + 10) data.emplace_back(MaskedText("echo"), Rows::text("wide"));
    return {snap,
            Found{ImportValues::value(prompt, "t"), ImportValues::value(prompt, "thing_id"),
                  span(*text, *at), "said", std::move(data)},
            std::nullopt};
  }
  // 6. Typed by the user, or inserted by the capture's own hand.
  const char* typedBy = nullptr;
  if (record.typed) {
    typedBy = "field";
  } else if (fix.inserted(record.window, u - 900, u)) {
    typedBy = "own_insert";
  } else {
    return {snap, std::nullopt, SendSkip::notTyped};
  }
  data.emplace_back(MaskedText("typed_by"), Rows::text(typedBy));
  // 7. The window's snapshots of the next 30 s, else its next one within 600 s.
  std::vector<StoreRow> candidates = w.fetchAll(
      "SELECT id, t_start, delta FROM snapshots WHERE win_key=? AND t_start>=? AND t_start<=? "
      "ORDER BY t_start, id",
      {window, StoreValue(u), StoreValue(u + SendsFix::echoS)});
  if (candidates.empty()) {
    if (std::optional<StoreRow> later = w.fetchOne(
            "SELECT id, t_start, delta FROM snapshots WHERE win_key=? AND t_start>? AND "
            "t_start<=? ORDER BY t_start, id LIMIT 1",
            {window, StoreValue(u + SendsFix::echoS), StoreValue(u + SendsFix::returnS)})) {
      candidates.push_back(std::move(*later));
    }
  }
  // 8. A bubble: an added block that holds the words.
  for (const StoreRow& candidate : candidates) {
    const std::optional<MaskedJSON> add = Rows::deltaOf(candidate.cell("delta"))[MaskedText("add")];
    if (!add || !add->value.arrayValue()) continue;
    for (const PyJSON& element : *add->value.arrayValue()) {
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
      std::optional<PyStr> text = Rows::textCell(block->cell("text"));
      if (!text) continue;
      std::optional<std::pair<int64_t, int64_t>> at = locate(record, *text, fix.key, budget);
      if (!at) continue;
      const double ct = candidate.number("t_start").value_or(u);
      data.emplace_back(MaskedText("via"), Rows::text("bubble"));
      data.emplace_back(MaskedText("block"), e);
      data.emplace_back(MaskedText("delay_s"), Rows::rounded(ct - u, 1));
      const MaskedText* flags = block->cell("flags").textValue();
      if (flags && flags->string().find("ocr") != std::string::npos) {
        data.emplace_back(MaskedText("ocr"), MaskedJSON::bool_(true));
      }
      if (ct > u + 10) data.emplace_back(MaskedText("echo"), Rows::text("wide"));
      return {snap,
              Found{StoreValue(u), ImportValues::value(*snap, "thing_id"), span(*text, *at),
                    "bubble", std::move(data)},
              std::nullopt};
    }
  }
  // 9. An alert of the window that reports a send.
  for (const StoreRow& alert :
       w.fetchAll("SELECT t, data FROM journal WHERE ev='alert' AND run_id=? AND t>=? AND t<=? "
                  "ORDER BY t, seq",
                  {StoreValue(MaskedText::alreadyMasked(runID)), StoreValue(u),
                   StoreValue(u + SendsFix::echoS)})) {
    const MaskedJSON alertData = Rows::deltaOf(alert.cell("data"));
    const std::optional<MaskedJSON> alertWindow = alertData[MaskedText("win_key")];
    const std::optional<MaskedJSON> text = alertData[MaskedText("text")];
    if (!alertWindow || !alertWindow->value.stringValue() ||
        *alertWindow->value.stringValue() != windowKey || !text || !text->value.stringValue() ||
        !alertWords().search(*text->value.stringValue())) {
      continue;
    }
    data.emplace_back(MaskedText("via"), Rows::text("alert"));
    data.emplace_back(MaskedText("alert"),
                      MaskedJSON::string(ImportValues::cut(
                          MaskedText::alreadyMasked(*text->value.stringValue()), 80)));
    std::optional<double> at = alert.number("t");
    if (at && *at > u + 10) data.emplace_back(MaskedText("echo"), Rows::text("wide"));
    return {snap,
            Found{StoreValue(u), ImportValues::value(*snap, "thing_id"), PyStr(), "alert",
                  std::move(data)},
            std::nullopt};
  }
  // 10.
  return {snap, std::nullopt, SendSkip::noEcho};
}

void fieldSends(const engine::EngineWriter& w, const ScreenImport& importer, Fix& fix,
                double newest, std::map<std::string, int64_t>& counts, IngestStats& stats) {
  for (size_t i = 0; i < fix.cleared.size(); ++i) {
    const ClearedField record = fix.cleared[i];
    // 1. Claimed records and records that have not settled wait.
    if (fix.claimed.count(i) || newest < record.t + SendsFix::settleS) continue;
    // 2.
    auto [row, found, skip] = fieldFind(w, record, fix);
    if (!row) continue;
    const MaskedText* id = row->cell("id").textValue();
    if (!id) continue;
    const MaskedText seq = MaskedText::alreadyMasked(std::to_string(record.seq));
    // 3.
    if (importer.sendFunnel && (found || skip)) {
      Data members = {{MaskedText("t"), MaskedJSON::double_(record.t)},
                      {MaskedText("snapshot"), MaskedJSON::string(*id)},
                      {MaskedText("bundle_id"), ImportValues::json(row->cell("bundle_id"))},
                      {MaskedText("verdict"), Rows::verdict(found.has_value(), skip)},
                      {MaskedText("src"), Rows::text("field")}};
      if (found) {
        for (auto& extra : Funnel::extras(*found)) members.push_back(std::move(extra));
      }
      Rows::writeFunnel(w, MaskedText("send_funnel:") + *id + MaskedText(":field:") + seq, members);
    }
    // 4.-5.
    if (found) {
      bool ocr = false;
      for (const auto& [k, v] : found->data) ocr = ocr || k.string() == "ocr";
      const StoreValue evidence = found->via == "said" ? StoreValue(int64_t{1})
                                  : ocr                ? StoreValue(2.5)
                                                       : StoreValue(int64_t{2});
      const int64_t changed = Rows::insertSent(w, importer, *found, MaskedText("sent:field:") + seq,
                                               evidence, *id, true);
      stats.add("sent", changed);
      stats.add("sent_field", changed);
    } else if (skip) {
      if (std::optional<std::string_view> name = SendSkips::oracleName(*skip)) {
        counts["field " + std::string(*name)] += 1;
      }
    }
  }
}

}  // namespace tavrel::ingest::Sends
