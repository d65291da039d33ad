// What the sends passes write and how they read their inputs: the sent observation, the send
// funnel's rows, and deltas and texts read from cells. Shared by the changed-field and the
// cleared-field routes (sends.h).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine-core/py_str.h"
#include "engine-store/store_access.h"
#include "ingest/sends_settings.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Sends {

struct Found;

using Data = std::vector<std::pair<engine::MaskedText, engine::MaskedJSON>>;

namespace Rows {

// A JSON string of program text.
engine::MaskedJSON text(const char* value);
// A text cell as a PyStr; none for any other cell.
std::optional<engine::PyStr> textCell(const engine::StoreCell& cell);
// A delta (or an alert's data) cell as JSON; an empty object for a cell that is not text,
// not JSON, or falsy.
engine::MaskedJSON deltaOf(const engine::StoreCell& cell);
// The row (win_key) of the frontmost snapshot at or before t, the latest first.
std::optional<engine::StoreRow> frontAt(const engine::EngineWriter& writer, double t);
// Python's round(x, digits) as a JSON float.
engine::MaskedJSON rounded(double x, int64_t digits);
// "sent", or the skip's funnel verdict.
engine::MaskedJSON verdict(bool found, const std::optional<SendSkip>& skip);

// Inserts or ignores the sent observation of `found` on moment "snap:" + snapshotID. Its
// text is the frag masked (input pass, then the general pass) and shortened; NULL instead
// when `nullWhenEmpty` and the frag is empty. The rows changed (1 or 0).
int64_t insertSent(const engine::EngineWriter& writer, const ScreenImport& importer,
                   const Found& found, const engine::MaskedText& ref,
                   const engine::StoreValue& evidence, const engine::MaskedText& snapshotID,
                   bool nullWhenEmpty);

// Writes a funnel row's canonical JSON unless the stored text is the same.
void writeFunnel(const engine::EngineWriter& writer, const engine::MaskedText& key,
                 const Data& members);

}  // namespace Rows
}  // namespace Sends
}  // namespace tavrel::ingest
