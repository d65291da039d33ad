#include "ingest/capture/send_rows.h"

#include "engine-core/py_number.h"
#include "engine-store/meta_keys.h"
#include "ingest/capture/import_values.h"
#include "ingest/capture/send_rules.h"
#include "ingest/capture/sends.h"
#include "ingest/screen_import.h"

namespace tavrel::ingest::Sends::Rows {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::StoreValue;

MaskedJSON text(const char* value) { return MaskedJSON::string(MaskedText::trusted(value)); }

std::optional<engine::PyStr> textCell(const engine::StoreCell& cell) {
  if (const MaskedText* t = cell.textValue()) return engine::PyStr(t->string());
  return std::nullopt;
}

MaskedJSON deltaOf(const engine::StoreCell& cell) {
  std::optional<MaskedText> stored;
  if (const MaskedText* t = cell.textValue()) stored = *t;
  std::optional<MaskedJSON> parsed = MaskedJSON::jload(stored, MaskedJSON::null());
  if (!parsed || !ImportValues::truthy(*parsed)) {
    return MaskedJSON::alreadyMasked(engine::PyJSON(engine::PyJSONObject{}));
  }
  return *parsed;
}

std::optional<engine::StoreRow> frontAt(const engine::EngineWriter& w, double t) {
  return w.fetchOne(
      "SELECT win_key FROM snapshots WHERE frontmost=1 AND t_start<=? "
      "ORDER BY t_start DESC, id DESC LIMIT 1",
      {StoreValue(t)});
}

MaskedJSON rounded(double x, int64_t digits) {
  return MaskedJSON::double_(engine::PyNumber::round(x, digits));
}

MaskedJSON verdict(bool found, const std::optional<SendSkip>& skip) {
  if (found || !skip) return text("sent");
  return MaskedJSON::string(MaskedText::trusted(std::string(SendSkips::rawValue(*skip))));
}

int64_t insertSent(const engine::EngineWriter& w, const ScreenImport& importer, const Found& found,
                   const MaskedText& ref, const StoreValue& evidence, const MaskedText& snapshotID,
                   bool nullWhenEmpty) {
  StoreValue stored;
  if (!(nullWhenEmpty && found.frag.isEmpty())) {
    stored = StoreValue(
        shortened(MaskedText::input(found.frag.string(), std::nullopt, importer.mask())));
  }
  w.execute(
      "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, actor, to_me, text, ref, "
      "evidence, moment, data) VALUES (?, 'ax', 'acted', ?, 'me', NULL, ?, ?, ?, ?, ?)",
      {found.t, found.thing, stored, StoreValue(ref), evidence,
       StoreValue(MaskedText("snap:") + snapshotID), StoreValue(MaskedJSON::object(found.data))});
  return w.changes();
}

void writeFunnel(const engine::EngineWriter& w, const MaskedText& key, const Data& members) {
  w.metaSet(engine::MetaKey(key.string()), engine::MetaValue(MaskedJSON::object(members).jdump()));
}

}  // namespace tavrel::ingest::Sends::Rows
