#include "ingest/agents/agent_store.h"

#include "engine-core/py_str.h"
#include "engine-store/store_access.h"
#include "ingest/agents/agent_text.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {

using engine::EngineWriter;
using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyStr;
using engine::StoreValue;

std::string_view AgentTools::wireName(AgentTool tool) {
  switch (tool) {
    case AgentTool::claude:
      return "claude";
    case AgentTool::codex:
      return "codex";
    case AgentTool::kiro:
      return "kiro";
  }
  return "claude";
}

std::string_view AgentTools::appName(AgentTool tool) {
  switch (tool) {
    case AgentTool::claude:
      return "Claude Code";
    case AgentTool::codex:
      return "Codex";
    case AgentTool::kiro:
      return "Kiro";
  }
  return "Claude Code";
}

std::string_view AgentTools::fallbackTitle(AgentTool tool) { return wireName(tool); }

namespace {

// Text built from the tool's own names and log values used as they stand (ids, folders).
MaskedText asIs(std::string_view text) { return MaskedText::trusted(std::string(text)); }

std::string metaKey(AgentTool tool, const std::string& sid) {
  return "session_title:" + std::string(AgentTools::wireName(tool)) + ":" + sid;
}

std::optional<MaskedJSON> storedEntry(const EngineWriter& writer, AgentTool tool,
                                      const std::string& sid) {
  return MaskedJSON::jload(writer.metaGet(metaKey(tool, sid)), std::nullopt);
}

}  // namespace

MaskedText AgentStore::thingKey(AgentTool tool, const std::optional<std::string>& cwd,
                                const std::string& sid) {
  std::string folder = cwd && !cwd->empty() ? *cwd : "?";
  return asIs("agent:" + std::string(AgentTools::wireName(tool)) + ":" + folder + "#" + sid);
}

std::optional<std::string> AgentStore::folderName(const std::optional<std::string>& cwd) {
  PyStr s = PyStr(cwd.value_or("")).rstrip(PyStr("/"));
  PyStr name = s.slice(s.rfind(PyStr("/")) + 1, std::nullopt);
  if (name.isEmpty()) return std::nullopt;
  return name.string();
}

std::optional<MaskedText> AgentStore::sessionTitle(const EngineWriter& writer, AgentTool tool,
                                                   const std::string& sid) {
  auto entry = storedEntry(writer, tool, sid);
  if (!entry) return std::nullopt;
  auto title = (*entry)[MaskedText("title")];
  if (!title) return std::nullopt;
  return title->maskedString();
}

void AgentStore::writeTitle(const EngineWriter& writer, AgentTool tool, const std::string& sid,
                            const MaskedText& title, bool custom) {
  if (!custom) {
    auto entry = storedEntry(writer, tool, sid);
    if (entry && entry->value.objectValue() &&
        AgentJSON::truthy(entry->value.objectValue()->find("custom"))) {
      return;
    }
  }
  MaskedJSON value = MaskedJSON::object({{MaskedText("title"), MaskedJSON::string(title)},
                                         {MaskedText("custom"), MaskedJSON::bool_(custom)}});
  writer.metaSet(metaKey(tool, sid), value.jdump());
}

void AgentStore::retitle(const EngineWriter& writer, AgentTool tool, const std::string& sid) {
  auto title = sessionTitle(writer, tool, sid);
  if (!title || title->isEmpty()) return;
  writer.execute(
      "UPDATE things SET title=? WHERE kind='session' AND key LIKE ? AND substr(key, -?)=?",
      {*title, asIs("agent:" + std::string(AgentTools::wireName(tool)) + ":%"),
       PyStr(sid).len() + 1, asIs("#" + sid)});
}

int64_t AgentStore::setSessionTitle(const EngineWriter& writer, AgentTool tool,
                                    const std::string& sid,
                                    const std::optional<MaskedText>& title) {
  writer.execute(
      "UPDATE things SET title=? WHERE kind='session' AND key LIKE ? AND substr(key, -?)=? AND "
      "title IS NOT ?",
      {StoreValue::textOrNull(title),
       asIs("agent:" + std::string(AgentTools::wireName(tool)) + ":%"), PyStr(sid).len() + 1,
       asIs("#" + sid), StoreValue::textOrNull(title)});
  return writer.changes();
}

