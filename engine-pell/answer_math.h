// Pure functions over answers objects: the best option of an answer (`top`), small nudges
// of its numbers (`nudged`), whether a caller's decision is borderline under those nudges
// (`borderline`), the merge of several answer sets (`mean`) and the canonical round trip.
//
// An answers object maps question keys to answers; an answer may carry "probabilities"
// (option to number), "noul" (a probability), "score", "confidence" and "choice". A number
// is a JSON boolean (0 or 1), integer or double; nothing else counts as one. Keys compare
// and sort by code point (by their UTF-8 bytes).
//
//   PellAnswers::top(probs, {"no", "yes"});          // "yes" for yes 0.6, no 0.4
//   PellAnswers::borderline(decide, answers, 0.05);  // does a 0.05 nudge change decide()?
//   PellAnswers::mean(sets, questions);              // second-opinion average
//
// Nothing here keeps state or throws on its own; `canonical`, `mean` and `borderline`
// throw the canonical writer's error for a NaN or an infinity, and `borderline` whatever
// the decide function throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/py_json.h"

namespace tavrel::engine {

// A caller's decision over an answers object; it must be a pure function of its argument.
using PellDecide = std::function<PyJSON(const PyJSON& answers)>;

namespace PellAnswerMath {

// The value written canonically and read back (keys then in code-point order); null when
// it does not read back.
PyJSON canonical(const PyJSON& value);
// The best option key: first the order's entries the object holds (in the order's order),
// then its other keys by code point; the first greatest number wins (a later candidate only
// when strictly greater); with no number at all, the first candidate; none for {}.
std::optional<std::string> top(const PyJSONObject& answers, const std::vector<std::string>& order);
// top() of an object; none for any other value.
std::optional<std::string> top(const std::optional<PyJSON>& answers,
                               const std::vector<std::string>& order);
// Copies of `answers` with exactly one number moved: per question (by code point), "noul"
// by -eps and +eps, each option of "probabilities" (by code point) likewise, both clamped to
// [0, 1], then "score" by -3 eps and +3 eps, raised to 0. A NaN becomes the bound 0.
std::vector<PyJSON> nudged(const PyJSON& answers, double eps);
// Whether some nudge changes the canonical bytes of decide(answers).
bool borderline(const PellDecide& decide, const PyJSON& answers, double eps);
// The merge of answer sets: {} for none, the one set unchanged for one; else per question
// of the first set, the average of "noul", "score" and "confidence" and of every option of
// "probabilities" over the sets that answer it, "choice" recomputed from the averaged
// probabilities (tie order: the question's "criteria" keys), canonical.
PyJSON mean(const std::vector<PyJSON>& sets, const std::optional<PyJSON>& questions);

}  // namespace PellAnswerMath

// The public names of the answer math; each forwards to PellAnswerMath unchanged.
namespace PellAnswers {
inline PyJSON canonical(const PyJSON& value) { return PellAnswerMath::canonical(value); }
inline std::optional<std::string> top(const PyJSONObject& answers,
                                      const std::vector<std::string>& order) {
  return PellAnswerMath::top(answers, order);
}
inline std::optional<std::string> top(const std::optional<PyJSON>& answers,
                                      const std::vector<std::string>& order) {
  return PellAnswerMath::top(answers, order);
}
inline std::vector<PyJSON> nudged(const PyJSON& answers, double eps) {
  return PellAnswerMath::nudged(answers, eps);
}
inline bool borderline(const PellDecide& decide, const PyJSON& answers, double eps) {
  return PellAnswerMath::borderline(decide, answers, eps);
}
inline PyJSON mean(const std::vector<PyJSON>& sets, const std::optional<PyJSON>& questions) {
  return PellAnswerMath::mean(sets, questions);
}
}  // namespace PellAnswers

}  // namespace tavrel::engine
