// The app's own bookkeeping rows as stored records: product events waiting to be sent
// ("app_events") and the senders of notifications ("notify_senders"). Row and JSON coding:
// platform/record.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::store {

// One row of "app_events": one product event, waiting to be sent (`sentAt` absent) or sent.
struct AppEventRecord {
  std::optional<int64_t> id{};
  int64_t at = 0;
  // The event's name.
  std::string kind{};
  // The event's properties as JSON text, stored unchanged.
  std::string propsJSON{};
  std::optional<int64_t> sentAt{};

  static constexpr std::string_view databaseTableName = "app_events";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr auto members() {
    using R = AppEventRecord;
    return Members{member("id", &R::id), member("at", &R::at), member("kind", &R::kind),
                   member("props_json", &R::propsJSON), member("sent_at", &R::sentAt)};
  }
  TAVREL_STORED_RECORD(AppEventRecord)
};

// One row of "notify_senders": one sender of notifications, keyed by its exact name.
struct NotifySenderRecord {
  std::string sender{};
  // Whether its requests are let through; a new sender is allowed.
  bool allowed = true;
  // The sound chosen for it; absent while the user has chosen none.
  std::optional<std::string> sound{};
  int64_t firstSeenAt = 0;
  int64_t lastSeenAt = 0;
  // Requests let through and requests refused while it was switched off.
  int64_t sentCount = 0;
  int64_t blockedCount = 0;

  static constexpr std::string_view databaseTableName = "notify_senders";
  static constexpr std::array<std::string_view, 1> primaryKey = {"sender"};
  static constexpr auto members() {
    using R = NotifySenderRecord;
    return Members{member("sender", &R::sender),
                   member("allowed", &R::allowed),
                   member("sound", &R::sound),
                   member("first_seen_at", &R::firstSeenAt),
                   member("last_seen_at", &R::lastSeenAt),
                   member("sent_count", &R::sentCount),
                   member("blocked_count", &R::blockedCount)};
  }
  TAVREL_STORED_RECORD(NotifySenderRecord)
};

}  // namespace tavrel::store