int64_t AgentStore::setReplyBody(const EngineWriter& writer, const MaskedText& moment,
                                 const MaskedText& body) {
  writer.execute("UPDATE agent_replies SET body=? WHERE moment=? AND body IS NULL", {body, moment});
  return writer.changes();
}

int64_t AgentStore::setPromptImages(const EngineWriter& writer, const MaskedText& moment,
                                    int64_t images) {
  int64_t changed = 0;
  for (const engine::StoreRow& row : writer.fetchAll(
           "SELECT id, data FROM observations WHERE verb='said' AND moment=? ORDER BY id",
           {moment})) {
    const int64_t* id = row.cell("id").intValue();
    if (!id) continue;
    auto stored = row.json("data");
    MaskedJSON data = stored && stored->value.objectValue() ? *stored : MaskedJSON::object({});
    data.set(MaskedText("images"), MaskedJSON::int_(images));
    writer.execute("UPDATE observations SET data=? WHERE id=?", {data, *id});
    changed += writer.changes();
  }
  return changed;
}

void AgentStore::prompt(const EngineWriter& writer, AgentImportStats& stats, AgentThingCache& cache,
                        AgentTool tool, const std::string& sid,
                        const std::optional<std::string>& cwd, double t, const MaskedText& text,
                        const MaskedText& moment, bool queued, int64_t images) {
  MaskedText key = thingKey(tool, cwd, sid);
  int64_t thingID = 0;
  auto cached = cache.find(key.string());
  if (cached != cache.end()) {
    thingID = cached->second;
    writer.execute(
        "UPDATE things SET first_seen=min(first_seen, ?), last_seen=max(last_seen, ?) WHERE id=?",
        {t, t, thingID});
  } else {
    auto stored = sessionTitle(writer, tool, sid);
    bool hasStored = stored && !stored->isEmpty();
    MaskedText title = hasStored         ? *stored
                       : folderName(cwd) ? asIs(*folderName(cwd))
                                         : asIs(AgentTools::fallbackTitle(tool));
    auto row = writer.fetchOne(
        "INSERT INTO things(key, kind, title, url, doc_path, bundle_id, app_name, host, "
        "first_seen, last_seen, n_snaps) VALUES(?, 'session', ?, NULL, ?, NULL, ?, NULL, ?, ?, 0) "
        "ON CONFLICT(key) DO UPDATE SET first_seen=min(first_seen, excluded.first_seen), "
        "last_seen=max(last_seen, excluded.last_seen) RETURNING id",
        {key, title, cwd ? StoreValue(asIs(*cwd)) : StoreValue(), asIs(AgentTools::appName(tool)),
         t, t});
    const int64_t* id = row ? row->cell("id").intValue() : nullptr;
    if (!id) throw AgentStoreError::noThingID();
    thingID = *id;
    cache[key.string()] = thingID;
    if (hasStored) writer.execute("UPDATE things SET title=? WHERE id=?", {*stored, thingID});
  }
  std::vector<std::pair<MaskedText, MaskedJSON>> members = {
      {MaskedText("tool"), MaskedJSON::string(asIs(AgentTools::wireName(tool)))},
      {MaskedText("session"), MaskedJSON::string(asIs(sid))},
      {MaskedText("cwd"), cwd ? MaskedJSON::string(asIs(*cwd)) : MaskedJSON::null()},
      {MaskedText("chars"), MaskedJSON::int_(text.py().len())},
  };
  if (queued) members.push_back({MaskedText("queued"), MaskedJSON::bool_(true)});
  if (images > 0) members.push_back({MaskedText("images"), MaskedJSON::int_(images)});
  auto duplicate = writer.fetchOne(
      "SELECT 1 FROM observations WHERE thing_id=? AND verb='said' AND text=? AND t BETWEEN ? AND "
      "? "
      "LIMIT 1",
      {thingID, text, t - AgentImportLimits::dedupSeconds, t + AgentImportLimits::dedupSeconds});
  if (duplicate) return;
  writer.execute(
      "INSERT OR IGNORE INTO observations(t, source, verb, thing_id, actor, to_me, text, ref, "
      "evidence, moment, data) VALUES(?, 'agent_session', 'said', ?, 'me', NULL, ?, '', 1, ?, ?)",
      {t, thingID, text, moment, MaskedJSON::object(members)});
  stats.add("said_" + std::string(AgentTools::wireName(tool)), writer.changes());
}

