#include "tools/catalogue/memory_tools.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "platform/text.h"
#include "platform/zone_calendar.h"
#include "tools/catalogue/catalogue_errors.h"
#include "tools/catalogue/result_rows.h"
#include "tools/schema.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"

namespace tavrel::tools {

namespace {

ToolJSON stringProperty(const char* description, std::optional<int64_t> minLength = {}) {
  ToolJSON p = object({{"type", "string"}, {"description", description}});
  if (minLength) p.set("minLength", *minLength);
  return p;
}

ToolJSON limitProperty(const char* description, int64_t defaultValue, int64_t maximum) {
  return object({{"type", "integer"},
                 {"description", description},
                 {"default", defaultValue},
                 {"minimum", 1},
                 {"maximum", maximum}});
}

template <typename E>
std::vector<std::string> enumWords() {
  std::vector<std::string> words;
  for (std::string_view w : enumTexts<E>.texts) words.emplace_back(w);
  return words;
}

template <typename E>
std::string enumList() {
  std::string out;
  for (const auto& w : enumWords<E>()) out += (out.empty() ? "" : ", ") + w;
  return out;
}

std::string isoText(int64_t ms) { return TimeFormatting::iso(ms, ""); }

// `ids` under `key`, only the last `cap` kept, with the full count and what was dropped.
void cappedIDs(const std::vector<int64_t>& ids, const std::string& key, size_t cap,
               ToolJSON& into) {
  size_t dropped = ids.size() > cap ? ids.size() - cap : 0;
  json::Array kept;
  for (size_t i = dropped; i < ids.size(); ++i) kept.push_back(ids[i]);
  into.set(key, ToolJSON(std::move(kept)));
  into.set(key + "_count", static_cast<int64_t>(ids.size()));
  if (dropped > 0) into.set(key + "_omitted", static_cast<int64_t>(dropped));
}

json::Array stringsJSON(const std::vector<std::string>& texts) {
  return json::Array(texts.begin(), texts.end());
}

template <typename Reader>
Reader& needReader(const std::shared_ptr<Reader>& reader, const char* service) {
  if (!reader) throw ToolCatalogueError::missingService(service);
  return *reader;
}

// ---- get_chronicle ----

ToolDefinition chronicleDefinition() {
  ToolDefinition d;
  d.name = "get_chronicle";
  d.description =
      "Use for whole periods rather than moments \u2014 \"what did I do last Wednesday?\", "
      "\"what did I work on this month?\" \u2014 starting at the coarsest level that answers "
      "the question and drilling down. Returns the stored summary for that period, its topics, "
      "and the session ids it was built from, at every level, so you can open the sessions "
      "with read_session and their snapshots with get_snapshots. A period still running "
      "\u2014 today, this week, this month \u2014 has no summary of its own yet and comes back "
      "as partial: true with the finished parts one level down, which is the answer for "
      "\"what have I done today\". The text is a lossy summary of summaries: paraphrase it, "
      "never quote it, and confirm any name, number, date or decision against the snapshots "
      "before you state it. A period with no row was never summarized, which is not the same "
      "as nothing having happened \u2014 say so, and fall back to search_memory over the "
      "window or get_time_report.";
  d.mcpDescription =
      "Use for whole periods rather than moments \u2014 \"what did I do last Wednesday?\", "
      "\"what did I work on this month?\" \u2014 starting at the coarsest level that answers "
      "the question and drilling down. Returns the period's stored summary, its topics and "
      "the session ids behind it \u2014 a summary of summaries, so open get_snapshots before "
      "quoting, and check names and numbers there.";
  d.inputSchema = Schema::object(
      {{"level", Schema::string("Granularity of the summary.", std::nullopt,
                                enumWords<store::ChronicleLevel>())},
       {"date",
        stringProperty("Which period, as a date inside it: 2026-09-06 for a day or hour, any date "
                       "in the week/month/year above. ISO 8601 (2026-09-06T09:30:00+02:00, or no "
                       "offset for local time), a plain date (2026-09-06 \u2014 `from` its first "
                       "moment, `to` its last), a span back from now (45m, 12h, 3d, 2w), or today, "
                       "yesterday or now.")}},
      {"level", "date"});
  return d;
}

std::string chronicleNextStep(const ChronicleView& view) {
  const bool confirmed = view.provenance == store::Provenance::confirmed;
  const bool stale = view.state == store::ChronicleState::stale;
  if (confirmed && stale) {
    return "The person wrote this summary themselves, and moments behind it were deleted after "
           "they did. It may mention what they deleted: do not repeat anything it says that the "
           "sessions in source_session_ids no longer show.";
  }
  if (confirmed) {
    return "The person wrote this summary themselves: it is their own account of the period, "
           "not something Tavrel derived. Open source_session_ids before adding detail it does "
           "not state.";
  }
  if (stale) {
    return "This row is stale: material it was built from was deleted and it has not been "
           "rebuilt. Treat it as out of date and open the sessions in source_session_ids.";
  }
  return "Paraphrase this; open source_session_ids with read_session, then get_snapshots, before "
         "quoting or stating a name, number or date.";
}

// ---- wiki ----

ToolDefinition listWikiDefinition() {
  ToolDefinition d;
  d.name = "list_wiki";
  d.description =
      "Use to see who and what Tavrel knows about before asking for a specific page \u2014 "
      "people, projects, orgs, tools, topics. Returns the entities with their type, other "
      "names seen for them, how many times they were mentioned, a one-line synthesized "
      "summary, and whether a page has been built. The names and counts are observed; the "
      "summary line was written by a model, so treat it as a pointer and confirm anything you "
      "plan to state with get_wiki_page and then get_snapshots on the ids it cites. An entity "
      "missing here has not been resolved into a page yet, which is not evidence the person or "
      "project is unknown \u2014 search_memory for the name before saying so.";
  d.mcpDescription =
      "Use to see who and what Tavrel knows about before asking for a specific page \u2014 "
      "people, projects, orgs, tools, topics. Returns each entity's type, aliases, mention "
      "count and one-line summary; the summary is a model's, so open get_wiki_page and then "
      "get_snapshots before quoting.";
  d.inputSchema = Schema::object(
      {{"type", Schema::string("Restrict to one entity type. Omit for all.", std::nullopt,
                               enumWords<store::EntityType>())},
       {"limit", limitProperty("Maximum entities returned, most recently seen first.", 50, 200)}});
  return d;
}

ToolDefinition searchWikiDefinition() {
  ToolDefinition d;
  d.name = "search_wiki";
  d.description =
      "Use for \"who is X?\" and \"what do I know about Y?\" when you want the entity page "
      "rather than the raw mentions \u2014 it matches canonical names, every alias seen on "
      "screen, and the page text itself, so a nickname or a handle finds the same page as the "
      "full name. Returns matching entities with an excerpt around the match. Page text is "
      "synthesized and can be stale or wrong: use get_wiki_page for the whole page, then "
      "get_snapshots on the `[snap:ID]` citations before repeating any exact claim. No match "
      "means no page, not no memory \u2014 fall back to search_memory over the snapshots.";
  d.mcpDescription =
      "Use for \"who is X?\" and \"what do I know about Y?\" when you want the entity page "
      "rather than the raw mentions \u2014 it matches canonical names, every alias seen on "
      "screen, and the page text itself, so a nickname or a handle finds the same page as the "
      "full name. Returns matching entities with an excerpt; the page is synthesized, so open "
      "get_snapshots before quoting.";
  d.inputSchema = Schema::object(
      {{"query", stringProperty("Name, alias, or topic to look for.", 1)},
       {"limit", limitProperty("Maximum entities returned, best match first.", 10, 50)}},
      {"query"});
  return d;
}

ToolDefinition wikiPageDefinition() {
  ToolDefinition d;
  d.name = "get_wiki_page";
  d.description =
      "Use once list_wiki or search_wiki has identified the entity, or when the user names "
      "someone or something directly. Returns the page in Markdown with its `[snap:ID]` "
      "citations, the aliases seen for it, related entities with link weights, the sessions it "
      "was mentioned in, and any open \"these two may be the same\" suggestions. The page is "
      "synthesized by a model and may be out of date or may have merged two people with "
      "similar names: paraphrase it, and confirm every exact claim \u2014 a name, a number, a "
      "date, a decision \u2014 with get_snapshots on the ids in source_snapshot_ids before you "
      "state it. A page that has not been built yet still returns its mentions; say the page "
      "is missing rather than that nothing is known.";
  d.mcpDescription =
      "Use once list_wiki or search_wiki has identified the entity, or when the user names "
      "someone or something directly. Returns the page in Markdown with its `[snap:ID]` "
      "citations, aliases and related entities; open get_snapshots before quoting a claim from "
      "it.";
  d.inputSchema = Schema::object(
      {{"name_or_id",
        stringProperty("The entity's canonical name, one of its aliases, or its numeric id.", 1)}},
      {"name_or_id"});
  return d;
}

// ---- follow-ups ----

ToolDefinition followupsDefinition() {
  ToolDefinition d;
  d.name = "list_followups";
  d.description =
      "Use for \"what am I forgetting?\", \"what did I promise?\", open loops and blockers. "
      "Returns commitments, todos, blockers and questions with their status, due hint, "
      "counterpart, and the snapshot and session each was detected in. The text is what a "
      "model read off the screen and the owner is its guess at who owes it: open the snapshot "
      "with get_snapshots before repeating an item as a commitment. Status possibly_done means "
      "a daily review thought it looked resolved, not that it is \u2014 only the user closes a "
      "loop, and something finished away from the screen stays open here forever. Say what is "
      "on the list; never infer that an absent item was done.";
  d.mcpDescription =
      "Use for \"what am I forgetting?\", \"what did I promise?\", open loops and blockers. "
      "Returns commitments, todos, blockers and questions with status, due hint and source "
      "snapshot; open it with get_snapshots before repeating one as a commitment.";
  d.inputSchema = Schema::object(
      {{"status",
        Schema::string(
            "Restrict to one status. Defaults to open; pass a status explicitly to see the rest.",
            "open", enumWords<store::FollowupStatus>())},
       {"limit", limitProperty("Maximum items returned, newest first.", 50, 200)}});
  return d;
}

std::optional<int64_t> intMemberOf(const ToolJSON& arguments, const char* key) {
  const ToolJSON* v = member(arguments, key);
  return v ? intValue(*v) : std::nullopt;
}

const std::string* stringMemberOf(const ToolJSON& arguments, const char* key) {
  const ToolJSON* v = member(arguments, key);
  return v ? stringValue(*v) : nullptr;
}

}  // namespace

// ---- Readers over the app database ------------------------------------------------------

std::optional<ChronicleView> StoreChronicleReading::get(store::ChronicleLevel level, int64_t date,
                                                        std::string_view timeZone,
                                                        bool includingUnwritten) {
  return reader_.get(level, date, timeZone, includingUnwritten);
}

std::vector<ChronicleView> StoreChronicleReading::children(store::ChronicleLevel level,
                                                           int64_t date,
                                                           std::string_view timeZone) {
  return reader_.children(level, date, timeZone);
}

std::vector<FollowupView> StoreFollowupReading::list(store::FollowupStatus status, int64_t limit) {
  return reader_.list(status, limit);
}

std::vector<WikiEntry> StoreWikiReading::list(std::optional<store::EntityType> type,
                                              int64_t limit) {
  return reader_.list(type, limit);
}

std::vector<WikiSearchHit> StoreWikiReading::search(const std::string& query, int64_t limit) {
  return reader_.search(query, limit);
}

std::optional<WikiPageView> StoreWikiReading::page(const std::string& nameOrID) {
  return reader_.page(nameOrID);
}

// ---- ChronicleTool ---------------------------------------------------------------------

ChronicleTool::ChronicleTool(std::shared_ptr<ChronicleReading> reader)
    : reader_(std::move(reader)), definition_(chronicleDefinition()) {}

void ChronicleTool::ids(const std::vector<int64_t>& ids, const std::string& key, ToolJSON& into) {
  cappedIDs(ids, key, maxIDs, into);
}

namespace {

// The level and the moment of a get_chronicle call.
std::pair<store::ChronicleLevel, int64_t> chronicleArguments(const ToolJSON& arguments,
                                                             int64_t now) {
  const std::string* levelText = stringMemberOf(arguments, "level");
  std::optional<store::ChronicleLevel> level =
      levelText ? enumFromText<store::ChronicleLevel>(*levelText) : std::nullopt;
  if (!level) {
    throw ToolArgumentError("level", "must be one of " + enumList<store::ChronicleLevel>());
  }
  const std::string* dateText = stringMemberOf(arguments, "date");
  if (!dateText) throw ToolArgumentError("date", "is required");
  return {*level, ToolFailure::time(*dateText, "date", TimeBound::start, now)};
}

// How many of `sizes` (oldest first) a partial answer takes, from the newest back, within
// the budget; the newest alone when even it does not fit.
size_t newestThatFit(const std::vector<int64_t>& sizes, int64_t budget) {
  size_t first = sizes.size();
  while (first > 0 && sizes[first - 1] <= budget) {
    budget -= sizes[first - 1];
    --first;
  }
  if (first == sizes.size() && first > 0) --first;
  return sizes.size() - first;
}

}  // namespace

ToolResult ChronicleTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const auto [levelValue, date] = chronicleArguments(arguments, context.now);
  const std::optional<store::ChronicleLevel> level = levelValue;
  ChronicleReading& reader = needReader(reader_, "chronicle reader");
  const std::string levelName(enumText(*level));

