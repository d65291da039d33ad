// The List Zuzud's rows in the memory file, as values: the lines of its list (ZuzudItem),
// one audit row per model run (ZuzudDecision), signals waiting for a wake
// (ZuzudInboxEntry), taught and learned rules (PlaybookRule) and keys it must not bring
// back (ZuzudTombstone); the reference texts that cite erased history (ZuzudRef); and the
// results and options of the zuzud writes, erase and prune.
//
// Decoding never fails on a cell's type: a NULL, a blob or a cell of another type reads as
// absent, as the empty word or as the field's read default. Only a missing column throws
// EngineStoreError::noSuchColumn. Binding lists give every column in table order (without
// the row id where SQLite assigns it); words and optional words that are empty bind NULL.
//
// The store gives the words no meaning: any text is stored and read back unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine-store/store_values.h"

namespace tavrel::engine {

// A word of one of the zuzud vocabularies: any text, compared by its bytes.
template <typename Tag>
struct ZuzudWord {
  std::string rawValue;
  ZuzudWord() = default;
  explicit ZuzudWord(std::string raw) : rawValue(std::move(raw)) {}
  template <size_t N>
  ZuzudWord(const char (&literal)[N]) : rawValue(literal, N - 1) {}
  friend bool operator==(const ZuzudWord&, const ZuzudWord&) = default;
  friend auto operator<=>(const ZuzudWord&, const ZuzudWord&) = default;
};

struct ZuzudItemKindTag {};
struct ZuzudItemOriginTag {};
struct ZuzudItemStateTag {};
struct ZuzudInboxStateTag {};
struct PlaybookRuleOriginTag {};
struct PlaybookRuleStateTag {};
struct ZuzudTombstoneScopeTag {};
using ZuzudItemKind = ZuzudWord<ZuzudItemKindTag>;              // task event waiting pointer goal
using ZuzudItemOrigin = ZuzudWord<ZuzudItemOriginTag>;          // zuzud said agent adopted
using ZuzudItemState = ZuzudWord<ZuzudItemStateTag>;            // listed snoozed closed
using ZuzudInboxState = ZuzudWord<ZuzudInboxStateTag>;          // pending claimed done
using PlaybookRuleOrigin = ZuzudWord<PlaybookRuleOriginTag>;    // user learned
using PlaybookRuleState = ZuzudWord<PlaybookRuleStateTag>;      // proposed active off dismissed
using ZuzudTombstoneScope = ZuzudWord<ZuzudTombstoneScopeTag>;  // item source session

using StoreBindings = std::vector<std::pair<std::string, StoreValue>>;

struct ZuzudItem {
  int64_t taskID = 0;
  std::optional<MaskedText> taskKey;
  ZuzudItemOrigin origin;
  ZuzudItemKind kind;
  std::optional<int64_t> parentID;
  ZuzudItemState state;
  std::optional<int64_t> rank;
  std::optional<std::string> band;
  std::optional<MaskedText> title;
  std::optional<MaskedText> why;
  std::optional<std::string> sourceKind;
  std::optional<MaskedText> sourceRef;
  std::optional<MaskedText> sourceMoment;
  std::optional<double> sourceT;
  std::optional<double> anchorT;
  std::optional<double> anchorEndT;
  std::optional<double> due;
  std::optional<double> expiresT;
  std::optional<MaskedText> waitingOn;
  std::optional<double> waitingSince;
  std::optional<double> reviewedT;
  std::optional<MaskedText> pointerURL;
  std::optional<MaskedText> closesWhen;
  std::optional<MaskedJSON> closeSpec;
  std::optional<MaskedJSON> links;
  std::optional<std::string> marks;
  std::optional<double> until;
  std::optional<int64_t> mergedInto;
  std::optional<double> closedT;
  std::optional<std::string> closeOutcome;
  std::optional<MaskedJSON> closeEvidence;
  std::optional<MaskedText> idemKey;
  int64_t version = 1;
  std::optional<int64_t> decisionID;
  bool userEdited = false;
  std::optional<double> tCreated;
  std::optional<double> tUpdated;

  ZuzudItem() = default;
  ZuzudItem(int64_t taskID, ZuzudItemOrigin origin, ZuzudItemKind kind, ZuzudItemState state)
      : taskID(taskID), origin(std::move(origin)), kind(std::move(kind)), state(std::move(state)) {}
  explicit ZuzudItem(const StoreRow& row);
  // All 37 columns, task_id first.
  StoreBindings bindings() const;
  friend bool operator==(const ZuzudItem&, const ZuzudItem&) = default;
};

struct ZuzudDecision {
  std::optional<int64_t> id;
  double t = 0;
  std::string wake;
  std::string lane;
  std::optional<MaskedJSON> triggerRefs;
  std::optional<double> tSignal;
  std::optional<double> tSeen;
  std::optional<double> tIngest;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> promptVersion;
  std::optional<std::string> stopReason;
  std::optional<std::string> outcome;
  std::optional<MaskedJSON> ops;
  std::optional<MaskedJSON> refused;
  std::optional<MaskedText> reason;
  std::optional<int64_t> rounds;
  std::optional<int64_t> toolCalls;
  std::optional<int64_t> tokensIn;
  std::optional<int64_t> tokensOut;
  std::optional<int64_t> cacheRead;
  std::optional<int64_t> cacheWrite;
  std::optional<double> ms;
  std::optional<double> cpuMs;
  std::optional<int64_t> bytesWritten;
  std::optional<double> costUSD;
  std::optional<std::string> requestID;
  std::optional<MaskedText> error;
  std::optional<MaskedJSON> readRefs;

