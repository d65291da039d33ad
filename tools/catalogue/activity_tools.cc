#include "tools/catalogue/activity_tools.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "tools/catalogue/result_rows.h"
#include "tools/schema.h"
#include "tools/text_budget.h"

namespace tavrel::tools {

namespace {

ToolJSON boundedInteger(const char* description, int64_t defaultValue, int64_t minimum,
                        int64_t maximum) {
  return object({{"type", "integer"},
                 {"description", description},
                 {"default", defaultValue},
                 {"minimum", minimum},
                 {"maximum", maximum}});
}

ToolDefinition recentActivityDefinition() {
  ToolDefinition d;
  d.name = "get_recent_activity";
  d.description =
      "Use for \"what was I just doing?\" \u2014 the last few minutes of screen activity, "
      "newest first. Returns one row per snapshot: id, session id, local time, app, window "
      "title, URL, domain, seconds spent, a ~500-character excerpt. The cheapest tool here "
      "\u2014 no model is involved \u2014 so reach for it before searching when the question is "
      "about the immediate past. Terminal and agent rows carry session_name: what the user "
      "calls that window \u2014 use it, never a directory or a hash. Excerpts are cut short "
      "\u2014 open get_snapshots with the ids before quoting exact wording, numbers, dates or "
      "message bodies.";
  d.mcpDescription =
      "Use for \"what was I just doing?\" \u2014 the last few minutes of screen activity, "
      "newest first. Returns a row per snapshot \u2014 ids, local time, app, title, URL, "
      "seconds spent, a short excerpt; open get_snapshots before quoting.";
  d.inputSchema = Schema::object(
      {{"minutes",
        boundedInteger(
            "How far back to look. 30 covers the immediate past; a whole morning is 240.", 30, 1,
            1440)},
       {"limit", boundedInteger("Maximum rows returned, newest first.", 50, 1, 200)}});
  d.kind = ToolKind::retrieval;
  return d;
}

ToolDefinition workingMemoryDefinition() {
  ToolDefinition d;
  d.name = "get_working_memory";
  d.description =
      "Use for \"what have I been working on for the last few hours?\", and to load the user's "
      "current context before drafting or rewriting text in their voice. Returns the sessions "
      "overlapping the window, newest first \u2014 app, title, URL, identity key, snapshot "
      "count \u2014 each with the full text of its latest snapshot. Prefer it over "
      "search_memory for the present few hours; a client without full-text permission gets "
      "the first 1,000 characters of each session with truncated: true, and should ask the "
      "user to enable full text, not quote a cut string. Terminal and agent rows carry "
      "session_name: what the user calls that window \u2014 use it, never a directory or a "
      "hash. unsent_input is text at the pane's \u276F prompt: typed, never sent \u2014 report "
      "it as a draft, never as something the user said. Sessions past `limit` or this call's "
      "text budget are left out and counted in omitted_count, never returned empty: narrow "
      "`hours`, or open them with read_session.";
  d.mcpDescription =
      "Use for \"what have I been working on for the last few hours?\", and to load the user's "
      "current context before drafting or rewriting text in their voice. Returns those "
      "sessions newest first, each with the full text of its latest snapshot, and counts the "
      "rest as omitted_count.";
  d.inputSchema = Schema::object(
      {{"hours",
        boundedInteger(
            "How far back the window reaches; 3 is what the app itself calls working memory.", 3, 1,
            24)},
       {"limit",
        boundedInteger(
            "Most sessions returned, newest first. Older ones are counted in omitted_count.", 50, 1,
            200)},
       {"text", Schema::boolean("Send each session's latest text. false returns the index alone "
                                "\u2014 app, title, URL, counts, text_chars \u2014 fits any "
                                "client; open what you need with read_session.",
                                true)}});
  d.kind = ToolKind::retrieval;
  return d;
}

int64_t intArgument(const ToolJSON& arguments, const char* key, int64_t fallback) {
  const ToolJSON* value = member(arguments, key);
  return (value ? intValue(*value) : std::nullopt).value_or(fallback);
}

}  // namespace

std::vector<sessions::ActivityItem> SessionActivity::recentActivity(int64_t minutes, int64_t limit,
                                                                    int64_t excerptChars,
                                                                    int64_t now) {
  return sessions_.recentActivity(minutes, limit, excerptChars, now);
}

std::vector<sessions::WorkingMemoryItem> SessionActivity::workingMemory(int64_t hours,
                                                                        int64_t now) {
  return sessions_.workingMemory(hours, now);
}

RecentActivityTool::RecentActivityTool(std::shared_ptr<RecentActivityReading> activity)
    : activity_(std::move(activity)), definition_(recentActivityDefinition()) {}

ToolResult RecentActivityTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const int64_t minutes = intArgument(arguments, "minutes", 30);
  const int64_t limit = intArgument(arguments, "limit", 50);
  std::vector<sessions::ActivityItem> items =
      activity_->recentActivity(minutes, limit, 500, context.now);
  std::set<std::string> apps;
  json::Array rows;
  for (const auto& item : items) {
    apps.insert(item.appBundleID);
    rows.push_back(Rows::activity(item));
  }
  const int64_t count = static_cast<int64_t>(items.size());
  ToolJSON payload =
      object({{"minutes", minutes}, {"count", count}, {"items", ToolJSON(std::move(rows))}});
  Rows::setInstant(payload, "from", context.now - minutes * 60'000);
  Rows::setInstant(payload, "to", context.now);
  return ToolResult::success(std::move(payload), std::to_string(count) +
                                                     " snapshot(s) in the last " +
                                                     std::to_string(minutes) + " min across " +
                                                     std::to_string(apps.size()) + " app(s)");
}

WorkingMemoryTool::WorkingMemoryTool(std::shared_ptr<RecentActivityReading> activity)
    : activity_(std::move(activity)), definition_(workingMemoryDefinition()) {}

ToolResult WorkingMemoryTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const int64_t hours = intArgument(arguments, "hours", 3);
  const int64_t limit = intArgument(arguments, "limit", 50);
  const ToolJSON* textValue = member(arguments, "text");
  const bool text = (textValue ? boolValue(*textValue) : std::nullopt).value_or(true);
  std::vector<sessions::WorkingMemoryItem> items = activity_->workingMemory(hours, context.now);

