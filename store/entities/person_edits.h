// The person's own edits of entity pages and chronicle summaries.
//
// The memory writes entity pages and chronicle summaries with a model; the person may take
// either over. A page or summary the person wrote (or a chronicle period the person deleted)
// belongs to the person: the builders leave it alone until the person hands it back with a
// release. While a page is the person's, its entity stays locked.
//
// The nothing-under rule removes a chronicle row (never an hour, never one the person holds)
// whose period holds nothing but deleted rows of the level below, or nothing at all while it
// still cites sources; removing it goes on upward through the rows built from it.
//
//   writeEntityPageByPerson(store, ana, "# Ana\n\nLeads the Atlas launch.", now);
//   // summary line: "Leads the Atlas launch."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/database.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Stores the person's page (trimmed): confirmed, locked, tier "page", counters cleared, its
// summary line taken from the text. Throws StoreError::invalidArgument("a page needs some
// text; delete the entity instead") for a blank page (no database access) and
// StoreError::notFound("entities", id).
void writeEntityPageByPerson(TavrelStore& store, int64_t id, const std::string& markdown,
                             int64_t at);
// Clears the sources-deleted flag of the person's page; whether one was cleared.
bool keepEntityPage(TavrelStore& store, int64_t id);
// Locks or unlocks; unlocking the person's own page is refused with
// StoreError::invalidArgument("You wrote this page, so it stays locked. Write this page again
// to hand it back first."). StoreError::notFound("entities", id) without a row.
void setEntityLocked(TavrelStore& store, int64_t id, bool locked);
// Hands the person's page back to the model (no text, inferred, tier "entity" from "page",
// due a rebuild); the lock stays. Whether a page was handed back.
bool releaseEntityPage(TavrelStore& store, int64_t id);

// The first text line of a page (headings, fences, comments and list or quote markers
// skipped), cut to 200 characters and "…"; none when no line qualifies. Pure.
std::optional<std::string> personSummaryLine(std::string_view markdown);

// Stores the person's summary of a period that has a row not deleted. Throws
// StoreError::invalidArgument("a summary needs some text; delete it instead") and
// StoreError::notFound("chronicle", periodStart).
void writeChronicleSummaryByPerson(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                                   const std::string& summary, int64_t at);
// Empties the row and marks it deleted, marks stale what was built on it (sparing the
// person's rows) and makes sure a rebuild job is queued. False when there is no row.
bool deleteChronicleSummary(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                            int64_t at);
// Makes the person's stale summary fresh again; whether it was.
bool keepChronicleSummary(TavrelStore& store, ChronicleLevel level, int64_t periodStart,
                          int64_t at);
// Hands a row the person holds back as an empty stale row; whether it was held.
bool releaseChronicle(TavrelStore& store, ChronicleLevel level, int64_t periodStart);

// The nothing-under rule for the row of the level and period; whether it was removed.
bool removeChronicleWithNothingUnder(TavrelStore& store, ChronicleLevel level, int64_t periodStart);
// The same for a row by id, inside the caller's write.
bool removeIfNothingUnder(platform::Database& db, int64_t id);

}  // namespace tavrel::store
