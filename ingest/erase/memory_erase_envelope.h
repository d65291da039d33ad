// The memory erase journal's document, ".erase-journal/pending.json" of an engine folder:
// the envelope of a pending erase, or after completion the envelope carrying its receipt.
//
// Canonical encoding (MemoryEraseEncoding): compact UTF-8 JSON, object keys in ascending
// byte order, absent optionals left out, integers in plain decimal, UUIDs upper case, digests
// as arrays of integers, "/" unescaped. A load re-encodes what it decoded and demands the
// very same bytes, so the file always is the canonical encoding of its envelope and its
// SHA-256 is the envelope's digest:
//
//   {"accountID":"0123456789abcdef","operationID":"…","root":{"device":…,"inode":…},
//    "state":{"pending":{"_0":{"databases":[…],"files":[…],"sql":{…}}}},"version":2}
//   … "state":{"completed":{"_0":{"counts":{"ranges":…,"rows":[{"count":…,"table":"…"}],
//    "snapshots":…},"planDigest":[…32 integers…]}}} …
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine-store/erase_plan.h"
#include "engine-store/erase_schema.h"
#include "ingest/erase/run_erase_plan.h"

namespace tavrel::ingest {

struct MemoryEraseCounts {
  struct Table {
    engine::MemoryEraseSQLSelection::Table table;
    int64_t count = 0;
    friend bool operator==(const Table&, const Table&) = default;
  };
  int64_t snapshots = 0;
  // Only tables with rows, ascending by table name.
  std::vector<Table> rows;
  int64_t ranges = 0;

  // invalidPlan unless 0 <= snapshots <= 100,000, 0 <= ranges <= 65,536, at most one entry
  // per table in strictly ascending name order, each counting at least 1 row and all
  // together at most 100,000.
  void validate() const;
  friend bool operator==(const MemoryEraseCounts&, const MemoryEraseCounts&) = default;
};

struct MemoryEraseReceipt {
  std::vector<uint8_t> planDigest;
  MemoryEraseCounts counts;
  friend bool operator==(const MemoryEraseReceipt&, const MemoryEraseReceipt&) = default;
};

struct MemoryEraseEnvelope {
  struct Pending {
    engine::MemoryEraseSQLSelection sql;
    std::vector<engine::MemoryEraseDatabaseBinding> databases;
    std::vector<RunErasePlan::File> files;
    friend bool operator==(const Pending&, const Pending&) = default;
  };

  int64_t version = 2;
  std::string operationID;
  std::string accountID;
  RunErasePlan::Identity root;
  std::variant<Pending, MemoryEraseReceipt> state;

  const Pending* pending() const { return std::get_if<Pending>(&state); }
  const MemoryEraseReceipt* completed() const { return std::get_if<MemoryEraseReceipt>(&state); }
  friend bool operator==(const MemoryEraseEnvelope&, const MemoryEraseEnvelope&) = default;
};

// The counts of a pending erase: per table (ascending by name) the keys naming it, the
// selection's snapshots, and the ranges over all plan files.
MemoryEraseCounts countsOf(const MemoryEraseEnvelope::Pending& pending);

namespace MemoryEraseEncoding {
inline constexpr int64_t envelopeLimit = 16777216;
inline constexpr int64_t filesLimit = 4194304;

// The canonical bytes; more than `limit` is `limit`; a value JSON cannot hold is invalidPlan.
std::vector<uint8_t> encode(const MemoryEraseEnvelope& envelope, int64_t limit);
std::vector<uint8_t> encode(const std::vector<engine::MemoryEraseDatabaseBinding>& databases,
                            int64_t limit);
std::vector<uint8_t> encode(const std::vector<RunErasePlan::File>& files, int64_t limit);
// The envelope of canonical bytes: more than 16 MiB is `limit`; anything that does not
// decode, or is not byte for byte its own canonical encoding, is invalidPlan.
MemoryEraseEnvelope decode(std::span<const uint8_t> bytes);
}  // namespace MemoryEraseEncoding

}  // namespace tavrel::ingest
