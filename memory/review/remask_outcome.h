// The result of one remask pass: what it read and changed, and whether it reached the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavrel::memory {

struct RemaskOutcome {
  int64_t rulesVersion = 0;
  int64_t snapshotsScanned = 0;
  int64_t snapshotsChanged = 0;
  int64_t ledgerScanned = 0;
  int64_t ledgerChanged = 0;
  // Changed rows per mask kind newly found in them ("card", "email", ...).
  std::map<std::string, int64_t> rowsByKind{};
  bool completed = false;  // both tables were read to their end
  bool dryRun = false;

  bool operator==(const RemaskOutcome&) const = default;
};

}  // namespace tavrel::memory
