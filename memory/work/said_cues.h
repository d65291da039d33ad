// The cue phrases of a list command in English and Russian and what they give a clause: the
// verb, the day, the time of the evening check-out, a negation, and the phrases found (cut
// out of the task's name later). Also the tests that classify a whole utterance (weak
// command, question about the past, list opener) and the removal of politeness words and
// lead-ins at the start of a clause.
//
// Phrases are found at word boundaries, exactly as written (`WorkCompletion::contains`);
// every phrase is lower-case, so callers pass the normal form of a text (`WorkSay::normalized`)
// except where a step says otherwise.
//
//   WorkSay::cues("добавь купить хлеб на завтра")   // add, day tomorrow, {"добавь", "на завтра"}
//   WorkSay::minuteOfDay("wrap up at 9pm")          // 1260
//
// The tables are built once per process, safely under concurrent first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "memory/work/said_types.h"
#include "memory/work/work_text.h"

namespace tavrel::memory::WorkSay {

// An ordered list of phrases, with each phrase already split into characters.
struct Phrases {
  std::vector<std::string> text;
  std::vector<WorkText::Characters> chars;

  explicit Phrases(std::vector<std::string> phrases);
  // The first phrase, in list order, that `text` contains at word boundaries.
  std::optional<std::string> firstIn(const WorkText::Characters& text) const;
  // The same, with `joined` the text's characters joined (a phrase whose bytes are not in it
  // is passed over without a character walk).
  std::optional<std::string> firstIn(const WorkText::Characters& text,
                                     std::string_view joined) const;
};

namespace Words {
const Phrases& politeness();
const Phrases& leadIns();
const Phrases& negations();
const Phrases& agreements();
const Phrases& undo();
const Phrases& checkOutNouns();
const Phrases& checkOut();
const Phrases& showToday();
const Phrases& plan();
const Phrases& dayNouns();
const Phrases& notATask();
const Phrases& add();
const Phrases& done();
const Phrases& mark();
const Phrases& close();
const Phrases& drop();
const Phrases& first();
const Phrases& move();
const Phrases& showAndWrap();
const Phrases& pastMarkers();
const std::vector<std::string>& pastEndings();
const std::unordered_set<std::string>& questionOpeners();
const std::unordered_set<std::string>& listNouns();
const std::unordered_set<std::string>& stop();
// The day phrases, searched in order: next week, tomorrow, today.
const std::vector<std::pair<WorkVerb, Phrases>>& days();
// The phrases that may open a list command.
const Phrases& openers();
}  // namespace Words

// What the cue phrases of a clause give.
struct Cues {
  std::optional<WorkVerb> verb{};
  // Set only with the verb `add`.
  std::optional<WorkVerb> day{};
  // Set only with the verb `eveningAt`.
  std::optional<int> minuteOfDay{};
  bool negated = false;
  std::vector<std::string> phrases;
  bool operator==(const Cues&) const = default;
};

Cues cues(std::string_view text);
Cues cues(const WorkText::Characters& text);

// Minutes after midnight of the first time the text names ("21:30", "9pm", a bare hour).
std::optional<int> minuteOfDay(std::string_view text);

// The first phrase of the list, in list order, that the text contains.
std::optional<std::string> firstOf(const Phrases& phrases, std::string_view text);
// The phrase of the list that is the text's only word (compared folded).
std::optional<std::string> firstAloneIn(const Phrases& phrases, std::string_view text);

bool isWeak(std::string_view text);
bool isPastQuestion(std::string_view text);
bool startsWithListCue(std::string_view text);

// Leading politeness words ("please", "пожалуйста", ...) and lead-ins ("and then", "ещё",
// ...) removed, compared exactly as written.
std::string droppingPoliteness(std::string_view text);
std::string droppingLeadIns(std::string_view text);

// Whether `text` begins with `phrase` followed by the end or by neither a letter nor a digit.
bool beginsWithWord(std::string_view text, std::string_view phrase);

}  // namespace tavrel::memory::WorkSay