  if (std::optional<ChronicleView> view = reader.get(*level, date, "", false)) {
    const bool confirmed = view->provenance == store::Provenance::confirmed;
    const bool stale = view->state == store::ChronicleState::stale;
    ToolJSON payload = object({{"level", std::string(enumText(view->level))},
                               {"found", true},
                               {"summary_md", view->summaryMD},
                               {"topics", ToolJSON(stringsJSON(view->topics))},
                               {"model", view->model},
                               {"state", std::string(enumText(view->state))},
                               {"provenance", std::string(enumText(view->provenance))},
                               {"sources_deleted_since_written", confirmed && stale},
                               {"next_step", chronicleNextStep(*view)}});
    Rows::setInstant(payload, "period_start", view->periodStart);
    Rows::setInstant(payload, "period_end", view->periodEnd);
    Rows::setInstant(payload, "built_at", view->builtAt);
    ids(view->sourceIDs, "source_ids", payload);
    ids(view->sourceSessionIDs, "source_session_ids", payload);
    return ToolResult::success(std::move(payload),
                               levelName + " summary built from " +
                                   std::to_string(view->sourceIDs.size()) + " source(s), " +
                                   std::to_string(view->sourceSessionIDs.size()) + " session(s)");
  }

  std::vector<ChronicleView> children = reader.children(*level, date, "");
  if (children.empty()) {
    return ToolResult::success(
        object({{"level", levelName},
                {"found", false},
                {"partial", false},
                {"next_step", "No " + levelName +
                                  " summary covers that date, and nothing below it was "
                                  "summarized either. It was never built \u2014 that is not "
                                  "evidence that nothing happened. Use search_memory with a "
                                  "from/to window, or get_time_report."}}),
        "no " + levelName + " chronicle row for that date");
  }
  std::vector<int64_t> sizes;
  for (const auto& child : children) {
    sizes.push_back(static_cast<int64_t>(platform::graphemeCount(child.summaryMD)));
  }
  const size_t first = children.size() - newestThatFit(sizes, partsBudget);
  std::set<int64_t> sessionSet;
  json::Array parts;
  for (size_t i = first; i < children.size(); ++i) {
    const ChronicleView& child = children[i];
    sessionSet.insert(child.sourceSessionIDs.begin(), child.sourceSessionIDs.end());
    ToolJSON part =
        object({{"level", std::string(enumText(child.level))},
                {"summary_md", child.summaryMD},
                {"topics", ToolJSON(stringsJSON(child.topics))},
                {"source_session_count", static_cast<int64_t>(child.sourceSessionIDs.size())},
                {"state", std::string(enumText(child.state))}});
    Rows::setInstant(part, "period_start", child.periodStart);
    Rows::setInstant(part, "period_end", child.periodEnd);
    parts.push_back(std::move(part));
  }
  const std::string childLevel(enumText(children.back().level));
  const int64_t taken = static_cast<int64_t>(children.size() - first);
  ToolJSON payload =
      object({{"level", levelName},
              {"found", false},
              {"partial", true},
              {"child_level", childLevel},
              {"child_count", taken},
              {"omitted_count", static_cast<int64_t>(first)},
              {"parts", ToolJSON(std::move(parts))},
              {"next_step",
               "The " + levelName +
                   " itself has not been summarized \u2014 that summary is only written once "
                   "the " +
                   levelName + " is over, so a period still running never has one. These are the " +
                   childLevel +
                   " summaries that cover it so far. Paraphrase them; open "
                   "source_session_ids with read_session, then get_snapshots, before "
                   "quoting or stating a name, number or date."}});
  ids(std::vector<int64_t>(sessionSet.begin(), sessionSet.end()), "source_session_ids", payload);
  return ToolResult::success(std::move(payload),
                             "no " + levelName + " row yet; " + std::to_string(taken) + " " +
                                 childLevel + " summary(ies) cover it, " +
                                 std::to_string(sessionSet.size()) + " session(s)");
}

