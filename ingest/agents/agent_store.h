// The statements through which the agent import writes to the engine store: session
// things, prompts (`said` observations), agent replies, session titles (meta entries) and
// the per-file cursors of `import_files`. Each runs inside the import step's store write
// through its EngineWriter and opens no transaction of its own, so everything a step writes
// commits or rolls back together. Store errors propagate unchanged.
//
// A session thing is keyed "agent:" + tool + ":" + working folder (or "?") + "#" + session
// id; its title is the session's stored title, else the folder's last name, else the tool's
// fallback. A prompt is not written again for the same moment, nor when the same text was
// said on the same thing within 900 seconds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine-core/masked_text.h"
#include "ingest/agents/agent_values.h"

namespace tavrel::engine {
class EngineWriter;
}

namespace tavrel::ingest {

enum class AgentTool { claude, codex, kiro };

namespace AgentTools {
// "claude", "codex", "kiro": in keys, meta keys, the `tool` column and counter names.
std::string_view wireName(AgentTool tool);
// "Claude Code", "Codex", "Kiro": `things.app_name` of a session thing.
std::string_view appName(AgentTool tool);
// "claude", "codex", "kiro": the title of a session without a better one.
std::string_view fallbackTitle(AgentTool tool);
}  // namespace AgentTools

// Session-thing key -> thing id, for one import pass.
using AgentThingCache = std::map<std::string, int64_t>;

namespace AgentStore {

engine::MaskedText thingKey(AgentTool tool, const std::optional<std::string>& cwd,
                            const std::string& sid);
// The last name of a working folder (trailing "/" ignored), or nothing.
std::optional<std::string> folderName(const std::optional<std::string>& cwd);
// The stored session title's "title" when it is a string (possibly empty).
std::optional<engine::MaskedText> sessionTitle(const engine::EngineWriter& writer, AgentTool tool,
                                               const std::string& sid);
// Stores a title; a generated one never replaces a custom one.
void writeTitle(const engine::EngineWriter& writer, AgentTool tool, const std::string& sid,
                const engine::MaskedText& title, bool custom);
// Puts the stored non-empty title on every session thing of the tool and session id.
void retitle(const engine::EngineWriter& writer, AgentTool tool, const std::string& sid);
// Sets `title` (NULL when none) on every session thing of the tool and session id whose
// title differs; the number of things changed.
int64_t setSessionTitle(const engine::EngineWriter& writer, AgentTool tool, const std::string& sid,
                        const std::optional<engine::MaskedText>& title);
// Sets the body of the reply stored under `moment` when it has none; the rows changed.
int64_t setReplyBody(const engine::EngineWriter& writer, const engine::MaskedText& moment,
                     const engine::MaskedText& body);
// Sets "images" in the data of every prompt stored under `moment` (data that is not an
// object becomes an object holding only "images"); the rows changed.
int64_t setPromptImages(const engine::EngineWriter& writer, const engine::MaskedText& moment,
                        int64_t images);
// Writes one prompt; counts "said_" + tool. Throws AgentStoreError::noThingID.
void prompt(const engine::EngineWriter& writer, AgentImportStats& stats, AgentThingCache& cache,
            AgentTool tool, const std::string& sid, const std::optional<std::string>& cwd, double t,
            const engine::MaskedText& text, const engine::MaskedText& moment, bool queued,
            int64_t images);
// Writes one reply on the session's thing when there is text, a session id, a time and a
// thing; counts "replies_" + tool.
void reply(const engine::EngineWriter& writer, AgentImportStats& stats, AgentTool tool,
           const std::optional<std::string>& sid, const std::optional<std::string>& cwd,
           std::optional<double> t, const std::string& text, const engine::MaskedText& moment,
           const engine::TextMask& mask);
// Writes a file's cursor, stamped with `now`; an unchanged cursor without new bad lines
// keeps its row as it was.
void saveCursor(const engine::EngineWriter& writer, const std::string& path, std::string_view runID,
                int64_t offset, int64_t lines, int64_t size, int64_t badLines, double now);
// (offset, lines) of the path's cursor; (0, 0) without one.
std::pair<int64_t, int64_t> storedOffset(const engine::EngineWriter& writer,
                                         const std::string& path);
struct StoredKiro {
  int64_t lines = 0;
  std::optional<int64_t> size;
};
std::optional<StoredKiro> storedKiro(const engine::EngineWriter& writer, const std::string& path);

}  // namespace AgentStore

}  // namespace tavrel::ingest
