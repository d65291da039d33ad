#include "tools/schema.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

ToolJSON prop(json::Object keys) { return ToolJSON(std::move(keys)); }

// The schema the validation cases run against.
ToolJSON caseSchema() {
  return Schema::object(
      {{"query", Schema::string("Words.", std::nullopt, std::nullopt, 1)},
       {"limit", prop({{"type", "integer"}, {"minimum", 1}, {"maximum", 50}, {"default", 10}})},
       {"ratio", prop({{"type", "number"}, {"minimum", 0}, {"maximum", 1.5}})},
       {"period", Schema::string("Period.", "day", std::vector<std::string>{"day", "week"})},
       {"full", Schema::boolean("Full text.", false)},
       {"ids", Schema::integerArray("Ids.", 1, 3)},
       {"tags", Schema::stringArray("Tags.", 0)},
       {"filter", prop({{"type", "object"}})},
       {"untyped", prop({{"description", "no type"}})},
       {"loose", prop({{"type", "whatever"}})}},
      {"query"});
}

struct Case {
  const char* arguments;
  const char* output;  // the normalised arguments, or nullptr when the call fails
  const char* field = "";
  const char* reason = "";
};

TEST(SchemaValidator, CasesGiveTheirOutputOrTheirExactReason) {
  const Case cases[] = {
      {R"({"query":"x"})", R"({"full":false,"limit":10,"period":"day","query":"x"})"},
      {R"([1])", nullptr, "arguments", "expected a JSON object"},
      {R"("text")", nullptr, "arguments", "expected a JSON object"},
      {R"({"q":"x"})", nullptr, "q",
       "unknown field (allowed: filter, full, ids, limit, loose, period, query, ratio, tags, "
       "untyped)"},
      // Names before properties: the missing query is not what is reported.
      {R"({"q":1})", nullptr, "q",
       "unknown field (allowed: filter, full, ids, limit, loose, period, query, ratio, tags, "
       "untyped)"},
      {R"({})", nullptr, "query", "is required"},
      {R"({"query":null})", nullptr, "query", "is required"},
      {R"({"query":"x","limit":null})", R"({"full":false,"limit":10,"period":"day","query":"x"})"},
      {R"({"query":"x","limit":3.0})", R"({"full":false,"limit":3,"period":"day","query":"x"})"},
      {R"({"query":"x","limit":3.5})", nullptr, "limit", "expected an integer, got a number"},
      {R"({"query":"x","limit":"3"})", nullptr, "limit", "expected an integer, got a string"},
      {R"({"query":"x","limit":0})", nullptr, "limit", "must be at least 1, got 0"},
      {R"({"query":"x","limit":80})", nullptr, "limit", "must be at most 50, got 80"},
      {R"({"query":"x","ratio":-1})", nullptr, "ratio", "must be at least 0.0"},
      {R"({"query":"x","ratio":2})", nullptr, "ratio", "must be at most 1.5"},
      {R"({"query":"x","ratio":true})", nullptr, "ratio", "expected a number, got a boolean"},
      {R"({"query":"x","full":1})", nullptr, "full", "expected true or false, got an integer"},
      {R"({"query":"   "})", nullptr, "query", "must be at least 1 characters"},
      {R"({"query":" \n\u3000"})", nullptr, "query", "must be at least 1 characters"},
      {R"({"query":" a"})", R"({"full":false,"limit":10,"period":"day","query":" a"})"},
      {R"({"query":5})", nullptr, "query", "expected a string, got an integer"},
      {R"({"query":"x","period":"month"})", nullptr, "period", "must be one of day, week"},
      {R"({"query":"x","period":"Day"})", nullptr, "period", "must be one of day, week"},
      {R"({"query":"x","ids":[]})", nullptr, "ids", "needs at least 1 item(s)"},
      {R"({"query":"x","ids":[1,2,3,4]})", nullptr, "ids", "takes at most 3 item(s)"},
      {R"({"query":"x","ids":[1,"2"]})", nullptr, "ids[1]", "expected an integer, got a string"},
      {R"({"query":"x","ids":{}})", nullptr, "ids", "expected an array, got an object"},
      {R"({"query":"x","tags":["a",null]})", nullptr, "tags[1]", "expected a string, got null"},
      {R"({"query":"x","filter":[]})", nullptr, "filter", "expected an object, got an array"},
      {R"({"query":"x","untyped":1})", nullptr, "untyped", "expected a string, got an integer"},
  };
  ToolJSON schema = caseSchema();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.output) {
      EXPECT_EQ(encoded(SchemaValidator::validate(decode(c.arguments), schema)), c.output);
      continue;
    }
    try {
      SchemaValidator::validate(decode(c.arguments), schema);
      ADD_FAILURE() << "accepted";
    } catch (const ToolArgumentError& e) {
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(e.description(), std::string(c.field) + ": " + c.reason);
    }
  }
}

