// Writing one task card with a language model: the material of the task goes to the model
// under the "work_context" schema, the answer is decoded and checked (`WorkCard::check`), and
// the result is a card record ready for the work list store, or the word that says why
// nothing was written. Nothing is stored, retried or thrown here; the caller decides which
// tasks get cards, when, and what happens to a failure.
//
//   WorkCard::Outcome out = WorkCard::write(input, client, systemPrompt, verify, now, "");
//   if (out.kind == WorkCard::Outcome::Kind::written) store::writeWorkCard(store, *out.card);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/json_value.h"
#include "llm/prompt_template.h"
#include "memory/llm_client.h"
#include "memory/work/work_card.h"
#include "store/records/work_records.h"

namespace tavrel::memory::WorkCard {

// The question put to the model under the material.
inline constexpr std::string_view ask =
    "Write the short title and the two lines for this task, as JSON.";

// What one write ended in.
struct Outcome {
  enum class Kind { written, refused, failed };
  Kind kind = Kind::failed;
  // The card, for `written`.
  std::optional<store::WorkCardRecord> card;
  // Why nothing was written: "no_sources" or a refusal's word for `refused`; "transport" (the
  // model call failed) or "parse" (the reply is no answer) for `failed`.
  std::string word;

  static Outcome written(store::WorkCardRecord card) {
    return {Kind::written, std::move(card), {}};
  }
  static Outcome refused(std::string word) {
    return {Kind::refused, std::nullopt, std::move(word)};
  }
  static Outcome failed(std::string word) { return {Kind::failed, std::nullopt, std::move(word)}; }
  bool operator==(const Outcome&) const = default;
};

// The model's answer read from its JSON text: "text" (a string) and "cites" (whole numbers)
// are required, "title" may be missing or null (read as ""); other keys are ignored. Throws
// `DecodingError`.
Output decodeOutput(const llm::JSONValue& value);

// The messages of one write: the system prompt rendered without variables, then the fenced
// material with `ask`.
std::vector<llm::ChatMessage> messages(const Input& input, const llm::PromptTemplate& systemPrompt,
                                       std::string_view zoneID);

// The options of one write: the answer schema under the name "work_context", nothing else.
const llm::GenerationOptions& options();

// Writes the card of `input`: one model call with the role `role`, then the checks. An input
// without sources is refused before any call. `now` becomes the card's `writtenAt`; dates in
// the material are shown in the zone `zoneID` (empty: the host's). Never throws.
Outcome write(const Input& input, const LLMClient& client, const llm::PromptTemplate& systemPrompt,
              const Verify& verify, int64_t now, std::string_view zoneID);

// The record of an answer that passed the checks.
store::WorkCardRecord record(const Input& input, const Kept& kept, std::string servedBy,
                             int64_t now);

}  // namespace tavrel::memory::WorkCard
