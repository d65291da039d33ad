// The erase plan: the exact rows an erase of memory removes, per database file of the
// engine folder and per table, with the number of captured snapshots it removes and the
// moment from which derived data must be rebuilt. A plain value with a JSON form that the
// erase journal keeps in its record; `validateSplit()` checks it before anyone acts on it.
//
// Canonical order: primary entries first, then raw months ascending; within one database
// tables ascending by name, each at most once; within an entry keys strictly ascending.
// Every broken rule throws MemoryErasePlanningError::invalidIdentity, with nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-store/store_errors.h"

namespace tavrel::engine {

struct MemoryEraseSQLSelection {
  static constexpr int64_t maximumRows = 100000;

  enum class Table {
    snapshots,
    snapshotBlocks,
    blocks,
    clicks,
    signals,
    journal,
    snapshotThings,
    paneSnaps,
    paneAreas,
    derivedRows,
    observations,
    agentReplies,
    agentAsks,
    agentWrapups,
    spans,
    episodes,
    episodeSpans,
    episodeTasks,
    candidates,
    obligations,
    tasks,
    listItems,
    listEvents,
    listScores,
    decisions,
    pageRoles,
    hostTypes,
    things
  };
  static const std::vector<Table>& allTables();
  static const std::string& rawValue(Table t);
  static std::optional<Table> table(std::string_view rawValue);
  static bool isRawTable(Table t);

  enum class DerivedKind { clicks, journal };

  struct Database {
    bool primary = true;
    int64_t year = 0;
    int64_t month = 0;
    static Database primaryDatabase() { return {}; }
    static Database rawMonth(int64_t year, int64_t month) { return {false, year, month}; }
    // "YYYY-MM"; throws invalidIdentity.
    static Database fromMonth(std::string_view text);
    void validate() const;
    std::vector<int64_t> order() const;
    // {"primary":{}} or {"rawMonth":{"month":M,"year":Y}}; decoding throws
    // MemoryEraseDecodingError.
    PyJSON json() const;
    static Database decode(const PyJSON& json);
    friend bool operator==(const Database&, const Database&) = default;
  };

  struct Run {
    int64_t date = 0;
    int64_t time = 0;
    std::optional<int64_t> collision;
    // "YYYYMMDD-HHMMSS" or with "-N", N in 2...1000; throws invalidIdentity.
    static Run parse(std::string_view text);
    friend bool operator==(const Run&, const Run&) = default;
  };

  struct Key {
    enum class Kind { rowid, snapshot, snapshotPosition, derived };
    Kind kind = Kind::rowid;
    int64_t a = 0;  // rowid n, snapshot s
    int64_t b = 0;  // position p, derived seq
    DerivedKind derivedKind = DerivedKind::clicks;
    Run run;
    static Key rowid(int64_t n) { return {Kind::rowid, n, 0, {}, {}}; }
    static Key snapshot(int64_t s) { return {Kind::snapshot, s, 0, {}, {}}; }
    static Key snapshotPosition(int64_t s, int64_t p) {
      return {Kind::snapshotPosition, s, p, {}, {}};
    }
    static Key derived(DerivedKind k, Run run, int64_t seq) {
      return {Kind::derived, 0, seq, k, std::move(run)};
    }
    std::vector<int64_t> order() const;
    friend bool operator==(const Key&, const Key&) = default;
  };

  struct Rows {
    Database database;
    Table table = Table::snapshots;
    std::vector<Key> keys;
    friend bool operator==(const Rows&, const Rows&) = default;
  };

  int64_t version = 1;
  std::vector<Rows> rows;
  int64_t snapshots = 0;
  std::optional<double> dirtyFrom;

  void validateSplit() const;
  int64_t count(Table table) const;
  int64_t selectedRowCount() const;

  // The JSON form; encoding then PyJSON::jdump gives the canonical bytes (sorted keys, "/"
  // unescaped). Decoding throws MemoryEraseDecodingError.
  PyJSON json() const;
  static MemoryEraseSQLSelection decode(const PyJSON& json);

  friend bool operator==(const MemoryEraseSQLSelection& a, const MemoryEraseSQLSelection& b) {
    return a.version == b.version && a.rows == b.rows && a.snapshots == b.snapshots &&
           a.dirtyFrom == b.dirtyFrom;
  }
};

}  // namespace tavrel::engine