// ---- StretchChronicleTool --------------------------------------------------------------

StretchChronicleTool::StretchChronicleTool(ToolDefinition definition,
                                           std::shared_ptr<WorkStretchReading> stretches,
                                           std::string timeZone)
    : definition_(std::move(definition)),
      stretches_(std::move(stretches)),
      timeZone_(std::move(timeZone)) {}

std::pair<int64_t, int64_t> StretchChronicleTool::period(store::ChronicleLevel level, int64_t ms,
                                                         std::string_view timeZone) {
  static constexpr platform::CalendarUnit kUnits[] = {
      platform::CalendarUnit::hour, platform::CalendarUnit::day, platform::CalendarUnit::week,
      platform::CalendarUnit::month, platform::CalendarUnit::year};
  platform::ZoneCalendar calendar(timeZone, 2, 4);
  if (auto interval = calendar.interval(kUnits[static_cast<size_t>(level)], ms)) {
    return {interval->first, interval->second - 1};
  }
  int64_t start = ms - (((ms % 3'600'000) + 3'600'000) % 3'600'000);
  return {start, start + 3'599'999};
}

ToolResult StretchChronicleTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  const auto [level, date] = chronicleArguments(arguments, context.now);
  const std::string levelName(enumText(level));
  const auto [start, end] = period(level, date, timeZone_);
  std::vector<WorkStretch> stretches;
  if (context.now >= start) {
    stretches =
        needReader(stretches_, "work stretch reader").stretches(start, std::min(context.now, end));
  }
  if (stretches.empty()) {
    return ToolResult::success(
        object({{"level", levelName},
                {"found", false},
                {"partial", false},
                {"next_step", "Tavrel saw no stretch of work in that " + levelName +
                                  ". That is not evidence that nothing happened: its memory "
                                  "holds what was on screen since the new engine started. Use "
                                  "search_memory with a from/to window."}}),
        "no stretch of work in that " + levelName);
  }
  std::vector<int64_t> sizes;
  for (const auto& s : stretches) {
    sizes.push_back(static_cast<int64_t>(platform::graphemeCount(s.label)));
  }
  const size_t taken = newestThatFit(sizes, ChronicleTool::partsBudget);
  const size_t first = stretches.size() - taken;
  json::Array parts;
  std::vector<int64_t> sessionIDs;
  for (size_t i = first; i < stretches.size(); ++i) {
    const WorkStretch& s = stretches[i];
    sessionIDs.push_back(s.id);
    ToolJSON part =
        object({{"level", "stretch"},
                {"session_id", s.id},
                {"open", s.open},
                {"summary_md", s.readFromScreen ? s.label + " (read from the screen)" : s.label},
                {"topics", ToolJSON(stringsJSON(s.topics))}});
    Rows::setInstant(part, "period_start", s.start);
    Rows::setInstant(part, "period_end", s.end);
    if (s.readFromScreen) part.set("read_from_screen", true);
    parts.push_back(std::move(part));
  }
  ToolJSON payload = object(
      {{"level", levelName},
       {"found", false},
       {"partial", true},
       {"child_level", "stretch"},
       {"child_count", static_cast<int64_t>(taken)},
       {"omitted_count", static_cast<int64_t>(first)},
       {"parts", ToolJSON(std::move(parts))},
       {"next_step", "Tavrel's memory writes no summary of a " + levelName +
                         ": these are the stretches of work it saw in it, oldest first, each with "
                         "the memory's own label — an index, not a summary. Paraphrase them; "
                         "open a session_id with read_session, then get_snapshots, before quoting "
                         "or stating a name, number or date."}});
  Rows::setInstant(payload, "period_start", start);
  Rows::setInstant(payload, "period_end", end);
  ChronicleTool::ids(sessionIDs, "source_session_ids", payload);
  return ToolResult::success(
      std::move(payload),
      "no " + levelName + " summary; " + std::to_string(taken) + " stretch(es) of work cover it");
}

