// Screen list readers and the three rule layouts.
#include "memory/work/work_screen_lists.h"

#include <set>

#include "memory/work/work_text.h"
#include "platform/text.h"
#include "store/records/work_identity.h"

namespace tavrel::memory::WorkScreenLists {

namespace {

constexpr size_t kMaxTitleChars = 200;
constexpr std::string_view kIncompleteMarker = ", Incomplete task";
constexpr std::string_view kCompletedMarker = ", Completed task";
constexpr std::string_view kListOptions = "List options";
constexpr std::string_view kMyDay = "My Day";

const std::set<std::string>& todoSmartViews() {
  static const std::set<std::string> views = {"My Day", "Important", "Planned", "Tasks",
                                              "Assigned to me"};
  return views;
}
const std::set<std::string>& todoistOpenMarkers() {
  static const std::set<std::string> markers = {"complete task", "завершить задачу"};
  return markers;
}
const std::set<std::string>& todoistTickedMarkers() {
  static const std::set<std::string> markers = {"uncomplete task", "отменить завершение задачи"};
  return markers;
}
const std::set<std::string>& linearOpenStates() {
  static const std::set<std::string> states = {"todo", "to do", "in progress", "in review"};
  return states;
}
const std::set<std::string>& linearDoneStates() {
  static const std::set<std::string> states = {"done"};
  return states;
}
const std::set<std::string>& linearNoRowStates() {
  static const std::set<std::string> states = {"backlog", "triage", "canceled", "cancelled",
                                               "duplicate"};
  return states;
}

bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// The text split at line breaks, runs of breaks giving no empty piece; not trimmed.
std::vector<std::string> rawLines(std::string_view text) {
  std::vector<std::string> out;
  size_t offset = 0, start = 0;
  while (offset < text.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(text, offset);
    if (isLineBreak(c)) {
      if (at > start) out.emplace_back(text.substr(start, at - start));
      start = offset;
    }
  }
  if (text.size() > start) out.emplace_back(text.substr(start));
  return out;
}

std::string horizontalTrimmed(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

bool fitsTitle(const std::string& title) {
  return !title.empty() && platform::graphemeCount(title) <= kMaxTitleChars;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view name(App app) {
  switch (app) {
    case App::microsoftTodo:
      return "Microsoft To Do";
    case App::todoist:
      return "Todoist";
    case App::linear:
      return "Linear";
    case App::calendar:
      return "your calendar";
  }
  return "";
}

const std::map<std::string, App>& bundleIDs() {
  static const std::map<std::string, App> table = {
      {"com.microsoft.to-do-mac", App::microsoftTodo},
      {"com.todoist.mac.Todoist", App::todoist},
      {"com.linear", App::linear},
      {"com.apple.iCal", App::calendar},
      {"com.cron.electron", App::calendar},
  };
  return table;
}

const std::map<std::string, App>& domains() {
  static const std::map<std::string, App> table = {
      {"to-do.office.com", App::microsoftTodo},
      {"to-do.live.com", App::microsoftTodo},
      {"app.todoist.com", App::todoist},
      {"todoist.com", App::todoist},
      {"linear.app", App::linear},
      {"calendar.google.com", App::calendar},
      {"calendar.notion.so", App::calendar},
  };
  return table;
}

std::optional<Reader> reader(std::string_view bundleID, const std::optional<std::string>& domain,
                             const std::optional<std::string>& url,
                             const std::optional<std::string>& windowTitle) {
  if (bundleID == "com.microsoft.to-do-mac") return Reader::rules(App::microsoftTodo);
  std::optional<App> app;
  if (domain) {
    if (auto d = domains().find(*domain); d != domains().end()) app = d->second;
  }
  if (!app) {
    if (auto b = bundleIDs().find(std::string(bundleID)); b != bundleIDs().end()) app = b->second;
  }
  if (!app) return std::nullopt;
  if (*app != App::linear) return Reader::model(*app);
  bool ownIssues =
      platform::lowercased(url.value_or("")).find("/my-issues") != std::string::npos ||
      platform::lowercased(windowTitle.value_or("")).find("my issues") != std::string::npos;
  if (!ownIssues) return std::nullopt;
  return Reader::model(App::linear);
}

std::optional<Reader> reader(const store::SnapshotRecord& snapshot) {
  auto r = reader(snapshot.appBundleID, snapshot.domain, snapshot.url, snapshot.windowTitle);
  if (r && !r->byRules) {
    auto layout = ruleLayout(r->app, snapshot.text);
    if (layout && !layout->empty()) return Reader::rules(r->app);
  }
  return r;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& line : rawLines(text)) out.push_back(horizontalTrimmed(line));
  return out;
}

std::string normalise(std::string_view text) {
  std::string lower = platform::lowercased(text);
  std::vector<std::string> words;
  std::string word;
  size_t offset = 0;
  auto flush = [&] {
    std::string w = WorkText::punctuationTrimmed(word);
    if (!w.empty()) words.push_back(std::move(w));
    word.clear();
  };
  while (offset < lower.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(lower, offset);
    if (platform::isWhiteSpace(c) || isLineBreak(c)) {
      flush();
    } else {
      word.append(lower, at, offset - at);
    }
  }
  flush();
  return platform::join(words, " ");
}

std::optional<Row> microsoftTodoRow(std::string_view line, int64_t capturedAt,
                                    std::string_view zoneID) {
  size_t incomplete = line.find(kIncompleteMarker);
  size_t completed = line.find(kCompletedMarker);
  if (incomplete == std::string_view::npos && completed == std::string_view::npos) {
    return std::nullopt;
  }
  bool isCompleted = completed < incomplete;
  size_t at = isCompleted ? completed : incomplete;
  size_t markerLength = isCompleted ? kCompletedMarker.size() : kIncompleteMarker.size();
  Row row;
  row.title = horizontalTrimmed(line.substr(0, at));
  if (!fitsTitle(row.title)) return std::nullopt;
  row.isCompleted = isCompleted;

  std::vector<std::string> parts;
  std::string_view rest = line.substr(at + markerLength);
  size_t start = 0;
  while (true) {
    size_t comma = rest.find(", ", start);
    parts.push_back(horizontalTrimmed(rest.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 2;
  }
  if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());

  std::optional<std::string> due;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    if (startsWith(part, "From ")) {
      if (!row.list) row.list = part.substr(5);
    } else if (startsWith(part, "Due ")) {
      if (due) continue;
      due = part.substr(4);
      if (k + 1 < parts.size() && looksLikeDate(parts[k + 1])) {
        *due += ", " + parts[k + 1];
        ++k;
      }
    }
  }
  if (due) row.dueAt = dueDay(*due, capturedAt, zoneID);
  return row;
}

std::vector<Row> microsoftTodoRows(std::string_view text, int64_t capturedAt,
                                   std::string_view zoneID) {
  std::vector<std::string> all = rawLines(text);
  std::optional<std::string> header;
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k] == kListOptions) {
      if (k + 1 < all.size()) header = all[k + 1];
      break;
    }
  }
  bool myDay = header && *header == kMyDay;
  bool smartView = header && todoSmartViews().count(*header) > 0;
  std::vector<Row> out;
  std::set<std::string> seen;
  for (const std::string& line : all) {
    auto row = microsoftTodoRow(line, capturedAt, zoneID);
    if (!row || !(smartView || row->dueAt)) continue;
    if (!seen.insert(store::normalizedTitle(row->title)).second) continue;
    row->onToday = myDay;
    row->readByRule = true;
    out.push_back(std::move(*row));
  }
  return out;
}

