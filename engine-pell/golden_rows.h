// Golden decision rows ("tavrel.golden.decision/1"): a recorded decision journal written
// as text, one JSON object per line, each line one decision record. The replay client
// reads such a text into an index and answers from it without any network.
//
// A row names the record's fields by their table columns. The five JSON columns
// ("input_refs", "state", "questions", "question_ids", "answers") may be given either as a
// JSON value, stored as its canonical text, or as the exact stored text under the column
// name plus "_raw":
//
//   {"schema": "tavrel.golden.decision/1", "id": 3, "input_hash": "…",
//    "state": {"b": 1, "a": [true]},          -> state  {"a":[true],"b":1}
//    "answers_raw": "{ not json"}             -> answers "{ not json"
//
// Lines are separated by line feeds; blank and whitespace-only lines are skipped, and a
// carriage return before a line feed is JSON whitespace, so CRLF texts read too. Reading is
// all or nothing: the first bad line fails the whole text. The reader does not check the
// order of ids; whoever loads the records does.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/py_json.h"
#include "engine-pell/decision_journal.h"

namespace tavrel::engine {

namespace PellJournalFormat {

inline constexpr std::string_view schema = "tavrel.golden.decision/1";
// The five columns that hold JSON as text.
inline constexpr std::array<std::string_view, 5> jsonColumns = {"input_refs", "state", "questions",
                                                                "question_ids", "answers"};

// One row. Throws PellJournalError::badGoldenRow ("not an object", "schema <found>",
// "no id", "ord <ord> is not id <id>") or PyJSONError::nonFiniteFloat for a JSON column
// built in memory with a NaN or an infinity.
PellDecisionRecord record(const PyJSON& goldenRow);
// Every row of a golden text, in line order; the first line that fails to parse or read
// fails the whole text with its error (a PyJSONError with Python's text, or the errors of
// record()).
std::vector<PellDecisionRecord> goldenRows(std::string_view text);
// The record as an object under its 19 column names, absent fields as null; "model" is
// the oracle model (the served model when present). JSON columns stay strings.
PyJSONObject columns(const PellDecisionRecord& record);

}  // namespace PellJournalFormat

}  // namespace tavrel::engine
