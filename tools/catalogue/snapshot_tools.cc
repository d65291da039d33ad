#include "tools/catalogue/snapshot_tools.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tools/catalogue/result_rows.h"
#include "tools/schema.h"
#include "tools/search_terms.h"
#include "tools/text_budget.h"

namespace tavrel::tools {

namespace {

ToolDefinition getSnapshotsDefinition() {
  ToolDefinition d;
  d.name = "get_snapshots";
  d.description =
      "Use whenever a quote, number, date, URL, decision or message body is about to be "
      "stated: this is the only tool that returns untruncated snapshot text, and snapshots are "
      "the source of truth everything else is summarized from. Takes ids from search_memory, "
      "get_recent_activity or read_session and returns each full record \u2014 text, app, "
      "window title, URL, domain, local time, duration, which sensitive kinds were masked, "
      "revision and session id \u2014 in order, unknown ids under `missing`. Terminal and "
      "agent rows carry session_name: what the user calls that window \u2014 use it, never a "
      "directory or a hash. unsent_input is text at the pane's \u276F prompt: typed, never sent "
      "\u2014 report it as a draft, never as something the user said. Text is cut only without "
      "full-text permission or once the per-call budget runs out; the row's `truncated` flag "
      "says so. Ask for the few ids you need, not a page of search results.";
  d.mcpDescription =
      "Use whenever a quote, number, date, URL, decision or message body is about to be "
      "stated: this is the only tool that returns untruncated snapshot text, and snapshots are "
      "the source of truth everything else is summarized from. Takes ids from the other tools "
      "and returns each full record: text, app, title, URL, domain, time, duration, session "
      "id.";
  d.inputSchema = Schema::object(
      {{"ids", Schema::integerArray("Snapshot ids, in the order you want them back.", 1, 50)},
       {"query", object({{"type", "string"},
                         {"description", "Search words; a cut text keeps the window on them."}})}},
      {"ids"});
  d.kind = ToolKind::retrieval;
  return d;
}

ToolDefinition readSessionDefinition() {
  ToolDefinition d;
  d.name = "read_session";
  d.description =
      "Use to read one continuous stretch of work end to end \u2014 a whole email thread, a "
      "Slack channel, a document or a coding session \u2014 once search_memory or "
      "get_recent_activity has told you which session it is. Returns the session record (app, "
      "identity key, start, end, snapshot count), the most recent `limit` snapshots in order, "
      "oldest first, as excerpts, and the full text of the latest snapshot. Repeats are one "
      "row; newest rows keep excerpts. Older snapshots are excerpts on purpose: pass their ids "
      "to get_snapshots to quote from the middle of a session. Excerpts share this call's "
      "character budget and are cut further without full-text permission, so a row with "
      "truncated: true is not to quote from.";
  d.mcpDescription =
      "Use to read one continuous stretch of work end to end \u2014 a whole email thread, a "
      "Slack channel, a document or a coding session \u2014 once search_memory or "
      "get_recent_activity has told you which session it is. Returns the session record and "
      "its snapshots as excerpts, the latest one in full; open get_snapshots before quoting an "
      "excerpt.";
  d.inputSchema = Schema::object(
      {{"session_id",
        object({{"type", "integer"},
                {"description", "Session id, from the session_id of a search hit or activity row."},
                {"minimum", 1}})},
       {"limit", object({{"type", "integer"},
                         {"description",
                          "How many snapshots to return, most recent last. 200 covers a long "
                          "working session."},
                         {"default", 200},
                         {"minimum", 1},
                         {"maximum", 500}})}},
      {"session_id"});
  d.kind = ToolKind::retrieval;
  return d;
}

// The budget of one call: `remaining` characters in all, 1,000 per text without full text.
TextBudget snapshotBudget(int64_t remaining, const ToolContext& context) {
  TextBudget budget;
  budget.remaining = std::max<int64_t>(remaining, 0);
  if (!context.allowFullText) budget.perItem = ToolContext::previewChars;
  return budget;
}

bool rowTruncated(const ToolJSON& row) {
  const ToolJSON* t = row.find("truncated");
  return t && t->isBool() && t->asBool();
}

}  // namespace

GetSnapshotsTool::GetSnapshotsTool(std::shared_ptr<SnapshotRecordReading> records)
    : records_(std::move(records)), definition_(getSnapshotsDefinition()) {}

GetSnapshotsTool::GetSnapshotsTool(store::TavrelStore& store)
    : GetSnapshotsTool(std::make_shared<StoreRecords>(store)) {}

ToolResult GetSnapshotsTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const ToolJSON* idsValue = member(arguments, "ids");
  const json::Array* idArray = idsValue ? arrayValue(*idsValue) : nullptr;
  if (!idArray) throw ToolArgumentError("ids", "needs at least one snapshot id");
  std::vector<int64_t> ids;
  for (const ToolJSON& element : *idArray) {
    if (auto id = intValue(element)) ids.push_back(*id);
  }
  if (ids.empty()) throw ToolArgumentError("ids", "needs at least one snapshot id");

