// The typed records that the memory reads from its structured model replies, and the JSON
// text helpers every memory pass uses.
//
// - `SessionDigest` (with `DigestEntity`, `DigestRelation`, `DigestFollowup`, `DigestOwner`):
//   one session's digest. It is also a stored format: the session row's digest text is
//   `MemoryJSON::encode` of it, and every reader decodes it back with `SessionDigest::decode`.
// - `RollupOutput`, `FollowupReviewOutput`, `WikiPageOutput`, `IdentityRefreshOutput`: the
//   replies of the chronicle, follow-up review, wiki page and identity roles; only decoded.
// - `RelationVocabulary`: the free relation words a model writes, mapped to `EntityRelation`.
// - `MemoryJSON`: JSON text with sorted keys and "/" unescaped; id and string lists kept in
//   text columns.
//
// Decoding is forgiving. Keys match exactly and unknown keys are ignored. Only the members
// marked required fail a record (missing, null or of another JSON type: `DecodingError`);
// any other member that is missing, null or mistyped takes its default; a list decodes as a
// whole, so one bad element empties it; an enumeration name is compared exactly (no
// trimming, no case folding) and anything else takes the member's fallback; a score takes
// 0.5 when absent and is clamped to 0..1. So a reply that follows its schema loosely still
// gives a usable record.
//
//   SessionDigest d = SessionDigest::fromReply(response.text, response.finish);  // throws
//   std::string stored = MemoryJSON::encode(d);
//   std::optional<SessionDigest> back = MemoryJSON::decode<SessionDigest>(stored);
//
// Records are plain values; everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "llm/generation.h"
#include "llm/json_value.h"
#include "platform/enum_texts.h"
#include "platform/platform_errors.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// Whose open loop a follow-up is.
enum class DigestOwner { me, other, unknown };
TAVREL_ENUM_TEXTS(DigestOwner, "me", "other", "unknown");

// A score read from a reply: 0.5 when none was read, then clamped to 0..1.
double clampedScore(std::optional<double> value);

struct RelationVocabulary {
  // The relation a model's word names (trimmed, lowercased): works_on, worked_on, uses,
  // messaged, met_with, part_of and the stored names; none for anything else ("related"
  // included), which readers take as `related`.
  static std::optional<store::EntityRelation> relation(std::string_view word);
};

struct DigestEntity {
  std::string name{};                                 // required
  store::EntityType type = store::EntityType::topic;  // fallback topic
  std::vector<std::string> aliases{};
  std::string context{};
  store::SourceClass source = store::SourceClass::work;  // fallback work
  std::string evidence{};

  bool operator==(const DigestEntity&) const = default;
  static DigestEntity decode(const llm::JSONValue& value);
  llm::JSONValue json() const;
};

struct DigestRelation {
  std::string subject{};                                            // required
  std::string object{};                                             // required
  store::EntityRelation relation = store::EntityRelation::related;  // via RelationVocabulary
  std::string evidence{};
  store::SourceClass source = store::SourceClass::work;
  double confidence = 0.5;  // score

  // A relation with its confidence clamped as a score.
  static DigestRelation make(std::string subject, std::string object,
                             store::EntityRelation relation, std::string evidence,
                             store::SourceClass source, double confidence);
  bool operator==(const DigestRelation&) const = default;
  static DigestRelation decode(const llm::JSONValue& value);
  // Writes the stored relation name, not the word the model used.
  llm::JSONValue json() const;
};

struct DigestFollowup {
  store::FollowupKind kind = store::FollowupKind::todo;  // fallback todo
  std::string text{};                                    // required
  DigestOwner owner = DigestOwner::unknown;              // fallback unknown
  std::optional<std::string> counterpart{};              // absent unless text
  std::optional<std::string> dueHint{};                  // key "due_hint"

  bool operator==(const DigestFollowup&) const = default;
  static DigestFollowup decode(const llm::JSONValue& value);
  // Leaves out an absent counterpart or due hint.
  llm::JSONValue json() const;
};

struct SessionDigest {
  static constexpr std::string_view typeName = "SessionDigest";

  std::string summary{};  // required
  std::vector<std::string> topics{};
  std::vector<DigestEntity> entities{};
  std::vector<DigestRelation> relations{};
  std::vector<DigestFollowup> followups{};
  double salience = 0.5;  // score

