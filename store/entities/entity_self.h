// The self entity: the one person row (`is_self` = 1) that stands for the person using the
// app, and the folding of its duplicates into it.
//
// Session digests keep creating person entities for the same person under other names (a
// first name, a handle, an e-mail address). They are merged into the self entity, but its
// alias list must never pick up other people's names: a merge into the self adds at most
// the removed entity's canonical name, and only when that name looks like the self (or the
// caller trusts it), is no junk and is not already one of its forms.
//
// Self forms are normalised names: the self's name and aliases, and for each e-mail address
// among them its local part and the local part before a "+" tag. A name looks like the self
// when its key is a form, or when one of its words is a word (of 3 or more characters) of a
// form, or, at 3 or more characters, begins one or is begun by one ("alex" and
// "alexander" match each other).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The forms of a name and its aliases as above, in order; may hold empty texts and repeats.
std::vector<std::string> selfForms(const std::string& name,
                                   const std::vector<std::string>& aliases);

// The non-empty forms as a set.
std::set<std::string> selfFormSet(const std::string& name, const std::vector<std::string>& aliases);

// Whether `name` looks like the self with these forms (empty forms never match). Pure.
bool looksLikeTheSelf(const std::string& name, const std::set<std::string>& forms);

// Inside the caller's write: merges `remove` into the self entity `selfID` (mergeEntities)
// and then writes the self's aliases back as they were, plus the removed canonical name
// under the rule above. Nothing happens when the ids are equal or either row is missing.
void mergeIntoSelf(platform::Database& db, int64_t selfID, int64_t remove, bool trustName);
// The same in a write of its own, into the current self entity (nothing without one).
void mergeIntoSelf(TavrelStore& store, int64_t remove, bool trustName);

// Merges every person whose forms meet the self's forms (computed once, before any merge)
// into the self, in one transaction; pages the person confirmed are never folded in, and a
// user-locked person only when its own name is a self form. Returns the number merged; 0
// without a self entity.
int64_t mergeSelfDuplicates(TavrelStore& store);

// Drops the self's aliases that are junk or do not look like the self, judged against the
// forms of its canonical name and the `seed` names. Returns the number dropped (nothing
// written when none).
int64_t cleanSelfAliases(TavrelStore& store, const std::vector<std::string>& seed);

// Opens a merge suggestion for each admitted person and admitted non-person with the same
// key (the self excluded), unless the pair was ever suggested before. Returns the number
// inserted.
int64_t suggestSameNameAcrossTypes(TavrelStore& store, double score, int64_t now);

}  // namespace tavrel::store