  ZuzudDecision() = default;
  ZuzudDecision(double t, std::string wake, std::string lane)
      : t(t), wake(std::move(wake)), lane(std::move(lane)) {}
  explicit ZuzudDecision(const StoreRow& row);
  // 28 pairs: every column but id, t first.
  StoreBindings bindings() const;
  friend bool operator==(const ZuzudDecision&, const ZuzudDecision&) = default;
};

struct ZuzudInboxEntry {
  std::optional<int64_t> id;
  double t = 0;
  std::string kind;
  std::optional<MaskedText> client;
  std::optional<MaskedText> session;
  std::optional<MaskedText> ref;
  int64_t priority = 0;
  std::optional<MaskedJSON> payload;
  ZuzudInboxState state;
  std::optional<int64_t> wakeID;
  std::optional<double> tDone;

  ZuzudInboxEntry() = default;
  ZuzudInboxEntry(double t, std::string kind, int64_t priority)
      : t(t), kind(std::move(kind)), priority(priority), state("pending") {}
  explicit ZuzudInboxEntry(const StoreRow& row);
  // 10 pairs: every column but id, t first.
  StoreBindings bindings() const;
  friend bool operator==(const ZuzudInboxEntry&, const ZuzudInboxEntry&) = default;
};

struct PlaybookRule {
  std::optional<int64_t> id;
  PlaybookRuleOrigin origin;
  PlaybookRuleState state;
  std::optional<std::string> effect;
  std::optional<MaskedText> text;
  std::optional<MaskedJSON> scope;
  std::optional<MaskedJSON> evidence;
  std::optional<double> confidence;
  int64_t hits = 0;
  std::optional<double> lastHitT;
  std::optional<int64_t> saidID;
  std::optional<int64_t> decisionID;
  int64_t version = 1;
  std::optional<double> tCreated;
  std::optional<double> tUpdated;

  PlaybookRule() = default;
  PlaybookRule(PlaybookRuleOrigin origin, PlaybookRuleState state, std::optional<MaskedText> text)
      : origin(std::move(origin)), state(std::move(state)), text(std::move(text)) {}
  explicit PlaybookRule(const StoreRow& row);
  // 14 pairs: every column but id, origin first.
  StoreBindings bindings() const;
  friend bool operator==(const PlaybookRule&, const PlaybookRule&) = default;
};

struct ZuzudTombstone {
  int64_t id = 0;
  ZuzudTombstoneScope scope;
  MaskedText key;
  std::optional<double> t;
  std::optional<std::string> by;
  std::optional<int64_t> saidID;

  explicit ZuzudTombstone(const StoreRow& row);
  friend bool operator==(const ZuzudTombstone&, const ZuzudTombstone&) = default;
};

// Reference texts of rows the List Zuzud cites; erased history is found by them.
namespace ZuzudRef {
MaskedText candidate(int64_t id);    // "cand:" id
MaskedText obligation(int64_t id);   // "obl:" id
MaskedText task(int64_t id);         // "task:" id
MaskedText sourceEvent(int64_t id);  // "src:" id
MaskedText rule(int64_t id);         // "rule:" id
MaskedText session(const MaskedText& client, const MaskedText& session);  // "agent:" c ":" s
// A moment or a thing is cited by its own id text.
inline MaskedText moment(const MaskedText& id) { return id; }
inline MaskedText thing(const MaskedText& id) { return id; }
// The zuzud_items columns whose values are task ids.
const std::vector<std::string>& rowKeys();
}  // namespace ZuzudRef

// The result of inserting an item.
struct ZuzudItemInsert {
  enum class Kind { inserted, duplicate, forgotten };
  Kind kind = Kind::forgotten;
  std::optional<ZuzudItem> row;  // the row as stored (inserted) or already holding the key
  static ZuzudItemInsert inserted(ZuzudItem r) { return {Kind::inserted, std::move(r)}; }
  static ZuzudItemInsert duplicate(ZuzudItem r) { return {Kind::duplicate, std::move(r)}; }
  static ZuzudItemInsert forgotten() { return {Kind::forgotten, std::nullopt}; }
  friend bool operator==(const ZuzudItemInsert&, const ZuzudItemInsert&) = default;
};

// The result of an optimistic update by version.
template <typename Row>
struct ZuzudWrite {
  enum class Kind { written, stale, missing };
  Kind kind = Kind::missing;
  std::optional<Row> row;  // the row as now stored (written) or as found (stale)
  static ZuzudWrite written(Row r) { return {Kind::written, std::move(r)}; }
  static ZuzudWrite stale(Row r) { return {Kind::stale, std::move(r)}; }
  static ZuzudWrite missing() { return {Kind::missing, std::nullopt}; }
  friend bool operator==(const ZuzudWrite&, const ZuzudWrite&) = default;
};

// Ages, in seconds, after which the daily prune removes rows.
struct ZuzudRetention {
  double decisions = 2592000;
  double doneInbox = 259200;
  double closedItems = 2592000;
  double sessionTombstones = 15552000;
  friend bool operator==(const ZuzudRetention&, const ZuzudRetention&) = default;
};

struct ZuzudPruneReport {
  std::string day;
  int64_t decisions = 0;
  int64_t inbox = 0;
  int64_t items = 0;
  int64_t tombstones = 0;
  friend bool operator==(const ZuzudPruneReport&, const ZuzudPruneReport&) = default;
};

// What an erase of zuzud copies removes: erased references, erased task ids, and a closed
// time range (both bounds included).
struct ZuzudErasure {
  std::vector<MaskedText> refs;
  std::vector<int64_t> taskIDs;
  std::optional<std::pair<double, double>> range;
  friend bool operator==(const ZuzudErasure&, const ZuzudErasure&) = default;
};

}  // namespace tavrel::engine