  // A digest with its salience clamped as a score.
  static SessionDigest make(std::string summary, std::vector<std::string> topics,
                            std::vector<DigestEntity> entities,
                            std::vector<DigestRelation> relations,
                            std::vector<DigestFollowup> followups, double salience);
  bool operator==(const SessionDigest&) const = default;
  // Throws `DecodingError` for a value that is not an object or lacks "summary".
  static SessionDigest decode(const llm::JSONValue& value);
  // A model reply read through the structured reader: throws `LLMError` for a cut, refused,
  // filtered or empty reply and `LLMError::badResponse("response was not SessionDigest")`
  // when it does not decode.
  static SessionDigest fromReply(std::string_view text, llm::FinishReason finish);
  // All six keys, empty lists included.
  llm::JSONValue json() const;
};

struct RollupOutput {
  static constexpr std::string_view typeName = "RollupOutput";
  std::string summaryMD{};  // "summary_md", required
  std::vector<std::string> topics{};

  bool operator==(const RollupOutput&) const = default;
  static RollupOutput decode(const llm::JSONValue& value);
  static RollupOutput fromReply(std::string_view text, llm::FinishReason finish);
};

struct FollowupReviewOutput {
  static constexpr std::string_view typeName = "FollowupReviewOutput";
  struct Item {
    int64_t id = 0;          // required
    std::string evidence{};  // required
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> possiblyDone{};  // "possibly_done"

  bool operator==(const FollowupReviewOutput&) const = default;
  static FollowupReviewOutput decode(const llm::JSONValue& value);
  static FollowupReviewOutput fromReply(std::string_view text, llm::FinishReason finish);
};

struct WikiPageOutput {
  static constexpr std::string_view typeName = "WikiPageOutput";
  struct Relation {
    std::string targetName{};  // "target_name", required
    store::EntityRelation relation = store::EntityRelation::related;
    std::string evidence{};
    double confidence = 0.5;
    bool operator==(const Relation&) const = default;
  };
  std::string pageMD{};  // "page_md", required
  std::vector<Relation> relations{};
  std::string summaryLine{};  // "summary_line"

  bool operator==(const WikiPageOutput&) const = default;
  static WikiPageOutput decode(const llm::JSONValue& value);
  static WikiPageOutput fromReply(std::string_view text, llm::FinishReason finish);
};

struct IdentityRefreshOutput {
  static constexpr std::string_view typeName = "IdentityRefreshOutput";
  struct Fact {
    store::IdentityCategory category = store::IdentityCategory::preference;
    std::string fact{};  // required
    double confidence = 0.5;
    std::vector<int64_t> evidenceSessionIDs{};  // "evidence_session_ids"
    bool operator==(const Fact&) const = default;
  };
  std::vector<Fact> facts{};
  std::vector<int64_t> retire{};

  bool operator==(const IdentityRefreshOutput&) const = default;
  static IdentityRefreshOutput decode(const llm::JSONValue& value);
  static IdentityRefreshOutput fromReply(std::string_view text, llm::FinishReason finish);
};

// A digest owner read on its own: exactly "me", "other" or "unknown"; anything else throws
// `DecodingError`.
DigestOwner digestOwnerFromJSON(const llm::JSONValue& value);

struct MemoryJSON {
  // Compact JSON, keys sorted, "/" unescaped. Throws `json::WriteError` for a number that is
  // not finite.
  static std::string encode(const llm::JSONValue& value);
  static std::string encode(const SessionDigest& digest);
  // The value a text holds; none for absent text, text that is not JSON, or JSON that does
  // not decode as `T` (`llm::JSONValue`, or a record with `static T decode(const JSONValue&)`).
  // Never throws.
  template <typename T>
  static std::optional<T> decode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::optional<llm::JSONValue> value = llm::JSONValue::parse(*text);
    if (!value) return std::nullopt;
    if constexpr (std::is_same_v<T, llm::JSONValue>) {
      return value;
    } else {
      try {
        return T::decode(*value);
      } catch (const DecodingError&) {
        return std::nullopt;
      }
    }
  }
  // "[" + the ids in decimal joined by "," + "]".
  static std::string idArray(const std::vector<int64_t>& ids);
  // A JSON array of the strings, written as `encode` writes; "[]" when writing fails.
  static std::string stringArray(const std::vector<std::string>& strings);
  // The strings of a JSON array of strings; the empty list for absent text, text that is not
  // JSON, another JSON type, or any element that is not a string.
  static std::vector<std::string> strings(const std::optional<std::string>& text);
};

}  // namespace tavrel::memory
