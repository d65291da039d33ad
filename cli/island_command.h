// `tavrel island`: drives the app's island window from scripts. Each verb is a row of the
// command table (cli/command_table.cc) whose handler is here, and one call of the tool
// "island_control" with {"action": verb, …}:
//
//   island state | open | close | mic | fresh      the verb alone
//   island orbit ask|open                          press an orbit as a click would
//   island away <minutes>                          a whole number >= 1
//   island ask <sentence…>                         ask a question and wait for the answer
//
// The usage text shows state, open, close, orbit and mic; fresh, away and ask work all the
// same. An answer must be a JSON object (also under --json); it prints as one state line
// (or, for ask, the answer block), and under --json as the payload itself. Wrong words are
// refused before the app is asked.
#pragma once

#include <string>

#include "cli/command_table.h"
#include "cli/json_object.h"

namespace tavrel::cli::IslandCLI {

// The handlers of the island rows; each takes the words after the verb and throws CLIError.
// state, open, close, mic, fresh: no further word ("island <verb> takes no arguments.").
int verbAlone(const CommandCall& call);
// orbit <slot>: one slot of "ask", "open".
int orbit(const CommandCall& call);
// away <minutes>: a whole number of at least 1, sent as the number "minutes".
int away(const CommandCall& call);
// ask <sentence…>: the words joined with single blanks as "text", `askSeconds()` as
// "timeout"; the call waits that long plus 5 seconds.
int ask(const CommandCall& call);
// The island's row for a missing verb ("island needs a verb: …") or an unknown one
// ("Unknown island verb "<verb>".").
[[noreturn]] int refuseVerb(const CommandCall& call);

// The ask time-out in seconds: TAVREL_ASK_TIMEOUT when it holds a whole number from 5 to
// 300, else 90.
int askSeconds();

// The text printed for an "island ask" answer: a head line (route · first-token time ·
// total time · tools · TIMED OUT), an optional "!! failure" line, the answer, and one
// "· note" line per note. No line feed after the last line.
std::string answerLine(const JSONObject& reply);

// The one-line island state printed for every other verb, e.g.
// "island open · grown · mode chat · hot 10,20 300×40". The verb does not enter the text.
std::string line(const std::string& verb, const JSONObject& reply);

}  // namespace tavrel::cli::IslandCLI
