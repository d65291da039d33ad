#include "tools/catalogue/result_rows.h"

#include <algorithm>
#include <string>

#include "platform/text.h"
#include "sessions/session_keys.h"
#include "store/stored_enums.h"
#include "tools/terminal_pane.h"
#include "tools/time_arguments.h"

namespace tavrel::tools {

namespace {

// The session name of a pane row: from the title (normalised as session keys are), else
// from a label drawn in the row's text.
std::optional<std::string> rowSessionName(const std::optional<std::string>& title,
                                          std::string_view text) {
  if (title) {
    if (auto name = TerminalPane::usableName(sessions::SessionKey::normalisedTitle(*title))) {
      return name;
    }
  }
  return TerminalPane::nameInPaneLabelOf(text);
}

void setSessionName(ToolJSON& row, const std::optional<std::string>& title, std::string_view text) {
  if (auto name = rowSessionName(title, text)) row.set("session_name", *name);
}

// The repeat keys shared by hits and snapshot summaries.
void setRepeats(ToolJSON& row, int64_t repeats, std::optional<int64_t> repeatedFrom,
                std::optional<int64_t> repeatedTo, const std::vector<int64_t>& repeatIDs) {
  if (repeats <= 1) return;
  row.set("repeat_count", repeats);
  if (!repeatIDs.empty()) {
    json::Array ids;
    for (size_t i = 0; i < repeatIDs.size() && i < 20; ++i) ids.push_back(repeatIDs[i]);
    row.set("repeat_ids", ToolJSON(std::move(ids)));
    row.set("repeats_from_id", repeatIDs.back());
  }
  if (repeatedFrom) Rows::setInstant(row, "repeats_from", repeatedFrom);
  if (repeatedTo) Rows::setInstant(row, "repeats_to", repeatedTo);
}

}  // namespace

void Rows::setInstant(ToolJSON& row, const std::string& key, std::optional<int64_t> ms) {
  row.set(key, ms ? ToolJSON(TimeFormatting::iso(*ms, "")) : ToolJSON());
  row.set(key + "_ms", optionalInt(ms));
}

int64_t Rows::seconds(int64_t ms) {
  int64_t whole = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest >= 500) ++whole;
  if (rest <= -500) --whole;
  return whole;
}

bool Rows::isPaneApp(std::string_view bundleID) {
  return TerminalPane::terminalBundleIDs().count(bundleID) > 0 ||
         sessions::SessionKind::agentApps().count(std::string(bundleID)) > 0;
}

bool Rows::isPaneAppName(std::string_view appName) {
  return TerminalPane::terminalAppNames().count(platform::lowercased(appName)) > 0 ||
         TerminalPane::namesAnAgent(appName);
}

ToolJSON Rows::activity(const sessions::ActivityItem& item) {
  ToolJSON row = object({{"id", item.snapshotID},
                         {"session_id", optionalInt(item.sessionID)},
                         {"app", item.appName},
                         {"app_bundle_id", item.appBundleID},
                         {"title", optionalString(item.windowTitle)},
                         {"url", optionalString(item.url)},
                         {"domain", optionalString(item.domain)},
                         {"duration_s", seconds(item.durationMs)},
                         {"excerpt", item.excerpt}});
  if (isPaneApp(item.appBundleID)) setSessionName(row, item.windowTitle, item.excerpt);
  setInstant(row, "time", item.capturedAt);
  return row;
}

namespace {

ToolJSON workingMemoryFields(const sessions::WorkingMemoryItem& item) {
  ToolJSON row = object({{"session_id", item.sessionID},
                         {"open", !item.endedAt.has_value()},
                         {"app", item.appName},
                         {"app_bundle_id", item.appBundleID},
                         {"key", item.key},
                         {"latest_snapshot_id", item.latestSnapshotID},
                         {"title", optionalString(item.windowTitle)},
                         {"url", optionalString(item.url)},
                         {"domain", optionalString(item.domain)},
                         {"snapshot_count", item.snapshotCount}});
  Rows::setInstant(row, "started", item.startedAt);
  Rows::setInstant(row, "ended", item.endedAt);
  return row;
}

}  // namespace

ToolJSON Rows::workingMemory(const sessions::WorkingMemoryItem& item, TextBudget& budget) {
  ToolJSON row = workingMemoryFields(item);
  budget.apply(item.text, row, {});
  if (!isPaneApp(item.appBundleID)) return row;
  const std::string text = row.find("text")->asString();
  setSessionName(row, item.windowTitle, text);
  if (row.find("truncated")->asBool()) return row;
  if (auto draft = TerminalPane::unsentInput(text)) row.set("unsent_input", *draft);
  return row;
}

ToolJSON Rows::workingMemoryIndex(const sessions::WorkingMemoryItem& item) {
  ToolJSON row = object({{"session_id", item.sessionID},
                         {"ended_ms", optionalInt(item.endedAt)},
                         {"open", !item.endedAt.has_value()},
                         {"app", item.appName},
                         {"title", optionalString(item.windowTitle)},
                         {"url", optionalString(item.url)},
                         {"domain", optionalString(item.domain)},
                         {"snapshot_count", item.snapshotCount},
                         {"text_chars", static_cast<int64_t>(platform::graphemeCount(item.text))},
                         {"latest_snapshot_id", item.latestSnapshotID}});
  setInstant(row, "started", item.startedAt);
  if (isPaneApp(item.appBundleID)) {
    if (item.windowTitle) {
      if (auto name =
              TerminalPane::usableName(sessions::SessionKey::normalisedTitle(*item.windowTitle))) {
        row.set("session_name", *name);
      }
    }
  }
  return row;
}

