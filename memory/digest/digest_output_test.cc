#include "memory/digest/digest_output.h"

#include <gtest/gtest.h>

#include "llm/llm_errors.h"

namespace tavrel::memory {
namespace {

using llm::JSONValue;
using store::EntityRelation;

JSONValue parsed(std::string_view text) {
  std::optional<JSONValue> v = JSONValue::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(JSONValue());
}

SessionDigest digestOf(std::string_view text) { return SessionDigest::decode(parsed(text)); }

TEST(SessionDigestCoding, DefaultsAndScores) {
  const SessionDigest bare = digestOf(R"({"summary":"Planned Q3"})");
  EXPECT_EQ(bare, SessionDigest::make("Planned Q3", {}, {}, {}, {}, 0.5));
  struct Case {
    const char* salience;
    double expected;
  } cases[] = {{"7", 1}, {"-2", 0}, {"\"0.9\"", 0.5}, {"0", 0}, {"0.25", 0.25}, {"null", 0.5}};
  for (const Case& c : cases) {
    EXPECT_EQ(digestOf(std::string(R"({"summary":"s","salience":)") + c.salience + "}").salience,
              c.expected)
        << c.salience;
  }
  EXPECT_EQ(SessionDigest::make("s", {}, {}, {}, {}, 3).salience, 1);
  EXPECT_EQ(DigestRelation::make("a", "b", EntityRelation::uses, "", store::SourceClass::work, -1)
                .confidence,
            0);
}

TEST(SessionDigestCoding, RequiredMembersAndWholeLists) {
  EXPECT_THROW(digestOf(R"({"topics":["x"]})"), DecodingError);
  EXPECT_THROW(digestOf(R"({"summary":null})"), DecodingError);
  EXPECT_THROW(digestOf(R"({"summary":3})"), DecodingError);
  EXPECT_THROW(SessionDigest::decode(parsed(R"(["summary"])")), DecodingError);

  const SessionDigest d = digestOf(R"({
    "summary": "s", "topics": ["a", "b"],
    "entities": [{"name": "Mira"}, {"type": "person"}],
    "relations": [{"subject": "Mira", "object": "Tavrel", "relation": "works_on"}],
    "followups": [{"text": "send deck"}, {"kind": "todo"}],
    "extra": true})");
  EXPECT_EQ(d.topics, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(d.entities.empty());  // one entity without a name empties the list
  EXPECT_EQ(d.relations.size(), 1u);
  EXPECT_TRUE(d.followups.empty());  // one follow-up without text empties the list
  EXPECT_TRUE(digestOf(R"({"summary":"s","topics":["a",1]})").topics.empty());
  EXPECT_TRUE(digestOf(R"({"summary":"s","topics":"a"})").topics.empty());
}

TEST(SessionDigestCoding, EnumerationFallbacks) {
  const SessionDigest d = digestOf(R"({"summary": "s",
    "entities": [{"name": "A", "type": "Person", "source": "Media"},
                 {"name": "B", "type": " person"},
                 {"name": "C", "type": "tool", "source": "conversation", "aliases": ["c"]}],
    "relations": [{"subject": "A", "object": "B", "relation": " Met With "},
                  {"subject": "A", "object": "B", "relation": "MEMBER_OF"},
                  {"subject": "A", "object": "B", "relation": "reports_to"},
                  {"subject": "A", "object": "B", "relation": "related"},
                  {"subject": "A", "object": "B"}],
    "followups": [{"text": "t", "owner": "Me", "kind": "task", "due_hint": null,
                   "counterpart": 4},
                  {"text": "u", "owner": "me", "kind": "blocker", "due_hint": "Friday"}]})");
  ASSERT_EQ(d.entities.size(), 3u);
  EXPECT_EQ(d.entities[0].type, store::EntityType::topic);
  EXPECT_EQ(d.entities[0].source, store::SourceClass::work);
  EXPECT_EQ(d.entities[1].type, store::EntityType::topic);
  EXPECT_EQ(d.entities[2],
            (DigestEntity{
                "C", store::EntityType::tool, {"c"}, "", store::SourceClass::conversation, ""}));
  std::vector<EntityRelation> relations;
  for (const DigestRelation& r : d.relations) relations.push_back(r.relation);
  EXPECT_EQ(relations,
            (std::vector<EntityRelation>{EntityRelation::discussedWith, EntityRelation::memberOf,
                                         EntityRelation::related, EntityRelation::related,
                                         EntityRelation::related}));
  EXPECT_EQ(d.followups[0], (DigestFollowup{store::FollowupKind::todo, "t", DigestOwner::unknown,
                                            std::nullopt, std::nullopt}));
  EXPECT_EQ(d.followups[1].owner, DigestOwner::me);
  EXPECT_EQ(d.followups[1].dueHint, "Friday");

