#include "ingest/agent_session_pass.h"

namespace tavrel::ingest {

std::unique_ptr<AgentSessionPass> AgentSessionImporting::sessionPass(engine::EngineStore& store,
                                                                     double now) {
  return std::make_unique<WholeAgentSessionPass>(*this, store, now);
}

bool WholeAgentSessionPass::step() {
  if (ran_) return false;
  ran_ = true;
  importer_.importSessions(store_, now_, stats_);
  return false;
}

}  // namespace tavrel::ingest
