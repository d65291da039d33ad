#include "ingest/agents/agent_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <span>

#include "engine-core/py_str.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_prepared.h"
#include "ingest/agents/agent_reader.h"
#include "ingest/agents/agent_text.h"
#include "ingest/agents/agent_time.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {

using engine::MaskedText;
using engine::PyJSON;
using engine::PyJSONObject;
using engine::PyStr;

AgentRecords::Parsed AgentRecords::parsed(std::string_view line) {
  PyJSON value;
  try {
    value = PyJSON::jparseUTF8(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  } catch (const engine::PyJSONError&) {
    return {std::nullopt, AgentBad::json};
  }
  if (PyJSONObject* o = value.objectValue()) return {std::move(*o), std::nullopt};
  return {std::nullopt, AgentBad::object};
}

std::optional<PyJSONObject> AgentRecords::record(std::string_view line, AgentImportStats& stats) {
  Parsed p;
  const AgentPrepared::Record* found = nullptr;
  if (line.size() >= kAgentLongInput) {
    if (const AgentPrepared* prepared = AgentPrepared::current()) found = prepared->record(line);
  }
  if (found) {
    p = {found->record, found->bad};
  } else {
    p = parsed(line);
    if (line.size() >= kAgentLongInput) {
      if (AgentPrepRecorder* recorder = AgentPrepared::recording()) {
        recorder->record(line, p.record, p.bad);
      }
    }
  }
  if (p.bad) stats.bad(*p.bad, 1);
  return std::move(p.record);
}

bool AgentRecords::isTitleRecord(const PyJSONObject& record) {
  return AgentMembers::is(record, "type", "custom-title") ||
         AgentMembers::is(record, "type", "ai-title");
}

std::optional<AgentRecords::TitleLine> AgentRecords::titleLine(const PyJSONObject& record,
                                                               const engine::TextMask& mask) {
  if (!isTitleRecord(record)) return std::nullopt;
  bool custom = AgentMembers::is(record, "type", "custom-title");
  auto sid = AgentMembers::text(record, "sessionId");
  auto title = AgentMembers::text(record, custom ? "customTitle" : "aiTitle");
  if (!sid || sid->empty() || !title || title->empty()) return std::nullopt;
  return TitleLine{*sid, kiroTitle(*title, mask), custom};
}

MaskedText AgentRecords::kiroTitle(const std::string& text, const engine::TextMask& mask) {
  return MaskedText::input(PyStr(text).slice(0, 120).string(), std::nullopt, mask);
}

namespace {
bool memberTruthy(const PyJSONObject& record, std::string_view key) {
  return AgentJSON::truthy(record.find(key));
}
}  // namespace

std::optional<MaskedText> AgentRecords::claudeTurn(const PyJSONObject& record,
                                                   const engine::TextMask& mask) {
  if (memberTruthy(record, "isMeta") || memberTruthy(record, "isSidechain") ||
      memberTruthy(record, "isCompactSummary")) {
    return std::nullopt;
  }
  if (record.find("toolUseResult")) return std::nullopt;
  if (isSDK(record)) return std::nullopt;
  PyJSONObject message = AgentMembers::object(record, "message");
  const PyJSON* content = message.find("content");
  if (content) {
    if (const PyJSON::Array* parts = content->arrayValue()) {
      for (const PyJSON& part : *parts) {
        const PyJSONObject* o = part.objectValue();
        if (o && AgentMembers::is(*o, "type", "tool_result")) return std::nullopt;
      }
    }
  }
  std::string text =
      AgentText::contentText(content ? std::optional<PyJSON>(*content) : std::nullopt);
  if (record.find("origin")) {
    PyJSONObject origin = AgentMembers::object(record, "origin");
    if (!AgentMembers::is(origin, "kind", "human") && !AgentText::shellOrCommand(text)) {
      return std::nullopt;
    }
  }
  return AgentText::cleanPrompt(text, mask);
}

bool AgentRecords::isSDK(const PyJSONObject& record) {
  const PyJSON* entry = record.find("entrypoint");
  if (!AgentJSON::truthy(entry)) return false;
  std::string text = entry->stringValue() ? *entry->stringValue() : AgentJSON::repr(*entry);
  return text.rfind("sdk", 0) == 0;
}

std::string AgentRecords::claudeSession(const PyJSONObject& record, const std::string& file) {
  auto sid = AgentMembers::text(record, "sessionId");
  if (sid && !sid->empty()) return *sid;
  return fileSession(file);
}

std::string AgentRecords::fileSession(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return PyStr(name).slice(std::nullopt, -6).string();
}

std::string AgentRecords::kiroSession(const std::string& path) {
  std::string s = fileSession(path);
  if (s.rfind("dashboard_", 0) == 0) s = s.substr(10);
  size_t memory = s.find(".memory-");
  return memory == std::string::npos ? s : s.substr(0, memory);
}

AgentRecords::CodexMeta AgentRecords::codexMeta(const std::optional<std::string_view>& firstLine) {
  if (!firstLine) return {};
  AgentImportStats scratch;
  auto rec = record(*firstLine, scratch);
  if (!rec) {
    if (!firstLine->empty() && firstLine->back() == '\n') {
      for (const auto& e : scratch.entries()) {
        if (e.key != "bad_lines") return {std::nullopt, AgentBads::fromRaw(e.key.substr(4))};
      }
    }
    return {};
  }
  if (!AgentMembers::is(*rec, "type", "session_meta")) return {};
  const PyJSON* payload = rec->find("payload");
  PyJSONObject meta;
  if (payload && !payload->isNull()) {
    if (!payload->objectValue()) return {std::nullopt, AgentBad::field};
    meta = *payload->objectValue();
  }
  for (std::string_view key : {"id", "cwd", "originator", "timestamp"}) {
    const PyJSON* v = meta.find(key);
    if (v && !v->isNull() && !v->stringValue()) return {std::nullopt, AgentBad::field};
  }
  return {std::move(meta), std::nullopt};
}

std::vector<std::string> AgentRecords::registryIDs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  auto bytes = AgentFiles::read(path, 0, static_cast<int64_t>(st.st_size));
  if (!bytes) return {};
  PyJSON top;
  try {
    top = PyJSON::parse(*bytes);
  } catch (const engine::PyJSONError& e) {
    if (e.kind() != engine::PyJSONError::Kind::unsupported) return {};
    try {
      top = PyJSON::jparse(*bytes);
    } catch (const engine::PyJSONError&) {
      return {};
    }
  }
  const PyJSONObject* o = top.objectValue();
  const PyJSON* records = o ? o->find("records") : nullptr;
  const PyJSON::Array* list = records ? records->arrayValue() : nullptr;
  if (!list) return {};
  std::vector<std::string> out;
  for (const PyJSON& item : *list) {
    const PyJSONObject* r = item.objectValue();
    const PyJSON* id = r ? r->find("imported_thread_id") : nullptr;
    const std::string* s = id ? id->stringValue() : nullptr;
    if (s && !s->empty()) out.push_back(*s);
  }
  return out;
}