// ---- Wiki ------------------------------------------------------------------------------

ToolJSON WikiRendering::entry(const WikiEntry& entry) {
  return object(
      {{"id", entry.id},
       {"name", entry.name},
       {"type", std::string(enumText(entry.type))},
       {"aliases", ToolJSON(stringsJSON(entry.aliases))},
       {"mentions", entry.mentions},
       {"summary_line", optionalString(entry.summaryLine)},
       {"has_page", entry.hasPage},
       {"page_built_at", entry.pageBuiltAt ? ToolJSON(isoText(*entry.pageBuiltAt)) : ToolJSON()},
       {"confidence", ToolJSON(entry.confidence)},
       {"user_locked", entry.userLocked},
       {"page_provenance", std::string(enumText(entry.pageProvenance))},
       {"page_sources_deleted_since_written", entry.pageSourcesDeletedAt.has_value()},
       {"first_seen", isoText(entry.firstSeenAt)},
       {"last_seen", isoText(entry.lastSeenAt)},
       {"last_seen_ms", entry.lastSeenAt}});
}

ListWikiTool::ListWikiTool(std::shared_ptr<WikiReading> reader)
    : reader_(std::move(reader)), definition_(listWikiDefinition()) {}

ToolResult ListWikiTool::invoke(const ToolJSON& arguments, const ToolContext&) {
  std::optional<store::EntityType> type;
  if (const std::string* text = stringMemberOf(arguments, "type")) {
    type = enumFromText<store::EntityType>(*text);
    if (!type) throw ToolArgumentError("type", "must be one of " + enumList<store::EntityType>());
  }
  const int64_t limit = intMemberOf(arguments, "limit").value_or(50);
  std::vector<WikiEntry> entries = needReader(reader_, "wiki reader").list(type, limit);
  json::Array rows;
  for (const auto& e : entries) rows.push_back(WikiRendering::entry(e));
  const int64_t count = static_cast<int64_t>(entries.size());
  ToolJSON payload = object(
      {{"type", type ? ToolJSON(std::string(enumText(*type))) : ToolJSON()},
       {"count", count},
       {"entities", ToolJSON(std::move(rows))},
       {"next_step",
        count > 0 ? "Call get_wiki_page with a name or id for the page and its citations."
                  : "The wiki is empty for that filter. Entities appear only after a session "
                    "mentioning them was digested \u2014 use search_memory for the name instead "
                    "of concluding it is unknown."}});
  return ToolResult::success(std::move(payload), std::to_string(count) + " wiki entit(ies)");
}