void AgentStore::reply(const EngineWriter& writer, AgentImportStats& stats, AgentTool tool,
                       const std::optional<std::string>& sid, const std::optional<std::string>& cwd,
                       std::optional<double> t, const std::string& text, const MaskedText& moment,
                       const engine::TextMask& mask) {
  auto cleaned = AgentText::replyText(text, mask);
  if (!cleaned || !sid || sid->empty() || !t) return;
  auto row = writer.fetchOne("SELECT id FROM things WHERE key=?", {thingKey(tool, cwd, *sid)});
  if (!row) {
    row = writer.fetchOne(
        "SELECT id FROM things WHERE kind='session' AND key LIKE ? AND substr(key, -?)=? "
        "ORDER BY last_seen DESC, key ASC LIMIT 1",
        {asIs("agent:" + std::string(AgentTools::wireName(tool)) + ":%"), PyStr(*sid).len() + 1,
         asIs("#" + *sid)});
  }
  if (!row) return;
  const int64_t* id = row->cell("id").intValue();
  if (!id) return;
  auto body = AgentText::replyBody(text, mask);
  writer.execute(
      "INSERT OR IGNORE INTO agent_replies(thing_id, t, moment, tool, session, text, chars, body) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
      {*id, *t, moment, asIs(AgentTools::wireName(tool)), asIs(*sid), cleaned->text, cleaned->chars,
       StoreValue::textOrNull(body)});
  stats.add("replies_" + std::string(AgentTools::wireName(tool)), writer.changes());
}

void AgentStore::saveCursor(const EngineWriter& writer, const std::string& path,
                            std::string_view runID, int64_t offset, int64_t lines, int64_t size,
                            int64_t badLines, double now) {
  writer.execute(
      "INSERT INTO import_files(path, run_id, offset, lines, size, t_import, bad_lines) "
      "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET offset=excluded.offset, "
      "lines=excluded.lines, size=excluded.size, t_import=excluded.t_import, "
      "bad_lines=bad_lines+excluded.bad_lines WHERE offset IS NOT excluded.offset OR "
      "lines IS NOT excluded.lines OR size IS NOT excluded.size OR excluded.bad_lines != 0",
      {asIs(path), asIs(runID), offset, lines, size, now, badLines});
}

std::pair<int64_t, int64_t> AgentStore::storedOffset(const EngineWriter& writer,
                                                     const std::string& path) {
  auto row = writer.fetchOne("SELECT offset, lines FROM import_files WHERE path=?", {asIs(path)});
  if (!row) return {0, 0};
  const int64_t* offset = row->cell("offset").intValue();
  const int64_t* lines = row->cell("lines").intValue();
  return {offset ? *offset : 0, lines ? *lines : 0};
}

std::optional<AgentStore::StoredKiro> AgentStore::storedKiro(const EngineWriter& writer,
                                                             const std::string& path) {
  auto row = writer.fetchOne("SELECT lines, size FROM import_files WHERE path=?", {asIs(path)});
  if (!row) return std::nullopt;
  const int64_t* lines = row->cell("lines").intValue();
  const int64_t* size = row->cell("size").intValue();
  StoredKiro out;
  out.lines = lines ? *lines : 0;
  if (size) out.size = *size;
  return out;
}

}  // namespace tavrel::ingest
