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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "ingest/agents/agent_reader.h"
#include "ingest/agents/agent_sources.h"
#include "ingest/agents/agent_store.h"
#include "ingest/agents/agent_values.h"
#include "ingest/ingest_errors.h"

namespace tavrel::engine {
class EngineStore;
class EngineWriter;
}  // namespace tavrel::engine

namespace tavrel::ingest {

// The complete lines of one read of a log with their place in the file.
struct AgentChunk {
  // Lines of the file before the chunk; its first line has number before + 1.
  int64_t before = 0;
  std::vector<std::string_view> lines;
  // Just past the chunk's last line, and the size the reader was opened for.
  int64_t offset = 0;
  int64_t size = 0;
  int64_t bytes = 0;
  bool more = false;
};

struct AgentImport {
  // A Codex log of the pass with its status and the session meta of its first line.
  struct CodexFile {
    std::string path;
    AgentFiles::Stat stat;
    std::optional<engine::PyJSONObject> meta;
    std::optional<AgentBad> why;
  };
  struct KiroSession {
    std::optional<std::string> project;
    bool titled = false;
  };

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

  // Imports everything there is to import: one pass driven to its end on the calling
  // thread, long lines prepared in place; the pass's counters. An error of a step ends it.
  AgentImportStats run(double now, int64_t budget, std::shared_ptr<AgentTailMemo> tails,
                       std::shared_ptr<AgentMetaMemo> metas) const;

  // Claude Code: imports a chunk's lines (a line with a bad field costs only itself),
  // retitles the sessions whose titles it saw, and saves the file's cursor.
  void claudeChunk(const engine::EngineWriter& writer, AgentImportStats& stats, double cutoff,
                   AgentThingCache& cache, const std::string& file, const AgentChunk& chunk) const;
  // One line: a title record, a finished reply, or a prompt or queued command.
  void claudeLine(const engine::EngineWriter& writer, AgentImportStats& stats, double cutoff,
                  AgentThingCache& cache, const std::string& file, int64_t line,
                  std::string_view bytes, std::set<std::string>& named) const;
  // Writes a Claude Code record's prompt at `t`: its session id, "cwd" and "uuid" read, the
  // moment "agent:claude:" + uuid (or session id and line number).
  void claudePrompt(const engine::EngineWriter& writer, AgentImportStats& stats,
                    AgentThingCache& cache, const engine::PyJSONObject& record,
                    const std::string& file, int64_t line, double t, const engine::MaskedText& text,
                    bool queued, int64_t images) const;
  // The reply of a finished main-thread assistant record, if it is one.
  void claudeReply(const engine::EngineWriter& writer, AgentImportStats& stats,
                   const engine::PyJSONObject& record, const std::string& file, int64_t line) const;

  // Codex: one line of the session `sid` in `cwd`: a finished turn's reply or a prompt.
  void codexLine(const engine::EngineWriter& writer, AgentImportStats& stats, double cutoff,
                 AgentThingCache& cache, const std::string& sid,
                 const std::optional<std::string>& cwd, int64_t line, std::string_view bytes) const;
  // prefix + uuid when non-empty, else prefix + sid + ":" + line.
  static engine::MaskedText claudeMoment(std::string_view prefix,
                                         const std::optional<std::string>& uuid,
                                         const std::string& sid, int64_t line);
  static engine::MaskedText codexReplyMoment(const std::optional<std::string>& sid,
                                             const std::optional<std::string>& turn, int64_t line);
  // Kiro: the metadata line (its project, and whether a title was stored), or nothing.
  std::optional<KiroSession> kiroMeta(const engine::EngineWriter& writer, AgentImportStats& stats,
                                      bool counted, const std::string& sid,
                                      std::string_view bytes) const;
  // One Kiro message line: a finished assistant turn's reply or a prompt.
  void kiroLine(const engine::EngineWriter& writer, AgentImportStats& stats, bool counted,
                double cutoff, AgentThingCache& cache, const std::string& sid,
                const std::optional<std::string>& project, int64_t line,
                std::string_view bytes) const;

  // The one-time backfills over logs still on disk, for stores filled before the import
  // wrote titles, reply bodies and image counts. Lines that do not parse count into
  // `quiet`, counters the pass never reports.
  //
  // A Claude Code title record: its title stored (a custom one is never replaced by a
  // generated one) and its session id added to `named`. A bad member costs the line.
  void titleBackfillLine(const engine::EngineWriter& writer, std::string_view bytes,
                         std::set<std::string>& named, AgentImportStats& quiet) const;
  // The end of the title backfill: the stored title (NULL without one) put on the things
  // of every named session where it differs, "session_titles" set, and "titles_fixed" set
  // to the number of things changed.
  static void titleBackfillDone(const engine::EngineWriter& writer, AgentImportStats& stats,
                                const std::set<std::string>& named);
  // A Codex finished turn: its body set on the stored reply that has none. `meta` is the
  // file's session meta. A bad member costs the line; nothing is counted.
  void bodyBackfillCodex(const engine::EngineWriter& writer, AgentImportStats& quiet,
                         const engine::PyJSONObject& meta, int64_t line,
                         std::string_view bytes) const;
  // A Claude Code finished reply (its body set where the stored reply has none, counted
  // under "bodies"), or a prompt with an image placeholder written as a prompt when it is
  // not stored yet. Throws AgentBadField for a member of the wrong type.
  void backfillBody(const engine::EngineWriter& writer, AgentImportStats& stats,
                    AgentThingCache& cache, AgentImportStats& quiet, const std::string& file,
                    int64_t line, std::string_view bytes, double cutoff) const;
  // A Claude Code prompt with image parts: the image count set as "images" in the data of
  // the stored prompts of its moment, counted under "images". A bad member costs the line.
  void imageBackfillLine(const engine::EngineWriter& writer, AgentImportStats& stats,
                         AgentImportStats& quiet, const std::string& file, int64_t line,
                         std::string_view bytes, double cutoff) const;
};

// Member readers of the line conventions.
namespace AgentMembers {
// A string member; nothing for a missing or null one; throws AgentBadField(key) otherwise.
std::optional<std::string> text(const engine::PyJSONObject& record, std::string_view key);
// An object member; the empty object for a missing or null one; throws otherwise.
engine::PyJSONObject object(const engine::PyJSONObject& record, std::string_view key);
// The member's value as it stands; nothing when missing.
std::optional<engine::PyJSON> value(const engine::PyJSONObject& record, std::string_view key);
// The member is a string equal to `word`.
bool is(const engine::PyJSONObject& record, std::string_view key, std::string_view word);
}  // namespace AgentMembers

}  // namespace tavrel::ingest
