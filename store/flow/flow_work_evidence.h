// Work evidence references: a citation of a byte range of one text field of one captured
// moment, with the SHA-256 of the cited text.
//
// A reference holds while its snapshot exists and still carries exactly the cited bytes:
// checking it means cutting the excerpt again and comparing digests. Offsets count UTF-8
// bytes; the range is half-open and never empty, and must start and end on character
// boundaries.
//
//   auto ref = FlowWorkEvidenceReference::make(snap, FlowWorkEvidenceReference::Field::text,
//                                              std::pair<int64_t, int64_t>{0, 3});
//   std::optional<std::string> cited = ref->excerpt(snap);   // none once the text changed
//
// JSON form (the "evidence" members of a work-understanding event): {"snapshotID", "field",
// "utf8Start", "utf8End", "sha256"} in that order, camel case; other members are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/record.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {

struct FlowWorkEvidenceReference {
  // The text fields of a snapshot a reference may cite.
  enum class Field { text, windowTitle, url, documentPath, focusedValue, selectedText };

  int64_t snapshotID = 0;
  Field field = Field::text;
  int64_t utf8Start = 0;
  int64_t utf8End = 0;
  // Lowercase hexadecimal SHA-256 of the cited text.
  std::string sha256{};

  // The snapshot's text for `field`, or none when the snapshot has none.
  static std::optional<std::string> value(Field field, const SnapshotRecord& snapshot);

  // A reference to bytes [first, second) of the field (the whole field when `utf8Range` is
  // absent). None when the snapshot has no id or no such text, the range is empty or outside
  // the field, or the bytes are not valid UTF-8 on their own (a cut multi-byte character).
  static std::optional<FlowWorkEvidenceReference> make(
      const SnapshotRecord& snapshot, Field field,
      std::optional<std::pair<int64_t, int64_t>> utf8Range);

  // The cited text when this reference still holds for `snapshot` (same id, range inside
  // the field, valid UTF-8, same digest), else none.
  std::optional<std::string> excerpt(const SnapshotRecord& snapshot) const;

  static constexpr auto members() {
    using R = FlowWorkEvidenceReference;
    return Members{member("snapshotID", &R::snapshotID), member("field", &R::field),
                   member("utf8Start", &R::utf8Start), member("utf8End", &R::utf8End),
                   member("sha256", &R::sha256)};
  }
  static constexpr TextEquality textEquality = TextEquality::exact;
  TAVREL_RECORD(FlowWorkEvidenceReference)
};

TAVREL_ENUM_TEXTS(FlowWorkEvidenceReference::Field, "text", "windowTitle", "url", "documentPath",
                  "focusedValue", "selectedText");

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace tavrel::store

template <>
struct std::hash<tavrel::store::FlowWorkEvidenceReference> {
  size_t operator()(const tavrel::store::FlowWorkEvidenceReference& r) const noexcept;
};
