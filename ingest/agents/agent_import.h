// The agent session import's handle on the log locations, the mask and the engine store,
// with the two operations every phase and line importer shares: the time of a record and
// the check of a log file.
//
// Line conventions of the importers: a line is tested on its bytes for its markers before
// it is parsed, and left alone (neither parsed nor counted) when it fails them; a text
// member is a string, or none when null or missing, and any other type throws
// AgentBadField with the member's name; an object member ("message", "payload", "meta") is
// an object, or the empty object when null or missing, and any other type throws; a member
// compared with a word matches only a string equal to it; flags are judged by Python's
// truthiness; records older than the pass's cutoff are skipped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "ingest/agents/agent_reader.h"
#include "ingest/agents/agent_sources.h"
#include "ingest/agents/agent_values.h"
#include "ingest/ingest_errors.h"

namespace tavrel::engine {
class EngineStore;
}

namespace tavrel::ingest {

struct AgentImport {
  AgentSessionSources sources;
  std::shared_ptr<const engine::TextMask> mask;
  // The store outlives the value; its clock gives the time of cursor writes and the zone of
  // log times without one.
  engine::EngineStore* store = nullptr;

  // The record's "timestamp" in seconds since 1970: a string read as Python's
  // fromisoformat reads it (in the store clock's zone when it has none); nothing when it is
  // missing, null or does not parse. Throws AgentBadField("timestamp") for another type.
  std::optional<double> timestamp(const engine::PyJSONObject& record) const;
  // The status of a log worth reading (links followed): nothing when it cannot be examined
  // or was last modified before `cutoff`; nothing, counted under "bad_files", when it is not
  // a regular file.
  static std::optional<AgentFiles::Stat> readable(const std::string& path, double cutoff,
                                                  AgentImportStats& stats);
};

// Member readers of the line conventions.
namespace AgentMembers {
// A string member; nothing for a missing or null one; throws AgentBadField(key) otherwise.
std::optional<std::string> text(const engine::PyJSONObject& record, std::string_view key);
// An object member; the empty object for a missing or null one; throws otherwise.
engine::PyJSONObject object(const engine::PyJSONObject& record, std::string_view key);
// The member is a string equal to `word`.
bool is(const engine::PyJSONObject& record, std::string_view key, std::string_view word);
}  // namespace AgentMembers

}  // namespace tavrel::ingest
