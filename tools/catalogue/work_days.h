// The day arithmetic of the work tools, and the record of their last change.
//
// `WorkDays`: a local day is written "yyyy-MM-dd" (digits 0-9) and runs from local midnight to
// the next local midnight of a zone (an ICU zone id; empty: the process's current zone). Day
// arithmetic counts calendar days, so a day with a daylight-saving change still moves by one.
// A day argument of a tool reads "today", "tomorrow" (and сегодня, завтра) or a date that
// begins the text, "2025-1-5" written back as "2025-01-05".
//
// `WorkUndoLog`: the last change made through `add_work_item` or `update_work_item`, one per
// process (`shared()`) whatever client made it. A change can be taken back for ten minutes;
// taking it empties the log. Each change names the verb that made it, so that undoing it puts
// back only what that verb set and leaves later edits of other fields alone.
//
//   WorkDays::day(now, "Europe/Berlin");                     // "2026-09-06"
//   WorkDays::adding(1, now, "");                            // tomorrow, in the current zone
//   WorkUndoLog::shared().record({now, before, {}, "done"});
//   if (auto change = WorkUndoLog::shared().take(now)) ...
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records/work_records.h"
#include "tools/tool_json.h"

namespace tavrel::tools {

namespace WorkDays {

// The longest title `add_work_item` stores, in user-perceived characters.
inline constexpr size_t maxTitleChars = 200;

// The local day of `ms`.
std::string day(int64_t ms, std::string_view timeZone);
// The day `days` calendar days after the local day of `ms`.
std::string adding(int64_t days, int64_t ms, std::string_view timeZone);
// The first Monday after the local day of `ms` (a Monday gives the Monday a week on).
std::string nextMonday(int64_t after, std::string_view timeZone);
// The first millisecond of the local day `day` ("yyyy-MM-dd"); none for another text.
std::optional<int64_t> start(std::string_view day, std::string_view timeZone);
// A day argument: none when `value` is missing, not a string, or blank once blanks and tabs
// are trimmed; otherwise today, tomorrow, or the date the text begins with. Throws
// `ToolArgumentError(field, "must be a day, yyyy-MM-dd — today is <today>")` for anything
// else, a date that does not exist included.
std::optional<std::string> day(const ToolJSON* value, std::string_view field, int64_t now,
                               std::string_view timeZone);
// The app of a known service's web host (or a subdomain of it): "mail.google.com" is gmail,
// "acme.atlassian.net" jira; none for other hosts.
std::optional<std::string> appName(std::string_view host);

}  // namespace WorkDays

class WorkUndoLog {
 public:
  // Changes older than this cannot be taken back.
  static constexpr int64_t windowMs = 600'000;

  struct Change {
    int64_t at = 0;
    // The tasks before an `update_work_item` call, in the order they were changed.
    std::vector<store::WorkItemRecord> before;
    // The tasks an `add_work_item` call made new or brought back.
    std::vector<int64_t> added;
    // The `update_work_item` verb that made the change; empty for `add_work_item`.
    std::string verb;
  };

  // The process's one log, empty at first.
  static WorkUndoLog& shared();

  // Replaces the last change.
  void record(Change change);
  // Removes and returns the last change when it was made at most ten minutes before `now`
  // (or after it); otherwise none, and an older change stays unreturnable.
  std::optional<Change> take(int64_t now);

 private:
  std::mutex lock_;
  std::optional<Change> last_;
};

}  // namespace tavrel::tools
