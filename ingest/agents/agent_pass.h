// The agent import pass: Claude Code, Codex and Kiro logs imported in bounded steps, each
// inside one write of the engine store, resuming from the per-file cursors of
// `import_files` and the importer's memos.
//
// A step spends at most about its budget of cost units: the bytes read, 4,096 for each file
// opened or dismissed after a status call, and what the folder walks spend (4,096 per walk
// started and per folder listed, 256 per entry examined). Phases run in order; a phase call
// that spends what it was offered ends the step. A needed line of 262,144 bytes or more that
// is not yet prepared ends the step with the line pending: the driver may prepare it off
// its actor (`offload`, `offloaded`), or the next step prepares it first; either way the
// line is read again and imported then.
//
//   AgentImportPass pass(imp, now, 1 << 20, tails, metas);
//   while (pass.step()) {}
//   pass.counts();
//
// Seven phases run in this order: titles, claude, codex, kiro, replies, bodies, images. The
// claude, codex and kiro phases import what is new in each log since its cursor. The other
// four are one-time backfills for stores filled before the import wrote titles, replies,
// reply bodies and image counts: each reads every recent log whole from its first line,
// ignoring the cursors, until its meta flag ("session_titles", "replies_backfill",
// "reply_bodies", "prompt_images") is set by the pass that finishes it; from then on it ends
// at its first call. Lines a backfill cannot parse count into counters that are not reported.
//
// A pass is used by one thread at a time. A step that throws rolls its write back; the
// pass is then dropped, and the next pass resumes from what was committed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine-store/meta_keys.h"
#include "ingest/agent_session_pass.h"
#include "ingest/agents/agent_import.h"
#include "ingest/agents/agent_reader.h"
#include "ingest/agents/agent_walk.h"

namespace tavrel::ingest {

class AgentImportPass final : public AgentSessionPass {
 public:
  enum class Phase { titles, claude, codex, kiro, replies, bodies, images };

  // `sliceBytes` below 1 counts as 1; the long-line cap is four budgets.
  AgentImportPass(AgentImport imp, double now, int64_t sliceBytes,
                  std::shared_ptr<AgentTailMemo> tails, std::shared_ptr<AgentMetaMemo> metas);

  bool step() override;
  const IngestStats& stats() const override { return stats_; }
  std::optional<IngestOffload> offload() const override;
  void offloaded(const IngestOffloaded& result) override;

  const AgentImportStats& counts() const { return counts_; }
  int64_t budget() const { return budget_; }
  int64_t cap() const { return cap_; }
  int64_t slices() const { return slices_; }
  int64_t largestSlice() const { return largestSlice_; }

 private:
  struct ChunkRead {
    AgentLineReader::Piece piece;
    AgentChunk chunk;
  };
  // One read of a backfill's current file: its path, whether it is a Codex log (then
  // `meta_` holds its session meta), and the lines with their line feeds.
  struct WindowRead {
    std::string file;
    bool codex = false;
    AgentLineReader::Piece piece;
    int64_t cost = 0;
  };
  struct KiroFile {
    int64_t size = 0;
    std::string sid;
    int64_t prev = 0;
    int64_t bad0 = 0;
    std::optional<AgentImport::KiroSession> session;
  };

  void loop(const engine::EngineWriter& writer);
  int64_t runPhase(const engine::EngineWriter& writer, int64_t want);
  std::pair<std::optional<std::vector<std::vector<std::string>>>, int64_t> walk(
      const std::vector<std::pair<AgentWalk::Kind, std::string>>& roots, int64_t want);
  std::pair<std::optional<AgentLineReader::Piece>, int64_t> piece(int64_t want);
  std::pair<std::optional<ChunkRead>, int64_t> chunk(const engine::EngineWriter& writer,
                                                     const std::string& path, int64_t size,
                                                     int64_t want, AgentNeedsFn needs);
  int64_t claude(const engine::EngineWriter& writer, int64_t want);
  int64_t codexStep(const engine::EngineWriter& writer, int64_t want);
  int64_t codexMeta(int64_t want);
  int64_t kiro(const engine::EngineWriter& writer, int64_t want);
  // The first call of a backfill phase: ends it when its flag is set, else walks the Claude
  // Code roots (and the Codex sessions after them when `withCodex`) into the file list.
  int64_t openBackfill(const engine::EngineWriter& writer, const engine::MetaKey& flag,
                       bool withCodex, int64_t want);
  std::optional<WindowRead> window(double cutoff, int64_t want, AgentNeedsFn claudeNeeds,
                                   AgentNeedsFn codexNeeds);
  int64_t titles(const engine::EngineWriter& writer, int64_t want);
  int64_t replies(const engine::EngineWriter& writer, int64_t want);
  int64_t bodies(const engine::EngineWriter& writer, int64_t want);
  int64_t images(const engine::EngineWriter& writer, int64_t want);
  void nextFile();
  void nextPhase();
  void refreshStats();

  AgentImport imp_;
  double now_;
  double cutoff_;
  int64_t budget_;
  int64_t cap_;
  std::shared_ptr<AgentTailMemo> tails_;
  std::shared_ptr<AgentMetaMemo> metas_;
  AgentImportStats counts_;
  IngestStats stats_;
  int64_t slices_ = 0, bytesRead_ = 0, largestSlice_ = 0, largestHeld_ = 0, filesStatted_ = 0,
          headerBytes_ = 0, metaHits_ = 0;
  std::vector<Phase> phases_;
  bool opened_ = false;
  std::vector<std::string> files_;
  size_t index_ = 0;
  std::optional<AgentLineReader> reader_;
  std::optional<AgentFileIdentity> identity_;
  std::vector<AgentImport::CodexFile> codex_;
  size_t metaIndex_ = 0;
  bool metaFound_ = false;
  std::set<std::string> skip_;
  bool seen_ = false;
  AgentThingCache cache_;
  std::optional<KiroFile> kiroFile_;
  std::optional<std::vector<std::string>> pending_;
  std::shared_ptr<const AgentPrepared> prepared_;
  bool deferred_ = false;
  std::optional<std::vector<AgentWalk>> walks_;
  // Files of the list before this index are Claude Code logs, the rest Codex logs.
  size_t codexFrom_ = 0;
  // The backfills: the session meta of the Codex log being read, the sessions whose titles
  // the titles phase stored, the thing cache of the bodies phase, and the unreported
  // counters of lines that did not parse.
  engine::PyJSONObject meta_;
  std::set<std::string> named_;
  AgentThingCache bodyCache_;
  AgentImportStats quiet_;
};

// The long-lived importer the engine holds: where the logs are, the mask, the step size and
// the memos every pass shares.
class AgentSessionImporter final : public AgentSessionImporting {
 public:
  AgentSessionImporter(AgentSessionSources sources, std::shared_ptr<const engine::TextMask> mask)
      : sources(std::move(sources)), mask(std::move(mask)) {}

  // The whole import in one call, at `now` (the store clock's when none).
  AgentImportStats importSessions(engine::EngineStore& store, std::optional<double> now);
  void importSessions(engine::EngineStore& store, double now, IngestStats& stats) override;
  std::unique_ptr<AgentSessionPass> sessionPass(engine::EngineStore& store, double now) override;

  AgentSessionSources sources;
  std::shared_ptr<const engine::TextMask> mask;
  int64_t sliceBytes = AgentImportLimits::defaultSliceBytes;
  std::shared_ptr<AgentTailMemo> tails = std::make_shared<AgentTailMemo>();
  std::shared_ptr<AgentMetaMemo> metas = std::make_shared<AgentMetaMemo>();
};

}  // namespace tavrel::ingest
