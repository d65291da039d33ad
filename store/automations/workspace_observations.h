// Workspace observations: fixed-shape product events about the app's workspace (build and
// environment, surface, feature, action, phase, duration and one number), kept in the
// app-event outbox ("app_events") beside the task observations (task_observations.h), whose
// identifier checks they share.
//
// The envelope holds the local owner scope and the observation (`wire`), written compact with
// every object's keys ascending. Unlike a task observation it has no `schema` member, its row
// time is not bounded, a record already marked sent is accepted (and keeps its mark when
// upload is allowed), the unsent cap is 2048, and durations and values are clamped when the
// observation is built.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/enum_texts.h"
#include "store/records/app_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class WorkspaceKind { lifecycle, navigation, activation, action, chat, continuation, health };
TAVREL_ENUM_TEXTS(WorkspaceKind, "workspace_lifecycle", "workspace_navigation",
                  "workspace_activation", "workspace_action", "workspace_chat",
                  "workspace_continuation", "workspace_health");
enum class WorkspaceEnvironment { production, lab_live, lab_fixture, design, test, development };
TAVREL_ENUM_TEXTS(WorkspaceEnvironment, "production", "lab_live", "lab_fixture", "design", "test",
                  "development");
enum class WorkspaceSurface { main, island, sidebar, service };
TAVREL_ENUM_TEXTS(WorkspaceSurface, "main", "island", "sidebar", "service");
enum class WorkspaceFeature { workspace, tasks, calendar, chat, connections, wiki, settings };
TAVREL_ENUM_TEXTS(WorkspaceFeature, "workspace", "tasks", "calendar", "chat", "connections", "wiki",
                  "settings");
enum class WorkspaceAction {
  session,
  load,
  refresh,
  navigate,
  first_list,
  create,
  edit,
  move,
  complete,
  delete_,
  schedule,
  undo,
  submit,
  response,
  history,
  open,
  close,
  continuation,
  engine_read,
  metadata_read,
  people_read,
  facts_read,
  catalogue_read,
  accounts_read,
  calendar_read,
  calendar_tools,
  provider_read,
  render
};
TAVREL_ENUM_TEXTS(WorkspaceAction, "session", "load", "refresh", "navigate", "first_list", "create",
                  "edit", "move", "complete", "delete", "schedule", "undo", "submit", "response",
                  "history", "open", "close", "continuation", "engine_read", "metadata_read",
                  "people_read", "facts_read", "catalogue_read", "accounts_read", "calendar_read",
                  "calendar_tools", "provider_read", "render");
enum class WorkspacePhase {
  attempted,
  confirmed,
  failed,
  partial,
  unknown,
  cancelled,
  first_visible,
  started,
  retired
};
TAVREL_ENUM_TEXTS(WorkspacePhase, "attempted", "confirmed", "failed", "partial", "unknown",
                  "cancelled", "first_visible", "started", "retired");

struct WorkspaceObservation {
  int64_t schemaVersion = 1;
  std::string eventID{};
  std::string sessionID{};
  std::string operationID{};
  WorkspaceEnvironment environment = WorkspaceEnvironment::production;
  int64_t build = 0;
  std::string sourceRevision = "unknown";
  WorkspaceSurface surface = WorkspaceSurface::main;
  WorkspaceFeature feature = WorkspaceFeature::workspace;
  WorkspaceAction action = WorkspaceAction::session;
  WorkspacePhase phase = WorkspacePhase::unknown;
  int64_t durationMs = 0;
  int64_t value = 0;
  WorkspaceKind kind = WorkspaceKind::lifecycle;

  static constexpr int64_t kMaxBuild = 999'999'999'999;
  static constexpr int64_t kMaxDurationMs = 86'400'000;
  static constexpr int64_t kMaxValue = 1'000'000;
  static constexpr std::array<std::string_view, 14> keys = {
      "schema_version", "event_id",        "session_id", "operation_id", "environment",
      "build",          "source_revision", "surface",    "feature",      "action",
      "phase",          "duration_ms",     "value",      "kind"};

  // Ids lower-cased; the revision "unknown" unless 40 lower-case hexadecimal characters;
  // duration and value clamped to their ranges. The build is taken as given.
  static WorkspaceObservation make(WorkspaceKind kind, std::string_view eventID,
                                   std::string_view sessionID, std::string_view operationID,
                                   WorkspaceEnvironment environment, int64_t build,
                                   const std::optional<std::string>& revision,
                                   WorkspaceSurface surface, WorkspaceFeature feature,
                                   WorkspaceAction action, WorkspacePhase phase, int64_t durationMs,
                                   int64_t value);
  bool isValid() const;
  bool operator==(const WorkspaceObservation&) const = default;
};

struct WorkspaceObservationEnvelope {
  std::string localOwnerScope{};
  WorkspaceObservation wire{};

  AppEventRecord record(int64_t at) const;
  bool operator==(const WorkspaceObservationEnvelope&) const = default;
};

std::optional<WorkspaceObservationEnvelope> decodeWorkspaceObservation(
    const AppEventRecord& record);

// As insertTaskObservation, with the refusals "invalid workspace observation", "conflicting
// workspace event identity" and "workspace queue full" (2048 unsent).
int64_t insertWorkspaceObservation(TavrelStore& store, const AppEventRecord& record,
                                   const std::function<bool()>& mayUpload);

}  // namespace tavrel::store