  TextBudget budget;
  budget.remaining = std::max<int64_t>(context.maxTextChars, 0);
  if (!context.allowFullText) budget.perItem = ToolContext::previewChars;
  json::Array rows;
  int64_t omitted = 0;
  int64_t truncated = 0;
  for (const auto& item : items) {
    if (static_cast<int64_t>(rows.size()) >= limit || (text && budget.remaining < 1)) {
      ++omitted;
      continue;
    }
    if (text) {
      ToolJSON row = Rows::workingMemory(item, budget);
      if (row.find("truncated")->asBool()) ++truncated;
      rows.push_back(std::move(row));
    } else {
      rows.push_back(Rows::workingMemoryIndex(item));
    }
  }
  const int64_t count = static_cast<int64_t>(rows.size());
  ToolJSON payload = object({{"hours", hours},
                             {"count", count},
                             {"omitted_count", omitted},
                             {"full_text", context.allowFullText},
                             {"text", text},
                             {"sessions", ToolJSON(std::move(rows))}});
  Rows::setInstant(payload, "from", context.now - hours * 3'600'000);
  Rows::setInstant(payload, "to", context.now);
  if (omitted > 0) {
    payload.set(
        "next_step",
        text ? std::to_string(omitted) +
                   " older session(s) in this window were left out \u2014 past `limit` or past "
                   "the call's text budget; the " +
                   std::to_string(count) +
                   " newest are here. Ask again with text: false for the whole index, a smaller "
                   "`hours`, or open a session directly with read_session."
             : std::to_string(omitted) +
                   " older session(s) in this window are past `limit`. Raise `limit`, or narrow "
                   "`hours`.");
  }
  return ToolResult::success(std::move(payload),
                             std::to_string(count) + " session(s) in the last " +
                                 std::to_string(hours) + "h, " + std::to_string(truncated) +
                                 " truncated, " + std::to_string(omitted) +
                                 " omitted, text=" + (text ? "true" : "false"));
}

}  // namespace tavrel::tools