  EXPECT_EQ(digestOwnerFromJSON(JSONValue("other")), DigestOwner::other);
  EXPECT_THROW(digestOwnerFromJSON(JSONValue("Me")), DecodingError);
  EXPECT_THROW(digestOwnerFromJSON(JSONValue(1)), DecodingError);
}

TEST(SessionDigestCoding, StoredFormRoundTrips) {
  const SessionDigest d = digestOf(R"({"summary": "Met Mira / planned",
    "relations": [{"subject": "Me", "object": "Mira", "relation": "met_with",
                   "confidence": 0.8, "source": "conversation"}],
    "followups": [{"text": "send the deck", "due_hint": null, "counterpart": "Mira"}]})");
  const std::string stored = MemoryJSON::encode(d);
  EXPECT_EQ(stored,
            R"({"entities":[],"followups":[{"counterpart":"Mira","kind":"todo","owner":"unknown",)"
            R"("text":"send the deck"}],"relations":[{"confidence":0.8,"evidence":"",)"
            R"("object":"Mira","relation":"discussed_with","source":"conversation",)"
            R"("subject":"Me"}],"salience":0.5,"summary":"Met Mira / planned","topics":[]})");
  EXPECT_EQ(MemoryJSON::decode<SessionDigest>(stored), d);
  EXPECT_EQ(MemoryJSON::decode<SessionDigest>(std::nullopt), std::nullopt);
  EXPECT_EQ(MemoryJSON::decode<SessionDigest>(std::string("{not json")), std::nullopt);
  EXPECT_EQ(MemoryJSON::decode<SessionDigest>(std::string("{}")), std::nullopt);
  EXPECT_EQ(MemoryJSON::decode<JSONValue>(std::string("[1]")), JSONValue(JSONValue::Array{1}));
}

TEST(SessionDigestCoding, FromReplies) {
  const SessionDigest d = SessionDigest::fromReply(
      "Here it is:\n```json\n{\"summary\": \"s\", \"topics\": [\"x\"]}\n```",
      llm::FinishReason::stop);
  EXPECT_EQ(d.topics, (std::vector<std::string>{"x"}));
  try {
    SessionDigest::fromReply(R"({"topics": []})", llm::FinishReason::stop);
    FAIL() << "decoded without a summary";
  } catch (const llm::LLMError& e) {
    EXPECT_EQ(e, llm::LLMError::badResponse("response was not SessionDigest"));
  }
  EXPECT_THROW(SessionDigest::fromReply(R"({"summary": "s", "top)", llm::FinishReason::length),
               llm::LLMError);
  EXPECT_THROW(SessionDigest::fromReply(R"({"summary": "s", "top)", llm::FinishReason::stop),
               llm::LLMError);
}

TEST(RoleOutputs, ForgivingDecoding) {
  EXPECT_EQ(FollowupReviewOutput::decode(parsed(R"({"possibly_done":[{"id":3,"evidence":"e"},
      {"id":4.0,"evidence":"f"}]})"))
                .possiblyDone,
            (std::vector<FollowupReviewOutput::Item>{{3, "e"}, {4, "f"}}));
  EXPECT_TRUE(
      FollowupReviewOutput::decode(parsed(R"({"possibly_done":[{"id":"3","evidence":"e"}]})"))
          .possiblyDone.empty());
  EXPECT_TRUE(
      FollowupReviewOutput::decode(parsed(R"({"possibly_done":[{"id":3}]})")).possiblyDone.empty());
  EXPECT_TRUE(
      FollowupReviewOutput::decode(parsed(R"({"possibly_done":[{"id":3.5,"evidence":"e"}]})"))
          .possiblyDone.empty());

  const IdentityRefreshOutput identity = IdentityRefreshOutput::decode(parsed(
      R"({"facts":[{"category":"hobby","fact":"climbs","confidence":2,"evidence_session_ids":[1,2]}],
          "retire":null})"));
  ASSERT_EQ(identity.facts.size(), 1u);
  EXPECT_EQ(identity.facts[0], (IdentityRefreshOutput::Fact{
                                   store::IdentityCategory::preference, "climbs", 1, {1, 2}}));
  EXPECT_TRUE(identity.retire.empty());
  EXPECT_TRUE(
      IdentityRefreshOutput::decode(parsed(R"({"facts":[{"category":"role"}],"retire":[-4]})"))
          .facts.empty());
  EXPECT_EQ(IdentityRefreshOutput::decode(parsed(R"({"retire":[-4]})")).retire,
            (std::vector<int64_t>{-4}));

  const WikiPageOutput page = WikiPageOutput::decode(parsed(
      R"({"page_md":"# Mira","relations":[{"target_name":"Tavrel","relation":"part of"}]})"));
  EXPECT_EQ(page.summaryLine, "");
  EXPECT_EQ(page.relations,
            (std::vector<WikiPageOutput::Relation>{{"Tavrel", EntityRelation::memberOf, "", 0.5}}));
  EXPECT_THROW(WikiPageOutput::decode(parsed(R"({"summary_line":"x"})")), DecodingError);

  EXPECT_EQ(RollupOutput::decode(parsed(R"({"summary_md":"m","topics":null})")),
            (RollupOutput{"m", {}}));
  EXPECT_THROW(RollupOutput::decode(parsed(R"({"topics":[]})")), DecodingError);
}

TEST(MemoryJSONText, IdAndStringLists) {
  EXPECT_EQ(MemoryJSON::idArray({}), "[]");
  EXPECT_EQ(MemoryJSON::idArray({3, 1}), "[3,1]");
  EXPECT_EQ(MemoryJSON::idArray({-7}), "[-7]");
  EXPECT_EQ(MemoryJSON::stringArray({"a/b", "ü\"q"}), R"(["a/b","ü\"q"])");
  EXPECT_EQ(MemoryJSON::strings(std::string(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>("nope"),
        std::optional<std::string>("{}"), std::optional<std::string>(R"(["a",1,"b"])")}) {
    EXPECT_TRUE(MemoryJSON::strings(text).empty()) << text.value_or("(absent)");
  }
  EXPECT_EQ(RelationVocabulary::relation("  Worked_On\n"), EntityRelation::worksOn);
  EXPECT_EQ(RelationVocabulary::relation("related"), std::nullopt);
  EXPECT_EQ(RelationVocabulary::relation("uses_tool"), EntityRelation::uses);
}

}  // namespace
}  // namespace tavrel::memory
