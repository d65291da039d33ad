// The model review of a day's open follow-ups: after the chronicle of a day is built, the
// model sees every open follow-up beside the summaries of that day's digested sessions, in
// chunks, and the follow-ups it says look resolved are marked possibly done. It never
// closes or dismisses one.
//
//   FollowupReviewer reviewer{store, client, prompts, config, periods};
//   auto outcome = reviewer.review(day, nowMs);   // open, possiblyDone, batchRole
//
// A follow-up is marked only while it is still open when the answer arrives: one the person
// confirmed, finished or dismissed while the model was asked stays as the person left it.
// Store, prompt, model and decoding errors end the review; marks of earlier chunks stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "llm/models.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/prompt_library.h"
#include "store/memory/followups.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory {

struct FollowupReviewer {
  struct Outcome {
    int64_t open = 0;
    int64_t possiblyDone = 0;
    // followup_review when the model was asked and the role runs as a batch job.
    std::optional<llm::ModelRole> batchRole;
    bool operator==(const Outcome&) const = default;
  };

  // The most open follow-ups read.
  static constexpr int64_t kMaxOpen = 100'000;

  store::TavrelStore& store;
  const LLMClient& client;
  const PromptLibrary& prompts;
  const MemoryConfig& config;
  const PeriodCalendar& periods;

  Outcome review(const Period& day, int64_t now) const;
  // One chunk: the number of follow-ups marked.
  int64_t review(const std::vector<store::FollowupRow>& chunk, const Period& day,
                 const std::vector<std::string>& digests, int64_t now) const;

  // The answer's JSON schema.
  static const llm::JSONValue& schema();
};

// Marks a follow-up possibly done while it is still open; whether a row changed.
bool markPossiblyDoneIfOpen(store::TavrelStore& store, int64_t id, int64_t at);

}  // namespace tavrel::memory
