// The agent session import as the ingest pass steps it.
//
// AgentSessionImporting is what the pass needs of an agent importer: the whole import in
// one call, and a pass that does it in bounded slices (by default one slice doing all of
// it, WholeAgentSessionPass). An AgentSessionPass may hand its waiting log lines out as an
// IngestOffload, which a driver runs on another thread and hands back as IngestOffloaded;
// a pass whose offload is never taken prepares the lines in its own steps, so nothing is
// lost either way. IngestReport is what a finished (or running) ingest pass reports.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine-core/masked_text.h"
#include "ingest/ingest_stats.h"

namespace tavrel::engine {
class EngineStore;
}

namespace tavrel::ingest {

// Parsed and masked agent log lines (agent import).
struct AgentPrepared;

struct IngestOffloaded {
  std::shared_ptr<const AgentPrepared> prepared;
};

// Agent log lines waiting for preparation, with the mask to prepare them under. Touches
// nothing but its own value, so run() may run on any thread.
struct IngestOffload {
  std::vector<std::vector<uint8_t>> lines;
  std::shared_ptr<const engine::TextMask> mask;
  // The lines parsed and masked; never fails. Defined with the agent line preparation.
  IngestOffloaded run() const;
};

class AgentSessionPass {
 public:
  virtual ~AgentSessionPass() = default;
  // One bounded slice of agent import; true while work remains.
  virtual bool step() = 0;
  // The counters so far.
  virtual const IngestStats& stats() const = 0;
  // Lines the driver may prepare away from its actor; by default none.
  virtual std::optional<IngestOffload> offload() const { return std::nullopt; }
  // Takes back what the driver prepared; by default ignored.
  virtual void offloaded(const IngestOffloaded&) {}
};

class AgentSessionImporting {
 public:
  virtual ~AgentSessionImporting() = default;
  // The whole agent import in one call; `now` is wall-clock seconds since 1970. Adds its
  // counters to `stats`.
  virtual void importSessions(engine::EngineStore& store, double now, IngestStats& stats) = 0;
  // A pass over the agent import. By default one WholeAgentSessionPass over this importer,
  // which must outlive the pass.
  virtual std::unique_ptr<AgentSessionPass> sessionPass(engine::EngineStore& store, double now);
};

// The whole agent import as one slice: the first step imports everything and answers
// false; later steps answer false at once. An error of the import propagates and the pass
// still counts as ran.
class WholeAgentSessionPass final : public AgentSessionPass {
 public:
  // `importer` and `store` outlive the pass.
  WholeAgentSessionPass(AgentSessionImporting& importer, engine::EngineStore& store, double now)
      : importer_(importer), store_(store), now_(now) {}
  bool step() override;
  const IngestStats& stats() const override { return stats_; }
  bool ran() const { return ran_; }

 private:
  AgentSessionImporting& importer_;
  engine::EngineStore& store_;
  double now_;
  IngestStats stats_;
  bool ran_ = false;
};

struct IngestReport {
  IngestStats screen;
  std::optional<IngestStats> agents;
  IngestStats sends;
  friend bool operator==(const IngestReport&, const IngestReport&) = default;
};

}  // namespace tavrel::ingest
