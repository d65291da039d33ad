// Connected apps and the action log: the user's connections to outside apps (toolkits of
// outside tools), the write rules the user set for each, and the outside actions the agent
// asked for, from request through confirmation to execution, refusal or expiry.
//
// Rows of "connected_apps" are keyed in practice by (user reference, lowercased toolkit).
// Two writers fill one row: `upsertConnectedApp` (account, status, connection time) and
// `setAppRule` (write permission and the allow and deny lists); each keeps the other's
// columns. A row made by a rule first has status "pending" and an empty account.
//
// The list columns hold compact JSON arrays of strings, "/" escaped. An absent allowlist means
// the toolkit has none (NULL); an empty denylist is stored as NULL and reads as empty.
// Unreadable list text reads as no allowlist and an empty denylist. An action status word the
// store does not know reads as pending.
//
// Every operation first makes sure the two tables exist (`ensureIntegrationTables`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/record.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

enum class ActionStatus { pending, approved, executed, failed, denied, expired };
TAVREL_ENUM_TEXTS(ActionStatus, "pending", "approved", "executed", "failed", "denied", "expired");

// The class of a failed outside action.
enum class ActionErrorClass {
  unauthorized,
  notFound,
  rateLimited,
  upstreamRejected,
  serverError,
  transport,
  deniedByUser,
  expired,
  blockedByRule,
  confirmationRequired
};
TAVREL_ENUM_TEXTS(ActionErrorClass, "unauthorized", "not_found", "rate_limited",
                  "upstream_rejected", "server_error", "transport", "denied_by_user", "expired",
                  "blocked_by_rule", "confirmation_required");

// The class's word, followed by " http_" and the status code when one is given:
// "rate_limited", "rate_limited http_429".
std::string actionErrorText(ActionErrorClass errorClass, std::optional<int> httpStatus);

// How long a pending action stays valid (ten minutes). The store's operations take explicit
// instants and do not apply it themselves.
inline constexpr int64_t pendingActionTTLMs = 600'000;

struct ConnectedAppRecord {
  int64_t id = 0;
  // Lowercased by the writers.
  std::string toolkit{};
  // Empty for a row made by a rule before any connection.
  std::string connectedAccountID{};
  std::string userRef{};
  std::string status{};
  bool allowWrite = false;
  // Absent: the toolkit has no allowlist.
  std::optional<std::vector<std::string>> allowlist{};
  std::vector<std::string> denylist{};
  int64_t connectedAt = 0;

  // What the export shows in place of a non-empty account id.
  static constexpr std::string_view redactedAccountID = "(redacted)";

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ConnectedAppRecord;
    return std::tuple{member("id", &R::id),
                      member("toolkit", &R::toolkit),
                      member("connected_account_id", &R::connectedAccountID),
                      member("user_ref", &R::userRef),
                      member("status", &R::status),
                      member("allow_write", &R::allowWrite),
                      member("allowlist_json", &R::allowlist)
                          .json("allowlist")
                          .jsonText()
                          .slashesEscaped()
                          .columnOrDefault(),
                      member("denylist_json", &R::denylist)
                          .json("denylist")
                          .jsonText()
                          .slashesEscaped()
                          .columnOrDefault(),
                      member("connected_at", &R::connectedAt)};
  }
  TAVREL_STORED_RECORD(ConnectedAppRecord)
};

struct ActionLogRecord {
  int64_t id = 0;
  std::string toolSlug{};
  // The caller's hash of the action's arguments; compared for equality only.
  std::string argumentsHash{};
  std::string summary{};
  std::optional<int64_t> confirmedAt{};
  ActionStatus status = ActionStatus::pending;
  std::optional<std::string> resultSummary{};
  std::optional<int64_t> executedAt{};
  std::optional<std::string> errorText{};
  std::optional<int64_t> requestedAt{};

  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ActionLogRecord;
    return std::tuple{member("id", &R::id),
                      member("tool_slug", &R::toolSlug),
                      member("arguments_hash", &R::argumentsHash),
                      member("summary", &R::summary),
                      member("confirmed_at", &R::confirmedAt),
                      member("status", &R::status).columnOrDefault(),
                      member("result_summary", &R::resultSummary),
                      member("executed_at", &R::executedAt),
                      member("error_text", &R::errorText),
                      member("requested_at", &R::requestedAt)};
  }
  TAVREL_STORED_RECORD(ActionLogRecord)
};

// The rules of one connected app, as `appRules` lists them.
struct AppRule {
  std::string toolkit;
  bool allowWrite = false;
  std::optional<std::vector<std::string>> allowlist;
  std::vector<std::string> denylist;
  bool operator==(const AppRule&) const = default;
};

// The app with a non-empty account id replaced by "(redacted)"; an empty one stays empty.
ConnectedAppRecord redactedConnectedApp(ConnectedAppRecord app);

// Applies the pending migrations when "connected_apps" or "action_log" is missing; on a
// query-only store reports StoreError::schemaBehind instead of writing.
void ensureIntegrationTables(TavrelStore& store);

// Records a connection: inserts a row (no write permission, no lists), or on the user's
// existing row for the toolkit replaces only account, status and connection time.
int64_t upsertConnectedApp(TavrelStore& store, const std::string& toolkit,
                           const std::string& connectedAccountID, const std::string& userRef,
                           const std::string& status, int64_t connectedAt);
// By toolkit, then id; only the user's when `userRef` is given.
std::vector<ConnectedAppRecord> connectedApps(TavrelStore& store,
                                              const std::optional<std::string>& userRef);
// Records the user's rules for a toolkit: on the existing row replaces only the rules; else
// inserts a "pending" row with an empty account and connection time `now`.
int64_t setAppRule(TavrelStore& store, const std::string& toolkit, const std::string& userRef,
                   bool allowWrite, const std::optional<std::vector<std::string>>& allowlist,
                   const std::vector<std::string>& denylist, int64_t now);
std::vector<AppRule> appRules(TavrelStore& store, const std::optional<std::string>& userRef);
// A missing id is not an error.
void deleteConnectedApp(TavrelStore& store, int64_t id);

// Inserts the action (its id ignored) and returns the new row id.
int64_t logAction(TavrelStore& store, const ActionLogRecord& record);
// The newest pending action of that tool and arguments; with `notBefore`, only one requested
// at or after it (a row without a request time does not qualify).
std::optional<ActionLogRecord> pendingAction(TavrelStore& store, const std::string& toolSlug,
                                             const std::string& argumentsHash,
                                             std::optional<int64_t> notBefore);
// Expires every pending action requested before `before` or without a request time; its
// error text becomes "expired" unless it has one. Returns the number expired.
int64_t expirePendingActions(TavrelStore& store, int64_t before);
// Writes the status, and each given result field over the stored one. A missing id is not
// an error.
void completeAction(TavrelStore& store, int64_t id, ActionStatus status,
                    const std::optional<std::string>& resultSummary,
                    std::optional<int64_t> executedAt, std::optional<int64_t> confirmedAt,
                    const std::optional<std::string>& errorText);
// The newest `limit` actions, newest first. A negative limit is refused with
// StoreError::invalidArgument naming the operation.
std::vector<ActionLogRecord> actionLog(TavrelStore& store, int64_t limit);
// Every connection by toolkit, then id, with non-empty account ids shown as "(redacted)".
std::vector<ConnectedAppRecord> exportConnectedApps(TavrelStore& store);
// Every action, oldest first.
std::vector<ActionLogRecord> exportActionLog(TavrelStore& store);

}  // namespace tavrel::store