SearchWikiTool::SearchWikiTool(std::shared_ptr<WikiReading> reader)
    : reader_(std::move(reader)), definition_(searchWikiDefinition()) {}

ToolResult SearchWikiTool::invoke(const ToolJSON& arguments, const ToolContext&) {
  const std::string* query = stringMemberOf(arguments, "query");
  if (!query) throw ToolArgumentError("query", "is required");
  const int64_t limit = intMemberOf(arguments, "limit").value_or(10);
  std::vector<WikiSearchHit> hits = needReader(reader_, "wiki reader").search(*query, limit);
  json::Array rows;
  for (const auto& h : hits) {
    ToolJSON row = WikiRendering::entry(h.entry);
    row.set("excerpt", h.excerpt);
    rows.push_back(std::move(row));
  }
  const int64_t count = static_cast<int64_t>(hits.size());
  ToolJSON payload = object(
      {{"count", count},
       {"results", ToolJSON(std::move(rows))},
       {"next_step", count > 0 ? "Open the best match with get_wiki_page, then get_snapshots on "
                                 "the ids it cites before stating anything exact."
                               : "No entity page matches. The wiki only holds what has been "
                                 "resolved into a page \u2014 search_memory over the snapshots "
                                 "before saying the name is unknown."}});
  return ToolResult::success(std::move(payload), std::to_string(count) + " wiki match(es)");
}

