// Claude Code session import: title records, prompts and queued commands, and the replies of
// finished turns, line by line, with the file's cursor saved once per chunk.
#include "engine-core/py_str.h"
#include "engine-store/engine_store.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_text.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;

MaskedText AgentImport::claudeMoment(std::string_view prefix,
                                     const std::optional<std::string>& uuid, const std::string& sid,
                                     int64_t line) {
  if (uuid && !uuid->empty()) return MaskedText::trusted(std::string(prefix) + *uuid);
  return MaskedText::trusted(std::string(prefix) + sid + ":" + std::to_string(line));
}

void AgentImport::claudeChunk(const engine::EngineWriter& writer, AgentImportStats& stats,
                              double cutoff, AgentThingCache& cache, const std::string& file,
                              const AgentChunk& chunk) const {
  int64_t bad0 = stats["bad_lines"].value_or(0);
  std::set<std::string> named;
  for (size_t i = 0; i < chunk.lines.size(); ++i) {
    try {
      claudeLine(writer, stats, cutoff, cache, file, chunk.before + static_cast<int64_t>(i) + 1,
                 chunk.lines[i], named);
    } catch (const AgentBadField&) {
      stats.bad(AgentBad::field, 1);
    }
  }
  // Code-point order is the UTF-8 byte order std::set keeps.
  for (const std::string& sid : named) AgentStore::retitle(writer, AgentTool::claude, sid);
  AgentStore::saveCursor(writer, file, "agent:claude", chunk.offset,
                         chunk.before + static_cast<int64_t>(chunk.lines.size()), chunk.size,
                         stats["bad_lines"].value_or(0) - bad0, store->now());
}

void AgentImport::claudeLine(const engine::EngineWriter& writer, AgentImportStats& stats,
                             double cutoff, AgentThingCache& cache, const std::string& file,
                             int64_t line, std::string_view bytes,
                             std::set<std::string>& named) const {
  std::optional<PyJSONObject> record;
  if (AgentBytes::title().search(bytes)) {
    record = AgentRecords::record(bytes, stats);
    if (!record) return;
    if (AgentRecords::isTitleRecord(*record)) {
      auto title = AgentRecords::titleLine(*record, *mask);
      if (!title) return;
      AgentStore::writeTitle(writer, AgentTool::claude, title->sid, title->title, title->custom);
      named.insert(title->sid);
      return;
    }
  }
  if (AgentBytes::endTurn().search(bytes)) {
    if (!record) record = AgentRecords::record(bytes, stats);
    if (!record) return;
    auto t = timestamp(*record);
    if ((t && *t >= cutoff) || (!t && cutoff <= 0)) claudeReply(writer, stats, *record, file, line);
    return;
  }
  bool userTurn = AgentBytes::user().search(bytes) && !AgentBytes::toolResult().search(bytes);
  bool queued = AgentBytes::queued().search(bytes);
  if (!userTurn && !queued) return;
  if (!record) record = AgentRecords::record(bytes, stats);
  if (!record) return;
  std::optional<MaskedText> text;
  int64_t images = 0;
  if (userTurn && AgentMembers::is(*record, "type", "user")) {
    text = AgentRecords::claudeTurn(*record, *mask);
    if (text) {
      images = AgentText::imagesIn(
          AgentMembers::value(AgentMembers::object(*record, "message"), "content"));
    }
  } else if (queued) {
    const PyJSON* attachment = record->find("attachment");
    const PyJSONObject* a = attachment ? attachment->objectValue() : nullptr;
    if (!a || !AgentMembers::is(*a, "type", "queued_command") ||
        AgentJSON::truthy(record->find("isSidechain"))) {
      return;
    }
    auto prompt = AgentMembers::value(*a, "prompt");
    text = AgentText::cleanPrompt(AgentText::contentText(prompt), *mask);
    if (text) images = AgentText::imagesIn(prompt);
  } else {
    return;
  }
  auto t = timestamp(*record);
  if (!text || !t || *t < cutoff) return;
  claudePrompt(writer, stats, cache, *record, file, line, *t, *text, queued && !userTurn, images);
}

void AgentImport::claudePrompt(const engine::EngineWriter& writer, AgentImportStats& stats,
                               AgentThingCache& cache, const PyJSONObject& record,
                               const std::string& file, int64_t line, double t,
                               const MaskedText& text, bool queued, int64_t images) const {
  std::string sid = AgentRecords::claudeSession(record, file);
  auto cwd = AgentMembers::text(record, "cwd");
  auto uuid = AgentMembers::text(record, "uuid");
  AgentStore::prompt(writer, stats, cache, AgentTool::claude, sid, cwd, t, text,
                     claudeMoment("agent:claude:", uuid, sid, line), queued, images);
}

void AgentImport::claudeReply(const engine::EngineWriter& writer, AgentImportStats& stats,
                              const PyJSONObject& record, const std::string& file,
                              int64_t line) const {
  if (!AgentMembers::is(record, "type", "assistant") ||
      AgentJSON::truthy(record.find("isSidechain")) || AgentRecords::isSDK(record)) {
    return;
  }
  PyJSONObject message = AgentMembers::object(record, "message");
  if (!AgentMembers::is(message, "stop_reason", "end_turn")) return;
  std::string text = AgentText::contentText(AgentMembers::value(message, "content"));
  std::string sid = AgentRecords::claudeSession(record, file);
  auto cwd = AgentMembers::text(record, "cwd");
  auto t = timestamp(record);
  auto uuid = AgentMembers::text(record, "uuid");
  AgentStore::reply(writer, stats, AgentTool::claude, sid, cwd, t, text,
                    claudeMoment("reply:claude:", uuid, sid, line), *mask);
}

}  // namespace tavrel::ingest
