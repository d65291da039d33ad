// Chronicle entries and follow-ups as stored records.
//
// A "chronicle" row is the written summary of one period of the person's time (an hour, a
// day, a week, a month or a year); the table keeps one row per level and period start, and
// the store writes it with its own upsert on those two columns rather than through the
// record's insert. A "followups" row is one open loop found in captured text: something the
// person promised, has to do, is blocked on or was asked. Row and JSON coding:
// platform/record.h; both records compare texts exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One row of "chronicle".
struct ChronicleRecord {
  std::optional<int64_t> id{};
  ChronicleLevel level = ChronicleLevel::hour;
  // First millisecond of the period in the person's calendar and time zone.
  int64_t periodStart = 0;
  // Last millisecond of the period, inclusive (the next period's start minus 1).
  int64_t periodEnd = 0;
  // Markdown; empty in a deleted or released row.
  std::string summaryMD{};
  // Compact JSON array of strings; absent in a deleted or released row.
  std::optional<std::string> topicsJSON{};
  // JSON array of integer ids ("[]" when none): session ids for an hour, else the ids of the
  // fresh chronicle rows the entry was rolled up from.
  std::string sourceIDs{};
  // Empty when the person wrote or deleted the summary, and in a released row.
  std::string model{};
  int64_t builtAt = 0;
  ChronicleState state = ChronicleState::fresh;
  Provenance provenance = Provenance::inferred;

  // A row the person holds: confirmed, or else deleted. The builder leaves it alone, the
  // planner does not queue its period and the store's upsert never overwrites it.
  bool isHeldByPerson() const {
    return provenance == Provenance::confirmed || state == ChronicleState::deleted;
  }

  static constexpr std::string_view databaseTableName = "chronicle";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = ChronicleRecord;
    return Members{member("id", &R::id),
                   member("level", &R::level),
                   member("period_start", &R::periodStart),
                   member("period_end", &R::periodEnd),
                   member("summary_md", &R::summaryMD),
                   member("topics_json", &R::topicsJSON),
                   member("source_ids", &R::sourceIDs),
                   member("model", &R::model),
                   member("built_at", &R::builtAt),
                   member("state", &R::state),
                   member("provenance", &R::provenance)};
  }
  TAVREL_STORED_RECORD(ChronicleRecord)
};

// One row of "followups". The schema deletes it together with the snapshot it cites.
struct FollowupRecord {
  std::optional<int64_t> id{};
  FollowupKind kind = FollowupKind::commitment;
  std::string text{};
  // Who owes it: a short word such as "me", "other", "agent" or "unknown".
  std::optional<std::string> owner{};
  std::optional<int64_t> counterpartEntityID{};
  // The due wording found with it, as written.
  std::optional<std::string> dueHint{};
  FollowupStatus status = FollowupStatus::open;
  // The snapshot in which it was found.
  int64_t snapshotID = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  // FactKey::make(text): how duplicates and the person's refusals are found.
  std::string textKey{};
  std::optional<int64_t> factID{};
  int64_t seenCount = 1;
  std::optional<int64_t> lastSeenAt{};
  // Why it was dismissed ("duplicate" when folded into another follow-up).
  std::optional<std::string> dismissReason{};
  std::optional<int64_t> dueAt{};
  // A FollowupDuePrecision text, kept as plain text and not checked.
  std::optional<std::string> duePrecision{};
  Provenance provenance = Provenance::inferred;

  // The arguments of `make`: every field, where `textKey` and `lastSeenAt` may be left out.
  struct Init {
    std::optional<int64_t> id{};
    FollowupKind kind = FollowupKind::commitment;
    std::string text{};
    std::optional<std::string> owner{};
    std::optional<int64_t> counterpartEntityID{};
    std::optional<std::string> dueHint{};
    FollowupStatus status = FollowupStatus::open;
    int64_t snapshotID = 0;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    std::optional<std::string> textKey{};
    std::optional<int64_t> factID{};
    int64_t seenCount = 1;
    std::optional<int64_t> lastSeenAt{};
    std::optional<std::string> dismissReason{};
    std::optional<int64_t> dueAt{};
    std::optional<std::string> duePrecision{};
    Provenance provenance = Provenance::inferred;
  };

  // Builds a record: `textKey` defaults to FactKey::make(text) and `lastSeenAt` to
  // `updatedAt`; given values are kept unchanged. Nothing else is derived.
  static FollowupRecord make(Init init);

  static constexpr std::string_view databaseTableName = "followups";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = FollowupRecord;
    return Members{member("id", &R::id),
                   member("kind", &R::kind),
                   member("text", &R::text),
                   member("owner", &R::owner),
                   member("counterpart_entity_id", &R::counterpartEntityID),
                   member("due_hint", &R::dueHint),
                   member("status", &R::status),
                   member("snapshot_id", &R::snapshotID),
                   member("created_at", &R::createdAt),
                   member("updated_at", &R::updatedAt),
                   member("text_key", &R::textKey),
                   member("fact_id", &R::factID),
                   member("seen_count", &R::seenCount),
                   member("last_seen_at", &R::lastSeenAt),
                   member("dismiss_reason", &R::dismissReason),
                   member("due_at", &R::dueAt),
                   member("due_precision", &R::duePrecision),
                   member("provenance", &R::provenance)};
  }
  TAVREL_STORED_RECORD(FollowupRecord)
};

}  // namespace tavrel::store