GetWikiPageTool::GetWikiPageTool(std::shared_ptr<WikiReading> reader)
    : reader_(std::move(reader)), definition_(wikiPageDefinition()) {}

void GetWikiPageTool::ids(const std::vector<int64_t>& ids, const std::string& key, ToolJSON& into) {
  cappedIDs(ids, key, maxIDs, into);
}

ToolResult GetWikiPageTool::invoke(const ToolJSON& arguments, const ToolContext&) {
  const std::string* nameOrID = stringMemberOf(arguments, "name_or_id");
  if (!nameOrID) throw ToolArgumentError("name_or_id", "is required");
  std::optional<WikiPageView> view = needReader(reader_, "wiki reader").page(*nameOrID);
  if (!view) {
    return ToolResult::success(
        object({{"found", false},
                {"next_step",
                 "No entity by that name or alias. Nothing has been resolved into "
                 "a page for it \u2014 use search_wiki for a near name, or "
                 "search_memory over the snapshots."}}),
        "no wiki page for that name");
  }
  ToolJSON payload = WikiRendering::entry(view->entry);
  payload.set("found", true);
  payload.set("page_md", optionalString(view->pageMD));
  ids(view->sourceSnapshotIDs, "source_snapshot_ids", payload);
  ids(view->sessionIDs, "session_ids", payload);
  std::vector<WikiRelation> related = view->related;
  std::stable_sort(
      related.begin(), related.end(),
      [](const WikiRelation& a, const WikiRelation& b) { return a.weight > b.weight; });
  json::Array relatedRows;
  for (size_t i = 0; i < related.size() && i < 10; ++i) {
    relatedRows.push_back(
        object({{"id", related[i].entityID},
                {"name", related[i].name},
                {"type", std::string(enumText(related[i].type))},
                {"relation", std::string(enumText(related[i].relation))},
                {"weight", ToolJSON(std::round(related[i].weight * 100) / 100)}}));
  }
  payload.set("related", ToolJSON(std::move(relatedRows)));
  payload.set("related_count", static_cast<int64_t>(related.size()));
  json::Array suggestions;
  for (const auto& s : view->mergeSuggestions) {
    suggestions.push_back(object({{"id", s.id},
                                  {"other_id", s.otherID},
                                  {"other_name", s.otherName},
                                  {"score", ToolJSON(s.score)},
                                  {"reason", optionalString(s.reason)}}));
  }
  payload.set("merge_suggestions", ToolJSON(std::move(suggestions)));
  const bool confirmed = view->entry.pageProvenance == store::Provenance::confirmed;
  std::string next;
  if (!view->pageMD) {
    next =
        "This entity has no synthesized page yet, only mentions. Open source_snapshot_ids "
        "with get_snapshots to see what was actually on screen.";
  } else if (confirmed && !view->entry.pageSourcesDeletedAt) {
    next =
        "The person wrote this page themselves: it is their own account, not something "
        "Tavrel derived. Treat it as what they told you.";
  } else if (confirmed) {
    next =
        "The person wrote this page themselves, and moments behind it were deleted after they "
        "did. It may mention what they deleted: do not repeat anything it says that the "
        "snapshots no longer show.";
  } else if (view->mergeSuggestions.empty()) {
    next =
        "Paraphrase the page; open source_snapshot_ids with get_snapshots before quoting or "
        "stating a name, number, date or decision.";
  } else {
    next =
        "Tavrel is unsure whether this is one entity or two \u2014 see merge_suggestions. "
        "Check the cited snapshots before attributing anything.";
  }
  payload.set("next_step", next);
  return ToolResult::success(std::move(payload),
                             "wiki page for " + view->entry.name + ", " +
                                 std::to_string(view->sourceSnapshotIDs.size()) +
                                 " cited snapshot(s)");
}

