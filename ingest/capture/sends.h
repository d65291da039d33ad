// Sent-message detection: messages the user sent from a text field of the frontmost window
// (a chat composer, a comment box, an agent's prompt) become `acted` observations whose ref
// begins "sent:".
//
// A send shows as text that leaves a field and comes back as an echo. Two routes find it:
// - changed fields: a snapshot's delta replaces an input block ("chg"); the text that left
//   the field (send_rules.h) is looked for in an agent prompt of the same window ("said"), in
//   blocks added to the window's snapshots within the look-ahead ("add", "add_ocr", or a
//   spread over several blocks), or in an alert that reports a send ("alert");
// - cleared fields (with a SendsFix): the capture journals a keyed fingerprint of each text
//   it saw cleared from a field ("field_cleared"); records that no changed field claimed are
//   searched for in prompts, in added blocks ("bubble") and in alerts.
// Candidates that fall short count under their reason in IngestStats::sentSkipped; with the
// send funnel on, every verdict is also kept in a meta row "send_funnel:<snapshot>:<block>"
// (or ":field:<seq>") for 30 days. A pass rescans the half hour before its watermark
// ("sent_scan_t"); observations are insert-or-ignore, so rescans add nothing.
//
//   store.write([&](const EngineWriter& w) { Sends::derive(w, importer, stats); });
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"
#include "engine-store/store_access.h"
#include "ingest/capture/send_rules.h"
#include "ingest/ingest_stats.h"
#include "ingest/sends_settings.h"

namespace tavrel::ingest {

class ScreenImport;

namespace Sends {

// One recognised send.
struct Found {
  engine::StoreValue t;      // the observation's time
  engine::StoreValue thing;  // the thing it is recorded on
  engine::PyStr frag;        // the sent text (empty for a cleared field confirmed by an alert)
  std::string via;           // "said", "add", "add_ocr", "alert" or "bubble"
  std::vector<std::pair<engine::MaskedText, engine::MaskedJSON>> data;
};

// The block kinds that can carry an echo: item, text, group, heading, link.
const std::set<std::string>& kinds();
// Landmark regions whose blocks never count as an echo: nav, banner, search, complementary,
// contentinfo.
const std::set<std::string>& quietRegions();
// Words of an alert that reports a send (sent, delivered, posted, published, and three
// Russian stems), any letter case.
const engine::PyRegex& alertWords();

// The cleared-field records of one pass, with the ones changed fields claimed.
struct Fix {
  std::string key;
  std::vector<ClearedField> cleared;
  std::vector<std::pair<engine::MaskedText, double>> inserts;
  std::set<size_t> claimed;

  // The usable field_cleared records at or after `since` and the own_insert records from
  // 900 s before it, in journal order. Unusable rows are passed over; throws store errors.
  static Fix load(const engine::EngineWriter& writer, const SendsFix& settings, double since);
  // The records of `window` with from < t <= to, in order; they become claimed.
  std::vector<ClearedField> consume(const engine::MaskedText& window, double from, double to);
  // Whether an own insert of `window` lies in [from, to]; false without a window.
  bool inserted(const std::optional<engine::MaskedText>& window, double from, double to) const;
};

// The verdict on one changed field of a snapshot row (all columns): a send, a skip, or
// neither. Claims the fix's records of the field. Throws IngestError::malformed and store
// errors.
std::pair<std::optional<Found>, std::optional<SendSkip>> find(const engine::EngineWriter& writer,
                                                              const engine::StoreRow& snapshot,
                                                              const engine::MaskedJSON& oldID,
                                                              const engine::MaskedJSON& newID,
                                                              Fix* fix);

// The verdict on one cleared-field record: the snapshot the send is recorded against (none:
// the record is dropped), and then exactly one of a send or a skip (notTyped, noEcho).
std::tuple<std::optional<engine::StoreRow>, std::optional<Found>, std::optional<SendSkip>>
fieldFind(const engine::EngineWriter& writer, const ClearedField& record, Fix& fix);

// Writes the sends of the records no changed field claimed and that are at least 30 s older
// than `newest`; counts skips as "field <reason>" in `counts`.
void fieldSends(const engine::EngineWriter& writer, const ScreenImport& importer, Fix& fix,
                double newest, std::map<std::string, int64_t>& counts, IngestStats& stats);

// The whole pass inside the caller's write (see the file comment).
void derive(const engine::EngineWriter& writer, const ScreenImport& importer, IngestStats& stats);

namespace Funnel {
// The members a found send adds to its funnel row: "via" (last, or null), then "typed_by"
// and "echo" when present (their last values).
std::vector<std::pair<engine::MaskedText, engine::MaskedJSON>> extras(const Found& found);
}  // namespace Funnel

}  // namespace Sends
}  // namespace tavrel::ingest
