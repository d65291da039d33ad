// What an erase blanks in capture run files, and the durable plan of it.
//
// A capture run is a folder of JSON Lines files named by its run identifier. An erase
// overwrites whole lines with spaces in place: every file keeps its length and every other
// byte, an erased line becomes a line of spaces, and the offsets of all lines stay valid.
//
// RunFileErasure: what to erase from one run (snapshot and block identifiers, 1-based line
// numbers of the clicks, signals and capture files). RunErasePlan: the byte ranges chosen
// from it, per run file, with each file's identity and length when the plan was made; the
// run erase journal stores it as "pending.json", the memory erase journal embeds its files.
//
// Plan document (compact JSON, keys in any order, every object with exactly these keys):
//   plan      {"operationID": upper-case UUID, "version": 1, "accountID": 16 lower-case
//              hex digits, "root": identity, "files": [1...1,024 files]}
//   file      {"runID", "kind": a file name below, "identity", "length": 0...64 MiB,
//              "ranges": [1 or more ranges; at most 65,536 over the plan]}
//   identity  {"device", "inode"}: unsigned 64-bit integers
//   range     {"start": first byte of the line, "end": offset of its newline}
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "ingest/erase/run_erase_io.h"

namespace tavrel::ingest {

struct RunFileErasure {
  std::set<std::string> snapshots;
  std::set<std::string> blocks;
  std::set<int64_t> clicks;
  std::set<int64_t> signals;
  std::set<int64_t> journal;
  bool isEmpty() const {
    return snapshots.empty() && blocks.empty() && clicks.empty() && signals.empty() &&
           journal.empty();
  }
  friend bool operator==(const RunFileErasure&, const RunFileErasure&) = default;
};

struct RunEraseInput {
  std::string runID;
  RunFileErasure selection;
};

struct RunErasePlan {
  // The five run files, in this order; the raw value is the file name.
  enum class Kind { snapshots, blocks, clicks, signals, capture };
  static constexpr std::array<Kind, 5> allKinds = {Kind::snapshots, Kind::blocks, Kind::clicks,
                                                   Kind::signals, Kind::capture};
  static const char* rawValue(Kind kind);
  static std::optional<Kind> kind(std::string_view rawValue);

  using Identity = RunEraseIdentity;

  // One line without its newline; `end` exclusive.
  struct Bytes {
    int64_t start = 0;
    int64_t end = 0;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };

  struct File {
    std::string runID;
    Kind kind = Kind::snapshots;
    Identity identity;
    int64_t length = 0;
    std::vector<Bytes> ranges;
    engine::PyJSON json() const;
    // Throws invalidPlan for a value of the wrong type or an unknown kind.
    static File decode(const engine::PyJSON& json);
    friend bool operator==(const File&, const File&) = default;
  };

  std::string operationID;
  int64_t version = 1;
  std::string accountID;
  Identity root;
  std::vector<File> files;

  engine::PyJSON json() const;
  // Throws invalidPlan for a value of the wrong type, an unknown kind or a malformed UUID.
  static RunErasePlan decode(const engine::PyJSON& json);
  friend bool operator==(const RunErasePlan&, const RunErasePlan&) = default;

  // Limits of a plan and of the files read to make it.
  static constexpr int64_t maxFiles = 1024;
  static constexpr int64_t maxRanges = 65536;
  static constexpr int64_t maxFileBytes = 67108864;     // 64 MiB
  static constexpr int64_t maxTotalBytes = 268435456;   // 256 MiB
  static constexpr int64_t maxDocumentBytes = 4194304;  // 4 MiB

  // An 8-digit date, "-", a 6-digit time, and optionally "-" and a collision number from 2
  // to 1000 without a leading zero. No calendar check.
  static bool isRunID(std::string_view text);
  // The plan limits; any breach is invalidPlan. `allowEmpty` admits a plan without files.
  static void validateFiles(const std::vector<File>& files, bool allowEmpty);
  // The ranges of the lines of one run file that `selection` chooses, ascending. The bytes
  // must end in a newline (else invalidInput); every non-blank line must be a JSON object
  // (else invalidInput); more than 65,536 ranges is `limit`.
  static std::vector<Bytes> selectedRanges(std::span<const uint8_t> bytes, Kind kind,
                                           const RunFileErasure& selection);
  // Whether every byte of every range of `file` is a space in `bytes` (its content).
  static bool rangesBlank(std::span<const uint8_t> bytes, const File& file);
  // Whether a document has exactly the plan's key sets (values are the decoder's matter).
  static bool knownFields(std::span<const uint8_t> data);
};

}  // namespace tavrel::ingest
