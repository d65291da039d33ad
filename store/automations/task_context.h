// What an agent task leaves in the memory: mentions of known entities that the task's
// context moments name.
//
// The write-back of a task's undone items into follow-ups is not here yet; it waits for the
// memory store's refusal test of follow-up keys.
#pragma once

#include <cstdint>

#include "store/tavrel_store.h"

namespace tavrel::store {

// For each context moment of the task, in the task's order, records a mention of every
// known entity (tier "entity" or higher, the 500 seen last) whose name the moment's text
// holds as a whole word, ignoring case and diacritics: surface = the entity's name, weight
// 0.6, source class "work", located, seen at the moment's capture time. Returns the number
// of mentions that were new; 0 for an unknown task or one without context (no entity is
// read then). Each mention is its own write: mentions made before an error stay.
int64_t observeEntitiesInTaskContext(TavrelStore& store, int64_t taskID);

}  // namespace tavrel::store