  std::vector<store::SnapshotRecord> records = records_->snapshots(ids);
  std::set<int64_t> found;
  std::vector<int64_t> foundIDs;
  for (const auto& r : records) {
    if (r.id) {
      found.insert(*r.id);
      foundIDs.push_back(*r.id);
    }
  }
  json::Array missing;
  for (int64_t id : ids) {
    if (!found.count(id)) missing.push_back(id);
  }
  const ToolJSON* query = member(arguments, "query");
  const std::string* queryText = query ? stringValue(*query) : nullptr;
  std::vector<std::string> terms = SearchTerms::parse(queryText ? *queryText : std::string());
  TextBudget budget = snapshotBudget(context.maxTextChars, context);
  std::set<int64_t> read = records_->screenRead(foundIDs);

  json::Array rows;
  int64_t truncated = 0;
  for (const auto& record : records) {
    ToolJSON row = Rows::snapshot(record, budget, terms);
    if (record.id && read.count(*record.id)) row = ReadSessionTool::markedScreenRead(row);
    if (rowTruncated(row)) ++truncated;
    rows.push_back(std::move(row));
  }
  const int64_t rowCount = static_cast<int64_t>(rows.size());
  const int64_t missingCount = static_cast<int64_t>(missing.size());
  ToolJSON payload = object({{"count", rowCount},
                             {"full_text", context.allowFullText},
                             {"snapshots", ToolJSON(std::move(rows))},
                             {"missing", ToolJSON(std::move(missing))}});
  if (!read.empty()) payload.set("note", ScreenRead::note);
  std::string summary = std::to_string(rowCount) + " of " + std::to_string(ids.size()) +
                        " snapshot(s), " + std::to_string(truncated) + " truncated, " +
                        std::to_string(missingCount) + " missing";
  if (!read.empty()) summary += ", " + std::to_string(read.size()) + " read from the screen";
  return ToolResult::success(std::move(payload), std::move(summary));
}

ReadSessionTool::ReadSessionTool(std::shared_ptr<SnapshotRecordReading> records)
    : records_(std::move(records)), definition_(readSessionDefinition()) {}

ReadSessionTool::ReadSessionTool(store::TavrelStore& store)
    : ReadSessionTool(std::make_shared<StoreRecords>(store)) {}

std::vector<ReadSessionTool::SnapshotRun> ReadSessionTool::runs(
    const std::vector<store::SnapshotRecord>& snapshots) {
  std::vector<SnapshotRun> out;
  for (const auto& s : snapshots) {
    if (!out.empty()) {
      SnapshotRun& run = out.back();
      if (run.snapshot.textHash == s.textHash && run.snapshot.windowTitle == s.windowTitle &&
          run.snapshot.url == s.url) {
        run.repeats += 1;
        run.firstAt = std::min(run.firstAt, s.capturedAt);
        run.lastAt = std::max(run.lastAt, s.capturedAt);
        if (s.id) run.frameIDs.push_back(*s.id);
        run.snapshot = s;
        continue;
      }
    }
    SnapshotRun run;
    run.snapshot = s;
    run.firstAt = run.lastAt = s.capturedAt;
    if (s.id) run.frameIDs.push_back(*s.id);
    out.push_back(std::move(run));
  }
  return out;
}

