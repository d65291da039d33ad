// The schemas are written node by node from five shapes (text, enumeration, nullable text,
// score, integer) and two containers (list, closed object).
#include "memory/digest/output_schemas.h"

#include "memory/digest/digest_output.h"
#include "platform/enum_texts.h"
#include "store/records/decision_label_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory::Schemas {
namespace {

using llm::JSONValue;
using Props = std::vector<std::pair<std::string, JSONValue>>;

JSONValue textNode() { return JSONValue::object({{"type", "string"}}); }

JSONValue textNode(std::string_view description) {
  return JSONValue::object({{"type", "string"}, {"description", description}});
}

JSONValue enumNode(const std::vector<std::string>& names, std::string_view description) {
  JSONValue node = enumeration(names);
  return JSONValue::object(
      {{"type", "string"}, {"enum", *node["enum"]}, {"description", description}});
}

JSONValue nullableText(std::string_view description) {
  return JSONValue::object(
      {{"type", JSONValue::Array{"string", "null"}}, {"description", description}});
}

JSONValue scoreNode(std::string_view description) {
  return JSONValue::object(
      {{"type", "number"}, {"description", description}, {"minimum", 0}, {"maximum", 1}});
}

JSONValue integerNode() { return JSONValue::object({{"type", "integer"}}); }

JSONValue integerNode(std::string_view description) {
  return JSONValue::object({{"type", "integer"}, {"description", description}});
}

JSONValue listNode(JSONValue items, std::string_view description) {
  return JSONValue::object(
      {{"type", "array"}, {"description", description}, {"items", std::move(items)}});
}

JSONValue listNode(JSONValue items, std::string_view description, int maxItems) {
  return JSONValue::object({{"type", "array"},
                            {"description", description},
                            {"maxItems", maxItems},
                            {"items", std::move(items)}});
}

// A closed object requiring every property, in the order given.
JSONValue closed(Props properties) {
  std::vector<std::string> required;
  required.reserve(properties.size());
  for (const auto& [name, node] : properties) required.push_back(name);
  return object(std::move(properties), required);
}

template <TextEnum E, typename Cases>
std::vector<std::string> names(const Cases& cases) {
  std::vector<std::string> out;
  for (E e : cases) out.emplace_back(enumText(e));
  return out;
}

template <TextEnum E>
std::vector<std::string> allNames() {
  return names<E>(enumCases<E>());
}

const std::vector<std::string>& offeredRelations() {
  static const std::vector<std::string> relations{"works_on", "uses", "messaged", "met_with",
                                                  "part_of"};
  return relations;
}

constexpr std::string_view kSourceDescription =
    "Where the name was read. authored: the user was writing it. conversation: a message, "
    "thread or mail between people. work: a page they were working in. navigation: a tab "
    "strip, menu, sidebar, link list or search result. media: video, a feed, entertainment, a "
    "comment section.";

constexpr std::string_view kConfidenceDescription =
    "0-1. An inference about the relationship, not a measurement.";

JSONValue buildSessionDigest() {
  JSONValue entity = closed({
      {"name", textNode()},
      {"type", enumeration(allNames<store::EntityType>())},
      {"aliases", stringArray("Other surface forms of the same name seen in this session.")},
      {"context", textNode("One clause on how it came up.")},
      {"source", enumNode(allNames<store::SourceClass>(), kSourceDescription)},
      {"evidence", textNode("A short span copied verbatim from the input that the name "
                            "appears in. No span, no entity.")},
  });
  JSONValue relation = closed({
      {"subject", textNode("One name, exactly as written in the entities list.")},
      {"object", textNode("The other name, exactly as written in the entities list.")},
      {"relation", enumeration(offeredRelations())},
      {"evidence",
       textNode("The span copied verbatim from the input that states the relationship.")},
      {"source", enumNode(allNames<store::SourceClass>(),
                          "Where that span was read, same vocabulary as an entity's source.")},
      {"confidence", scoreNode(kConfidenceDescription)},
  });
  JSONValue followup = closed({
      {"kind", enumeration(allNames<store::FollowupKind>())},
      {"text", textNode("The commitment in the wording that was on screen.")},
      {"owner", enumeration(allNames<DigestOwner>())},
      {"counterpart", nullableText("The other party's name as written, or null.")},
      {"due_hint", nullableText("\"tomorrow\", \"Friday\", an ISO date if one was written, "
                                "or null.")},
  });
  return closed({
      {"summary", textNode("2-5 sentences describing only what appears in the input.")},
      {"topics", stringArray("Short topic labels drawn from the text.")},
      {"entities",
       listNode(std::move(entity),
                "People, projects, orgs, tools and topics named in the text. The most "
                "important ones only. Every one needs a quoted evidence span and the class of "
                "source it was read in.",
                12)},
      {"relations",
       listNode(std::move(relation),
                "Typed relationships stated in the text, between two names in the entities "
                "list. Only when the text says how they are connected. An empty list is the "
                "usual and correct answer.",
                8)},
      {"followups", listNode(std::move(followup),
                             "Open loops: commitments, todos, blockers, unanswered questions.")},
      {"salience", scoreNode("0-1. How much this session matters to the day. An inference.")},
  });
}

JSONValue buildRollup() {
  return closed({
      {"summary_md",
       textNode("Markdown summary of the period, built only from the summaries given.")},
      {"topics", stringArray("Topic labels for the period.")},
  });
}

JSONValue buildFollowupReview() {
  JSONValue item = closed({
      {"id", integerNode("The follow-up id, exactly as given.")},
      {"evidence",
       textNode("The sentence from a summary that suggests it, with its [session id].")},
  });
  return closed({
      {"possibly_done", listNode(std::move(item),
                                 "Only items the day's summaries suggest are resolved. Empty "
                                 "is a valid answer.")},
  });
}

JSONValue buildWikiPage() {
  JSONValue relation = closed({
      {"target_name", textNode("The other entity's name, exactly as it appears in the "
                               "related-entity list.")},
      {"relation", enumeration(offeredRelations())},
      {"evidence", textNode("The sentence from the digests below that states the "
                            "relationship, copied. No sentence, no relationship.")},
      {"confidence", scoreNode(kConfidenceDescription)},
  });
  return closed({
      {"page_md",
       textNode("The whole page in markdown, with the sections Summary, Relationship to you, "
                "Recent developments, Related, Sources. Every factual sentence ends with a "
                "[snap:ID] citation from the ids given.")},
      {"relations", listNode(std::move(relation),
                             "Typed relationships to entities named in the input. Empty when "
                             "the material does not state one.")},
      {"summary_line", textNode("One line, under 120 characters, describing who or what this is.")},
  });
}

JSONValue buildIdentityRefresh() {
  JSONValue fact = closed({
      {"category", enumeration(allNames<store::IdentityCategory>())},
      {"fact", textNode("One sentence, in the third person, about the person whose screen "
                        "this is.")},
      {"confidence", scoreNode("0-1. How strongly the week's material supports it.")},
      {"evidence_session_ids",
       listNode(integerNode(),
                "Session ids from the input that support it. No evidence, no "
                "fact.")},
  });
  return closed({
      {"facts", listNode(std::move(fact),
                         "Durable facts about the person. Everything here is an inference; an "
                         "empty list is a valid answer.")},
      {"retire", listNode(integerNode(),
                          "Ids of current facts that no longer look true. They "
                          "are weakened, never deleted.")},
  });
}

JSONValue buildMemoryJudge() {
  JSONValue verdict = closed({
      {"id", integerNode("The item id, exactly as given.")},
      {"verdict", enumeration(names<store::JudgeVerdict>(store::judgeCases()))},
      {"answer", nullableText("Only when overruled: your own answer in the question's "
                              "vocabulary — true/false for a yes/no, the option key for a "
                              "choice, the level index for a score. Null otherwise.")},
      {"reason", textNode("One sentence naming what in the state decides it. No copied "
                          "lines.")},
  });
  return closed({
      {"verdicts",
       listNode(std::move(verdict), "One verdict per item, every item, in the order given.")},
  });
}

}  // namespace

