// The session_digest pass the job runner hands its jobs to: the session digester run while
// the job holds the session's lock.
//
// A digest and a live read of one session both rewrite the session's facts, labels,
// follow-ups and work items, so the pass takes the session's id in the `SessionLocks` the
// live reads share for the whole digest, and frees it however the digest ends. The digest's
// outcome becomes the job's effect: a written digest counts once, the fact, label, entity,
// link, chrome and citation counts pass as they come, an unserved memory-select question
// counts once, and the digest's batch role joins the report's batch roles.
//
//   SessionLocks locks;   // shared with the live read
//   auto pass = std::make_shared<LockedDigestPass>(store, client, prompts, config, periods,
//                                                  chrome, rules, neighbours, locks);
//   JobPasses passes{.digester = pass};
//
// Errors of the digest (a missing session, an empty summary, the model's and the store's)
// pass through to the runner unchanged. Safe to call from several of the runner's workers at
// once: each call digests with a digester of its own over the shared pieces, which are
// themselves safe to share.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "memory/digest/chrome_detector.h"
#include "memory/digest/followup_rules.h"
#include "memory/digest/session_digester.h"
#include "memory/digest/session_locks.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/pipeline/job_runner.h"
#include "memory/prompt_library.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

class LockedDigestPass final : public SessionDigestPass {
 public:
  // The caller keeps `store`, `chromeCache`, `rules`, `neighbours` and `locks` alive for the
  // life of the pass.
  LockedDigestPass(store::TavrelStore& store, std::shared_ptr<const LLMClient> client,
                   PromptLibrary prompts, MemoryConfig config, PeriodCalendar periods,
                   ChromeCache& chromeCache, const FollowupRules& rules,
                   DigestNeighbours& neighbours, SessionLocks& locks)
      : store_(store),
        client_(std::move(client)),
        prompts_(std::move(prompts)),
        config_(std::move(config)),
        periods_(std::move(periods)),
        chromeCache_(chromeCache),
        rules_(rules),
        neighbours_(neighbours),
        locks_(locks) {}

  // Digests one ended session under its lock; blocks while a live read or another digest of
  // the same session holds it.
  JobEffect digest(int64_t sessionID, int64_t now, std::stop_token stop) override;

  // The job effect of a digest's outcome.
  static JobEffect effectOf(const SessionDigester::Outcome& outcome);

 private:
  store::TavrelStore& store_;
  std::shared_ptr<const LLMClient> client_;
  PromptLibrary prompts_;
  MemoryConfig config_;
  PeriodCalendar periods_;
  ChromeCache& chromeCache_;
  const FollowupRules& rules_;
  DigestNeighbours& neighbours_;
  SessionLocks& locks_;
};

}  // namespace tavrel::memory
