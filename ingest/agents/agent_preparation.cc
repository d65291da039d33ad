// Preparation of long agent log lines off the engine's actor: each line is scanned for its
// markers, parsed as the record reader parses it, and its record run through the text
// operations the line importers will call, with a recorder bound so that every result that
// concerns a long input is kept. The import step then finds them instead of computing them.
#include "ingest/agent_session_pass.h"
#include "ingest/agents/agent_markers.h"
#include "ingest/agents/agent_prepared.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_text.h"

namespace tavrel::ingest {

using engine::PyJSON;
using engine::PyJSONObject;

namespace {

// Runs one item of the rehearsal; what it throws ends only that item.
template <class F>
void item(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

std::optional<PyJSON> member(const PyJSONObject& o, std::string_view key) {
  const PyJSON* v = o.find(key);
  return v ? std::optional<PyJSON>(*v) : std::nullopt;
}

}  // namespace

void AgentPrepared::rehearse(const PyJSONObject& record, const engine::TextMask& mask) {
  item([&] { AgentRecords::claudeTurn(record, mask); });
  if (const PyJSON* a = record.find("attachment"); a && a->objectValue()) {
    auto prompt = member(*a->objectValue(), "prompt");
    item([&] { AgentText::cleanPrompt(AgentText::contentText(prompt), mask); });
    item([&] { AgentText::imagesIn(prompt); });
  }
  if (const PyJSON* m = record.find("message"); m && m->objectValue()) {
    auto content = member(*m->objectValue(), "content");
    item([&] {
      std::string text = AgentText::contentText(content);
      AgentText::replyText(text, mask);
      AgentText::replyBody(text, mask);
      AgentText::shellOrCommand(text);
    });
    item([&] { AgentText::imagesIn(content); });
  }
  if (const PyJSON* p = record.find("payload"); p && p->objectValue()) {
    const PyJSONObject& payload = *p->objectValue();
    const PyJSON* message = payload.find("message");
    if (message && message->stringValue() && !message->stringValue()->empty()) {
      item([&] {
        AgentText::cleanPrompt(*message->stringValue(), mask);
        AgentText::imagesIn(*message);
      });
    }
    auto content = member(payload, "content");
    item([&] { AgentText::cleanPrompt(AgentText::contentText(content), mask); });
    item([&] { AgentText::imagesIn(content); });
    const PyJSON* last = payload.find("last_agent_message");
    std::string reply =
        last && last->stringValue() && !last->stringValue()->empty() ? *last->stringValue() : "";
    item([&] {
      AgentText::replyText(reply, mask);
      AgentText::replyBody(reply, mask);
    });
  }
  if (const PyJSON* c = record.find("content");
      c && c->stringValue() && !c->stringValue()->empty()) {
    const std::string& content = *c->stringValue();
    item([&] {
      AgentText::replyText(content, mask);
      AgentText::replyBody(content, mask);
    });
    item([&] {
      const PyJSON* meta = record.find("meta");
      std::vector<std::string> pastes;
      if (meta && meta->objectValue()) pastes = AgentText::kiroPastes(*meta->objectValue());
      AgentText::cleanPrompt(AgentText::kiroRaw(content, pastes), mask);
    });
  }
}

std::shared_ptr<const AgentPrepared> AgentPrepared::prepare(const std::vector<std::string>& lines,
                                                            const engine::TextMask& mask) {
  AgentPrepRecorder recorder;
  {
    Recording recording(&recorder);
    for (const std::string& line : lines) {
      AgentLineScan scan;
      scan.feed(line);
      recorder.scan(line, scan.marks());
      AgentImportStats scratch;
      std::optional<PyJSONObject> record;
      item([&] { record = AgentRecords::record(line, scratch); });
      if (record) rehearse(*record, mask);
    }
  }
  return recorder.prepared();
}

IngestOffloaded IngestOffload::run() const {
  std::vector<std::string> copies;
  copies.reserve(lines.size());
  for (const auto& line : lines) copies.emplace_back(line.begin(), line.end());
  if (!mask) return {std::make_shared<const AgentPrepared>()};
  return {AgentPrepared::prepare(copies, *mask)};
}

}  // namespace tavrel::ingest
