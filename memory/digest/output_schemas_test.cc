#include "memory/digest/output_schemas.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tavrel::memory {
namespace {

using llm::JSONValue;

// The session digest schema written out whole: every description, enumeration and limit.
constexpr std::string_view kSessionDigestSchema = R"json({
  "type": "object", "additionalProperties": false,
  "required": ["summary", "topics", "entities", "relations", "followups", "salience"],
  "properties": {
    "summary": {"type": "string",
                "description": "2-5 sentences describing only what appears in the input."},
    "topics": {"type": "array", "description": "Short topic labels drawn from the text.",
               "items": {"type": "string"}},
    "entities": {"type": "array", "maxItems": 12,
      "description": "People, projects, orgs, tools and topics named in the text. The most important ones only. Every one needs a quoted evidence span and the class of source it was read in.",
      "items": {"type": "object", "additionalProperties": false,
        "required": ["name", "type", "aliases", "context", "source", "evidence"],
        "properties": {
          "name": {"type": "string"},
          "type": {"type": "string", "enum": ["person", "project", "org", "tool", "topic"]},
          "aliases": {"type": "array", "items": {"type": "string"},
                      "description": "Other surface forms of the same name seen in this session."},
          "context": {"type": "string", "description": "One clause on how it came up."},
          "source": {"type": "string",
                     "enum": ["authored", "conversation", "work", "navigation", "media"],
                     "description": "Where the name was read. authored: the user was writing it. conversation: a message, thread or mail between people. work: a page they were working in. navigation: a tab strip, menu, sidebar, link list or search result. media: video, a feed, entertainment, a comment section."},
          "evidence": {"type": "string", "description": "A short span copied verbatim from the input that the name appears in. No span, no entity."}}}},
    "relations": {"type": "array", "maxItems": 8,
      "description": "Typed relationships stated in the text, between two names in the entities list. Only when the text says how they are connected. An empty list is the usual and correct answer.",
      "items": {"type": "object", "additionalProperties": false,
        "required": ["subject", "object", "relation", "evidence", "source", "confidence"],
        "properties": {
          "subject": {"type": "string", "description": "One name, exactly as written in the entities list."},
          "object": {"type": "string", "description": "The other name, exactly as written in the entities list."},
          "relation": {"type": "string", "enum": ["works_on", "uses", "messaged", "met_with", "part_of"]},
          "evidence": {"type": "string", "description": "The span copied verbatim from the input that states the relationship."},
          "source": {"type": "string",
                     "enum": ["authored", "conversation", "work", "navigation", "media"],
                     "description": "Where that span was read, same vocabulary as an entity's source."},
          "confidence": {"type": "number", "minimum": 0, "maximum": 1,
                         "description": "0-1. An inference about the relationship, not a measurement."}}}},
    "followups": {"type": "array",
      "description": "Open loops: commitments, todos, blockers, unanswered questions.",
      "items": {"type": "object", "additionalProperties": false,
        "required": ["kind", "text", "owner", "counterpart", "due_hint"],
        "properties": {
          "kind": {"type": "string", "enum": ["commitment", "todo", "blocker", "question"]},
          "text": {"type": "string", "description": "The commitment in the wording that was on screen."},
          "owner": {"type": "string", "enum": ["me", "other", "unknown"]},
          "counterpart": {"type": ["string", "null"], "description": "The other party's name as written, or null."},
          "due_hint": {"type": ["string", "null"], "description": "\"tomorrow\", \"Friday\", an ISO date if one was written, or null."}}}},
    "salience": {"type": "number", "minimum": 0, "maximum": 1,
                 "description": "0-1. How much this session matters to the day. An inference."}}})json";

TEST(OutputSchemas, SessionDigestIsTheWrittenSchema) {
  std::optional<JSONValue> expected = JSONValue::parse(kSessionDigestSchema);
  ASSERT_TRUE(expected);
  EXPECT_EQ(Schemas::sessionDigest(), *expected) << Schemas::sessionDigest().jsonText();
}