std::vector<RuleRow> todoistLayout(std::string_view text) {
  std::vector<RuleRow> out;
  for (const std::string& line : lines(text)) {
    std::string n = normalise(line);
    bool ticked = todoistTickedMarkers().count(n) > 0;
    if (ticked || todoistOpenMarkers().count(n)) {
      out.push_back({"", ticked, std::nullopt});
      continue;
    }
    if (out.empty()) continue;
    RuleRow& row = out.back();
    if (row.title.empty()) {
      row.title = line;
    } else if (!row.due && looksLikeDay(line)) {
      row.due = line;
    }
  }
  return out;
}

bool isLinearIssueID(std::string_view line) {
  size_t hyphen = line.find('-');
  if (hyphen == std::string_view::npos || line.find('-', hyphen + 1) != std::string_view::npos) {
    return false;
  }
  auto team = WorkText::characters(line.substr(0, hyphen));
  auto number = WorkText::characters(line.substr(hyphen + 1));
  if (team.size() < 1 || team.size() > 8 || number.size() == 0) return false;
  bool letter = false;
  for (const std::string& c : team.chars) {
    bool isUpper = WorkText::isLetter(c) && platform::lowercased(c) != c;
    if (!isUpper && !WorkText::isNumber(c)) return false;
    letter = letter || isUpper;
  }
  if (!letter) return false;
  for (const std::string& c : number.chars) {
    if (!WorkText::isNumber(c)) return false;
  }
  return true;
}

