#include "memory/pipeline/locked_digest_pass.h"

namespace tavrel::memory {

JobEffect LockedDigestPass::digest(int64_t sessionID, int64_t now, std::stop_token stop) {
  SessionLocks::Hold hold(locks_, sessionID);
  SessionDigester digester(store_, *client_, prompts_, config_, periods_, chromeCache_, rules_,
                           neighbours_);
  return effectOf(digester.digest(sessionID, now, std::move(stop)));
}

JobEffect LockedDigestPass::effectOf(const SessionDigester::Outcome& outcome) {
  JobEffect effect;
  effect.digestsWritten = outcome.digestWritten ? 1 : 0;
  effect.followupsInserted = outcome.followupsInserted;
  effect.selectChunks = outcome.selectChunks;
  effect.factsWritten = outcome.factsWritten;
  effect.factsByKind = outcome.factsByKind;
  effect.coldFacts = outcome.coldFacts;
  effect.labelsWritten = outcome.labelsWritten;
  effect.entitiesLinked = outcome.entitiesLinked;
  effect.entitiesCreated = outcome.entitiesCreated;
  effect.entitiesAdmitted = outcome.entitiesAdmitted;
  effect.candidatesHeld = outcome.candidatesHeld;
  effect.admissionsRefused = outcome.admissionsRefused;
  effect.mergeSuggestionsRaised = outcome.mergeSuggestionsRaised;
  effect.linksWritten = outcome.linksWritten;
  effect.linksRefused = outcome.linksRefused;
  effect.chromeLinesStripped = outcome.chromeLinesStripped;
  effect.citationsStripped = outcome.citationsStripped;
  effect.selectUnserved = outcome.selectUnserved ? 1 : 0;
  if (outcome.batchRole) effect.batchRoles.insert(*outcome.batchRole);
  return effect;
}

}  // namespace tavrel::memory
