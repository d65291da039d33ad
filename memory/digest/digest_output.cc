#include "memory/digest/digest_output.h"

#include <cmath>
#include <limits>

#include "llm/structured_decoding.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

using llm::JSONValue;

[[noreturn]] void failRecord(std::string_view typeName, std::string_view key) {
  throw DecodingError(DecodingError::Kind::keyNotFound, {std::string(key)},
                      std::string(typeName) + ": missing or mistyped \"" + std::string(key) + "\"");
}

const JSONValue::Object& objectOf(const JSONValue& value, std::string_view typeName) {
  const JSONValue::Object* object = value.objectValue();
  if (!object) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {},
                        std::string(typeName) + ": expected an object");
  }
  return *object;
}

// A required text member.
std::string requiredText(const JSONValue& value, std::string_view key, std::string_view typeName) {
  const JSONValue* member = value[key];
  if (!member || !member->stringValue()) failRecord(typeName, key);
  return *member->stringValue();
}

// A text member with a default.
std::string textOr(const JSONValue& value, std::string_view key, std::string fallback = {}) {
  const JSONValue* member = value[key];
  return member && member->stringValue() ? *member->stringValue() : std::move(fallback);
}

std::optional<std::string> optionalText(const JSONValue& value, std::string_view key) {
  const JSONValue* member = value[key];
  if (!member || !member->stringValue()) return std::nullopt;
  return *member->stringValue();
}

double score(const JSONValue& value, std::string_view key) {
  const JSONValue* member = value[key];
  return clampedScore(member ? member->doubleValue() : std::nullopt);
}

// An enumeration by its exact stored name, else the fallback.
template <typename E>
E enumOr(const JSONValue& value, std::string_view key, E fallback) {
  return enumFromText<E>(textOr(value, key)).value_or(fallback);
}

store::EntityRelation relationOf(const JSONValue& value, std::string_view key) {
  return RelationVocabulary::relation(textOr(value, key)).value_or(store::EntityRelation::related);
}

// A whole number that fits 64 bits (3.0 and 1e2 count; 3.5 does not).
std::optional<int64_t> wholeNumber(const JSONValue& value) {
  const std::optional<double> d = value.doubleValue();
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  if (*d < -9.2233720368547758e18 || *d >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<int64_t>(*d);
}

// A list decoded as a whole: the default (empty) when the member is not an array or any
// element fails.
template <typename T, typename Read>
std::vector<T> listOr(const JSONValue& value, std::string_view key, Read read) {
  const JSONValue* member = value[key];
  if (!member || !member->arrayValue()) return {};
  std::vector<T> out;
  out.reserve(member->arrayValue()->size());
  try {
    for (const JSONValue& element : *member->arrayValue()) {
      std::optional<T> item = read(element);
      if (!item) return {};
      out.push_back(std::move(*item));
    }
  } catch (const DecodingError&) {
    return {};
  }
  return out;
}

std::optional<std::string> asText(const JSONValue& v) {
  if (!v.stringValue()) return std::nullopt;
  return *v.stringValue();
}

std::vector<std::string> textList(const JSONValue& value, std::string_view key) {
  return listOr<std::string>(value, key, asText);
}

std::vector<int64_t> idList(const JSONValue& value, std::string_view key) {
  return listOr<int64_t>(value, key, wholeNumber);
}

JSONValue textArray(const std::vector<std::string>& texts) {
  JSONValue::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.emplace_back(text);
  return JSONValue(std::move(out));
}

template <typename T>
JSONValue recordArray(const std::vector<T>& records) {
  JSONValue::Array out;
  out.reserve(records.size());
  for (const T& record : records) out.push_back(record.json());
  return JSONValue(std::move(out));
}

template <typename T>
T fromStructuredReply(std::string_view text, llm::FinishReason finish) {
  return llm::StructuredDecoding::decode<T>(T::typeName, text, finish,
                                            [](const JSONValue& v) { return T::decode(v); });
}

}  // namespace

double clampedScore(std::optional<double> value) {
  const double d = value.value_or(0.5);
  if (std::isnan(d)) return 0.5;
  if (d <= 0) return 0;
  if (d > 1) return 1;
  return d;
}

