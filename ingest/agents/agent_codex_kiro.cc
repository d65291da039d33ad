// Codex and Kiro session import, one line at a time: prompts and finished turns' replies,
// and the Kiro session's metadata line with its title.
#include "engine-store/engine_store.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_text.h"
#include "ingest/agents/agent_time.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;

namespace {

std::optional<PyJSONObject> parseCounted(std::string_view bytes, AgentImportStats& stats,
                                         bool counted) {
  AgentImportStats scratch;
  return AgentRecords::record(bytes, counted ? stats : scratch);
}

MaskedText kiroMoment(std::string_view prefix, const std::string& sid,
                      const std::optional<std::string>& mid, int64_t line) {
  return MaskedText::trusted(std::string(prefix) + sid + ":" +
                             (mid && !mid->empty() ? *mid : std::to_string(line)));
}

}  // namespace

MaskedText AgentImport::codexReplyMoment(const std::optional<std::string>& sid,
                                         const std::optional<std::string>& turn, int64_t line) {
  std::string s = sid ? *sid : "None";
  return MaskedText::trusted("reply:codex:" + s + ":" +
                             (turn && !turn->empty() ? *turn : std::to_string(line)));
}

void AgentImport::codexLine(const engine::EngineWriter& writer, AgentImportStats& stats,
                            double cutoff, AgentThingCache& cache, const std::string& sid,
                            const std::optional<std::string>& cwd, int64_t line,
                            std::string_view bytes) const {
  if (AgentBytes::taskComplete().search(bytes)) {
    auto record = AgentRecords::record(bytes, stats);
    if (!record) return;
    PyJSONObject payload = AgentMembers::object(*record, "payload");
    auto t = timestamp(*record);
    if (!AgentMembers::is(*record, "type", "event_msg") ||
        !AgentMembers::is(payload, "type", "task_complete") || !t || *t < cutoff) {
      return;
    }
    auto text = AgentMembers::text(payload, "last_agent_message");
    auto turn = AgentMembers::text(payload, "turn_id");
    AgentStore::reply(writer, stats, AgentTool::codex, sid, cwd, t,
                      text && !text->empty() ? *text : std::string(),
                      codexReplyMoment(sid, turn, line), *mask);
    return;
  }
  bool candidate =
      AgentBytes::contains(bytes, "\"user_message\"") ||
      (AgentBytes::contains(bytes, "\"response_item\"") && AgentBytes::roleUser().search(bytes));
  if (!candidate) return;
  auto record = AgentRecords::record(bytes, stats);
  if (!record) return;
  PyJSONObject payload = AgentMembers::object(*record, "payload");
  std::optional<MaskedText> text;
  int64_t images = 0;
  if (AgentMembers::is(*record, "type", "event_msg") &&
      AgentMembers::is(payload, "type", "user_message")) {
    std::string message = AgentMembers::text(payload, "message").value_or("");
    text = AgentText::cleanPrompt(message, *mask);
    if (text) {
      const PyJSON* attached = payload.find("images");
      const PyJSON::Array* list = attached ? attached->arrayValue() : nullptr;
      images =
          (list ? static_cast<int64_t>(list->size()) : 0) + AgentText::imagesIn(PyJSON(message));
    }
  } else if (AgentMembers::is(*record, "type", "response_item") &&
             AgentMembers::is(payload, "type", "message") &&
             AgentMembers::is(payload, "role", "user")) {
    auto content = AgentMembers::value(payload, "content");
    text = AgentText::cleanPrompt(AgentText::contentText(content), *mask);
    if (text) images = AgentText::imagesIn(content);
  } else {
    return;
  }
  auto t = timestamp(*record);
  if (!text || !t || *t < cutoff) return;
  AgentStore::prompt(writer, stats, cache, AgentTool::codex, sid, cwd, *t, *text,
                     MaskedText::trusted("agent:codex:" + sid + ":" + std::to_string(line)), false,
                     images);
}

std::optional<AgentImport::KiroSession> AgentImport::kiroMeta(const engine::EngineWriter& writer,
                                                              AgentImportStats& stats, bool counted,
                                                              const std::string& sid,
                                                              std::string_view bytes) const {
  auto record = parseCounted(bytes, stats, counted);
  if (!record || !AgentMembers::is(*record, "_type", "metadata") || sid.empty()) {
    return std::nullopt;
  }
  KiroSession session;
  session.project = AgentMembers::text(*record, "project");
  auto title = AgentMembers::text(*record, "title");
  if (title && !title->empty() && !AgentJSON::truthy(record->find("title_low_signal"))) {
    AgentStore::writeTitle(writer, AgentTool::kiro, sid, AgentRecords::kiroTitle(*title, *mask),
                           AgentMembers::is(*record, "title_origin", "user"));
    session.titled = true;
  }
  return session;
}

void AgentImport::kiroLine(const engine::EngineWriter& writer, AgentImportStats& stats,
                           bool counted, double cutoff, AgentThingCache& cache,
                           const std::string& sid, const std::optional<std::string>& project,
                           int64_t line, std::string_view bytes) const {
  if (!AgentBytes::roleUser().search(bytes) && !AgentBytes::contains(bytes, "\"turn_stats\"")) {
    return;
  }
  auto record = parseCounted(bytes, stats, counted);
  if (!record) return;
  const engine::TimeZone zone = store->clock().timeZone();
  if (AgentMembers::is(*record, "role", "assistant")) {
    PyJSONObject meta = AgentMembers::object(*record, "meta");
    const PyJSON* stats_ = meta.find("turn_stats");
    if (!stats_ || !stats_->objectValue()) return;
    auto t = AgentTime::parseTS(AgentMembers::text(*record, "ts"), zone);
    std::string content = AgentMembers::text(*record, "content").value_or("");
    auto mid = AgentMembers::text(meta, "mid");
    if (!t || *t < cutoff) return;
    AgentStore::reply(writer, stats, AgentTool::kiro, sid, project, t, content,
                      kiroMoment("reply:kiro:", sid, mid, line), *mask);
    return;
  }
  if (!AgentMembers::is(*record, "role", "user")) return;
  PyJSONObject meta = AgentMembers::object(*record, "meta");
  std::string content = AgentMembers::text(*record, "content").value_or("");
  auto text =
      AgentText::cleanPrompt(AgentText::kiroRaw(content, AgentText::kiroPastes(meta)), *mask);
  auto t = AgentTime::parseTS(AgentMembers::text(*record, "ts"), zone);
  auto mid = AgentMembers::text(meta, "mid");
  if (!text || !t || *t < cutoff) return;
  AgentStore::prompt(writer, stats, cache, AgentTool::kiro, sid, project, *t, *text,
                     kiroMoment("agent:kiro:", sid, mid, line), false, 0);
}

}  // namespace tavrel::ingest
