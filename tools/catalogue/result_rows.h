// The JSON rows of the read tools: one shape per kind of stored thing, the same in every tool
// that returns it.
//
// A row is an object with fixed snake-case keys. An absent optional value is written as null
// under its key (a few keys appear only when a condition holds, as each builder says); an
// instant is a pair, the key holding local ISO 8601 text in the process's current zone and
// the key with "_ms" appended the milliseconds since 1970; a duration in seconds is the
// milliseconds divided by 1000, halves away from zero. Builders that carry captured text spend
// it from the call's `TextBudget` (tools/text_budget.h), and rows of terminal and agent windows
// get the pane facts of tools/terminal_pane.h: "session_name" and, where the row carries text
// that was not cut, "unsent_input".
//
//   TextBudget budget = TextBudget::from(context);
//   for (const SnapshotRecord& s : records) rows.push(Rows::snapshot(s, budget, terms));
//
// The builders are pure apart from the budget they spend; the time-report rows (bucket,
// absence) live with the time report (time_report_tool.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/recent_activity.h"
#include "store/records/call_records.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/search.h"
#include "tools/text_budget.h"
#include "tools/tool_json.h"

namespace tavrel::tools {

namespace Rows {

// "<key>" (local ISO text) and "<key>_ms" of `ms` into `row`; both null when absent.
void setInstant(ToolJSON& row, const std::string& key, std::optional<int64_t> ms);
// Milliseconds as whole seconds, halves away from zero.
int64_t seconds(int64_t ms);
// A terminal or agent app by bundle identifier, or by display name (lower-cased) when only
// the name is known.
bool isPaneApp(std::string_view bundleID);
bool isPaneAppName(std::string_view appName);

// A recent-activity item: "id", "session_id", "app", "app_bundle_id", "title", "url",
// "domain", "duration_s", "excerpt", "time"; "session_name" for a pane app when found.
ToolJSON activity(const sessions::ActivityItem& item);
// A working-memory session with its latest text spent from `budget`; "unsent_input" only
// when the text went out whole.
ToolJSON workingMemory(const sessions::WorkingMemoryItem& item, TextBudget& budget);
// The text-free index entry of a working-memory session ("text_chars" is the text's length).
ToolJSON workingMemoryIndex(const sessions::WorkingMemoryItem& item);
// A search hit; the repeat keys only when `repeats` > 1 ("repeat_ids" the first 20 ids,
// "repeats_from_id" the last of all), "matched" when given, "newest_match" and
// "agent_output" only when true.
ToolJSON hit(const store::SearchHit& hit, const std::optional<std::string>& matched,
             int64_t repeats, std::optional<int64_t> repeatedFrom,
             std::optional<int64_t> repeatedTo, const std::vector<int64_t>& repeatIDs,
             bool countComplete, bool newestMatch);
// A whole snapshot, its text spent from `budget` and windowed around `terms` when cut with
// full text allowed.
ToolJSON snapshot(const store::SnapshotRecord& snapshot, TextBudget& budget,
                  const std::vector<std::string>& terms);
// A snapshot as an excerpt of at most `excerptChars`, with the repeat keys of `hit` (no
// "repeat_count_complete", no session, no pane facts).
ToolJSON snapshotSummary(const store::SnapshotRecord& snapshot, int64_t excerptChars,
                         TextBudget& budget, int64_t repeats, std::optional<int64_t> repeatedFrom,
                         std::optional<int64_t> repeatedTo, const std::vector<int64_t>& repeatIDs);
// A capture session with its snapshot count.
ToolJSON session(const store::SessionRecord& session, int64_t snapshotCount);

}  // namespace Rows

namespace CallRows {
// "id", "name", "attribution", "track", "spoke_s".
ToolJSON speaker(const store::CallSpeakerRecord& speaker);
// "id", "title", "venue", "state", "tracks", "session_id", "length_s" (0 when unknown),
// "speakers", "time".
ToolJSON call(const store::CallRecord& call, const std::vector<store::CallSpeakerRecord>& speakers);
}  // namespace CallRows

}  // namespace tavrel::tools
