#include "store/automations/task_observations.h"

#include <algorithm>
#include <set>

#include "platform/json.h"
#include "platform/record_statements.h"
#include "platform/uuid.h"
#include "store/automations/observation_reading.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;

namespace {

using namespace observation_reading;

constexpr int64_t kLatestInstant = 8'640'000'000'000'000;
constexpr int64_t kUnsentCap = 4096;

json::Value wireJSON(const TaskObservation& o) {
  json::Object w;
  w.emplace_back("schema_version", o.schemaVersion);
  w.emplace_back("event_id", o.eventID);
  w.emplace_back("task_id", o.taskID);
  w.emplace_back("session_id", o.sessionID);
  w.emplace_back("source_revision", o.sourceRevision);
  w.emplace_back("component_version", o.componentVersion);
  w.emplace_back("task_family", std::string(enumText(o.taskFamily)));
  w.emplace_back("stage", std::string(enumText(o.stage)));
  w.emplace_back("outcome_code", std::string(enumText(o.outcomeCode)));
  w.emplace_back("quality", o.quality);
  w.emplace_back("unknown_reason", o.unknownReason);
  w.emplace_back("latency_bucket", std::string(enumText(o.latencyBucket)));
  w.emplace_back("sampling_policy", o.samplingPolicy);
  w.emplace_back("sampling_basis_points", o.samplingBasisPoints);
  return json::Value(std::move(w));
}

std::optional<TaskObservation> readWire(const json::Object& w) {
  TaskObservation o;
  auto version = integer(member(w, "schema_version"));
  auto event = text(member(w, "event_id"));
  auto task = text(member(w, "task_id"));
  auto session = text(member(w, "session_id"));
  auto revision = text(member(w, "source_revision"));
  auto component = text(member(w, "component_version"));
  auto family = word<TaskFamily>(member(w, "task_family"));
  auto stage = word<TaskStage>(member(w, "stage"));
  auto outcome = word<TaskOutcome>(member(w, "outcome_code"));
  auto quality = text(member(w, "quality"));
  auto reason = text(member(w, "unknown_reason"));
  auto latency = word<TaskLatency>(member(w, "latency_bucket"));
  auto policy = text(member(w, "sampling_policy"));
  auto points = integer(member(w, "sampling_basis_points"));
  if (!version || !event || !task || !session || !revision || !component || !family || !stage ||
      !outcome || !quality || !reason || !latency || !policy || !points) {
    return std::nullopt;
  }
  return TaskObservation{*version, *event,   *task,    *session, *revision, *component, *family,
                         *stage,   *outcome, *quality, *reason,  *latency,  *policy,    *points};
}

}  // namespace

TaskObservation TaskObservation::make(std::string_view eventID, std::string_view taskID,
                                      std::string_view sessionID,
                                      const std::optional<std::string>& sourceRevision,
                                      TaskFamily family, TaskStage stage, TaskOutcome outcome,
                                      TaskLatency latency, int64_t samplingBasisPoints) {
  TaskObservation o;
  o.eventID = lowerUUID(eventID);
  o.taskID = lowerUUID(taskID);
  o.sessionID = lowerUUID(sessionID);
  o.sourceRevision =
      sourceRevision && isHex(*sourceRevision, 40) ? *sourceRevision : std::string("unknown");
  o.taskFamily = family;
  o.stage = stage;
  o.outcomeCode = outcome;
  o.latencyBucket = latency;
  o.samplingBasisPoints = samplingBasisPoints;
  return o;
}

