// "remask", a row of the command table (cli/command_table.cc), and the result it prints
// under --json: a plain value record built once after the pass; the keys are the printed
// ones.
#pragma once

#include <cstdint>

#include "cli/output.h"
#include "platform/record.h"

namespace tavrel::cli {

// remask
struct Remask {
  struct Report {
    bool applied = false;
    bool completed = true;  // false when --limit stopped the pass early
    int64_t ledgerChanged = 0;
    int64_t ledgerScanned = 0;
    Counts rowsByKind;
    int64_t rulesVersion = 0;
    int64_t rulesVersionBefore = 0;
    int64_t snapshotsChanged = 0;
    int64_t snapshotsScanned = 0;
    static constexpr auto members() {
      using R = Report;
      return Members{member("applied", &R::applied),
                     member("completed", &R::completed),
                     member("ledger_changed", &R::ledgerChanged),
                     member("ledger_scanned", &R::ledgerScanned),
                     member("rows_by_kind", &R::rowsByKind),
                     member("rules_version", &R::rulesVersion),
                     member("rules_version_before", &R::rulesVersionBefore),
                     member("snapshots_changed", &R::snapshotsChanged),
                     member("snapshots_scanned", &R::snapshotsScanned)};
    }
    TAVREL_RECORD(Report)
  };
};

}  // namespace tavrel::cli