ToolJSON ReadSessionTool::markedScreenRead(ToolJSON row) {
  if (row.isObject()) row.set("read_from_screen", true);
  return row;
}

ToolResult ReadSessionTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const ToolJSON* idValue = member(arguments, "session_id");
  std::optional<int64_t> id = idValue ? intValue(*idValue) : std::nullopt;
  if (!id) throw ToolArgumentError("session_id", "is required");
  std::optional<store::SessionRecord> session = records_->session(*id);
  if (!session) {
    return ToolResult::failure(ToolErrorCode::notFound,
                               "read_session: no session with id " + std::to_string(*id));
  }
  const ToolJSON* limitValue = member(arguments, "limit");
  int64_t limit = (limitValue ? intValue(*limitValue) : std::nullopt).value_or(200);
  int64_t total = records_->snapshotCount(*id);
  std::vector<store::SnapshotRecord> snapshots = records_->snapshotsInSession(*id, limit);

  // The newest moment in full, from half of the call's characters.
  const int64_t half = std::max<int64_t>(context.maxTextChars / 2, 0);
  ToolJSON latest;
  int64_t used = 0;
  if (!snapshots.empty()) {
    TextBudget latestBudget = snapshotBudget(half, context);
    latest = Rows::snapshot(snapshots.back(), latestBudget, {});
    used = half - latestBudget.remaining;
  }
  TextBudget budget = snapshotBudget(context.maxTextChars - used, context);
  std::vector<SnapshotRun> sessionRuns = runs(snapshots);

  // Built newest first so that the newest rows are served first from the budget.
  std::vector<ToolJSON> rows(sessionRuns.size());
  for (size_t i = sessionRuns.size(); i-- > 0;) {
    const SnapshotRun& run = sessionRuns[i];
    std::vector<int64_t> newestFirst(run.frameIDs.rbegin(), run.frameIDs.rend());
    rows[i] = Rows::snapshotSummary(run.snapshot, 400, budget, run.repeats, run.firstAt, run.lastAt,
                                    newestFirst);
  }

  std::vector<int64_t> fetchedIDs;
  for (const auto& s : snapshots) {
    if (s.id) fetchedIDs.push_back(*s.id);
  }
  std::set<int64_t> read = records_->screenRead(fetchedIDs);
  ToolJSON sessionRow = Rows::session(*session, total);
  if (!read.empty()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& frames = sessionRuns[i].frameIDs;
      if (std::any_of(frames.begin(), frames.end(), [&](int64_t f) { return read.count(f); })) {
        rows[i] = markedScreenRead(rows[i]);
      }
    }
    if (snapshots.back().id && read.count(*snapshots.back().id)) latest = markedScreenRead(latest);
    sessionRow = markedScreenRead(sessionRow);
  }

  int64_t truncated = 0;
  for (const auto& row : rows) truncated += rowTruncated(row) ? 1 : 0;
  if (!latest.isNull() && rowTruncated(latest)) ++truncated;
  const int64_t count = static_cast<int64_t>(rows.size());
  ToolJSON payload = object({{"session", sessionRow},
                             {"full_text", context.allowFullText},
                             {"limit", limit},
                             {"count", count},
                             {"snapshot_count", total},
                             {"truncated", truncated > 0 || count < total},
                             {"snapshots", ToolJSON(json::Array(rows.begin(), rows.end()))},
                             {"latest", latest}});
  if (!read.empty()) {
    payload.set("read_from", ScreenRead::phrase);
    payload.set("note", ScreenRead::note);
  }
  std::string summary = "session " + std::to_string(*id) + ": " + std::to_string(count) + " of " +
                        std::to_string(total) + " snapshot(s) in " + session->appBundleID + ", " +
                        std::to_string(truncated) + " truncated";
  if (!read.empty()) summary += ", read from the screen";
  return ToolResult::success(std::move(payload), std::move(summary));
}

}  // namespace tavrel::tools
