// Writes and reads of the memory's facts (records: store/records/fact_records.h), and the two
// follow-up writes the memory judge makes beside its fact writes.
//
// The session digest write path inserts facts and deletes a session's facts before it writes
// them again; the live read inserts facts; the memory judge finds the fact of a judged line by
// snapshot and offset, warms it, re-kinds it or sets its state; the fact replay reads evidence
// texts and stamps facts with the current policy version; the chronicle, the entity pages and
// the command line read facts.
//
// Every operation is one read or one write transaction of the store's queue. Missing rows
// are not errors: updates of a missing id change nothing, lookups give none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/chronicle_records.h"
#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts the fact (under its own id when it carries one) and then each evidence record in
// the order given, each pointed at the new fact whatever `factID` it carried. Returns the new
// fact id. All or nothing: a failing evidence row (a snapshot that does not exist) leaves no
// fact and no evidence.
int64_t insertFact(TavrelStore& store, const FactRecord& fact,
                   const std::vector<FactEvidenceRecord>& evidence);
int64_t insertFact(platform::Database& db, const FactRecord& fact,
                   const std::vector<FactEvidenceRecord>& evidence);

// The fact with its evidence (ascending evidence id), or none.
std::optional<FactWithEvidence> fact(TavrelStore& store, int64_t id);
// The facts written from a session, by id, each with its evidence.
std::vector<FactWithEvidence> factsInSession(TavrelStore& store, int64_t sessionID);
// At most `limit` facts in `state` (of the given kinds; none or empty means every kind), seen
// last first, equal times by the higher id. A negative limit means no limit.
std::vector<FactWithEvidence> facts(TavrelStore& store, FactState state,
                                    const std::optional<std::vector<FactKind>>& kinds,
                                    int64_t limit);

// Sets any state from any state.
void setFactState(TavrelStore& store, int64_t id, FactState state, int64_t updatedAt);
void setFactKind(TavrelStore& store, int64_t id, FactKind kind, int64_t updatedAt);
// Moves a cold fact to warm; true when it did (any other state stays and gives false).
bool warmFact(TavrelStore& store, int64_t id, int64_t updatedAt);
// Stamps the policy version; `updated_at` stays.
void setFactPolicyVersion(TavrelStore& store, int64_t id, const std::string& version);

// Facts per kind (every state) of a session; kinds without facts are absent. Rows whose kind
// text names no FactKind are skipped.
std::map<FactKind, int64_t> factCountsInSession(TavrelStore& store, int64_t sessionID);
// Facts per kind in the given states (none or empty: every state).
std::map<FactKind, int64_t> factCounts(TavrelStore& store,
                                       const std::optional<std::vector<FactState>>& states);

// Deletes a session's facts (their evidence and links go with them) and returns the number
// of facts deleted.
int64_t deleteFactsInSession(TavrelStore& store, int64_t sessionID);
// The same inside the caller's write, so a rewrite of a session's facts can be one transaction.
int64_t deleteFactsInSession(platform::Database& db, int64_t sessionID);

std::vector<FactRecord> exportFacts(TavrelStore& store);
std::vector<FactLinkRecord> exportFactLinks(TavrelStore& store);
std::vector<FactEvidenceRecord> exportFactEvidence(TavrelStore& store);

// The newest fact that is not stale with an evidence span starting at `offset` of the
// snapshot (refused and gone facts are found too), or none.
std::optional<int64_t> factID(TavrelStore& store, int64_t snapshotID, int64_t offset);

// The text of an evidence span: none when the snapshot is gone, its text_hash is no longer
// the span's, or the span falls outside the text or cuts a character.
std::optional<std::string> evidenceText(TavrelStore& store, const FactEvidenceRecord& evidence);
std::optional<std::string> evidenceText(platform::Database& db,
                                        const FactEvidenceRecord& evidence);

// Sticks the follow-up as `stickFollowup` does and returns the stick's id (0 when refused).
int64_t insertFollowup(TavrelStore& store, const FollowupRecord& record);

// Dismisses ("judge") the open, unconfirmed follow-ups of the snapshot whose text equals the
// first 240 characters of `text` exactly; returns how many.
int64_t dismissOpenFollowups(TavrelStore& store, int64_t snapshotID, const std::string& text,
                             int64_t updatedAt);

}  // namespace tavrel::store
