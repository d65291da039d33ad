#include "store/automations/workspace_observations.h"

#include <algorithm>
#include <set>

#include "platform/json.h"
#include "platform/record_statements.h"
#include "platform/uuid.h"
#include "store/automations/observation_reading.h"
#include "store/automations/task_observations.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

using namespace observation_reading;

constexpr int64_t kUnsentCapWorkspaceObservations = 2048;

StatementArguments kindWords() {
  StatementArguments args;
  for (WorkspaceKind k : enumCases<WorkspaceKind>()) args.append(std::string(enumText(k)));
  return args;
}

}  // namespace

WorkspaceObservation WorkspaceObservation::make(
    WorkspaceKind kind, std::string_view eventID, std::string_view sessionID,
    std::string_view operationID, WorkspaceEnvironment environment, int64_t build,
    const std::optional<std::string>& revision, WorkspaceSurface surface, WorkspaceFeature feature,
    WorkspaceAction action, WorkspacePhase phase, int64_t durationMs, int64_t value) {
  WorkspaceObservation o;
  o.eventID = lowerUUID(eventID);
  o.sessionID = lowerUUID(sessionID);
  o.operationID = lowerUUID(operationID);
  o.environment = environment;
  o.build = build;
  o.sourceRevision =
      revision && TaskObservation::isHex(*revision, 40) ? *revision : std::string("unknown");
  o.surface = surface;
  o.feature = feature;
  o.action = action;
  o.phase = phase;
  o.durationMs = std::clamp<int64_t>(durationMs, 0, kMaxDurationMs);
  o.value = std::clamp<int64_t>(value, 0, kMaxValue);
  o.kind = kind;
  return o;
}

bool WorkspaceObservation::isValid() const {
  return schemaVersion == 1 && TaskObservation::isUUID(eventID) &&
         TaskObservation::isUUID(sessionID) && TaskObservation::isUUID(operationID) && build >= 0 &&
         build <= kMaxBuild && durationMs >= 0 && durationMs <= kMaxDurationMs && value >= 0 &&
         value <= kMaxValue &&
         (sourceRevision == "unknown" || TaskObservation::isHex(sourceRevision, 40));
}

AppEventRecord WorkspaceObservationEnvelope::record(int64_t at) const {
  json::Object w;
  w.emplace_back("schema_version", wire.schemaVersion);
  w.emplace_back("event_id", wire.eventID);
  w.emplace_back("session_id", wire.sessionID);
  w.emplace_back("operation_id", wire.operationID);
  w.emplace_back("environment", std::string(enumText(wire.environment)));
  w.emplace_back("build", wire.build);
  w.emplace_back("source_revision", wire.sourceRevision);
  w.emplace_back("surface", std::string(enumText(wire.surface)));
  w.emplace_back("feature", std::string(enumText(wire.feature)));
  w.emplace_back("action", std::string(enumText(wire.action)));
  w.emplace_back("phase", std::string(enumText(wire.phase)));
  w.emplace_back("duration_ms", wire.durationMs);
  w.emplace_back("value", wire.value);
  w.emplace_back("kind", std::string(enumText(wire.kind)));
  json::Object top;
  top.emplace_back("local_owner_scope", localOwnerScope);
  top.emplace_back("wire", json::Value(std::move(w)));
  AppEventRecord r;
  r.at = at;
  r.kind = std::string(enumText(wire.kind));
  r.propsJSON = json::write(json::Value(std::move(top)), json::WriteOptions::compact());
  return r;
}

std::optional<WorkspaceObservationEnvelope> decodeWorkspaceObservation(
    const AppEventRecord& record) {
  if (!enumFromText<WorkspaceKind>(record.kind)) return std::nullopt;
  std::optional<json::Value> v = json::tryParse(record.propsJSON);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Object& top = v->asObject();
  if (!hasExactly(top, std::array<std::string_view, 2>{"local_owner_scope", "wire"})) {
    return std::nullopt;
  }
  const json::Value& wv = member(top, "wire");
  if (!wv.isObject() || !hasExactly(wv.asObject(), WorkspaceObservation::keys)) {
    return std::nullopt;
  }
  const json::Object& w = wv.asObject();
  auto scope = text(member(top, "local_owner_scope"));
  auto version = integer(member(w, "schema_version"));
  auto event = text(member(w, "event_id"));
  auto session = text(member(w, "session_id"));
  auto operation = text(member(w, "operation_id"));
  auto environment = word<WorkspaceEnvironment>(member(w, "environment"));
  auto build = integer(member(w, "build"));
  auto revision = text(member(w, "source_revision"));
  auto surface = word<WorkspaceSurface>(member(w, "surface"));
  auto feature = word<WorkspaceFeature>(member(w, "feature"));
  auto action = word<WorkspaceAction>(member(w, "action"));
  auto phase = word<WorkspacePhase>(member(w, "phase"));
  auto duration = integer(member(w, "duration_ms"));
  auto value = integer(member(w, "value"));
  auto kind = word<WorkspaceKind>(member(w, "kind"));
  if (!scope || !version || !event || !session || !operation || !environment || !build ||
      !revision || !surface || !feature || !action || !phase || !duration || !value || !kind) {
    return std::nullopt;
  }
  WorkspaceObservation o{*version, *event,   *session, *operation, *environment, *build, *revision,
                         *surface, *feature, *action,  *phase,     *duration,    *value, *kind};
  if (!o.isValid() || record.kind != enumText(o.kind)) return std::nullopt;
  if (!TaskObservation::isHex(*scope, 64)) return std::nullopt;
  return WorkspaceObservationEnvelope{*scope, o};
}

int64_t insertWorkspaceObservation(TavrelStore& store, const AppEventRecord& record,
                                   const std::function<bool()>& mayUpload) {
  std::optional<WorkspaceObservationEnvelope> envelope = decodeWorkspaceObservation(record);
  if (!envelope) throw StoreError::invalidArgument("invalid workspace observation");
  return store.dbQueue().write([&](Database& db) {
    StatementArguments lookup = kindWords();
    lookup.append(envelope->localOwnerScope);
    lookup.append(envelope->wire.eventID);
    std::optional<AppEventRecord> same = platform::fetchRecord<AppEventRecord>(
        db,
        "SELECT * FROM app_events WHERE kind IN (" + placeholders(7) +
            ")\n"
            "AND CASE WHEN json_valid(props_json) THEN json_extract(props_json, "
            "'$.local_owner_scope') = ?\n"
            "AND json_extract(props_json, '$.wire.event_id') = ? ELSE 0 END LIMIT 1",
        lookup);
    if (same) {
      if (same->id && same->kind == record.kind && same->at == record.at &&
          same->propsJSON == record.propsJSON) {
        return *same->id;
      }
      throw StoreError::invalidArgument("conflicting workspace event identity");
    }
    int64_t unsent = db.fetchInt64(
                           "SELECT COUNT(*) FROM app_events WHERE sent_at IS NULL AND "
                           "kind IN (" +
                               placeholders(7) + ")",
                           kindWords())
                         .value_or(0);
    if (unsent >= kUnsentCapWorkspaceObservations)
      throw StoreError::invalidArgument("workspace queue full");
    const bool upload = mayUpload();
    db.execute("INSERT INTO app_events (at, kind, props_json, sent_at) VALUES (?, ?, ?, ?)",
               {record.at, record.kind, record.propsJSON,
                upload ? platform::dbValue(record.sentAt) : platform::DatabaseValue(record.at)});
    return db.lastInsertedRowID();
  });
}

}  // namespace tavrel::store