std::optional<store::EntityRelation> RelationVocabulary::relation(std::string_view word) {
  const std::string w =
      platform::lowercased(platform::trimmed(word, platform::TrimSet::whitespacesAndNewlines));
  using store::EntityRelation;
  for (std::string_view name : {"works_on", "works on", "worked_on"}) {
    if (w == name) return EntityRelation::worksOn;
  }
  for (std::string_view name : {"uses", "used", "uses_tool"}) {
    if (w == name) return EntityRelation::uses;
  }
  for (std::string_view name :
       {"messaged", "met_with", "met with", "discussed_with", "spoke_with"}) {
    if (w == name) return EntityRelation::discussedWith;
  }
  for (std::string_view name : {"part_of", "part of", "member_of", "belongs_to"}) {
    if (w == name) return EntityRelation::memberOf;
  }
  return std::nullopt;
}

// ---- Session digest -----------------------------------------------------------------------

DigestEntity DigestEntity::decode(const JSONValue& value) {
  objectOf(value, "DigestEntity");
  DigestEntity e;
  e.name = requiredText(value, "name", "DigestEntity");
  e.type = enumOr(value, "type", store::EntityType::topic);
  e.aliases = textList(value, "aliases");
  e.context = textOr(value, "context");
  e.source = enumOr(value, "source", store::SourceClass::work);
  e.evidence = textOr(value, "evidence");
  return e;
}

JSONValue DigestEntity::json() const {
  return JSONValue::object({{"name", name},
                            {"type", enumText(type)},
                            {"aliases", textArray(aliases)},
                            {"context", context},
                            {"source", enumText(source)},
                            {"evidence", evidence}});
}

DigestRelation DigestRelation::make(std::string subject, std::string object,
                                    store::EntityRelation relation, std::string evidence,
                                    store::SourceClass source, double confidence) {
  return {std::move(subject),      std::move(object), relation, std::move(evidence), source,
          clampedScore(confidence)};
}

DigestRelation DigestRelation::decode(const JSONValue& value) {
  objectOf(value, "DigestRelation");
  DigestRelation r;
  r.subject = requiredText(value, "subject", "DigestRelation");
  r.object = requiredText(value, "object", "DigestRelation");
  r.relation = relationOf(value, "relation");
  r.evidence = textOr(value, "evidence");
  r.source = enumOr(value, "source", store::SourceClass::work);
  r.confidence = score(value, "confidence");
  return r;
}

JSONValue DigestRelation::json() const {
  return JSONValue::object({{"subject", subject},
                            {"object", object},
                            {"relation", enumText(relation)},
                            {"evidence", evidence},
                            {"source", enumText(source)},
                            {"confidence", confidence}});
}

DigestFollowup DigestFollowup::decode(const JSONValue& value) {
  objectOf(value, "DigestFollowup");
  DigestFollowup f;
  f.kind = enumOr(value, "kind", store::FollowupKind::todo);
  f.text = requiredText(value, "text", "DigestFollowup");
  f.owner = enumOr(value, "owner", DigestOwner::unknown);
  f.counterpart = optionalText(value, "counterpart");
  f.dueHint = optionalText(value, "due_hint");
  return f;
}

JSONValue DigestFollowup::json() const {
  return JSONValue::objectDropNils(
      {{"kind", JSONValue(enumText(kind))},
       {"text", JSONValue(text)},
       {"owner", JSONValue(enumText(owner))},
       {"counterpart", counterpart ? std::optional<JSONValue>(*counterpart) : std::nullopt},
       {"due_hint", dueHint ? std::optional<JSONValue>(*dueHint) : std::nullopt}});
}

SessionDigest SessionDigest::make(std::string summary, std::vector<std::string> topics,
                                  std::vector<DigestEntity> entities,
                                  std::vector<DigestRelation> relations,
                                  std::vector<DigestFollowup> followups, double salience) {
  return {std::move(summary),   std::move(topics),    std::move(entities),
          std::move(relations), std::move(followups), clampedScore(salience)};
}

SessionDigest SessionDigest::decode(const JSONValue& value) {
  objectOf(value, typeName);
  SessionDigest d;
  d.summary = requiredText(value, "summary", typeName);
  d.topics = textList(value, "topics");
  d.entities = listOr<DigestEntity>(
      value, "entities", [](const JSONValue& v) { return std::optional(DigestEntity::decode(v)); });
  d.relations = listOr<DigestRelation>(value, "relations", [](const JSONValue& v) {
    return std::optional(DigestRelation::decode(v));
  });
  d.followups = listOr<DigestFollowup>(value, "followups", [](const JSONValue& v) {
    return std::optional(DigestFollowup::decode(v));
  });
  d.salience = score(value, "salience");
  return d;
}

SessionDigest SessionDigest::fromReply(std::string_view text, llm::FinishReason finish) {
  return fromStructuredReply<SessionDigest>(text, finish);
}

