#include "store/records/fact_records.h"

#include "platform/record_coding.h"
#include "platform/text.h"

namespace tavrel::store {

FactRecord FactRecord::make(Init init) {
  FactRecord r;
  r.id = init.id;
  r.kind = init.kind;
  r.origin = init.origin;
  r.sessionID = init.sessionID;
  r.entityID = init.entityID;
  r.state = init.state;
  r.confidence = init.confidence;
  r.seenCount = init.seenCount;
  r.servedBy = std::move(init.servedBy);
  r.model = std::move(init.model);
  r.textKey = std::move(init.textKey);
  r.createdAt = init.createdAt;
  r.updatedAt = init.updatedAt.value_or(init.createdAt);
  r.lastSeenAt = init.lastSeenAt.value_or(init.createdAt);
  r.readCount = init.readCount;
  r.lastReadAt = init.lastReadAt;
  r.mergedInto = init.mergedInto;
  r.delegate = std::move(init.delegate);
  r.policyVersion = std::move(init.policyVersion);
  return r;
}

std::optional<std::string> slice(std::string_view text, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0) return std::nullopt;
  const auto size = static_cast<int64_t>(text.size());
  if (offset > size || length > size - offset) return std::nullopt;
  std::string_view span = text.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  if (!platform::isWellFormedUTF8(span)) return std::nullopt;
  return std::string(span);
}

TAVREL_DEFINE_STORED_RECORD(FactRecord)
TAVREL_DEFINE_STORED_RECORD(FactEvidenceRecord)
TAVREL_DEFINE_STORED_RECORD(FactLinkRecord)
TAVREL_DEFINE_STORED_RECORD(IdentityFactRecord)
TAVREL_DEFINE_STORED_RECORD(WritingRuleRecord)

}  // namespace tavrel::store
