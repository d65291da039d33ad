#include "store/records/chronicle_records.h"

#include "platform/record_coding.h"
#include "store/records/fact_key.h"

namespace tavrel::store {

FollowupRecord FollowupRecord::make(Init init) {
  FollowupRecord r;
  r.id = init.id;
  r.kind = init.kind;
  r.textKey = init.textKey ? std::move(*init.textKey) : FactKey::make(init.text);
  r.text = std::move(init.text);
  r.owner = std::move(init.owner);
  r.counterpartEntityID = init.counterpartEntityID;
  r.dueHint = std::move(init.dueHint);
  r.status = init.status;
  r.snapshotID = init.snapshotID;
  r.createdAt = init.createdAt;
  r.updatedAt = init.updatedAt;
  r.factID = init.factID;
  r.seenCount = init.seenCount;
  r.lastSeenAt = init.lastSeenAt ? init.lastSeenAt : std::optional<int64_t>(init.updatedAt);
  r.dismissReason = std::move(init.dismissReason);
  r.dueAt = init.dueAt;
  r.duePrecision = std::move(init.duePrecision);
  r.provenance = init.provenance;
  return r;
}

TAVREL_DEFINE_STORED_RECORD(ChronicleRecord)
TAVREL_DEFINE_STORED_RECORD(FollowupRecord)

}  // namespace tavrel::store