std::set<std::string> AgentRecords::codexSkipIDs(
    const std::vector<std::pair<std::string, std::optional<PyJSONObject>>>& files,
    const std::string& registry, const engine::TimeZone& zone) {
  auto ids = registryIDs(registry);
  std::set<std::string> out(ids.begin(), ids.end());
  struct Entry {
    double t;
    std::optional<std::string> id;
    std::string path;
  };
  std::vector<Entry> entries;
  for (const auto& [path, meta] : files) {
    if (!meta || meta->isEmpty()) continue;
    const PyJSON* source = meta->find("source");
    if (!source || !source->stringValue()) continue;
    const PyJSON* ts = meta->find("timestamp");
    std::optional<double> t =
        ts ? AgentTime::parseTS(std::optional<PyJSON>(*ts), zone) : std::nullopt;
    const PyJSON* id = meta->find("id");
    entries.push_back(
        {t.value_or(0.0),
         id && id->stringValue() ? std::optional<std::string>(*id->stringValue()) : std::nullopt,
         path});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.t != b.t) return a.t < b.t;
    if (a.id.has_value() != b.id.has_value()) return !a.id.has_value();
    if (a.id && *a.id != *b.id) return AgentFiles::bytesPrecede(*a.id, *b.id);
    return AgentFiles::bytesPrecede(a.path, b.path);
  });
  size_t i = 0;
  for (size_t j = 0; j < entries.size(); ++j) {
    while (entries[j].t - entries[i].t > AgentImportLimits::bulkSeconds) ++i;
    if (j - i + 1 >= static_cast<size_t>(AgentImportLimits::bulkThreads)) {
      for (size_t k = i; k <= j; ++k) {
        if (entries[k].id) out.insert(*entries[k].id);
      }
    }
  }
  return out;
}

}  // namespace tavrel::ingest
