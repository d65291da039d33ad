// Accepting a model's reading and folding rows into the work list.
#include "memory/work/work_screen_list_apply.h"

#include "platform/text.h"
#include "platform/zone_days.h"
#include "store/merges/promise_rows.h"
#include "store/records/work_identity.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_context.h"
#include "store/work/work_items.h"
#include "store/work/work_state.h"

namespace tavrel::memory::WorkScreenLists {

namespace {

constexpr size_t kMaxTasks = 40;
constexpr size_t kMaxListTitleChars = 200;
constexpr int kEarliestDueDays = 60;
constexpr int kLatestDueDays = 366;

bool isOpen(store::WorkState s) {
  return s == store::WorkState::queued || s == store::WorkState::doing ||
         s == store::WorkState::waiting;
}

store::WorkItemRecord newItem(const Row& row, App app, int64_t now) {
  store::WorkItemRecord r;
  r.key = key(app, row.title);
  r.sourceKind = store::WorkSourceKind::list;
  r.title = row.title;
  r.state = store::WorkState::queued;
  r.dueAt = row.dueAt;
  if (row.dueAt) r.duePrecision = "day";
  r.createdAt = now;
  r.updatedAt = now;
  r.touchedAt = now;
  return r;
}

// `days` calendar days from the day start `start` (negative: back), or `start` when the
// calendar cannot answer.
int64_t movedDays(platform::ZoneDays& days, int64_t start, int count) {
  int64_t at = start;
  for (int i = 0; i < count; ++i) {
    auto next = days.nextDayStart(at);
    if (!next) return start;
    at = *next;
  }
  for (int i = 0; i > count; --i) {
    auto previous = days.dayStart(at - 1);
    if (!previous) return start;
    at = *previous;
  }
  return at;
}

}  // namespace

const llm::JSONValue& schema() {
  using llm::JSONValue;
  static const JSONValue value = [] {
    auto property = [](JSONValue type, const char* description) {
      return JSONValue::object({{"type", std::move(type)}, {"description", description}});
    };
    JSONValue task = JSONValue::object(
        {{"type", "object"},
         {"properties",
          JSONValue::object(
              {{"title", property("string",
                                  "The task's title, copied exactly from one line of "
                                  "the window.")},
               {"done", property("boolean", "True only when the window shows it completed.")},
               {"due", property(JSONValue(JSONValue::Array{"string", "null"}),
                                "The day it is due or planned for, yyyy-MM-dd, or null.")},
               {"today", property("boolean",
                                  "True when it is in a view of today's tasks or due "
                                  "today.")}})},
         {"required", JSONValue(JSONValue::Array{"title", "done", "due", "today"})},
         {"additionalProperties", false}});
    return JSONValue::object(
        {{"type", "object"},
         {"properties",
          JSONValue::object(
              {{"tasks",
                JSONValue::object({{"type", "array"},
                                   {"description",
                                    "The person's tasks on this window, in the order it shows "
                                    "them."},
                                   {"items", task}})}})},
         {"required", JSONValue(JSONValue::Array{"tasks"})},
         {"additionalProperties", false}});
  }();
  return value;
}

const std::set<std::string>& furniture() {
  static const std::set<std::string> texts = {
      "inbox",     "today",    "upcoming",   "my day",           "my issues",
      "add task",  "new task", "new issue",  "filters & labels", "filters labels",
      "completed", "tasks",    "projects",   "search",           "settings",
      "busy",      "lunch",    "focus time", "out of office",    "ooo",
      "free",      "untitled", "no title"};
  return texts;
}

std::string why(const Row& row, App app) {
  if (row.onToday && app == App::microsoftTodo) return "On My Day in Microsoft To Do.";
  if (row.list && !row.list->empty()) {
    return "In " + *row.list + " in " + std::string(name(app)) + ".";
  }
  return "On your list in " + std::string(name(app)) + ".";
}

std::optional<std::vector<Row>> accept(const Output& output, std::string_view text,
                                       int64_t capturedAt, std::string_view zoneID) {
  if (output.tasks.size() > kMaxTasks) return std::nullopt;
  std::string window = normalise(text);
  platform::ZoneDays days(zoneID);
  int64_t today = days.dayStart(capturedAt).value_or(capturedAt);
  int64_t earliest = movedDays(days, today, -kEarliestDueDays);
  int64_t latest = movedDays(days, today, kLatestDueDays);
  std::vector<Row> rows;
  std::set<std::string> seen;
  for (const Output::Task& task : output.tasks) {
    std::string title = platform::trimmed(task.title, platform::TrimSet::whitespacesAndNewlines);
    std::string n = normalise(title);
    if (platform::graphemeCount(n) < 2 || platform::graphemeCount(title) > kMaxListTitleChars) {
      return std::nullopt;
    }
    if (furniture().count(n)) return std::nullopt;
    if (window.find(n) == std::string::npos) return std::nullopt;
    std::optional<int64_t> dueAt;
    std::string due =
        task.due ? platform::trimmed(*task.due, platform::TrimSet::whitespaces) : std::string();
    if (!due.empty()) {
      auto day = isoDay(due, zoneID);
      if (!day || *day < earliest || *day > latest) return std::nullopt;
      dueAt = endOfDay(*day, zoneID);
    }
    if (!seen.insert(store::normalizedTitle(title)).second) continue;
    rows.push_back({title, std::nullopt, dueAt, task.done, task.today, false});
  }
  return rows;
}

Outcome apply(const std::vector<Row>& rows, App app, int64_t snapshotID, store::TavrelStore& store,
              int64_t now, std::string_view today) {
  // 1. The app's list items, and the titles the stored window shows ticked when read by rule.
  std::string prefix = "list:" + std::string(enumText(app)) + ":";
  std::vector<store::WorkItemRecord> listItems = store::openWorkItems(store, prefix);
  std::set<std::string> ticked;
  if (auto snapshot = store::snapshot(store, snapshotID)) {
    if (reader(*snapshot) == Reader::rules(app)) {
      auto again = readByRule(Reader::rules(app), snapshot->text, snapshot->capturedAt, "");
      for (const Row& r : again.value_or(std::vector<Row>{})) {
        if (r.isCompleted) ticked.insert(store::normalizedTitle(r.title));
      }
    }
  }

  Outcome outcome;
  for (const Row& row : rows) {
    std::string rowKey = key(app, row.title);
    std::string titleKey = store::normalizedTitle(row.title);
    std::optional<store::WorkItemRecord> matched = store::workItemByKey(store, rowKey);
    if (!matched) {
      for (const auto& item : listItems) {
        if (store::normalizedTitle(item.title) == titleKey) {
          matched = item;
          break;
        }
      }
    }

    if (row.isCompleted) {
      if (row.readByRule && ticked.count(titleKey) && matched && matched->id &&
          isOpen(matched->state)) {
        store::WorkCloseRequest close;
        close.workItemID = *matched->id;
        close.to = store::WorkState::done;
        close.closedBy = store::WorkCloser::tool;
        close.surface = store::WorkSurface::screenList;
        close.evidenceClass = store::WorkEvidenceClass::toolClosed;
        close.evidenceRef = "snapshot:" + std::to_string(snapshotID);
        if (auto s = store::snapshot(store, snapshotID)) close.evidenceAt = s->capturedAt;
        close.rule = std::string(enumText(app));
        close.why = "Ticked in " + std::string(name(app)) + ".";
        close.at = now;
        if (store::closeWorkItem(store, close).kind == store::WorkCloseResult::Kind::closed) {
          ++outcome.completed;
        }
      }
      continue;
    }

    std::optional<int64_t> itemID;
    std::optional<std::string> scheduledFor;
    if (!matched) {
      // The new item and its first context row stand or fall together.
      store::WorkItemRecord record = newItem(row, app, now);
      store::WorkUpsert up = store.dbQueue().write([&](platform::Database& db) {
        store::WorkUpsert u = store::upsertWorkItem(db, record);
        if (u.inserted) {
          store::WorkContextRecord context;
          context.workItemID = u.id;
          context.snapshotID = snapshotID;
          context.kind = "page";
          context.why = why(row, app);
          context.rule = "list";
          context.confidence = 1.0;
          context.pinned = false;
          context.addedAt = now;
          store::attachWorkContext(db, context);
        }
        return u;
      });
      if (up.inserted) ++outcome.added;
      itemID = up.id;
    } else if (!isOpen(matched->state)) {
      continue;
    } else {
      if (matched->key == rowKey && row.dueAt) store::upsertWorkItem(store, newItem(row, app, now));
      ++outcome.updated;
      itemID = matched->id;
      scheduledFor = matched->scheduledFor;
    }

    if (row.onToday && itemID && scheduledFor != std::optional<std::string>(today)) {
      store::scheduleWorkItem(store, *itemID, std::string(today), now);
      ++outcome.scheduled;
    }
  }
  return outcome;
}

}  // namespace tavrel::memory::WorkScreenLists
