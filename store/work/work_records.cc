#include "store/work/work_records.h"

namespace tavrel::store {

namespace {

using Kind = RecordDecodingError::Kind;

[[noreturn]] void fail(Kind kind, std::vector<std::string> path, std::string message) {
  throw RecordDecodingError(kind, std::move(path), std::move(message));
}

const json::Object& objectOf(const json::Value& value, const std::vector<std::string>& path) {
  if (!value.isObject()) {
    fail(Kind::typeMismatch, path, "Expected to decode a dictionary but found another value.");
  }
  return value.asObject();
}

// Reads one member with the record coding's rules, reporting the full coding path.
template <class T>
T member(const json::Value& object, std::string_view key, const std::vector<std::string>& path) {
  try {
    return coding_detail::readMember<T>(object, key);
  } catch (const RecordDecodingError& e) {
    std::vector<std::string> full = path;
    full.insert(full.end(), e.codingPath().begin(), e.codingPath().end());
    throw RecordDecodingError(e.kind(), std::move(full), e.message());
  }
}

WorkCardCite citeFromJSON(const json::Value& value, std::vector<std::string> path) {
  const json::Object& object = objectOf(value, path);
  // Only the two case keys count; any other key is not one of them.
  int known = 0;
  for (const auto& [key, v] : object) known += (key == "moment" || key == "origin") ? 1 : 0;
  if (known != 1) fail(Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
  if (const json::Value* moment = value.find("moment")) {
    path.push_back("moment");
    objectOf(*moment, path);
    return WorkCardCite::moment(member<int64_t>(*moment, "snapshotID", path));
  }
  path.push_back("origin");
  objectOf(*value.find("origin"), path);
  return WorkCardCite::origin();
}

}  // namespace

json::Value WorkCardCite::toJSON() const {
  json::Value object(json::Object{});
  if (snapshotID) {
    json::Value moment(json::Object{});
    moment.set("snapshotID", json::Value(*snapshotID));
    object.set("moment", std::move(moment));
  } else {
    object.set("origin", json::Value(json::Object{}));
  }
  return object;
}

WorkCardCite WorkCardCite::fromJSON(const json::Value& value) { return citeFromJSON(value, {}); }

json::Value WorkCardRecord::toJSON() const {
  json::Value object(json::Object{});
  object.set("workItemID", json::Value(workItemID));
  if (title) object.set("title", json::Value(*title));
  object.set("text", json::Value(text));
  if (language) object.set("language", json::Value(*language));
  object.set("evidenceRev", json::Value(evidenceRev));
  if (servedBy) object.set("servedBy", json::Value(*servedBy));
  object.set("policy", json::Value(policy));
  object.set("writtenAt", json::Value(writtenAt));
  json::Array array;
  for (const WorkCardCite& cite : cites) array.push_back(cite.toJSON());
  object.set("cites", json::Value(std::move(array)));
  return object;
}

WorkCardRecord WorkCardRecord::fromJSON(const json::Value& value) {
  objectOf(value, {});
  WorkCardRecord r;
  r.workItemID = member<int64_t>(value, "workItemID", {});
  r.title = member<std::optional<std::string>>(value, "title", {});
  r.text = member<std::string>(value, "text", {});
  r.language = member<std::optional<std::string>>(value, "language", {});
  r.evidenceRev = member<std::string>(value, "evidenceRev", {});
  r.servedBy = member<std::optional<std::string>>(value, "servedBy", {});
  r.policy = member<std::string>(value, "policy", {});
  r.writtenAt = member<int64_t>(value, "writtenAt", {});
  const json::Value* cites = value.find("cites");
  if (cites == nullptr) {
    fail(Kind::keyNotFound, {"cites"}, "No value associated with key \"cites\".");
  }
  if (cites->isNull()) {
    fail(Kind::valueNotFound, {"cites"}, "Expected a value for key \"cites\" but found null.");
  }
  if (!cites->isArray()) {
    fail(Kind::typeMismatch, {"cites"}, "Expected to decode an array but found another value.");
  }
  const json::Array& array = cites->asArray();
  for (size_t i = 0; i < array.size(); ++i) {
    r.cites.push_back(citeFromJSON(array[i], {"cites", std::to_string(i)}));
  }
  return r;
}

WorkCardCiteRow WorkCardCiteRow::fromRow(const platform::Row& row) {
  WorkCardCiteRow r;
  r.workItemID = row.getInt64("work_item_id");
  r.ordinal = row.getInt64("ordinal");
  r.snapshotID = coding_detail::readColumn<std::optional<int64_t>>(row, "snapshot_id");
  r.origin = row.getInt64("origin") == 1;
  return r;
}

json::Value WorkCardCiteRow::toJSON() const {
  json::Value object(json::Object{});
  object.set("workItemID", json::Value(workItemID));
  object.set("ordinal", json::Value(ordinal));
  if (snapshotID) object.set("snapshotID", json::Value(*snapshotID));
  object.set("origin", json::Value(origin));
  return object;
}

WorkCardCiteRow WorkCardCiteRow::fromJSON(const json::Value& value) {
  objectOf(value, {});
  WorkCardCiteRow r;
  r.workItemID = member<int64_t>(value, "workItemID", {});
  r.ordinal = member<int64_t>(value, "ordinal", {});
  r.snapshotID = member<std::optional<int64_t>>(value, "snapshotID", {});
  r.origin = member<bool>(value, "origin", {});
  return r;
}

}  // namespace tavrel::store
