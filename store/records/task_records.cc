#include "store/records/task_records.h"

#include "platform/record_coding.h"
#include "platform/uuid.h"

namespace tavrel::store {

json::Value TaskUserMessage::toJSON() const {
  json::Object o;
  o.emplace_back("id", id);
  o.emplace_back("text", text);
  o.emplace_back("createdAt", createdAt);
  return json::Value(std::move(o));
}

TaskUserMessage TaskUserMessage::fromJSON(const json::Value& value) {
  coding::Path path;
  return JSONCoding<TaskUserMessage>::decode(value, path);
}

TAVREL_DEFINE_STORED_RECORD(TaskRecord)
TAVREL_DEFINE_STORED_RECORD(TaskStepRecord)
TAVREL_DEFINE_STORED_RECORD(TaskWritebackRecord)

}  // namespace tavrel::store

namespace tavrel {

store::TaskUserMessage JSONCoding<store::TaskUserMessage>::decode(const json::Value& value,
                                                                  std::vector<std::string>& path) {
  coding::ObjectReader r(value, path);
  store::TaskUserMessage m;
  path.push_back("id");
  std::string id = coding::readString(r.required("id"), path);
  std::optional<std::string> upper = platform::normalizedUUID(id, platform::UUIDCase::upper);
  if (!upper) coding::throwCorrupted(path, "Attempted to decode UUID from invalid UUID string.");
  path.pop_back();
  m.id = *upper;
  m.text = r.read<std::string>("text");
  m.createdAt = r.read<int64_t>("createdAt");
  return m;
}

}  // namespace tavrel
