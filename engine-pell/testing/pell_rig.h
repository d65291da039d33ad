// A Pell over an in-memory journal, a fixed clock, the identity mask and a scripted client,
// for the decision client's tests.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine-core/engine_clock.h"
#include "engine-pell/pell.h"
#include "engine-pell/testing/identity_mask.h"

namespace tavrel::engine::testing {

// Answers each request with the next scripted step; a request past the script fails the
// test's expectations by throwing std::logic_error.
class ScriptedPellClient : public PellClient {
 public:
  using Step = std::function<PellResponse(const PellRequest&)>;
  std::deque<Step> steps;
  std::vector<PellRequest> sent;

  PellResponse send(const PellRequest& request) override {
    sent.push_back(request);
    if (steps.empty()) throw std::logic_error("unscripted Pell request");
    Step step = std::move(steps.front());
    steps.pop_front();
    return step(request);
  }
};

// A response carrying these answers and nothing else.
inline PellResponse answered(const char* answersJSON) {
  PellResponse r;
  r.answers = PyJSON::parse(answersJSON);
  return r;
}

struct PellRig {
  std::shared_ptr<InMemoryDecisionJournal> journal = std::make_shared<InMemoryDecisionJournal>();
  std::shared_ptr<FixedClock> clock;
  std::shared_ptr<ScriptedPellClient> client = std::make_shared<ScriptedPellClient>();
  std::shared_ptr<IdentityMask> mask = std::make_shared<IdentityMask>();
  std::unique_ptr<Pell> pell;

  explicit PellRig(
      PellMode mode = PellMode::live, double t = 1710000000.0,
      const char* zone = "America/New_York", double dailyUSD = 2.0,
      Pell::Jitter jitter = [] { return 0.0; })
      : clock(std::make_shared<FixedClock>(*FixedClock::make(t, zone))) {
    pell = std::make_unique<Pell>(journal, client, mask, clock, mode, PellBudget{dailyUSD},
                                  PellConstants::engineVersion(), std::move(jitter));
  }

  // Scripts the next answer (or throw) of the client.
  void then(ScriptedPellClient::Step step) { client->steps.push_back(std::move(step)); }
  void thenAnswer(const char* answersJSON) {
    then([a = std::string(answersJSON)](const PellRequest&) { return answered(a.c_str()); });
  }
};

}  // namespace tavrel::engine::testing