ToolJSON Rows::hit(const store::SearchHit& hit, const std::optional<std::string>& matched,
                   int64_t repeats, std::optional<int64_t> repeatedFrom,
                   std::optional<int64_t> repeatedTo, const std::vector<int64_t>& repeatIDs,
                   bool countComplete, bool newestMatch) {
  ToolJSON row = object({{"id", hit.snapshotID},
                         {"session_id", optionalInt(hit.sessionID)},
                         {"app", hit.appName},
                         {"title", optionalString(hit.windowTitle)},
                         {"url", optionalString(hit.url)},
                         {"domain", optionalString(hit.domain)},
                         {"excerpt", hit.excerpt},
                         {"rank", ToolJSON(hit.rank)}});
  if (matched) row.set("matched", *matched);
  if (isPaneAppName(hit.appName)) setSessionName(row, hit.windowTitle, hit.excerpt);
  setInstant(row, "time", hit.capturedAt);
  setRepeats(row, repeats, repeatedFrom, repeatedTo, repeatIDs);
  if (repeats > 1 && !countComplete) row.set("repeat_count_complete", false);
  if (newestMatch) row.set("newest_match", true);
  if (hit.agentAuthored) row.set("agent_output", true);
  return row;
}

ToolJSON Rows::snapshot(const store::SnapshotRecord& snapshot, TextBudget& budget,
                        const std::vector<std::string>& terms) {
  json::Array masked;
  for (const std::string& kind : snapshot.maskedKindList()) masked.push_back(kind);
  ToolJSON row = object({{"id", optionalInt(snapshot.id)},
                         {"session_id", optionalInt(snapshot.sessionID)},
                         {"duration_s", seconds(snapshot.durationMs)},
                         {"app", snapshot.appName},
                         {"app_bundle_id", snapshot.appBundleID},
                         {"title", optionalString(snapshot.windowTitle)},
                         {"url", optionalString(snapshot.url)},
                         {"domain", optionalString(snapshot.domain)},
                         {"masked_kinds", ToolJSON(std::move(masked))},
                         {"revision", snapshot.revision},
                         {"source", std::string(enumText(snapshot.source))}});
  setInstant(row, "last_seen", snapshot.lastSeenAt);
  setInstant(row, "time", snapshot.capturedAt);
  budget.apply(snapshot.text, row, terms);
  if (!isPaneApp(snapshot.appBundleID)) return row;
  const std::string text = row.find("text")->asString();
  setSessionName(row, snapshot.windowTitle, text);
  if (row.find("truncated")->asBool()) return row;
  if (auto draft = TerminalPane::unsentInput(text)) row.set("unsent_input", *draft);
  return row;
}

ToolJSON Rows::snapshotSummary(const store::SnapshotRecord& snapshot, int64_t excerptChars,
                               TextBudget& budget, int64_t repeats,
                               std::optional<int64_t> repeatedFrom,
                               std::optional<int64_t> repeatedTo,
                               const std::vector<int64_t>& repeatIDs) {
  ToolJSON row = object({{"id", optionalInt(snapshot.id)},
                         {"app", snapshot.appName},
                         {"title", optionalString(snapshot.windowTitle)},
                         {"url", optionalString(snapshot.url)},
                         {"domain", optionalString(snapshot.domain)},
                         {"duration_s", seconds(snapshot.durationMs)},
                         {"revision", snapshot.revision}});
  budget.applyExcerpt(snapshot.text, excerptChars, row);
  setInstant(row, "time", snapshot.capturedAt);
  setRepeats(row, repeats, repeatedFrom, repeatedTo, repeatIDs);
  return row;
}

ToolJSON Rows::session(const store::SessionRecord& session, int64_t snapshotCount) {
  ToolJSON row = object({{"id", optionalInt(session.id)},
                         {"open", !session.endedAt.has_value()},
                         {"app_bundle_id", session.appBundleID},
                         {"key", session.key},
                         {"snapshot_count", snapshotCount},
                         {"digest_state", std::string(enumText(session.digestState))}});
  setInstant(row, "started", session.startedAt);
  setInstant(row, "ended", session.endedAt);
  return row;
}

ToolJSON CallRows::speaker(const store::CallSpeakerRecord& speaker) {
  return object({{"id", optionalInt(speaker.id)},
                 {"name", speaker.displayName},
                 {"attribution", speaker.attribution},
                 {"track", speaker.track},
                 {"spoke_s", Rows::seconds(speaker.spokeMs)}});
}

ToolJSON CallRows::call(const store::CallRecord& call,
                        const std::vector<store::CallSpeakerRecord>& speakers) {
  json::Array rows;
  for (const auto& s : speakers) rows.push_back(speaker(s));
  ToolJSON row = object({{"id", optionalInt(call.id)},
                         {"title", optionalString(call.title)},
                         {"venue", call.venue},
                         {"state", call.state},
                         {"tracks", call.tracks},
                         {"session_id", optionalInt(call.sessionID)},
                         {"length_s", Rows::seconds(call.durationMs.value_or(0))},
                         {"speakers", ToolJSON(std::move(rows))}});
  Rows::setInstant(row, "time", call.startedAt);
  return row;
}

}  // namespace tavrel::tools
