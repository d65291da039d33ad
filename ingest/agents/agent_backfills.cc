// The per-line work of the one-time backfills: session titles of Claude Code logs, the bodies
// of stored replies and of prompts that hold an image placeholder, and the image counts of
// stored prompts. Each line is tested on its bytes first, parsed with the quiet counters
// (so a line that fails to parse never shows in the pass's counters), and written in the
// store write of the step that read it. Running a backfill again writes nothing twice: titles
// and bodies only fill what is missing or differs, prompts keep their unique moments.
#include "engine-store/engine_store.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_text.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSONObject;

namespace {

constexpr std::string_view kTitleSuffix = "-title\"";
constexpr std::string_view kImageText = "\"[Image";
constexpr std::string_view kImageType = "\"image\"";

}  // namespace

void AgentImport::titleBackfillLine(const engine::EngineWriter& writer, std::string_view bytes,
                                    std::set<std::string>& named, AgentImportStats& quiet) const {
  if (!AgentBytes::contains(bytes, kTitleSuffix) || !AgentBytes::title().search(bytes)) return;
  auto record = AgentRecords::record(bytes, quiet);
  if (!record) return;
  std::optional<AgentRecords::TitleLine> title;
  try {
    title = AgentRecords::titleLine(*record, *mask);
  } catch (const AgentBadField&) {
    return;
  }
  if (!title) return;
  AgentStore::writeTitle(writer, AgentTool::claude, title->sid, title->title, title->custom);
  named.insert(title->sid);
}

void AgentImport::titleBackfillDone(const engine::EngineWriter& writer, AgentImportStats& stats,
                                    const std::set<std::string>& named) {
  // std::set keeps UTF-8 byte order, which is code-point order.
  int64_t fixed = 0;
  for (const std::string& sid : named) {
    fixed += AgentStore::setSessionTitle(writer, AgentTool::claude, sid,
                                         AgentStore::sessionTitle(writer, AgentTool::claude, sid));
  }
  writer.metaSet(engine::MetaKey::sessionTitles(), "1");
  stats.set("titles_fixed", fixed);
}

void AgentImport::bodyBackfillCodex(const engine::EngineWriter& writer, AgentImportStats& quiet,
                                    const PyJSONObject& meta, int64_t line,
                                    std::string_view bytes) const {
  if (!AgentBytes::taskComplete().search(bytes)) return;
  auto record = AgentRecords::record(bytes, quiet);
  if (!record) return;
  try {
    PyJSONObject payload = AgentMembers::object(*record, "payload");
    auto text = AgentMembers::text(payload, "last_agent_message");
    auto body = AgentText::replyBody(text.value_or(""), *mask);
    if (!body || !AgentMembers::is(payload, "type", "task_complete")) return;
    const engine::PyJSON* id = meta.find("id");
    std::optional<std::string> sid;
    if (id && id->stringValue()) sid = *id->stringValue();
    auto turn = AgentMembers::text(payload, "turn_id");
    AgentStore::setReplyBody(writer, codexReplyMoment(sid, turn, line), *body);
  } catch (const AgentBadField&) {
  }
}

void AgentImport::backfillBody(const engine::EngineWriter& writer, AgentImportStats& stats,
                               AgentThingCache& cache, AgentImportStats& quiet,
                               const std::string& file, int64_t line, std::string_view bytes,
                               double cutoff) const {
  if (AgentBytes::endTurn().search(bytes)) {
    auto record = AgentRecords::record(bytes, quiet);
    if (!record) return;
    PyJSONObject message = AgentMembers::object(*record, "message");
    auto body = AgentText::replyBody(
        AgentText::contentText(AgentMembers::value(message, "content")), *mask);
    std::string sid = AgentRecords::claudeSession(*record, file);
    auto uuid = AgentMembers::text(*record, "uuid");
    if (!body) return;
    stats.add("bodies", AgentStore::setReplyBody(
                            writer, claudeMoment("reply:claude:", uuid, sid, line), *body));
    return;
  }
  if (!AgentBytes::contains(bytes, kImageText) || !AgentBytes::user().search(bytes)) return;
  auto record = AgentRecords::record(bytes, quiet);
  if (!record || !AgentMembers::is(*record, "type", "user")) return;
  auto text = AgentRecords::claudeTurn(*record, *mask);
  auto t = timestamp(*record);
  if (!text || !t || *t < cutoff) return;
  claudePrompt(writer, stats, cache, *record, file, line, *t, *text, false, 0);
}

void AgentImport::imageBackfillLine(const engine::EngineWriter& writer, AgentImportStats& stats,
                                    AgentImportStats& quiet, const std::string& file, int64_t line,
                                    std::string_view bytes, double cutoff) const {
  if (!AgentBytes::contains(bytes, kImageType) || !AgentBytes::user().search(bytes)) return;
  auto record = AgentRecords::record(bytes, quiet);
  if (!record || !AgentMembers::is(*record, "type", "user")) return;
  try {
    auto t = timestamp(*record);
    if ((t && *t < cutoff) || (!t && cutoff > 0)) return;
    auto text = AgentRecords::claudeTurn(*record, *mask);
    if (!text) return;
    PyJSONObject message = AgentMembers::object(*record, "message");
    int64_t images = AgentText::imagesIn(AgentMembers::value(message, "content"));
    std::string sid = AgentRecords::claudeSession(*record, file);
    auto uuid = AgentMembers::text(*record, "uuid");
    if (images <= 0) return;
    stats.add("images", AgentStore::setPromptImages(
                            writer, claudeMoment("agent:claude:", uuid, sid, line), images));
  } catch (const AgentBadField&) {
  }
}

}  // namespace tavrel::ingest