bool TaskObservation::isUUID(std::string_view s) {
  return platform::isUUIDInCase(s, platform::UUIDCase::lower) && s[14] == '4' &&
         std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

bool TaskObservation::isHex(std::string_view s, size_t count) {
  return s.size() == count && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool TaskObservation::isValid() const {
  if (schemaVersion != 1) return false;
  if (!isUUID(eventID) || !isUUID(taskID) || !isUUID(sessionID)) return false;
  if (sourceRevision != "unknown" && !isHex(sourceRevision, 40)) return false;
  if (componentVersion != "gesture_v1" || quality != "unknown" ||
      unknownReason != "not_adjudicated" || samplingPolicy != "task_hash_v1") {
    return false;
  }
  if (samplingBasisPoints != 1000 && samplingBasisPoints != 10000) return false;
  if (stage == TaskStage::exposure) {
    return outcomeCode == TaskOutcome::exposed && latencyBucket == TaskLatency::unknown;
  }
  return outcomeCode != TaskOutcome::exposed;
}

AppEventRecord TaskObservationEnvelope::record(int64_t at) const {
  json::Object top;
  top.emplace_back("schema", schema);
  top.emplace_back("local_owner_scope", localOwnerScope);
  top.emplace_back("wire", wireJSON(wire));
  AppEventRecord r;
  r.at = at;
  r.kind = wire.kind();
  r.propsJSON = json::write(json::Value(std::move(top)), json::WriteOptions::compact());
  return r;
}

std::optional<TaskObservationEnvelope> decodeTaskObservation(const AppEventRecord& record) {
  if (record.at < 0 || record.at > kLatestInstant) return std::nullopt;
  if (std::find(TaskObservation::kinds.begin(), TaskObservation::kinds.end(), record.kind) ==
      TaskObservation::kinds.end()) {
    return std::nullopt;
  }
  std::optional<json::Value> v = json::tryParse(record.propsJSON);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Object& top = v->asObject();
  if (!hasExactly(top, std::array<std::string_view, 3>{"schema", "local_owner_scope", "wire"})) {
    return std::nullopt;
  }
  const json::Value& wire = member(top, "wire");
  if (!wire.isObject() || !hasExactly(wire.asObject(), TaskObservation::keys)) return std::nullopt;
  std::optional<int64_t> schema = integer(member(top, "schema"));
  std::optional<std::string> scope = text(member(top, "local_owner_scope"));
  std::optional<TaskObservation> o = readWire(wire.asObject());
  if (!schema || !scope || !o) return std::nullopt;
  if (*schema != 1 || !TaskObservation::isHex(*scope, 64) || !o->isValid()) return std::nullopt;
  if (record.kind != o->kind()) return std::nullopt;
  return TaskObservationEnvelope{*schema, *scope, *o};
}

int64_t insertTaskObservation(TavrelStore& store, const AppEventRecord& record,
                              const std::function<bool()>& mayUpload) {
  std::optional<TaskObservationEnvelope> envelope = decodeTaskObservation(record);
  if (!envelope || record.sentAt) throw StoreError::invalidArgument("invalid task observation");
  return store.dbQueue().write([&](Database& db) {
    std::optional<AppEventRecord> same = platform::fetchRecord<AppEventRecord>(
        db,
        "SELECT * FROM app_events WHERE kind IN ('task_outcome_observed', "
        "'task_exposure_observed')\n"
        "AND CASE WHEN json_valid(props_json) THEN\n"
        "  json_extract(props_json, '$.local_owner_scope') = ? AND json_extract(props_json, "
        "'$.wire.event_id') = ?\n"
        "ELSE 0 END LIMIT 1",
        {envelope->localOwnerScope, envelope->wire.eventID});
    if (same) {
      if (same->id && same->kind == record.kind && same->at == record.at &&
          same->propsJSON == record.propsJSON) {
        return *same->id;
      }
      throw StoreError::invalidArgument("conflicting task observation identity");
    }
    int64_t unsent = db.fetchInt64(
                           "SELECT COUNT(*) FROM app_events WHERE sent_at IS NULL AND kind IN "
                           "('task_outcome_observed', 'task_exposure_observed')")
                         .value_or(0);
    if (unsent >= kUnsentCap) throw StoreError::invalidArgument("task observation queue full");
    const bool upload = mayUpload();
    db.execute("INSERT INTO app_events (at, kind, props_json, sent_at) VALUES (?, ?, ?, ?)",
               {record.at, record.kind, record.propsJSON,
                upload ? platform::DatabaseValue() : platform::DatabaseValue(record.at)});
    return db.lastInsertedRowID();
  });
}

}  // namespace tavrel::store
