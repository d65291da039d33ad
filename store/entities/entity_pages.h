// The store side of the entities' wiki pages: storing a built page with its summary line,
// clearing the page counters after a build, choosing the entities due a first page or a
// rebuild with the evidence figures a page budget weighs, the last finished memory job of a
// kind, and the wiki wipe that takes the entity store back to what the person locked.
//
// A page the person wrote (page provenance "confirmed") is never overwritten: storing over it
// is refused, and it is never a page candidate.
//
// A rebuild is due when the page is at least `minInterval` old, something arrived since the
// page gate last declined (`mentions_since_build` above `gate_mentions`), and either enough
// mentions arrived or the page is older than `maxAge` and at least one did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/entity_records.h"
#include "store/records/job_record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct PageCandidate {
  EntityRecord entity{};
  // The summed weight of the entity's mentions.
  double evidenceWeight = 0;
  // Links touching the entity whose relation is typed.
  int64_t typedLinks = 0;
  // Distinct sessions among its mentions.
  int64_t sessions = 0;
  int64_t mentionsSinceBuild = 0;
  bool operator==(const PageCandidate&) const = default;
};

struct WikiWipeCounts {
  int64_t entities = 0;
  int64_t mentions = 0;
  int64_t links = 0;
  int64_t suggestions = 0;
  int64_t lockedKept = 0;
  bool operator==(const WikiWipeCounts&) const = default;
};

// Stores the page (tier "page"; a missing summary line keeps the stored one). False, writing
// nothing, when the page is confirmed; StoreError::notFound("entities", id) without a row.
bool setEntityPage(TavrelStore& store, int64_t id, const std::string& markdown,
                   const std::optional<std::string>& summaryLine, int64_t builtAt);

std::optional<std::string> entitySummaryLine(TavrelStore& store, int64_t id);

// Clears `mentions_since_build` and `gate_mentions`; an unknown id changes nothing.
void resetMentionCounter(TavrelStore& store, int64_t id);

// At most `limit` admitted, unconfirmed entities due a first page (`minMentions` new
// mentions) or a rebuild (`rebuildMinMentions`, else `minMentions`), most new mentions first,
// then last seen, then id.
std::vector<PageCandidate> pageCandidates(TavrelStore& store, int64_t minMentions,
                                          std::optional<int64_t> rebuildMinMentions,
                                          int64_t minInterval, int64_t maxAge, int64_t now,
                                          int64_t limit);
std::vector<EntityRecord> entitiesNeedingPage(TavrelStore& store, int64_t minMentions,
                                              int64_t maxAge, int64_t now, int64_t limit);

// The newest done or failed job of the kind and target (none: jobs without a target).
std::optional<JobRecord> lastCompletedJob(TavrelStore& store, JobKind kind,
                                          std::optional<int64_t> targetID);

// Deletes every suggestion, link, mention and entity, then puts the locked entities back
// (new ids; tier "page" with a non-empty page, else "entity"), in one transaction.
WikiWipeCounts wipeWiki(TavrelStore& store);

}  // namespace tavrel::store
