// Task cards: a title of at most 64 characters and at most two sentences (240 characters)
// of text about one work item, each claim tied to numbered evidence sources.
//
// This file holds the card's constants and the checks every written answer passes before it
// is kept: the text must be cited, short, of at most two sentences and borne out by its
// sources (the caller's support check); a title that is too long, holds a mask placeholder
// such as "[EMAIL]" or is not borne out is dropped rather than shown. Also here are the text
// functions other writers share: the sentence counter, the language of a text and title
// cleaning; and the evidence revision that tells when a card's sources changed.
//
//   auto kept = WorkCard::check(output, input.used(), verify);
//   if (auto* refusal = std::get_if<WorkCard::Refusal>(&kept)) log(WorkCard::word(*refusal));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/json_value.h"
#include "llm/models.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory::WorkCard {

inline constexpr llm::ModelRole role = llm::ModelRole::workContext;
// The version of the material and rules, stored with each card and in its evidence revision.
inline constexpr std::string_view policyVersion = "work-card-4";

namespace Limits {
inline constexpr int64_t maxCharacters = 240;
inline constexpr int64_t maxSentences = 2;
inline constexpr int64_t titleCharacters = 64;
inline constexpr int64_t evidenceChars = 1'500;
inline constexpr int64_t sourcesPerCard = 4;
inline constexpr int64_t perDay = 300;
inline constexpr int64_t deadlineMs = 20'000;
inline constexpr int64_t rewriteWithinMs = 300'000;
}  // namespace Limits

// One evidence source of a card.
struct Source {
  store::WorkCardCite cite;
  // The app it was seen in.
  std::optional<std::string> app;
  int64_t at = 0;
  std::string text;
  bool operator==(const Source&) const = default;
};

// What a card is written from.
struct Input {
  int64_t itemID = 0;
  std::string title;
  std::optional<std::string> who;
  std::optional<store::WorkOriginKind> kind;
  std::optional<int64_t> dueAt;
  std::vector<Source> sources;
  std::optional<std::string> me;
  std::optional<std::string> project;
  bool working = false;
  // The first four sources: the only ones shown, cited and fingerprinted.
  std::vector<Source> used() const;
  bool operator==(const Input&) const = default;
};

// The model's answer.
struct Output {
  std::string title;
  std::string text;
  std::vector<int64_t> cites;
  bool operator==(const Output&) const = default;
};

// An answer that passed the checks.
struct Kept {
  // Absent when the title was dropped.
  std::optional<std::string> title;
  std::string text;
  // In the order of their first citation, without repeats.
  std::vector<Source> cited;
  bool operator==(const Kept&) const = default;
};

enum class Refusal { empty, uncited, tooLong, tooManySentences, unsupported };
TAVREL_ENUM_TEXTS(Refusal, "empty", "uncited", "too_long", "too_many_sentences", "unsupported");

// The caller's support check: whether the sources bear the text out. Callable from any thread.
using Verify = std::function<bool(const std::string&, const std::vector<Source>&)>;

// The answer schema ("work_context").
const llm::JSONValue& schema();

// The checks of an answer against the sources its cites point into.
std::variant<Kept, Refusal> check(const Output& output, const std::vector<Source>& sources,
                                  const Verify& verify);

// The material shown to the model: the task, whom it is written to, how it arose, project,
// due day, then the used sources numbered from 1, their texts sharing 1,500 characters. Dates
// in the zone `zoneID` (empty: the host's).
std::string material(const Input& input, std::string_view zoneID);

// A moment as "Mon 3 Mar, 14:05" in the zone `zoneID`.
std::string stamp(int64_t ms, std::string_view zoneID);

// A 16-hex-digit fingerprint of the policy, title, due time, the person's name and the used
// sources (cite, time, text).
std::string evidenceRev(const Input& input, std::string_view policy);

// The sentences of a text, at least 1: ".", "!", "?" and "…" outside quotes end one when the
// text ends or whitespace or a closing quote follows.
int64_t sentences(std::string_view text);

// "ru" when Cyrillic makes 30% or more of the letters (and marks), else "en".
std::string language(std::string_view text);

// The title on one line, trimmed, without one pair of enclosing quotes and trailing full
// stops.
std::string cleanTitle(std::string_view title);

}  // namespace tavrel::memory::WorkCard
