// The decision client's small shared values: its constants, its modes, the decision a
// stage gets back, its counters, and its own failure.
//
// Every failure of the client itself reaches the caller as a `PellFailure` with a
// plain-English text; `oracleName` names it in the callers' fallback notes and `listCode`
// is the act error code under which the list reports a failed decision:
//
//   try { pell.ask(...); } catch (const PellFailure& f) { note(f.oracleName()); }
//
// Errors of the journal, of a caller's decide function and of the engine's cooperation
// hooks are never wrapped: they pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine-core/py_json.h"
#include "engine-pell/pell_errors.h"

namespace tavrel::engine {

namespace PellConstants {
// The model identifier: the first element of every input hash and of every request body,
// and the `model` of every journal row.
inline constexpr std::string_view model = "vexolin-ai/pell";
// US dollars per input token, for a reply that states no usable cost
// (0.042 / 1,000,000, the double 4.2000000000000006e-08).
inline constexpr double pricePerInputToken = 0.042 / 1000000.0;
// The published daily budget and request time-out; the client itself reads neither.
inline constexpr double dailyBudgetUSD = 2.0;
inline constexpr double timeoutSeconds = 20.0;
// Cap on each string of a state, and on the whole canonical state text, in code points.
inline constexpr int64_t stringMaxChars = 300;
inline constexpr int64_t stateMaxChars = 4000;
// Nudge size of the borderline test, and the number of answer sets a second opinion takes.
inline constexpr double secondEps = 0.05;
inline constexpr int64_t secondK = 5;
// Tag of the rule set the engine follows.
inline constexpr std::string_view oracleTag = "zuzud-v1.2";
// The engine version stamped on journal rows: the core's version, "+", the tag
// ("0.0.1+zuzud-v1.2").
const std::string& engineVersion();
}  // namespace PellConstants

// How a `Pell` answers a question that its journal has not answered before: `live` asks
// the gateway, `cacheOnly` refuses, `replay` asks its (replay) client without budget,
// back-off or journalling.
enum class PellMode { live, cacheOnly, replay };

// The result of an ask: the journal row the answer belongs to, one answer per question key,
// and whether it came without a fresh model call (from the journal or a replay).
struct PellDecision {
  int64_t id = 0;
  PyJSON answers;
  bool cached = false;
};

// What a `Pell` has done so far; the counters only grow.
struct PellCounters {
  int64_t calls = 0;    // live answers journalled without an error (second opinions too)
  int64_t hits = 0;     // asks answered by a journal row, or by a replay naming its row
  int64_t misses = 0;   // cache-only asks without a row; replay misses
  int64_t errors = 0;   // failed preparations; live calls journalled as error rows
  int64_t seconds = 0;  // second opinions started
  friend bool operator==(const PellCounters&, const PellCounters&) = default;
};

// The daily spending allowance of live calls, in US dollars per engine day.
struct PellBudget {
  double dailyUSD = PellConstants::dailyBudgetUSD;
  friend bool operator==(const PellBudget&, const PellBudget&) = default;
};

// The number of code points of well-formed UTF-8 text.
int64_t pellCodePoints(std::string_view utf8);

// Python's truth value of a JSON value: false, 0, 0.0 of either sign, "", [], {} and null
// are false.
bool pellTruthy(const PyJSON& value);

// The text form of a JSON reader or writer error: its case name followed by its values,
// `invalid(offset: 0, reason: "Expecting value")`, or the bare `nonFiniteFloat`.
std::string pellErrorText(const PyJSONError& error);

}  // namespace tavrel::engine