// ---- ListFollowupsTool -----------------------------------------------------------------

ListFollowupsTool::ListFollowupsTool(std::shared_ptr<FollowupReading> reader)
    : reader_(std::move(reader)), definition_(followupsDefinition()) {}

ToolResult ListFollowupsTool::invoke(const ToolJSON& arguments, const ToolContext&) {
  const std::string* statusText = stringMemberOf(arguments, "status");
  const std::string statusName = statusText ? *statusText : "open";
  std::optional<store::FollowupStatus> status = enumFromText<store::FollowupStatus>(statusName);
  if (!status) {
    throw ToolArgumentError("status", "must be one of " + enumList<store::FollowupStatus>());
  }
  const int64_t limit = intMemberOf(arguments, "limit").value_or(50);
  std::vector<FollowupView> items = needReader(reader_, "follow-up reader").list(*status, limit);
  json::Array rows;
  for (const auto& f : items) {
    ToolJSON row = object({{"id", f.id},
                           {"kind", std::string(enumText(f.kind))},
                           {"text", f.text},
                           {"owner", optionalString(f.owner)},
                           {"counterpart", optionalString(f.counterpart)},
                           {"due_hint", optionalString(f.dueHint)},
                           {"status", std::string(enumText(f.status))},
                           {"snapshot_id", f.snapshotID},
                           {"session_id", optionalInt(f.sessionID)}});
    Rows::setInstant(row, "created_at", f.createdAt);
    Rows::setInstant(row, "updated_at", f.updatedAt);
    rows.push_back(std::move(row));
  }
  const int64_t count = static_cast<int64_t>(items.size());
  ToolJSON payload = object(
      {{"status", statusName},
       {"count", count},
       {"followups", ToolJSON(std::move(rows))},
       {"next_step", count > 0 ? "Open snapshot_id with get_snapshots before repeating any of "
                                 "these as a commitment."
                               : "Nothing with that status. Follow-ups only exist for sessions "
                                 "that were digested, so an empty list is not proof that nothing "
                                 "was promised."}});
  return ToolResult::success(std::move(payload),
                             std::to_string(count) + " " + statusName + " follow-up(s)");
}

}  // namespace tavrel::tools
