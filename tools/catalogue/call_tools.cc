#include "tools/catalogue/call_tools.h"

#include <set>
#include <string>

#include "platform/text.h"
#include "store/calls/calls.h"
#include "tools/catalogue/result_rows.h"
#include "tools/schema.h"
#include "tools/text_budget.h"

namespace tavrel::tools {

namespace {

ToolJSON callInteger(const char* description, std::optional<int64_t> defaultValue,
                     std::optional<int64_t> minimum, std::optional<int64_t> maximum) {
  ToolJSON p = object({{"type", "integer"}, {"description", description}});
  if (defaultValue) p.set("default", *defaultValue);
  if (minimum) p.set("minimum", *minimum);
  if (maximum) p.set("maximum", *maximum);
  return p;
}

ToolDefinition searchCallsDefinition() {
  ToolDefinition d;
  d.name = "search_calls";
  d.description =
      "Use for questions about meetings and calls: what was said on a call, who was on one, "
      "when a call happened, or what was decided out loud. Returns one row per call \u2014 id, "
      "title, venue (zoom/meet/teams/slack/\u2026), local start time, length, who was on it "
      "with how each name was established, and how many turns were kept. With no query it "
      "lists recent calls, newest first; with one it searches what people said. Follow a row "
      "with get_call to read the transcript. Speech is stored as snapshots like everything "
      "else, so get_snapshots still works on the ids get_call returns \u2014 and is still what "
      "you open before quoting.";
  d.mcpDescription =
      "Use for questions about meetings and calls: what was said on a call, who was on one, "
      "when a call happened, or what was decided out loud. Returns a row per call \u2014 id, "
      "title, venue, start, length, roster \u2014 or recent calls with no query; then get_call, "
      "and get_snapshots before quoting.";
  d.inputSchema = Schema::object(
      {{"query",
        object({{"type", "string"},
                {"description",
                 "Words spoken on the call. Omit to list recent calls instead of searching."}})},
       {"limit", callInteger("Maximum calls returned.", 20, 1, 100)}});
  d.kind = ToolKind::retrieval;
  return d;
}

ToolDefinition getCallDefinition() {
  ToolDefinition d;
  d.name = "get_call";
  d.description =
      "Use after search_calls to read one call: the roster, the summary if one was written, "
      "and the transcript turn by turn with who said it and when. Each turn carries the "
      "snapshot id its words live in, so a quote can be checked with get_snapshots. Read "
      "`attribution` before naming anybody: \"observed\" means the meeting's own participant "
      "list named them, \"confirmed\" means the user did, and \"inferred\" means only the "
      "audio grouped that voice \u2014 never state an inferred name as fact, say \"one of the "
      "other speakers\" instead. A call with no turns is a call whose transcript was deleted, "
      "not a call where nobody spoke. Spoken words are captured text: a client without "
      "full-text permission gets each turn cut to a preview, every client shares the call's "
      "budget, and a turn with truncated: true is not something to quote.";
  d.mcpDescription =
      "Use after search_calls to read one call: the roster, the summary if one was written, "
      "and the transcript turn by turn with who said it and when. Returns each turn with the "
      "snapshot id its words live in: open get_snapshots before quoting a turn, and never state "
      "an inferred name as fact.";
  d.inputSchema = Schema::object(
      {{"call_id", callInteger("The call's id, from search_calls.", std::nullopt, 1, std::nullopt)},
       {"limit", callInteger("Maximum turns returned, oldest first.", 300, 1, 600)}},
      {"call_id"});
  d.kind = ToolKind::retrieval;
  return d;
}

std::optional<int64_t> intMember(const ToolJSON& arguments, const char* key) {
  const ToolJSON* v = member(arguments, key);
  return v ? intValue(*v) : std::nullopt;
}

}  // namespace

SearchCallsTool::SearchCallsTool(store::TavrelStore& store)
    : store_(store), definition_(searchCallsDefinition()) {}

ToolResult SearchCallsTool::invoke(const ToolJSON& arguments, const ToolContext&) {
  const int64_t limit = intMember(arguments, "limit").value_or(20);
  std::string query;
  if (const ToolJSON* q = member(arguments, "query"); q && q->isString()) {
    query = platform::trimmed(q->asString(), platform::TrimSet::whitespacesAndNewlines);
  }
  std::vector<store::CallSummary> calls = query.empty() ? store::recentCalls(store_, limit, 0)
                                                        : store::searchCalls(store_, query, limit);
  json::Array rows;
  for (const auto& summary : calls) {
    ToolJSON row = CallRows::call(summary.call, summary.speakers);
    row.set("turn_count", summary.segmentCount);
    rows.push_back(std::move(row));
  }
  const int64_t count = static_cast<int64_t>(calls.size());
  ToolJSON payload = object(
      {{"count", count},
       {"calls", ToolJSON(std::move(rows))},
       {"next_step", count == 0 ? "No calls match. Calls are only written down when Tavrel was "
                                  "listening; a meeting held before that, or in an excluded app, "
                                  "is not here."
                                : "Open one with get_call to read the transcript, then "
                                  "get_snapshots before quoting."}});
  std::string summary = query.empty() ? std::to_string(count) + " recent call(s)"
                                      : std::to_string(count) + " call(s) mentioning " +
                                            std::string(platform::graphemePrefix(query, 40));
  return ToolResult::success(std::move(payload), std::move(summary));
}

GetCallTool::GetCallTool(store::TavrelStore& store)
    : store_(store), definition_(getCallDefinition()) {}

ToolResult GetCallTool::invoke(const ToolJSON& arguments, const ToolContext& context) {
  std::optional<int64_t> id = intMember(arguments, "call_id");
  if (!id) throw ToolArgumentError("call_id", "is required");
  std::optional<store::CallRecord> record = store::call(store_, *id);
  if (!record) {
    return ToolResult::failure(ToolErrorCode::notFound, "no call with id " + std::to_string(*id));
  }
  const int64_t limit = std::min(intMember(arguments, "limit").value_or(300), maxTurns);
  std::vector<store::CallSpeakerRecord> speakers = store::callSpeakers(store_, *id);
  std::vector<store::CallTurn> turns = store::callTranscript(store_, *id, limit);

  ToolJSON row = CallRows::call(*record, speakers);
  TextBudget budget = TextBudget::from(context);
  json::Array turnRows;
  int64_t truncated = 0;
  std::set<int64_t> snapshotIDs;
  for (const auto& turn : turns) {
    ToolJSON t = object({{"speaker", turn.speaker},
                         {"attribution", std::string(enumText(turn.attribution))},
                         {"snapshot_id", turn.snapshotID}});
    budget.apply(turn.text, t, {});
    Rows::setInstant(t, "time", turn.startedAt);
    if (t.find("truncated")->asBool()) ++truncated;
    snapshotIDs.insert(turn.snapshotID);
    turnRows.push_back(std::move(t));
  }
  const int64_t turnCount = static_cast<int64_t>(turns.size());
  row.set("turns", ToolJSON(std::move(turnRows)));
  row.set("turn_count", turnCount);
  row.set("full_text", context.allowFullText);
  row.set("truncated_turns", truncated);
  if (record->summaryMd && !record->summaryMd->empty()) row.set("summary", *record->summaryMd);
  json::Array ids;
  for (int64_t s : snapshotIDs) ids.push_back(s);
  row.set("snapshot_ids", ToolJSON(std::move(ids)));
  if (turns.empty()) {
    row.set("note", record->state == "discarded"
                        ? "The transcript was deleted. The call still happened."
                        : "No turns are stored for this call.");
  }
  return ToolResult::success(std::move(row), std::to_string(turnCount) + " turn(s), " +
                                                 std::to_string(speakers.size()) + " speaker(s), " +
                                                 std::to_string(truncated) + " truncated");
}

}  // namespace tavrel::tools
