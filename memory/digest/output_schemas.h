// The closed JSON Schemas the memory sends with its structured model calls.
//
// Each schema travels in a call's generation options with its schema name; the reply is read
// by the matching record of memory/digest/digest_output.h (the memory judge reads its own).
//
//   constant          schema name        role                         reply
//   sessionDigest()   "session_digest"   session_digest               SessionDigest
//   rollup()          "rollup"           rollup_short / rollup_long   RollupOutput
//   followupReview()  "followup_review"  followup_review              FollowupReviewOutput
//   wikiPage()        "wiki_page"        wiki_page                    WikiPageOutput
//   identityRefresh() "identity_refresh" identity                     IdentityRefreshOutput
//   memoryJudge()     "memory_judge"     memory_judge                 the judge's verdicts
//
// Every object node is closed: "required" lists all its properties and
// "additionalProperties" is false. A member that may be missing in the record
// ("counterpart", "due_hint", "answer") is nullable text, never an optional property. The
// "description" texts are instructions to the model and are sent exactly as written. The
// enumerations follow the records' case order; the relation names offered to the model are
// the fixed list "works_on", "uses", "messaged", "met_with", "part_of", which the reply
// decoder maps through `RelationVocabulary`.
//
// Each constant is built once, on first use, under the language's thread-safe static
// initialisation, and is never changed: safe to read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/json_value.h"

namespace tavrel::memory::Schemas {

const llm::JSONValue& sessionDigest();
const llm::JSONValue& rollup();
const llm::JSONValue& followupReview();
const llm::JSONValue& wikiPage();
const llm::JSONValue& identityRefresh();
const llm::JSONValue& memoryJudge();

// A list node with `description` whose items are plain text nodes.
llm::JSONValue stringArray(std::string_view description);
// A closed object of the property nodes, requiring `required` in that order.
llm::JSONValue object(std::vector<std::pair<std::string, llm::JSONValue>> properties,
                      const std::vector<std::string>& required);
// An enumeration node of the names, in order, without a description.
llm::JSONValue enumeration(const std::vector<std::string>& names);

}  // namespace tavrel::memory::Schemas