JSONValue SessionDigest::json() const {
  return JSONValue::object({{"summary", summary},
                            {"topics", textArray(topics)},
                            {"entities", recordArray(entities)},
                            {"relations", recordArray(relations)},
                            {"followups", recordArray(followups)},
                            {"salience", salience}});
}

DigestOwner digestOwnerFromJSON(const JSONValue& value) {
  const std::string* text = value.stringValue();
  if (!text) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {}, "DigestOwner: expected a string");
  }
  const std::optional<DigestOwner> owner = enumFromText<DigestOwner>(*text);
  if (!owner) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "DigestOwner: unknown owner " + platform::debugQuoted(*text));
  }
  return *owner;
}

// ---- The other roles' replies -------------------------------------------------------------

RollupOutput RollupOutput::decode(const JSONValue& value) {
  objectOf(value, typeName);
  return {requiredText(value, "summary_md", typeName), textList(value, "topics")};
}

RollupOutput RollupOutput::fromReply(std::string_view text, llm::FinishReason finish) {
  return fromStructuredReply<RollupOutput>(text, finish);
}

FollowupReviewOutput FollowupReviewOutput::decode(const JSONValue& value) {
  objectOf(value, typeName);
  FollowupReviewOutput out;
  out.possiblyDone =
      listOr<Item>(value, "possibly_done", [](const JSONValue& v) -> std::optional<Item> {
        if (!v.objectValue()) return std::nullopt;
        const JSONValue* id = v["id"];
        const JSONValue* evidence = v["evidence"];
        std::optional<int64_t> whole = id ? wholeNumber(*id) : std::nullopt;
        if (!whole || !evidence || !evidence->stringValue()) return std::nullopt;
        return Item{*whole, *evidence->stringValue()};
      });
  return out;
}

FollowupReviewOutput FollowupReviewOutput::fromReply(std::string_view text,
                                                     llm::FinishReason finish) {
  return fromStructuredReply<FollowupReviewOutput>(text, finish);
}

WikiPageOutput WikiPageOutput::decode(const JSONValue& value) {
  objectOf(value, typeName);
  WikiPageOutput out;
  out.pageMD = requiredText(value, "page_md", typeName);
  out.relations =
      listOr<Relation>(value, "relations", [](const JSONValue& v) -> std::optional<Relation> {
        if (!v.objectValue() || !v["target_name"] || !v["target_name"]->stringValue())
          return std::nullopt;
        return Relation{*v["target_name"]->stringValue(), relationOf(v, "relation"),
                        textOr(v, "evidence"), score(v, "confidence")};
      });
  out.summaryLine = textOr(value, "summary_line");
  return out;
}

WikiPageOutput WikiPageOutput::fromReply(std::string_view text, llm::FinishReason finish) {
  return fromStructuredReply<WikiPageOutput>(text, finish);
}

IdentityRefreshOutput IdentityRefreshOutput::decode(const JSONValue& value) {
  objectOf(value, typeName);
  IdentityRefreshOutput out;
  out.facts = listOr<Fact>(value, "facts", [](const JSONValue& v) -> std::optional<Fact> {
    if (!v.objectValue() || !v["fact"] || !v["fact"]->stringValue()) return std::nullopt;
    return Fact{enumOr(v, "category", store::IdentityCategory::preference),
                *v["fact"]->stringValue(), score(v, "confidence"),
                idList(v, "evidence_session_ids")};
  });
  out.retire = idList(value, "retire");
  return out;
}

IdentityRefreshOutput IdentityRefreshOutput::fromReply(std::string_view text,
                                                       llm::FinishReason finish) {
  return fromStructuredReply<IdentityRefreshOutput>(text, finish);
}

// ---- MemoryJSON -----------------------------------------------------------------------------

std::string MemoryJSON::encode(const JSONValue& value) { return value.data(); }

std::string MemoryJSON::encode(const SessionDigest& digest) { return digest.json().data(); }

std::string MemoryJSON::idArray(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

std::string MemoryJSON::stringArray(const std::vector<std::string>& strings) {
  try {
    return textArray(strings).data();
  } catch (const std::exception&) {
    return "[]";
  }
}

std::vector<std::string> MemoryJSON::strings(const std::optional<std::string>& text) {
  if (!text) return {};
  const std::optional<JSONValue> value = JSONValue::parse(*text);
  if (!value) return {};
  const JSONValue::Array* array = value->arrayValue();
  if (!array) return {};
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const JSONValue& element : *array) {
    if (!element.stringValue()) return {};
    out.push_back(*element.stringValue());
  }
  return out;
}

}  // namespace tavrel::memory