TEST(SchemaValidator, NormalFormsAndPassThrough) {
  ToolJSON schema = caseSchema();
  ToolJSON out = SchemaValidator::validate(
      decode(R"({"query":"x","ratio":1,"ids":[2.0,3],"filter":{"any":[null]},"loose":[7]})"),
      schema);
  // An integer given to a number property comes out a real; whole reals in an integer array
  // come out integers; objects and unknown types pass unchecked.
  EXPECT_EQ(out.find("ratio")->type(), json::Type::number);
  EXPECT_EQ(out.find("ids")->asArray()[0].type(), json::Type::integer);
  EXPECT_EQ(encoded(*out.find("filter")), R"({"any":[null]})");
  EXPECT_EQ(encoded(*out.find("loose")), "[7]");
}

TEST(SchemaValidator, NoArgumentsAndTheEmptySchema) {
  // Null arguments against a schema with nothing required: only the defaults.
  ToolJSON optional = Schema::object(
      {{"limit", prop({{"type", "integer"}, {"default", 5}})}, {"app", Schema::string("App.")}});
  EXPECT_EQ(encoded(SchemaValidator::validate(nullptr, optional)), R"({"limit":5})");
  EXPECT_EQ(encoded(SchemaValidator::validate(nullptr, Schema::none())), "{}");
  EXPECT_EQ(encoded(SchemaValidator::validate(tools::object(), Schema::none())), "{}");
  try {
    SchemaValidator::validate(decode(R"({"x":1})"), Schema::none());
    ADD_FAILURE();
  } catch (const ToolArgumentError& e) {
    EXPECT_EQ(e, ToolArgumentError("x", "unknown field (this tool takes no arguments)"));
  }
  // A malformed schema applies nothing it cannot read; a default is trusted as it stands.
  ToolJSON odd = decode(
      R"({"properties":{"n":{"type":"integer","minimum":"1","default":"zero"}},"required":[1]})");
  EXPECT_EQ(encoded(SchemaValidator::validate(nullptr, odd)), R"({"n":"zero"})");
  EXPECT_EQ(encoded(SchemaValidator::validate(decode(R"({"n":-5})"), odd)), R"({"n":-5})");
  EXPECT_EQ(encoded(SchemaValidator::validate(nullptr, decode("[]"))), "{}");
}

TEST(Schema, BuildersWriteTheSubset) {
  EXPECT_EQ(encoded(Schema::none()),
            R"({"additionalProperties":false,"properties":{},"type":"object"})");
  EXPECT_EQ(encoded(Schema::object({{"a", Schema::boolean("A.", true)}}, {"a"})),
            R"({"additionalProperties":false,"properties":{"a":{"default":true,)"
            R"("description":"A.","type":"boolean"}},"required":["a"],"type":"object"})");
  EXPECT_EQ(encoded(Schema::string("S.", "b", std::vector<std::string>{"b", "a"}, 2)),
            R"({"default":"b","description":"S.","enum":["b","a"],"minLength":2,"type":"string"})");
  EXPECT_EQ(encoded(Schema::string("S.")), R"({"description":"S.","type":"string"})");
  EXPECT_EQ(encoded(Schema::integerArray("I.", 1, 200)),
            R"({"description":"I.","items":{"type":"integer"},"maxItems":200,"minItems":1,)"
            R"("type":"array"})");
  EXPECT_EQ(encoded(Schema::stringArray("T.", 0)),
            R"({"description":"T.","items":{"type":"string"},"minItems":0,"type":"array"})");
}

}  // namespace
}  // namespace tavrel::tools
