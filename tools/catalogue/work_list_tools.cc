// The task-list tools (see work_list_tools.h).
#include "tools/catalogue/work_list_tools.h"

#include <algorithm>

#include "platform/enum_texts.h"
#include "platform/text.h"
#include "platform/url_components.h"
#include "platform/zone_days.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_context.h"
#include "store/work/work_items.h"
#include "store/work/work_keys.h"
#include "store/work/work_state.h"
#include "tools/schema.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {

using store::WorkCloser;
using store::WorkItemRecord;
using store::WorkState;
using store::WorkSurface;

namespace {

constexpr const char* kListDescription =
    "The user's task list and its current state. Tasks may be inferred or added by the user; "
    "presence on the list does not prove they personally decided or promised it. Explain a "
    "task's origin only from returned supporting text and source references; when absent, say "
    "the origin is unknown. Ranking reasons explain order, not original source words. \"today\" "
    "answers \"what should I do now\"; \"all\" includes Later. An empty list is a real answer.";
constexpr const char* kListMCPDescription =
    "The user's task list and its current state. Returns state, day and title. Tasks may be "
    "inferred or added by the user. Explain origins only from returned supporting text and "
    "source references; when absent, say the origin is unknown. Ranking reasons are not "
    "original source words. \"today\" is the current list; \"all\" includes Later.";

constexpr const char* kAddDescription =
    "Put tasks on the user's list when they ask for them: \"add \u2026\", \"put it on my list\", "
    "\"I need to \u2026 tomorrow\", a list of things to do. One call for all of them, `items` in "
    "the order given. Asked to write, draft, reply, answer or explain, do it in your answer "
    "\u2014 that is not a task, and a message they pasted is material for the answer, not a "
    "task of theirs. Never for work you are about to do yourself, and never split one thing "
    "they said into several. A title is what they read in a week: the thing to do, in their "
    "words. The same words twice is one task. No day: on the list, not in today's. When the task "
    "is about something in memory or an app, look it up first and attach it \u2014 "
    "`snapshot_ids` you opened, `links` to the app's own item.";
constexpr const char* kAddMCPDescription =
    "Put tasks on the user's list when they ask for them: \"add \u2026\", \"put it on my list\", "
    "\"I need to \u2026 tomorrow\", a list of things to do. One call for all of them, `items` in "
    "the order given; a title is the thing to do, in their words. Never for work you are about "
    "to do yourself. Returns each task's id and title.";

constexpr const char* kUpdateDescription =
    "Change tasks on the user's list \u2014 one, or many in one call (`ids`, or `match` for "
    "every task whose title has those words). Ids come from list_work in this answer; never "
    "reuse one from earlier, guess one, or ask the user for one. Only \"done\" says a task is "
    "finished, and only when it is and you can say how you know; if you are not sure, say what "
    "you saw and let them answer. Everything here is undoable: \"reopen\" brings a task back.";
constexpr const char* kUpdateMCPDescription =
    "Change tasks on the user's list \u2014 one, or many in one call (`ids`, or `match` for "
    "every task whose title has those words). Ids come from list_work; never guess one. Only "
    "\"done\" says a task is finished, and only when you know it is. Returns the changed tasks; "
    "\"reopen\" brings one back.";
constexpr const char* kVerbDescription =
    "done: finished. drop: no longer needed. not_a_task: should never have been on the list. "
    "later: out of sight for `minutes`. today / tomorrow / next_week / day: on that day's list "
    "(`day` is yyyy-MM-dd), out of sight until it starts. rename: one task, to `title`. reopen: "
    "back on the list. undo: takes back the last change made here, within ten minutes \u2014 no "
    "ids.";

const std::vector<std::string>& verbs() {
  static const std::vector<std::string> all = {"done",   "drop",     "not_a_task", "later",
                                               "today",  "tomorrow", "next_week",  "day",
                                               "rename", "reopen",   "undo"};
  return all;
}

ToolJSON integerProperty(const char* description, int64_t minimum,
                         std::optional<int64_t> maximum = std::nullopt,
                         std::optional<int64_t> defaultValue = std::nullopt) {
  ToolJSON p = object({{"type", "integer"}, {"description", description}, {"minimum", minimum}});
  if (maximum) p.set("maximum", *maximum);
  if (defaultValue) p.set("default", *defaultValue);
  return p;
}

bool isOpen(WorkState state) { return store::isOpenWorkState(state); }

WorkCloser closerOf(const ToolContext& context) {
  return context.interactive ? WorkCloser::person : WorkCloser::tool;
}

WorkSurface surfaceOf(const ToolContext& context) {
  switch (context.caller) {
    case ToolCaller::assistant:
      return WorkSurface::chat;
    case ToolCaller::mcp:
      return WorkSurface::mcp;
    case ToolCaller::cli:
      return WorkSurface::cli;
  }
  return WorkSurface::chat;
}

// The integers of an array argument (whole numbers included); others skipped.
std::vector<int64_t> integersOf(const ToolJSON* value) {
  std::vector<int64_t> out;
  if (const json::Array* array = value ? arrayValue(*value) : nullptr) {
    for (const ToolJSON& element : *array) {
      if (std::optional<int64_t> n = intValue(element)) out.push_back(*n);
    }
  }
  return out;
}

std::string trimmedText(const ToolJSON* value) {
  const std::string* text = value ? stringValue(*value) : nullptr;
  return text ? platform::trimmed(*text, platform::TrimSet::whitespacesAndNewlines) : std::string();
}

bool hasMembers(const ToolJSON& arguments) {
  const json::Object* members = objectValue(arguments);
  return members && !members->empty();
}

// Lowered, without diacritics, split at every character that is neither a letter nor a number.
std::vector<std::string> foldedWords(std::string_view text) {
  platform::FoldOptions options;
  options.diacriticInsensitive = true;
  const std::string folded = platform::folded(platform::lowercased(text), options);
  std::vector<std::string> words;
  std::string current;
  size_t at = 0;
  while (at < folded.size()) {
    const size_t begin = at;
    const char32_t c = platform::nextCodePoint(folded, at);
    if (platform::isAlphabetic(c) || platform::hasNumericType(c)) {
      current.append(folded, begin, at - begin);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string foldedTitle(std::string_view title) {
  platform::FoldOptions options;
  options.diacriticInsensitive = true;
  return platform::folded(platform::lowercased(title), options);
}

}  // namespace

// ---- WorkTools ---------------------------------------------------------------------------

std::optional<std::string> WorkTools::app(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (parts.size() < 2) {
    size_t colon = key.find(':', from);
    if (colon == std::string_view::npos) break;
    if (colon > from) parts.push_back(key.substr(from, colon - from));
    from = colon + 1;
  }
  if (from < key.size()) parts.push_back(key.substr(from));
  if (parts.size() == 3 && (parts[0] == "list" || parts[0] == "mail")) {
    return std::string(parts[1]);
  }
  return std::nullopt;
}

ToolJSON WorkTools::row(const WorkItemRecord& item) {
  ToolJSON row = object({{"id", item.id.value_or(0)},
                         {"title", item.title},
                         {"state", enumText(item.state)},
                         {"source", enumText(item.sourceKind)}});
  if (std::optional<std::string> app = WorkTools::app(item.key)) row.set("app", *app);
  if (item.dueAt) {
    row.set("due_at", TimeFormatting::iso(*item.dueAt, {}));
    row.set("due_at_ms", *item.dueAt);
  }
  if (item.scheduledFor) row.set("scheduled_for", *item.scheduledFor);
  if (item.snoozedUntil) row.set("snoozed_until_ms", *item.snoozedUntil);
  if (item.startedAt) row.set("started_at_ms", *item.startedAt);
  return row;
}

std::vector<std::shared_ptr<MemoryTool>> WorkTools::actions(store::TavrelStore& store) {
  return {std::make_shared<AddWorkItemTool>(store, std::string(), WorkUndoLog::shared()),
          std::make_shared<UpdateWorkItemTool>(store, std::string(), WorkUndoLog::shared())};
}

// ---- list_work -----------------------------------------------------------------------------

ListWorkTool::ListWorkTool(store::TavrelStore& store, std::string timeZone)
    : store_(store), timeZone_(std::move(timeZone)) {
  definition_.name = "list_work";
  definition_.description = kListDescription;
  definition_.mcpDescription = kListMCPDescription;
  definition_.inputSchema = Schema::object(
      {{"scope", Schema::string("\"today\" for what is due or planned today; \"all\" for the "
                                "whole list.",
                                "today", std::vector<std::string>{"today", "all"})},
       {"limit", integerProperty("Maximum items returned.", 1, 200, 50)}});
  definition_.kind = ToolKind::retrieval;
  definition_.isRecord = true;
}

ToolResult ListWorkTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  std::string scope = "today";
  int64_t limit = 50;
  if (hasMembers(arguments)) {
    if (const ToolJSON* s = member(arguments, "scope"); s && stringValue(*s)) {
      scope = *stringValue(*s);
    }
    if (const ToolJSON* l = member(arguments, "limit")) limit = intValue(*l).value_or(50);
  }
  // A direct call outside the schema is held to its bounds.
  limit = std::clamp<int64_t>(limit, 1, 200);

  std::vector<WorkItemRecord> items;
  if (scope == "today") {
    platform::ZoneDays days(timeZone_);
    std::optional<int64_t> start = days.dayStart(context.now);
    const std::string today = days.dayText(context.now);
    int64_t endOfDay = context.now;
    if (std::optional<int64_t> next = start ? days.nextDayStart(*start) : std::nullopt) {
      endOfDay = *next - 1000;
    }
    // The first `limit` of the day's list, in its order.
    items = store::workItemsForDay(store_, today, endOfDay, context.now, limit);
  } else {
    items =
        store::workItems(store_, store::WorkQuery{std::nullopt, std::nullopt, std::nullopt, limit});
  }
  json::Array rows;
  for (const WorkItemRecord& item : items) rows.push_back(WorkTools::row(item));
  const size_t count = rows.size();
  std::string next = count > 0 ? "These are the user's own decisions, not a model's reading; say "
                                 "them as they are. update_work_item when one is finished."
                     : scope == "today" ? "Nothing is due or planned for today. list_work with "
                                          "scope \"all\" is the rest of the list."
                                        : "The list is empty.";
  return ToolResult::success(object({{"scope", scope},
                                     {"count", static_cast<int64_t>(count)},
                                     {"items", std::move(rows)},
                                     {"next_step", next}}),
                             std::to_string(count) + " task(s)");
}

// ---- add_work_item -------------------------------------------------------------------------

AddWorkItemTool::AddWorkItemTool(store::TavrelStore& store, std::string timeZone, WorkUndoLog& undo)
    : store_(store), timeZone_(std::move(timeZone)), undo_(undo) {
  ToolJSON item = Schema::object(
      {{"title", Schema::string("What to do, in the user's own words where possible.")},
       {"day", Schema::string("The local day it belongs to, yyyy-MM-dd. Omit for someday.")},
       {"snapshot_ids",
        Schema::integerArray("Snapshots this answer opened that the task is about.", 0)},
       {"links", Schema::stringArray(
                     "https links to the item in its app \u2014 the email, issue, message.", 0)}},
      {"title"});
  ToolJSON items = object({{"type", "array"},
                           {"description", "The tasks, one object each."},
                           {"items", std::move(item)},
                           {"minItems", 1}});
  definition_.name = "add_work_item";
  definition_.description = kAddDescription;
  definition_.mcpDescription = kAddMCPDescription;
  definition_.inputSchema =
      Schema::object({{"items", std::move(items)},
                      {"title", Schema::string("One task, instead of `items`.")},
                      {"day", Schema::string("For `title`: the local day, yyyy-MM-dd.")}});
  definition_.kind = ToolKind::action;
}

std::vector<AddWorkItemTool::Item> AddWorkItemTool::items(const ToolJSON& arguments, int64_t now,
                                                          std::string_view timeZone) {
  auto cut = [](const std::string& title) {
    return std::string(platform::graphemePrefix(title, WorkDays::maxTitleChars));
  };
  std::vector<Item> out;
  const ToolJSON* list = hasMembers(arguments) ? member(arguments, "items") : nullptr;
  if (list && arrayValue(*list)) {
    const json::Array& entries = *arrayValue(*list);
    for (size_t i = 0; i < entries.size(); ++i) {
      const ToolJSON& entry = entries[i];
      const std::string field = "items[" + std::to_string(i) + "]";
      std::string title = trimmedText(member(entry, "title"));
      if (title.empty()) throw ToolArgumentError(field + ".title", "is required");
      Item item;
      item.title = cut(title);
      item.day = WorkDays::day(member(entry, "day"), field + ".day", now, timeZone);
      item.snapshotIDs = integersOf(member(entry, "snapshot_ids"));
      if (const json::Array* links =
              member(entry, "links") ? arrayValue(*member(entry, "links")) : nullptr) {
        for (const ToolJSON& link : *links) {
          if (const std::string* text = stringValue(link)) item.links.push_back(*text);
        }
      }
      out.push_back(std::move(item));
    }
  } else if (hasMembers(arguments)) {
    std::string title = trimmedText(member(arguments, "title"));
    if (!title.empty()) {
      Item item;
      item.title = cut(title);
      item.day = WorkDays::day(member(arguments, "day"), "day", now, timeZone);
      out.push_back(std::move(item));
    }
  }
  if (out.empty()) throw ToolArgumentError("items", "needs at least one task with a title");
  if (out.size() > maxItems) {
    throw ToolArgumentError("items", "takes at most 20 tasks in one call");
  }
  return out;
}

int64_t AddWorkItemTool::attach(const Item& item, int64_t workItemID, int64_t at) {
  int64_t count = 0;
  for (size_t i = 0; i < item.snapshotIDs.size() && i < 6; ++i) {
    if (!store::snapshot(store_, item.snapshotIDs[i])) continue;
    store::WorkContextRecord context;
    context.workItemID = workItemID;
    context.snapshotID = item.snapshotIDs[i];
    context.kind = "page";
    context.why = "Added from the chat with this task.";
    context.rule = "chat";
    context.confidence = 1.0;
    context.pinned = true;
    context.addedAt = at;
    store::attachWorkContext(store_, context);
    ++count;
  }
  for (size_t i = 0; i < item.links.size() && i < 6; ++i) {
    const std::string& link = item.links[i];
    std::optional<platform::URLComponents> url =
        platform::URLComponents::parse(link, platform::URLReading::lenientNonASCII);
    if (!url || url->scheme() != std::optional<std::string>("https")) continue;
    std::optional<std::string> host = url->host();
    if (!host || host->empty()) continue;
    store::WorkItemKey key;
    key.key = "chat:link:" + link;
    key.workItemID = workItemID;
    key.source = "chat";
    key.app = WorkDays::appName(*host);
    key.link = link;
    key.kind = "link";
    key.rule = "chat";
    key.addedAt = at;
    if (store::attachWorkItemKey(store_, key)) ++count;
  }
  return count;
}

ToolResult AddWorkItemTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const int64_t now = context.now;
  const std::vector<Item> items = AddWorkItemTool::items(arguments, now, timeZone_);
  const WorkCloser closer = closerOf(context);
  std::vector<int64_t> addedIDs;
  json::Array tasks;
  try {
    for (const Item& item : items) {
      WorkItemRecord record;
      record.key = "manual:" + store::FactKey::make(item.title);
      record.sourceKind = store::WorkSourceKind::manual;
      record.title = item.title;
      record.state = WorkState::queued;
      record.scheduledFor = item.day;
      record.createdAt = record.updatedAt = record.touchedAt = now;
      // The task's steps run in one write: it is stored, planned and brought back together.
      auto [id, added] = store_.dbQueue().write([&](platform::Database& db) {
        store::WorkUpsert upsert = store::upsertWorkItem(db, record);
        if (item.day) store::scheduleWorkItem(db, upsert.id, item.day, now);
        if (upsert.inserted) return std::make_pair(upsert.id, true);
        std::optional<WorkItemRecord> stored = store::workItem(db, upsert.id);
        if (!stored || isOpen(stored->state)) return std::make_pair(upsert.id, false);
        if (!store::reopenWorkItem(db, upsert.id, closer, WorkSurface::chat, now)) {
          store::setWorkState(db, upsert.id, WorkState::queued, now, closer, WorkSurface::chat);
        }
        store::unsnoozeWorkItem(db, upsert.id, now);
        return std::make_pair(upsert.id, true);
      });
      if (added) addedIDs.push_back(id);
      const int64_t attached = attach(item, id, now);
      ToolJSON task = object({{"id", id}, {"title", item.title}, {"added", added}});
      if (item.day) task.set("day", *item.day);
      if (attached > 0) task.set("sources_attached", attached);
      tasks.push_back(std::move(task));
    }
  } catch (...) {
    // What was added before the failure stays undoable.
    if (!addedIDs.empty()) undo_.record({now, {}, addedIDs, {}});
    return ToolFailure::mapCurrent(definition_.name);
  }
  if (!addedIDs.empty()) undo_.record({now, {}, addedIDs, {}});
  const size_t added = addedIDs.size();
  std::string next =
      added == items.size()
          ? "On the list. A task with no day is not in today's list unless it has a deadline."
          : "\"added\": false means those words were already on the list; nothing new was made "
            "for them.";
  std::string summary =
      items.size() == 1 && added == 1
          ? "added \"" + items[0].title + "\""
          : std::to_string(added) + " of " + std::to_string(items.size()) + " added";
  return ToolResult::success(object({{"tasks", std::move(tasks)}, {"next_step", next}}),
                             std::move(summary));
}

// ---- update_work_item ----------------------------------------------------------------------

UpdateWorkItemTool::UpdateWorkItemTool(store::TavrelStore& store, std::string timeZone,
                                       WorkUndoLog& undo)
    : store_(store), timeZone_(std::move(timeZone)), undo_(undo) {
  definition_.name = "update_work_item";
  definition_.description = kUpdateDescription;
  definition_.mcpDescription = kUpdateMCPDescription;
  definition_.inputSchema = Schema::object(
      {{"ids", Schema::integerArray("The tasks' ids, from list_work in this answer.", 1)},
       {"id", integerProperty("One task's id, instead of `ids`.", 1)},
       {"match", Schema::string("Instead of ids: words every task's title has \u2014 \"Zorblat\" "
                                "for all the Zorblat tasks.")},
       {"verb", Schema::string(kVerbDescription, std::nullopt, verbs())},
       {"day", Schema::string("For verb day: yyyy-MM-dd.")},
       {"title", Schema::string("For verb rename: the new title.")},
       {"minutes",
        integerProperty("For later: how long to stay quiet. A day by default.", 1, 525600, 1440)}},
      {"verb"});
  definition_.kind = ToolKind::action;
}

std::vector<int64_t> UpdateWorkItemTool::matching(std::string_view words, bool closed) {
  const std::vector<std::string> pieces = foldedWords(words);
  if (pieces.empty()) return {};
  std::vector<int64_t> ids;
  for (const WorkItemRecord& item :
       store::workItems(store_, store::WorkQuery{std::nullopt, std::nullopt, std::nullopt, 500})) {
    if (isOpen(item.state) == closed || !item.id) continue;
    const std::string title = foldedTitle(item.title);
    bool all = true;
    for (const std::string& piece : pieces) {
      if (title.find(piece) == std::string::npos) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    ids.push_back(*item.id);
    if (ids.size() == maxTasks) break;
  }
  return ids;
}

ToolResult UpdateWorkItemTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const int64_t now = context.now;
  const ToolJSON* verbArg = hasMembers(arguments) ? member(arguments, "verb") : nullptr;
  const std::string* verbText = verbArg ? stringValue(*verbArg) : nullptr;
  if (verbText && *verbText == "undo") return takeBack(context);
  const std::string verb = verbText ? *verbText : std::string();

  // 2-3: the tasks.
  std::vector<int64_t> ids = integersOf(member(arguments, "ids"));
  if (ids.empty()) {
    if (const ToolJSON* id = member(arguments, "id"); id && intValue(*id)) {
      ids.push_back(*intValue(*id));
    } else if (const ToolJSON* match = member(arguments, "match"); match && stringValue(*match)) {
      ids = matching(*stringValue(*match), verb == "reopen");
      if (ids.empty()) {
        return ToolResult::failure(ToolErrorCode::notFound,
                                   "Nothing was changed: no task's title has \"" +
                                       *stringValue(*match) + "\". list_work shows the list.");
      }
    }
  }
  if (ids.empty()) throw ToolArgumentError("ids", "is required, or match");
  if (ids.size() > maxTasks) throw ToolArgumentError("ids", "takes at most 50 tasks in one call");
  // 4: the verb.
  if (std::find(verbs().begin(), verbs().end(), verb) == verbs().end()) {
    throw ToolArgumentError("verb",
                            "must be one of done, drop, not_a_task, later, today, tomorrow, "
                            "next_week, day, rename, reopen, undo");
  }
  // 5: the target day.
  const std::string today = WorkDays::day(now, timeZone_);
  std::optional<std::string> target;
  if (verb == "today") {
    target = today;
  } else if (verb == "tomorrow") {
    target = WorkDays::adding(1, now, timeZone_);
  } else if (verb == "next_week") {
    target = WorkDays::nextMonday(now, timeZone_);
  } else if (verb == "day") {
    target = WorkDays::day(member(arguments, "day"), "day", now, timeZone_);
    if (!target) throw ToolArgumentError("day", "is required for verb day");
    if (*target < today) throw ToolArgumentError("day", "is in the past");
  }
  // 6: the title.
  const std::string title = trimmedText(member(arguments, "title"));
  if (verb == "rename") {
    if (title.empty()) throw ToolArgumentError("title", "is required for rename");
    if (ids.size() > 1) throw ToolArgumentError("ids", "rename takes one task");
  }
  int64_t minutes = 1440;
  if (const ToolJSON* m = member(arguments, "minutes")) minutes = intValue(*m).value_or(1440);
  // A direct call outside the schema is held to its bounds.
  minutes = std::clamp<int64_t>(minutes, 1, 525600);

  const WorkCloser closer = closerOf(context);
  const WorkSurface surface = surfaceOf(context);
  std::vector<WorkItemRecord> before;
  std::vector<int64_t> notFound;
  json::Array rows;
  // 7: each task's steps in one write, reading it as it was inside the same write.
  try {
    for (int64_t id : ids) {
      std::optional<WorkItemRecord> was =
          store_.dbQueue().write([&](platform::Database& db) -> std::optional<WorkItemRecord> {
            std::optional<WorkItemRecord> item = store::workItem(db, id);
            if (!item) return std::nullopt;
            if (verb == "done") {
              store::setWorkState(db, id, WorkState::done, now, closer, surface);
            } else if (verb == "drop" || verb == "not_a_task") {
              store::setWorkState(db, id, WorkState::dropped, now, closer, surface);
            } else if (verb == "later") {
              store::snoozeWorkItem(db, id, now + minutes * 60'000, now);
            } else if (verb == "rename") {
              store::retitleWorkItem(db, id, title, now);
            } else if (verb == "reopen") {
              if (!store::reopenWorkItem(db, id, closer, surface, now)) {
                store::setWorkState(db, id, WorkState::queued, now, closer, surface);
              }
              store::unsnoozeWorkItem(db, id, now);
            } else {
              store::scheduleWorkItem(db, id, target, now);
              std::optional<int64_t> start =
                  *target <= today ? std::nullopt : WorkDays::start(*target, timeZone_);
              if (start) {
                store::snoozeWorkItem(db, id, *start, now);
              } else {
                store::unsnoozeWorkItem(db, id, now);
              }
            }
            return item;
          });
      if (!was) {
        notFound.push_back(id);
        continue;
      }
      ToolJSON row = object({{"id", id}, {"title", verb == "rename" ? title : was->title}});
      if (target) row.set("day", *target);
      rows.push_back(std::move(row));
      before.push_back(std::move(*was));
    }
  } catch (...) {
    // The tasks changed before the failure stay undoable.
    if (!before.empty()) undo_.record({now, before, {}, verb});
    return ToolFailure::mapCurrent(definition_.name);
  }
  if (before.empty()) {
    std::string list;
    for (int64_t id : notFound) {
      if (!list.empty()) list += ", ";
      list += std::to_string(id);
    }
    return ToolResult::failure(ToolErrorCode::notFound,
                               "Nothing was changed: no task has id " + list +
                                   ". Call list_work for the ids, or pass match with words from "
                                   "the titles \u2014 and do not say anything was changed.");
  }
  const size_t changed = before.size();
  undo_.record({now, std::move(before), {}, verb});
  ToolJSON payload = object({{"verb", verb},
                             {"tasks", std::move(rows)},
                             {"next_step",
                              "Done from the list's side; \"reopen\" undoes it, and so does the "
                              "list."}});
  if (!notFound.empty()) {
    json::Array missing;
    for (int64_t id : notFound) missing.emplace_back(id);
    payload.set("not_found", std::move(missing));
  }
  return ToolResult::success(std::move(payload), verb + " " + std::to_string(changed) + " task(s)");
}

ToolResult UpdateWorkItemTool::takeBack(const ToolContext& context) {
  std::optional<WorkUndoLog::Change> change = undo_.take(context.now);
  if (!change) {
    return ToolResult::success(
        object({{"undone", 0},
                {"next_step", "Nothing to undo: no change from here in the last ten minutes."}}),
        "nothing to undo");
  }
  const int64_t now = context.now;
  const WorkCloser closer = closerOf(context);
  const WorkSurface surface = WorkSurface::chat;
  // What the change's verb set, and so what undoing it puts back. A change of add_work_item
  // has no verb and only added tasks.
  const std::string& verb = change->verb;
  const bool putsState =
      verb == "done" || verb == "drop" || verb == "not_a_task" || verb == "reopen";
  const bool putsDay =
      verb == "today" || verb == "tomorrow" || verb == "next_week" || verb == "day";
  const bool putsSnooze = putsDay || verb == "later";
  const bool putsTitle = verb == "rename";

  json::Array titles;
  for (int64_t id : change->added) {
    std::optional<std::string> title =
        store_.dbQueue().write([&](platform::Database& db) -> std::optional<std::string> {
          std::optional<WorkItemRecord> item = store::workItem(db, id);
          if (!item) return std::nullopt;
          store::setWorkState(db, id, WorkState::dropped, now, closer, surface);
          return item->title;
        });
    if (title) titles.emplace_back(*title);
  }
  for (const WorkItemRecord& was : change->before) {
    if (!was.id) continue;
    const int64_t id = *was.id;
    const bool found = store_.dbQueue().write([&](platform::Database& db) {
      std::optional<WorkItemRecord> item = store::workItem(db, id);
      if (!item) return false;
      if (putsState && item->state != was.state) {
        bool settled = false;
        if (!isOpen(item->state) && isOpen(was.state)) {
          settled = store::reopenWorkItem(db, id, closer, surface, now);
        }
        if (!settled) store::setWorkState(db, id, was.state, now, closer, surface);
      }
      if (putsDay && item->scheduledFor != was.scheduledFor) {
        store::scheduleWorkItem(db, id, was.scheduledFor, now);
      }
      if (putsSnooze) {
        if (was.snoozedUntil) {
          store::snoozeWorkItem(db, id, *was.snoozedUntil, now);
        } else if (item->snoozedUntil) {
          store::unsnoozeWorkItem(db, id, now);
        }
      }
      if (putsTitle && item->title != was.title) {
        store::retitleWorkItem(db, id, was.title, now);
      }
      return true;
    });
    if (found) titles.emplace_back(was.title);
  }
  const size_t undone = titles.size();
  return ToolResult::success(object({{"undone", static_cast<int64_t>(undone)},
                                     {"tasks", std::move(titles)},
                                     {"next_step", "Put back as it was before the last change."}}),
                             "undid " + std::to_string(undone) + " task(s)");
}

}  // namespace tavrel::tools
