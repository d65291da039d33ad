// Single lines of agent session logs read into records: the parse with its bad-line
// counting, the user turn of a Claude Code record, title records, session ids from records
// and file names, the session meta at the head of a Codex log, and the Codex threads not to
// import (those started in bulk, and those Codex lists as imported from elsewhere).
//
//   AgentImportStats stats;
//   auto record = AgentRecords::record(line, stats);   // none: counted as bad_json/object
//   if (record) auto prompt = AgentRecords::claudeTurn(*record, mask);
//
// Lines are parsed as Python's json.loads parses bytes. A line of 16,384 bytes or more is
// first looked up in the prepared records bound on the thread, and recorded for a bound
// recorder when parsed. Readers throw AgentBadField for a member of the wrong type.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/calendar.h"
#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "ingest/agents/agent_values.h"

namespace tavrel::ingest {

namespace AgentRecords {

struct Parsed {
  std::optional<engine::PyJSONObject> record;
  std::optional<AgentBad> bad;
};

struct TitleLine {
  std::string sid;
  engine::MaskedText title;
  bool custom = false;
};

// The line's object, or why it is none (json, object).
Parsed parsed(std::string_view line);
// The line's object; a reason is counted once into `stats` (bad_json or bad_object, and
// bad_lines).
std::optional<engine::PyJSONObject> record(std::string_view line, AgentImportStats& stats);
// "type" is "custom-title" or "ai-title".
bool isTitleRecord(const engine::PyJSONObject& record);
// The session id and the title (its first 120 code points, masked) of a title record.
std::optional<TitleLine> titleLine(const engine::PyJSONObject& record,
                                   const engine::TextMask& mask);
engine::MaskedText kiroTitle(const std::string& text, const engine::TextMask& mask);
// The cleaned prompt of a Claude Code user turn, or none.
std::optional<engine::MaskedText> claudeTurn(const engine::PyJSONObject& record,
                                             const engine::TextMask& mask);
// An "entrypoint" that is truthy and starts with "sdk".
bool isSDK(const engine::PyJSONObject& record);
// "sessionId" when a non-empty string, else the file's session id.
std::string claudeSession(const engine::PyJSONObject& record, const std::string& file);
// The file name without its last six characters.
std::string fileSession(const std::string& path);
// The Kiro file name's session id ("dashboard_" and ".memory-..." taken off).
std::string kiroSession(const std::string& path);
// The session meta of a Codex log's first line (with its line feed when complete), or why
// there is none.
struct CodexMeta {
  std::optional<engine::PyJSONObject> meta;
  std::optional<AgentBad> why;
};
CodexMeta codexMeta(const std::optional<std::string_view>& firstLine);
// The thread ids of Codex's import registry; none on any problem.
std::vector<std::string> registryIDs(const std::string& path);
// The registry's ids and the ids of sessions started in bulk (five or more within ten
// seconds, among files whose meta has a "source" string).
std::set<std::string> codexSkipIDs(
    const std::vector<std::pair<std::string, std::optional<engine::PyJSONObject>>>& files,
    const std::string& registry, const engine::TimeZone& zone);

}  // namespace AgentRecords

}  // namespace tavrel::ingest
