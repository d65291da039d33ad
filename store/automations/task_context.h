// What an agent task leaves in the memory: the items it left undone, as to-do follow-ups
// (once per task), and mentions of known entities that the task's context moments name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::store {

// The task's write-back, at most once per task and in one write with its marker in
// "task_writebacks": the first 12 entries of `notDone` (blank ones count towards the 12 and
// are skipped) become open, inferred to-do follow-ups owned by "me", text as given, keyed by
// FactKey::make of that text, citing the first context moment of the task that still exists,
// at `at`; entries whose key the person refused are skipped. Existing follow-ups are not
// consulted. Returns true when this call did the write-back (with or without follow-ups:
// none when the task has no context or all its moments are gone), false when it had been
// done before or the row is not a readable task (the marker stays then). A task id with no
// row fails on the marker's foreign key, with nothing written; any error rolls back the
// marker too, so a later call can try again.
bool writeTaskBack(TavrelStore& store, int64_t taskID, const std::vector<std::string>& notDone,
                   int64_t at);

// For each context moment of the task, in the task's order, records a mention of every
// known entity (tier "entity" or higher, the 500 seen last) whose name the moment's text
// holds as a whole word, ignoring case and diacritics: surface = the entity's name, weight
// 0.6, source class "work", located, seen at the moment's capture time. Returns the number
// of mentions that were new; 0 for an unknown task or one without context (no entity is
// read then). Each mention is its own write: mentions made before an error stay.
int64_t observeEntitiesInTaskContext(TavrelStore& store, int64_t taskID);

}  // namespace tavrel::store
