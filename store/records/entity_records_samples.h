// Sample records of store/records/entity_records.h for the stored-record tests
// (store/records/record_samples.h).
#pragma once

#include "store/records/entity_records.h"
#include "store/records/record_samples.h"

namespace tavrel::store::testing {

template <>
struct Samples<EntityRecord> {
  static EntityRecord full() {
    return {.id = 16,
            .type = EntityType::project,
            .canonicalName = "Tavrel",
            .aliasesJSON = R"(["tv","t/v"])",
            .pageMD = "# Tavrel",
            .pageBuiltAt = 10,
            .confidence = 0.9,
            .userLocked = true,
            .firstSeenAt = 1,
            .lastSeenAt = 2,
            .tier = EntityTier::page,
            .pageProvenance = Provenance::confirmed,
            .pageSourcesDeletedAt = 3};
  }
  static EntityRecord minimal() {
    return {.type = EntityType::person,
            .canonicalName = "Ana",
            .aliasesJSON = "[]",
            .confidence = 0.5,
            .firstSeenAt = 1,
            .lastSeenAt = 1,
            .tier = EntityTier::candidate,
            .pageProvenance = Provenance::inferred};
  }
};

template <>
struct Samples<EntityMentionRecord> {
  static EntityMentionRecord full() {
    return {.entityID = 16,
            .snapshotID = 7,
            .sessionID = 3,
            .surface = "Ana's",
            .weight = 0.6,
            .sourceClass = SourceClass::work,
            .located = false};
  }
  static EntityMentionRecord minimal() {
    return {.entityID = 16, .snapshotID = 8, .weight = 1.0, .located = true};
  }
};

template <>
struct Samples<EntityLinkRecord> {
  static EntityLinkRecord full() {
    return {.fromID = 16,
            .toID = 17,
            .relation = EntityRelation::discussedWith,
            .weight = 2.5,
            .evidence = "[7,8]",
            .evidenceText = "talked to Ana",
            .sessionID = 3,
            .confidence = 0.8,
            .extractorVersion = "entities/2",
            .sourceClass = SourceClass::conversation};
  }
  static EntityLinkRecord minimal() {
    return {.fromID = 16,
            .toID = 17,
            .relation = EntityRelation::related,
            .weight = 1,
            .evidence = "[]",
            .confidence = 0.5};
  }
};

}  // namespace tavrel::store::testing
