#include "store/records/work_records.h"

#include "platform/record_coding.h"

namespace tavrel::store {

json::Value WorkCardCite::toJSON() const { return JSONCoding<WorkCardCite>::encode(*this); }

WorkCardCite WorkCardCite::fromJSON(const json::Value& value) {
  coding::Path path;
  return JSONCoding<WorkCardCite>::decode(value, path);
}

WorkCardCiteRow WorkCardCiteRow::fromRow(const platform::Row& row) {
  WorkCardCiteRow r;
  r.workItemID = row.getInt64("work_item_id");
  r.ordinal = row.getInt64("ordinal");
  r.snapshotID = coding::readColumn<std::optional<int64_t>>(row, "snapshot_id");
  r.origin = row.getInt64("origin") == 1;
  return r;
}

TAVREL_DEFINE_STORED_RECORD(WorkItemRecord)
TAVREL_DEFINE_STORED_RECORD(WorkContextRecord)
TAVREL_DEFINE_STORED_RECORD(WorkItemOrigin)
TAVREL_DEFINE_STORED_RECORD(WorkItemKey)
TAVREL_DEFINE_STORED_RECORD(WorkAdmissionRecord)
TAVREL_DEFINE_STORED_RECORD(AttentionEventRecord)
TAVREL_DEFINE_STORED_RECORD(WorkCompletionRecord)
TAVREL_DEFINE_STORED_RECORD(WorkLabelRecord)
TAVREL_DEFINE_STORED_RECORD(WorkCardRecord)
TAVREL_DEFINE_RECORD(WorkCardCiteRow)

}  // namespace tavrel::store

namespace tavrel {

json::Value JSONCoding<store::WorkCardCite>::encode(const store::WorkCardCite& cite) {
  json::Value object(json::Object{});
  if (cite.snapshotID) {
    json::Value moment(json::Object{});
    moment.set("snapshotID", json::Value(*cite.snapshotID));
    object.set("moment", std::move(moment));
  } else {
    object.set("origin", json::Value(json::Object{}));
  }
  return object;
}

store::WorkCardCite JSONCoding<store::WorkCardCite>::decode(const json::Value& value,
                                                            std::vector<std::string>& path) {
  using store::WorkCardCite;
  const json::Object& object = coding::readObject(value, path);
  // Only the two case keys count; any other key is not one of them.
  int known = 0;
  for (const auto& [key, v] : object) known += (key == "moment" || key == "origin") ? 1 : 0;
  if (known != 1) {
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        "Invalid number of keys found, expected one.");
  }
  const char* key = value.find("moment") ? "moment" : "origin";
  path.emplace_back(key);
  coding::ObjectReader payload(*value.find(key), path);
  WorkCardCite cite = key[0] == 'm' ? WorkCardCite::moment(payload.read<int64_t>("snapshotID"))
                                    : WorkCardCite::origin();
  path.pop_back();
  return cite;
}

}  // namespace tavrel
