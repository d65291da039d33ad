// Work cards and cites: at most one card per work item (a short title and a couple of lines a
// model wrote to explain the task) with what it cites, in order: captured moments, the item's
// origin, or both. A card is replaced whole by every write; its cites are numbered 1…n again.
// Deleting the item deletes its card; deleting any cited snapshot deletes the cite, and the
// trigger "work_card_cite_gone" then the whole card, so a card never outlives a moment it
// cites.
//
// The same file holds the reads around the list that feed the cards: the moment a
// follow-up-born item was read from, the one project that moment names, the items done or
// created in a window, the quote and link of an item's origin, and a change stamp of the list.
//
// Id lists are bound 400 to a statement; the chunks of one call share one read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Replaces the item's card with `card` (whose cites must not be empty) in one write; a cite
// of a missing snapshot fails the write and leaves the old card.
void writeWorkCard(TavrelStore& store, const WorkCardRecord& card);
// The cards of the given items; items without a card are absent. Empty list: no read.
std::map<int64_t, WorkCardRecord> workCards(TavrelStore& store, const std::vector<int64_t>& ids);
// Cards written at or after `since`.
int64_t workCardsWritten(TavrelStore& store, int64_t since);
// Every card by item id (two reads: the ids, then the cards).
std::vector<WorkCardRecord> exportWorkCards(TavrelStore& store);
std::vector<WorkCardCiteRow> exportWorkCardCites(TavrelStore& store);

// The snapshot each follow-up-born item was read from (while its key is still its
// follow-up's).
std::map<int64_t, int64_t> workSourceMoments(TavrelStore& store, const std::vector<int64_t>& ids);
// The one project name each follow-up-born item's moment mentions; items whose moment names
// several projects, or none, are absent.
std::map<int64_t, std::string> workTaskProjects(TavrelStore& store,
                                                const std::vector<int64_t>& ids);
// Items done (or archived after done) in [from, to), newest first, at most `limit`.
std::vector<WorkItemRecord> workItemsDone(TavrelStore& store, int64_t from, int64_t to,
                                          int64_t limit);
// Items created in [from, to) that were not dropped or merged away, newest first.
std::vector<WorkItemRecord> workItemsCreated(TavrelStore& store, int64_t from, int64_t to,
                                             int64_t limit);
// Sets (or, with none, clears) the quote and link of the item's origin row.
void setWorkOriginEvidence(TavrelStore& store, int64_t itemID,
                           const std::optional<std::string>& quote,
                           const std::optional<std::string>& link);
// Eight numbers joined by "|" ("NULL" for none): items, newest update, newest touch, context
// rows, newest context id, origins, newest completion, newest completion outcome. Equal
// stamps mean none of them changed.
std::string workListStamp(TavrelStore& store);

}  // namespace tavrel::store
