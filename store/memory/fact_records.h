// Identity facts and writing rules as stored records.
//
// An "identity_facts" row is one fact of the person's profile (role, projects, goals,
// preferences, habits, style, relationships, identity), kept by the memory's identity
// refresh and by the person. A "writing_rules" row is one writing rule with the tier it
// comes from, where it applies and whether it is switched on; the tier "observed" holds
// the person's observed writing style. Row and JSON coding: platform/record.h; both
// records compare texts exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/database.h"
#include "platform/record.h"
#include "platform/record_statements.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One row of "identity_facts".
struct IdentityFactRecord {
  std::optional<int64_t> id{};
  IdentityCategory category = IdentityCategory::role;
  std::string fact{};
  // "inferred" from the identity refresh, "confirmed" when the person set or confirmed it.
  Provenance provenance = Provenance::inferred;
  // 1.0 once the person has confirmed the fact.
  double confidence = 0;
  // The session ids the fact rests on, as a JSON array of integers.
  std::optional<std::string> evidence{};
  // The store lowers the confidence of unlocked facts only.
  bool userLocked = false;
  int64_t updatedAt = 0;

  static constexpr std::string_view databaseTableName = "identity_facts";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = IdentityFactRecord;
    return std::tuple{member("id", &R::id),
                      member("category", &R::category),
                      member("fact", &R::fact),
                      member("provenance", &R::provenance),
                      member("confidence", &R::confidence),
                      member("evidence", &R::evidence),
                      member("user_locked", &R::userLocked),
                      member("updated_at", &R::updatedAt)};
  }
  TAVREL_STORED_RECORD(IdentityFactRecord)
};

// One row of "writing_rules". Listed tier by tier (stated, example, learned, then the
// rest), within a tier by createdAt, then id. Saved by primary key (`saveRecord`).
struct WritingRuleRecord {
  std::optional<int64_t> id{};
  WritingRuleTier tier = WritingRuleTier::stated;
  std::string rule{};
  // Free text stored with the rule and passed through unchanged.
  std::optional<std::string> checker{};
  // Where the rule applies; absent or empty means everywhere.
  std::optional<std::string> scope{};
  int64_t createdAt = 0;
  bool enabled = true;

  static constexpr std::string_view databaseTableName = "writing_rules";
  static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
  static constexpr bool insertAssignsRowID = true;
  static constexpr TextEquality textEquality = TextEquality::exact;
  static constexpr auto members() {
    using R = WritingRuleRecord;
    return std::tuple{member("id", &R::id),          member("tier", &R::tier),
                      member("rule", &R::rule),      member("checker", &R::checker),
                      member("scope", &R::scope),    member("created_at", &R::createdAt),
                      member("enabled", &R::enabled)};
  }
  TAVREL_STORED_RECORD(WritingRuleRecord)
};

}  // namespace tavrel::store
