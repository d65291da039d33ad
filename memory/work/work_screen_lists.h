// Screen lists: task rows read off the windows of outside to-do and calendar apps.
//
// When a window of Microsoft To Do, Todoist, Linear or a calendar app is in front, its
// captured text holds the list. `reader` tells whether a window is such a list and how it is
// read: by fixed rules (Microsoft To Do's desktop app; Todoist and Linear's view of the
// person's own issues when the text has their known layout) or by a model. `readByRule`
// turns a rule-read window into rows:
//   Microsoft To Do   one line per task: "Send invoice, Incomplete task, Due Tue, March 4,
//                     From Work"; outside the smart views only rows with a due day count.
//   Todoist           a checkbox line ("Complete task"), the title, optional detail lines of
//                     which the first that names a day is the due line.
//   Linear            an issue identifier line ("ENG-142"), then its title and its state in
//                     either order; backlog, triage, cancelled and duplicate issues are no rows.
// Rows whose normalised titles repeat an earlier row's are dropped (first wins); titles are
// 1 to 200 characters. Due texts are read by work_screen_list_dates.h.
//
// Everything is pure; the tables are built once. Nothing here throws.
//
//   if (auto r = WorkScreenLists::reader(snapshot); r && r->byRules)
//     rows = WorkScreenLists::readByRule(*r, snapshot.text, snapshot.capturedAt, zone);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/work/work_screen_list_dates.h"
#include "platform/enum_texts.h"
#include "store/records/snapshot_records.h"

namespace tavrel::memory::WorkScreenLists {

// The outside app a list comes from. Its text is the provider word of work item keys.
enum class App { microsoftTodo, todoist, linear, calendar };
TAVREL_ENUM_TEXTS(App, "microsoft_todo", "todoist", "linear", "calendar");

// The app's name in sentences: "Microsoft To Do", "Todoist", "Linear", "your calendar".
std::string_view name(App app);

// How a window is read: by the rules here, or by the model.
struct Reader {
  bool byRules = false;
  App app = App::microsoftTodo;

  static Reader rules(App app) { return {true, app}; }
  static Reader model(App app) { return {false, app}; }
  bool operator==(const Reader&) const = default;
};

// One task as read off a window.
struct Row {
  // Trimmed, 1 to 200 characters.
  std::string title;
  // The list the row says it comes from (Microsoft To Do only).
  std::optional<std::string> list;
  // 23:59:59 local time of the due day.
  std::optional<int64_t> dueAt;
  bool isCompleted = false;
  // The row is in the person's view of today's tasks.
  bool onToday = false;
  // Read by the rules here (false: by the model).
  bool readByRule = false;
  bool operator==(const Row&) const = default;
};

// A row of the Todoist and Linear layouts before its due line is read.
struct RuleRow {
  std::string title;
  bool isCompleted = false;
  std::optional<std::string> due;
  bool operator==(const RuleRow&) const = default;
};

// The exact bundle identifiers and web hosts of the apps.
const std::map<std::string, App>& bundleIDs();
const std::map<std::string, App>& domains();

// The reader of a window, or none when it is no task list. Linear counts only on the
// person's own issues ("/my-issues" in the URL or "my issues" in the title).
std::optional<Reader> reader(std::string_view bundleID, const std::optional<std::string>& domain,
                             const std::optional<std::string>& url,
                             const std::optional<std::string>& windowTitle);
// As above for a snapshot; a model reader turns into a rule reader when the text has the
// app's rule layout.
std::optional<Reader> reader(const store::SnapshotRecord& snapshot);

// The rows of a rule-read window: none for a model reader, and for a Todoist or Linear text
// without rows; Microsoft To Do always gives a list, possibly empty. Days are reckoned in
// `zoneID` relative to `capturedAt`.
std::optional<std::vector<Row>> readByRule(const Reader& reader, std::string_view text,
                                           int64_t capturedAt, std::string_view zoneID);

// The work item key of a row: "screen:" + the app's text + ":" + the normalised title.
std::string key(App app, std::string_view title);

// ---- The steps, shared with the model reading ---------------------------------------------

// The text's lines, split at every line break (runs of breaks give no empty line), each
// trimmed of horizontal white space.
std::vector<std::string> lines(std::string_view text);
// Lower-cased words trimmed of punctuation, joined with single spaces: "Filters & Labels"
// gives "filters labels".
std::string normalise(std::string_view text);
std::optional<Row> microsoftTodoRow(std::string_view line, int64_t capturedAt,
                                    std::string_view zoneID);
std::vector<Row> microsoftTodoRows(std::string_view text, int64_t capturedAt,
                                   std::string_view zoneID);
std::vector<RuleRow> todoistLayout(std::string_view text);
// "ENG-142", "A1-7": 1 to 8 upper-case letters or numbers (a letter among them), a hyphen,
// then numbers.
bool isLinearIssueID(std::string_view line);
std::vector<RuleRow> linearLayout(std::string_view text);
// The rule rows of the app's layout (titles trimmed, 1 to 200 characters, no repeated
// normalised title); none for apps without a rule layout.
std::optional<std::vector<RuleRow>> ruleLayout(App app, std::string_view text);

}  // namespace tavrel::memory::WorkScreenLists