std::vector<RuleRow> linearLayout(std::string_view text) {
  struct Pending {
    std::optional<std::string> title;
    std::optional<std::string> state;
  };
  std::vector<Pending> pending;
  for (const std::string& line : lines(text)) {
    if (isLinearIssueID(line)) {
      pending.push_back({});
      continue;
    }
    if (pending.empty()) continue;
    Pending& issue = pending.back();
    std::string n = normalise(line);
    if (issue.state) {
      if (!issue.title) issue.title = line;
    } else if (linearOpenStates().count(n) || linearDoneStates().count(n) ||
               linearNoRowStates().count(n)) {
      issue.state = n;
    } else if (!issue.title) {
      issue.title = line;
    }
  }
  std::vector<RuleRow> out;
  for (const Pending& issue : pending) {
    if (!issue.title || !issue.state) continue;
    if (linearDoneStates().count(*issue.state)) {
      out.push_back({*issue.title, true, std::nullopt});
    } else if (linearOpenStates().count(*issue.state)) {
      out.push_back({*issue.title, false, std::nullopt});
    }
  }
  return out;
}

std::optional<std::vector<RuleRow>> ruleLayout(App app, std::string_view text) {
  std::vector<RuleRow> rows;
  switch (app) {
    case App::todoist:
      rows = todoistLayout(text);
      break;
    case App::linear:
      rows = linearLayout(text);
      break;
    case App::microsoftTodo:
    case App::calendar:
      return std::nullopt;
  }
  std::vector<RuleRow> out;
  std::set<std::string> seen;
  for (RuleRow& row : rows) {
    row.title = horizontalTrimmed(row.title);
    if (!fitsTitle(row.title)) continue;
    if (!seen.insert(store::normalizedTitle(row.title)).second) continue;
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<std::vector<Row>> readByRule(const Reader& reader, std::string_view text,
                                           int64_t capturedAt, std::string_view zoneID) {
  if (!reader.byRules) return std::nullopt;
  if (reader.app == App::microsoftTodo) return microsoftTodoRows(text, capturedAt, zoneID);
  auto layout = ruleLayout(reader.app, text);
  if (!layout || layout->empty()) return std::nullopt;
  std::vector<Row> out;
  for (const RuleRow& r : *layout) {
    Row row;
    row.title = r.title;
    row.isCompleted = r.isCompleted;
    if (r.due) row.dueAt = dueDay(*r.due, capturedAt, zoneID);
    row.readByRule = true;
    out.push_back(std::move(row));
  }
  return out;
}

std::string key(App app, std::string_view title) { return store::screenKey(enumText(app), title); }

}  // namespace tavrel::memory::WorkScreenLists
