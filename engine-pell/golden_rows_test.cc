#include "engine-pell/golden_rows.h"
#include "engine-pell/testing/json_print.h"

#include <gtest/gtest.h>

namespace tavrel::engine {
namespace {

PellDecisionRecord read(const std::string& text) {
  return PellJournalFormat::record(PyJSON::parse(text));
}

std::string badRowText(const std::string& text) {
  try {
    read(text);
  } catch (const PellJournalError& e) {
    EXPECT_EQ(e.kind(), PellJournalError::Kind::badGoldenRow);
    return e.text();
  }
  return "(read)";
}

TEST(PellJournalFormat, RowIdsAndSchema) {
  EXPECT_EQ(read(R"({"id": 3})").id, 3);
  EXPECT_EQ(read(R"({"schema": 1, "ord": 5})").id, 5);
  EXPECT_EQ(read(R"({"schema": "tavrel.golden.decision/1", "id": 5, "ord": 5})").id, 5);
  EXPECT_EQ(read(R"({"id": 5, "ord": 5.0})").id, 5);  // a non-integer ord is ignored

  struct Case {
    const char* row;
    const char* text;
  } cases[] = {
      {R"([1])", "not an object"},
      {R"({"schema": "tavrel.golden.decision/2", "id": 1})", "schema tavrel.golden.decision/2"},
      {R"({"id": 5.0})", "no id"},
      {R"({"id": true})", "no id"},
      {R"({"id": 5, "ord": 6})", "ord 6 is not id 5"},
      {R"({"ord": 3, "id": 4})", "ord 3 is not id 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(badRowText(c.row), c.text) << c.row;
}

TEST(PellJournalFormat, FieldsTakeOnlyTheirAcceptedKinds) {
  const PellDecisionRecord r = read(R"({"id": 1, "t": 17, "model": 4, "purpose": "p",
      "state_chars": 12.0, "input_tokens": true, "output_tokens": 7, "cost_usd": 2,
      "latency_ms": 1.5, "error": null, "served_model": "x", "request_id": "r", "day": "d",
      "prompt_version": "v", "sent": "{}"})");
  EXPECT_EQ(r.t, 17.0);
  EXPECT_FALSE(r.model);
  EXPECT_EQ(r.purpose, "p");
  EXPECT_FALSE(r.stateChars);
  EXPECT_FALSE(r.inputTokens);
  EXPECT_EQ(r.outputTokens, 7);
  EXPECT_EQ(r.costUSD, 2.0);
  EXPECT_EQ(r.latencyMS, 1.5);
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.servedModel);
  EXPECT_FALSE(r.requestID);
  EXPECT_FALSE(r.day);
  EXPECT_EQ(r.promptVersion, "v");
  EXPECT_EQ(r.sent, "{}");
}

TEST(PellJournalFormat, JSONColumnsTakeRawTextOrCanonicalValues) {
  const PellDecisionRecord r = read(R"({"id": 1,
      "state": {"b": 1, "a": [true, null]},
      "questions_raw": "{ \"spaced\" : 1 }",
      "answers_raw": "not json",
      "input_refs_raw": null, "input_refs": {"x": 1},
      "question_ids": null,
      "answers": {"ignored": true}})");
  EXPECT_EQ(r.state, R"({"a":[true,null],"b":1})");
  EXPECT_EQ(r.questions, R"({ "spaced" : 1 })");
  EXPECT_EQ(r.answers, "not json");
  EXPECT_FALSE(r.inputRefs);
  EXPECT_FALSE(r.questionIDs);
  EXPECT_EQ(read("{\"id\": 1, \"state\": \"\\u00e9\"}").state, "\"\xC3\xA9\"");

  // A value built in memory with a NaN fails with the writer's error.
  PyJSONObject row{{"id", PyJSON(1)}, {"answers", PyJSON(std::nan(""))}};
  EXPECT_THROW(PellJournalFormat::record(PyJSON(row)), PyJSONError);
}

TEST(PellJournalFormat, GoldenTextsSkipBlankLinesAndAcceptCRLF) {
  const auto rows = PellJournalFormat::goldenRows(
      "\n{\"id\": 1}\n   \n\t\n{\"id\": 2}\r\n\xE2\x80\x83\n{\"id\": 3}");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].id, 3);
  EXPECT_TRUE(PellJournalFormat::goldenRows("").empty());

  // All or nothing: a bad line fails the text with the parser's or the row's error.
  EXPECT_THROW(PellJournalFormat::goldenRows("{\"id\": 1}\n{\"id\": 2"), PyJSONError);
  EXPECT_THROW(PellJournalFormat::goldenRows("{\"id\": 1}\n[]"), PellJournalError);
  EXPECT_THROW(PellJournalFormat::goldenRows("{\"id\": 1}\n{\"id\": NaN}"), PyJSONError);
  EXPECT_THROW(PellJournalFormat::goldenRows("{\"id\": \"\xFF\"}"), PyJSONError);
}

TEST(PellJournalFormat, ColumnsHoldNineteenKeysWithTheOracleModel) {
  PellDecisionRecord r;
  r.id = 9;
  r.model = "vexolin-ai/pell";
  r.servedModel = "served";
  r.state = R"({"a":1})";
  r.day = "2024-03-10";
  const PyJSONObject columns = PellJournalFormat::columns(r);
  ASSERT_EQ(columns.count(), 19);
  EXPECT_EQ(columns.keys().front(), "id");
  EXPECT_EQ(columns.keys().back(), "sent");
  EXPECT_EQ(*columns.get("model"), PyJSON("served"));
  EXPECT_EQ(*columns.get("state"), PyJSON(R"({"a":1})"));
  EXPECT_TRUE(columns.get("t")->isNull());
  EXPECT_FALSE(columns.get("day"));
}

}  // namespace
}  // namespace tavrel::engine