JSONValue stringArray(std::string_view description) { return listNode(textNode(), description); }

JSONValue object(std::vector<std::pair<std::string, JSONValue>> properties,
                 const std::vector<std::string>& required) {
  JSONValue::Array requiredNames;
  requiredNames.reserve(required.size());
  for (const std::string& name : required) requiredNames.emplace_back(name);
  return JSONValue::object({{"type", "object"},
                            {"properties", JSONValue::object(std::move(properties))},
                            {"required", JSONValue(std::move(requiredNames))},
                            {"additionalProperties", false}});
}

JSONValue enumeration(const std::vector<std::string>& names) {
  JSONValue::Array values;
  values.reserve(names.size());
  for (const std::string& name : names) values.emplace_back(name);
  return JSONValue::object({{"type", "string"}, {"enum", JSONValue(std::move(values))}});
}

const JSONValue& sessionDigest() {
  static const JSONValue schema = buildSessionDigest();
  return schema;
}

const JSONValue& rollup() {
  static const JSONValue schema = buildRollup();
  return schema;
}

const JSONValue& followupReview() {
  static const JSONValue schema = buildFollowupReview();
  return schema;
}

const JSONValue& wikiPage() {
  static const JSONValue schema = buildWikiPage();
  return schema;
}

const JSONValue& identityRefresh() {
  static const JSONValue schema = buildIdentityRefresh();
  return schema;
}

const JSONValue& memoryJudge() {
  static const JSONValue schema = buildMemoryJudge();
  return schema;
}

}  // namespace tavrel::memory::Schemas