// Every object node is closed and requires exactly its properties.
void expectClosed(const JSONValue& node, std::vector<std::string>& requiredSeen) {
  if (const JSONValue::Object* members = node.objectValue()) {
    if (const JSONValue* type = node["type"];
        type && type->stringValue() && *type->stringValue() == "object") {
      EXPECT_EQ(node["additionalProperties"] ? *node["additionalProperties"] : JSONValue(),
                JSONValue(false));
      const JSONValue* properties = node["properties"];
      const JSONValue* required = node["required"];
      ASSERT_TRUE(properties && properties->objectValue() && required &&
                  required->arrayValue());
      std::set<std::string> names, requiredNames;
      for (const auto& [name, value] : *properties->objectValue()) names.insert(name);
      std::string joined;
      for (const JSONValue& r : *required->arrayValue()) {
        requiredNames.insert(*r.stringValue());
        joined += *r.stringValue() + ",";
      }
      EXPECT_EQ(names, requiredNames);
      EXPECT_EQ(required->arrayValue()->size(), requiredNames.size());
      requiredSeen.push_back(joined);
    }
    for (const auto& [name, value] : *members) expectClosed(value, requiredSeen);
  } else if (const JSONValue::Array* items = node.arrayValue()) {
    for (const JSONValue& item : *items) expectClosed(item, requiredSeen);
  }
}

TEST(OutputSchemas, EveryObjectIsClosedWithItsRequiredOrder) {
  struct Case {
    const JSONValue& schema;
    std::set<std::string> requiredLists;
  };
  const Case cases[] = {
      {Schemas::rollup(), {"summary_md,topics,"}},
      {Schemas::followupReview(), {"possibly_done,", "id,evidence,"}},
      {Schemas::wikiPage(),
       {"page_md,relations,summary_line,", "target_name,relation,evidence,confidence,"}},
      {Schemas::identityRefresh(),
       {"facts,retire,", "category,fact,confidence,evidence_session_ids,"}},
      {Schemas::memoryJudge(), {"verdicts,", "id,verdict,answer,reason,"}},
      {Schemas::sessionDigest(),
       {"summary,topics,entities,relations,followups,salience,",
        "name,type,aliases,context,source,evidence,",
        "subject,object,relation,evidence,source,confidence,",
        "kind,text,owner,counterpart,due_hint,"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    expectClosed(c.schema, seen);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), c.requiredLists);
  }
}

TEST(OutputSchemas, EnumerationsNullablesAndBareNodes) {
  auto at = [](const JSONValue& v, std::initializer_list<std::string_view> path) {
    const JSONValue* node = &v;
    for (std::string_view key : path) {
      node = (*node)[key];
      if (!node) return JSONValue();
    }
    return *node;
  };
  const JSONValue& judge = Schemas::memoryJudge();
  JSONValue verdict = at(judge, {"properties", "verdicts", "items", "properties", "verdict"});
  EXPECT_EQ(verdict, *JSONValue::parse(
                         R"({"type":"string","enum":["confirmed","overruled","cannot_tell"]})"));
  EXPECT_EQ(at(judge, {"properties", "verdicts", "items", "properties", "answer", "type"}),
            *JSONValue::parse(R"(["string","null"])"));
  const JSONValue& identity = Schemas::identityRefresh();
  EXPECT_EQ(at(identity, {"properties", "retire", "items"}),
            *JSONValue::parse(R"({"type":"integer"})"));
  EXPECT_EQ(at(identity, {"properties", "facts", "items", "properties", "category", "enum"}),
            *JSONValue::parse(R"(["role","project","goal","preference","habit","style",
                                  "relationship","identity"])"));
  EXPECT_EQ(at(Schemas::wikiPage(),
               {"properties", "relations", "items", "properties", "relation", "enum"}),
            *JSONValue::parse(R"(["works_on","uses","messaged","met_with","part_of"])"));
  EXPECT_EQ(at(Schemas::followupReview(),
               {"properties", "possibly_done", "items", "properties", "id"}),
            *JSONValue::parse(R"({"type":"integer",
                                  "description":"The follow-up id, exactly as given."})"));
  // Written out, keys come sorted.
  std::string text = Schemas::rollup().jsonText();
  EXPECT_LT(text.find("\"additionalProperties\""), text.find("\"properties\""));
  EXPECT_LT(text.find("\"properties\""), text.find("\"required\""));
}

}  // namespace
}  // namespace tavrel::memory
