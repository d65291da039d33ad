// Fuzz target: the agent log record reader and the text cleaning behind it.
//
// Properties: reading a line never fails; the readers of a record fail only with
// AgentBadField; a Codex first line never fails; and what a line gives (record, bad-line
// counts, user turn, title, image count) is the same with its preparation bound as without.
//
// Seeds: tests/fixtures/ingest/agents/*.jsonl
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine-mask/oracle_mask.h"
#include "ingest/agents/agent_prepared.h"
#include "ingest/agents/agent_records.h"
#include "ingest/agents/agent_text.h"
#include "ingest/ingest_errors.h"

namespace {

using namespace tavrel::ingest;

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

const tavrel::engine::OracleMask& mask() {
  static const tavrel::engine::OracleMask m;
  return m;
}

std::string outcome(const std::string& line) {
  AgentImportStats stats;
  std::string out;
  auto record = AgentRecords::record(line, stats);
  out += stats.description();
  if (!record) return out;
  try {
    auto turn = AgentRecords::claudeTurn(*record, mask());
    out += "|turn:" + (turn ? turn->string() : "-");
  } catch (const AgentBadField& e) {
    out += "|bad:" + e.field();
  }
  try {
    auto title = AgentRecords::titleLine(*record, mask());
    out += "|title:" + (title ? title->sid + "=" + title->title.string() : "-");
  } catch (const AgentBadField& e) {
    out += "|bad:" + e.field();
  }
  const tavrel::engine::PyJSON* message = record->find("message");
  if (message && message->objectValue()) {
    try {
      out +=
          "|images:" + std::to_string(AgentText::imagesIn(message->objectValue()->get("content")));
    } catch (const AgentBadField& e) {
      out += "|bad:" + e.field();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::string direct = outcome(line);
  AgentRecords::codexMeta(std::string_view(line));
  // Padded past the long-input size, the line is looked up in its preparation.
  std::string padded = line + std::string(kAgentLongInput, ' ');
  std::string unprepared = outcome(padded);
  auto prepared = AgentPrepared::prepare({padded}, mask());
  AgentPrepared::Binding bound(prepared);
  require(outcome(padded) == unprepared);
  (void)direct;
  return 0;
}
