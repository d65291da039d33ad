// Sample records of store/records/fact_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/fact_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<IdentityFactRecord> {
  static IdentityFactRecord full() {
    return {.id = 13,
            .category = IdentityCategory::relationship,
            .fact = "Works with Ana",
            .provenance = Provenance::confirmed,
            .confidence = 0.75,
            .evidence = "[1,2]",
            .userLocked = true,
            .updatedAt = 99};
  }
  static IdentityFactRecord minimal() {
    return {.category = IdentityCategory::role,
            .fact = "Engineer",
            .provenance = Provenance::inferred,
            .confidence = 0.5,
            .updatedAt = 1};
  }
};

template <>
struct Samples<WritingRuleRecord> {
  static WritingRuleRecord full() {
    return {.id = 14,
            .tier = WritingRuleTier::learned,
            .rule = "No exclamation marks",
            .checker = "regex:!",
            .scope = "mail",
            .createdAt = 5,
            .enabled = false};
  }
  static WritingRuleRecord minimal() {
    return {.tier = WritingRuleTier::stated, .rule = "Be brief", .createdAt = 5};
  }
};

}  // namespace tavrel::store::testing
