#include "store/records/task_records.h"

#include <charconv>

#include "platform/record_coding.h"
#include "platform/uuid.h"

namespace tavrel::store {

namespace {

// The writer of the list columns: compact, members in the order given, "/" escaped.
json::WriteOptions listColumnOptions() {
  json::WriteOptions o;
  o.keyOrder = json::KeyOrder::insertion;
  o.escapeSlashes = true;
  return o;
}

// The JSON array held by a list column, or none for NULL and unreadable text.
std::optional<json::Value> arrayOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<json::Value> v = json::tryParse(*text);
  if (!v || !v->isArray()) return std::nullopt;
  return v;
}

}  // namespace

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

std::string encodeStrings(const std::vector<std::string>& strings) {
  json::Array a;
  a.reserve(strings.size());
  for (const std::string& s : strings) a.emplace_back(s);
  try {
    return json::write(json::Value(std::move(a)), listColumnOptions());
  } catch (const std::exception&) {
    return "[]";
  }
}

std::vector<std::string> decodeStrings(const std::optional<std::string>& text) {
  std::optional<json::Value> v = arrayOf(text);
  if (!v) return {};
  std::vector<std::string> out;
  for (const json::Value& e : v->asArray()) {
    if (!e.isString()) return {};
    out.push_back(e.asString());
  }
  return out;
}

std::string encodeUserMessages(const std::vector<TaskUserMessage>& messages) {
  json::Array a;
  a.reserve(messages.size());
  for (const TaskUserMessage& m : messages) a.push_back(m.toJSON());
  try {
    return json::write(json::Value(std::move(a)), listColumnOptions());
  } catch (const std::exception&) {
    return "[]";
  }
}

std::vector<TaskUserMessage> decodeUserMessages(const std::optional<std::string>& text) {
  std::optional<json::Value> v = arrayOf(text);
  if (!v) return {};
  std::vector<TaskUserMessage> out;
  try {
    for (const json::Value& e : v->asArray()) out.push_back(TaskUserMessage::fromJSON(e));
  } catch (const DecodingError&) {
    return {};
  }
  return out;
}

std::string encodeIDs(const std::vector<int64_t>& ids) {
  std::string out = "[";
  char buf[24];
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out.push_back(',');
    auto r = std::to_chars(buf, buf + sizeof buf, ids[i]);
    out.append(buf, r.ptr);
  }
  out.push_back(']');
  return out;
}

std::vector<int64_t> decodeIDs(const std::optional<std::string>& text) {
  std::optional<json::Value> v = arrayOf(text);
  if (!v) return {};
  std::vector<int64_t> out;
  for (const json::Value& e : v->asArray()) {
    // Integral numbers that fit 64 bits parse as integers; others are doubles.
    if (e.type() != json::Type::integer) return {};
    out.push_back(e.asInteger());
  }
  return out;
}

std::optional<TaskRecord> taskFromRow(const platform::Row& row) {
  std::optional<TaskSource> source = enumFromText<TaskSource>(row.getString("source"));
  if (!source) return std::nullopt;
  std::optional<TaskState> state = parseTaskState(row.getString("state"));
  if (!state) return std::nullopt;
  TaskRecord t;
  t.id = row.getInt64("id");
  t.createdAt = row.getInt64("created_at");
  t.startedAt = row.getOptionalInt64("started_at");
  t.finishedAt = row.getOptionalInt64("finished_at");
  t.source = *source;
  t.automationID = row.getOptionalInt64("automation_id");
  t.utterance = row.getString("utterance");
  t.mode = row.getOptionalString("mode") == "guide" ? TaskMode::guide : TaskMode::perform;
  t.planJSON = row.getOptionalString("plan_json");
  t.state = *state;
  t.budgetsJSON = row.getString("budgets_json");
  t.approvedToolkits = decodeStrings(row.getOptionalString("approved_toolkits"));
  t.contextSnapshotIDs = decodeIDs(row.getOptionalString("context_snapshot_ids"));
  t.userMessages = decodeUserMessages(row.getOptionalString("user_messages_json"));
  t.resultSummary = row.getOptionalString("result_summary");
  t.error = row.getOptionalString("error");
  t.resumeToken = row.getOptionalString("resume_token");
  t.stepsUsed = row.getInt64("steps_used");
  t.actionsUsed = row.getInt64("actions_used");
  t.tokensUsed = row.getInt64("tokens_used");
  return t;
}

std::optional<TaskStepRecord> taskStepFromRow(const platform::Row& row) {
  if (!enumFromText<StepOutcome>(row.getString("outcome"))) return std::nullopt;
  return TaskStepRecord::fromRow(row);
}

TAVREL_DEFINE_RECORD(TaskRecord)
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
