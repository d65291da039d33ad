// What a window showed before a session began, so that old text is not taken for new.
//
// `SessionBaseline::candidateLines` is the one split of captured window text into candidate
// lines that the memory compares across sessions: lines at every line break, cut further
// before the glyphs that coding-agent screens put inside a line (prompt marks, bullets, box
// and status glyphs), each trimmed of spaces and tabs. `SessionBaseline::lines` gathers the
// candidate lines of the earlier sessions of the same window: those still waiting for their
// digest (pending or stale) and the newest one already digested.
//
//   SessionBaseline::candidateLines("done ⏺ next step")   // {"done", "⏺ next step"}
//
// `candidateLines` is pure; `lines` reads the store and throws its errors.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

struct SessionBaseline {
  // The candidate lines of a text, in order, duplicates kept.
  static std::vector<std::string> candidateLines(std::string_view text);
  // The candidate lines that the earlier sessions of the session's window showed: the
  // sessions of its key that started before it (an earlier start, or the same start and a
  // smaller id) and wait for a digest, and the newest digested one. Empty when there are
  // none.
  static std::unordered_set<std::string> lines(const store::SessionRecord& session,
                                               store::TavrelStore& store);
};

}  // namespace tavrel::memory
