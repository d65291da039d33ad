// The reading rules every record follows: the error texts and paths, the reading kinds, the
// word enumerations and the text entry points.
#include "list-kit/list_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "list-kit/act_response.h"
#include "list-kit/list_kit_test_support.h"
#include "list-kit/tavrel_list.h"

namespace tavrel::listkit {
namespace {

using testing::edit;
using testing::errorOf;

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ListKitError, TextsOfEveryCase) {
  struct Row {
    std::string got;
    std::string want;
  };
  const std::string bad = "{\"schema\":\"tavrel.list/1\"\xFF}";
  const std::vector<Row> rows = {
      {errorOf<TavrelList>(""), R"(not JSON: invalid(offset: 0, reason: "Expecting value"))"},
      {errorOf<TavrelList>("[1 2]"),
       R"(not JSON: invalid(offset: 3, reason: "Expecting ',' delimiter"))"},
      {errorOf<TavrelList>("{\"a\":\"x\\q\"}"),
       R"(not JSON: invalid(offset: 7, reason: "Invalid \\escape"))"},
      {errorOf<TavrelList>("NaN"),
       R"(not JSON: unsupported(offset: 0, reason: "NaN and Infinity are not JSON; Python reads them as floats"))"},
      {errorOf<TavrelList>("[]"), "$: expected object, found array"},
      {errorOf<TavrelList>("{}"), "schema: missing"},
      {errorOf<TavrelList>(R"({"schema":"tavrel.list/3"})"),
       R"(unsupported list schema "tavrel.list/3" (this kit reads tavrel.list/1))"},
      {errorOf<TavrelList>(edit(testing::documentText(), {"digest"}, std::nullopt)),
       "digest: missing"},
      {errorOf<TavrelList>(edit(testing::documentText(), {"items", 2, "title"}, std::nullopt)),
       "items[2].title: missing"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);

  try {
    (void)decodeUTF8<TavrelList>(bytesOf(bad));
    FAIL() << "invalid UTF-8 was read";
  } catch (const ListKitError& e) {
    EXPECT_EQ(e.kind(), ListKitError::Kind::invalidJSON);
    EXPECT_EQ(e.description(), R"(not JSON: invalid(offset: 0, reason: "invalid UTF-8"))");
  }
}

TEST(ListKitError, PayloadAndEquality) {
  try {
    (void)decode<TavrelList>(R"({"schema":"tavrel.list/1","t":1.0,"rev":3.5})");
    FAIL();
  } catch (const ListKitError& e) {
    EXPECT_EQ(e.kind(), ListKitError::Kind::wrongType);
    EXPECT_EQ(e.path(), "rev");
    EXPECT_EQ(e.expected(), "int");
    EXPECT_EQ(e.found(), "float");
    EXPECT_EQ(e, ListKitError::wrongType("rev", "int", "float"));
    EXPECT_NE(e, ListKitError::wrongType("rev", "int", "null"));
    EXPECT_EQ(e.typeName(), "ListKitError");
  }
  auto schema = ListKitError::unsupportedSchema("x");
  EXPECT_EQ(schema.schema(), "x");
  EXPECT_NE(schema, ListKitError::missingKey("x"));
}

TEST(ListKitError, QuotedTexts) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"plain", R"("plain")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"C1 \xC2\x85 \xC2\x9F and \xC2\xA0", "\"C1 \\u0085 \\u009f and \xC2\xA0\""},
      {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
  };
  for (const auto& r : rows) EXPECT_EQ(quotedForMessage(r.in), r.out) << r.in;
  EXPECT_EQ(ListKitError::unsupportedSchema("tavrel.list/\"2\"\n").description(),
            R"(unsupported list schema "tavrel.list/\"2\"\n" (this kit reads tavrel.list/1))");
}

TEST(ListPath, Texts) {
  ListPath root;
  EXPECT_EQ(root.text(), "");
  EXPECT_EQ(root.shown(), "$");
  EXPECT_EQ(root.member("due").text(), "due");
  EXPECT_EQ(root.element(0).text(), "$[0]");
  auto items = root.member("items");
  auto third = items.element(3);
  EXPECT_EQ(third.member("due").member("at").text(), "items[3].due.at");
  EXPECT_EQ(third.member("asks").element(0).text(), "items[3].asks[0]");
  ListPath asks("asks[]");
  EXPECT_EQ(asks.member("id").text(), "asks[].id");
  EXPECT_EQ(asks.shown(), "asks[]");
}

// The reading kinds of every record, shown on the records that use them.
TEST(ReadingKinds, EdgeCases) {
  using testing::itemText;
  const std::string item = itemText(1);
  const std::string doc = testing::documentText();
  struct Row {
    std::string got, want;
  };
  const std::vector<Row> rows = {
      // required int
      {errorOf<list::Item>(edit(item, {"rank"}, "3.0")), "rank: expected int, found float"},
      {errorOf<list::Item>(edit(item, {"rank"}, "true")), "rank: expected int, found bool"},
      {errorOf<list::Item>(edit(item, {"rank"}, "null")), "rank: expected int, found null"},
      {errorOf<list::Item>(edit(item, {"rank"}, R"("3")")), "rank: expected int, found string"},
      // required double
      {errorOf<list::Due>(edit(testing::kDue, {"t"}, R"("7")")),
       "t: expected number, found string"},
      {errorOf<list::Due>(edit(testing::kDue, {"t"}, "null")), "t: expected number, found null"},
      // optional string
      {errorOf<list::Item>(edit(item, {"context"}, "5")), "context: expected string, found int"},
      // list
      {errorOf<list::Item>(edit(item, {"evidence"}, "null")),
       "evidence: expected array, found null"},
      {errorOf<list::Item>(edit(item, {"evidence"}, R"(["a", 1])")),
       "evidence[1]: expected string, found int"},
      {errorOf<list::Item>(edit(item, {"evidence"}, std::nullopt)), "evidence: missing"},
      // required bool: 0 and 1 are refused
      {errorOf<list::Item>(edit(item, {"new"}, "1")), "new: expected bool, found int"},
      // enum
      {errorOf<list::Item>(edit(item, {"band"}, "2")), "band: expected string, found int"},
      // nested record
      {errorOf<list::Item>(edit(item, {"source"}, "null")), "source: expected object, found null"},
      {errorOf<list::Item>(edit(item, {"source"}, std::nullopt)), "source: missing"},
      {errorOf<list::Item>(edit(item, {"due"}, "[]")), "due: expected object, found array"},
      // the first failing member decides
      {errorOf<list::Item>(edit(edit(item, {"key"}, std::nullopt), {"title"}, std::nullopt)),
       "key: missing"},
      // an optional list given as null is absent; any other kind is refused
      {errorOf<TavrelList>(edit(doc, {"events"}, "{}")), "events: expected array, found object"},
      {errorOf<TavrelList>(edit(doc, {"events"}, "null")), "no error"},
      // a wrong kind deep inside
      {errorOf<TavrelList>(edit(doc, {"items", 1, "order", "contrib", "due"}, "true")),
       "items[1].order.contrib.due: expected number, found bool"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);

  // A required double given as an int reads as a double and is written as a float.
  auto due = decode<list::Due>(edit(testing::kDue, {"t"}, "7"));
  EXPECT_EQ(due.t, 7.0);
  EXPECT_EQ(due.json()["t"]->type(), PyJSON::Type::floating);
  // An optional string given as null reads as absent and is written as null.
  auto it = decode<list::Item>(edit(item, {"context"}, "null"));
  EXPECT_FALSE(it.context);
  EXPECT_TRUE(it.json()["context"]->isNull());
}

TEST(ReadingKinds, IntegersAtTheEdges) {
  const std::string item = testing::itemText(1);
  for (const char* edge : {"9223372036854775807", "-9223372036854775808"}) {
    auto it = decode<list::Item>(edit(item, {"rank"}, edge));
    EXPECT_EQ(std::to_string(it.rank), edge);
    EXPECT_EQ(decode<list::Item>(jsonText(it)), it);
  }
  // Beyond 64 bits the reader refuses the text.
  std::string big = item;
  big.replace(big.find("\"rank\":1"), 8, "\"rank\":9223372036854775808");
  EXPECT_EQ(errorOf<list::Item>(big).rfind("not JSON: unsupported(offset: ", 0), 0u);
  // Large ints converted to doubles round to the nearest double.
  auto due = decode<list::Due>(edit(testing::kDue, {"t"}, "9007199254740993"));
  EXPECT_EQ(due.t, 9007199254740992.0);
}

TEST(ReadingKinds, NonFiniteDoublesFailOnlyInTheText) {
  auto due = decode<list::Due>(testing::kDue);
  due.t = std::nan("");
  PyJSON json = due.json();  // never fails
  EXPECT_EQ(json["t"]->type(), PyJSON::Type::floating);
  try {
    (void)jsonText(due);
    FAIL() << "NaN was written";
  } catch (const PyJSONError& e) {
    EXPECT_EQ(e.kind(), PyJSONError::Kind::nonFiniteFloat);
  }
  auto order = decode<list::Order>(testing::kOrder);
  order.contrib["x"] = -INFINITY;
  EXPECT_THROW((void)jsonText(order), PyJSONError);
}

TEST(ListKitEnum, WordsMatchExactlyAndOtherKeepsTheText) {
  using list::Band;
  EXPECT_EQ(Band::fromRaw("high"), Band::high);
  EXPECT_EQ(Band::fromRaw("middle").named(), Band::middle);
  for (const char* w : {"HIGH", "High", " high", "high ", "", "low"}) {
    Band b = Band::fromRaw(w);
    EXPECT_TRUE(b.isOther()) << w;
    EXPECT_EQ(b.rawValue(), w);
    EXPECT_EQ(b.description(), w);
    EXPECT_EQ(b, Band::other(w));
  }
  EXPECT_EQ(Band(), Band::fromRaw(""));
  // other built with a named word: written as that word, not equal to the member, and
  // read back as the member.
  Band hand = Band::other("high");
  EXPECT_NE(hand, Band::high);
  EXPECT_EQ(hand.rawValue(), "high");
  EXPECT_EQ(Band::fromRaw(hand.rawValue()), Band::high);
  EXPECT_NE(std::hash<Band>()(hand), std::hash<Band>()(Band::high));

  std::vector<std::string> words;
  for (const auto& m : list::Mark::known()) words.emplace_back(m.rawValue());
  EXPECT_EQ(words, (std::vector<std::string>{"done?", "stale?", "waits", "waiting", "back"}));
  std::unordered_set<Band> set = {Band::high, Band::fromRaw("high"), hand, Band::other("x")};
  EXPECT_EQ(set.size(), 3u);
}

// Every word table: its size, and every named word reads back as its own member.
template <class E>
void checkWords(size_t count) {
  const auto known = E::known();
  ASSERT_EQ(known.size(), count);
  for (size_t i = 0; i < known.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(*known[i].named()), i);
    EXPECT_EQ(E::fromRaw(known[i].rawValue()), known[i]);
    EXPECT_FALSE(known[i].rawValue().empty());
  }
}

TEST(ListKitEnum, EveryWordTable) {
  checkWords<list::Band>(2);
  checkWords<list::Kind>(2);
  checkWords<list::Reason>(5);
  checkWords<list::Group>(3);
  checkWords<list::Mark>(5);
  checkWords<list::AskKind>(3);
  checkWords<list::ObKind>(9);
  checkWords<list::SourceKind>(4);
  checkWords<list::ClosedState>(3);
  checkWords<list::ClosedBy>(2);
  checkWords<list::RowKind>(5);
  checkWords<list::ZuzudState>(4);
  checkWords<list::BriefKind>(2);
  checkWords<list::EventKind>(16);
  checkWords<list::Mode>(6);
  checkWords<Via>(9);
  checkWords<Effect>(2);
  checkWords<SayStatus>(3);
  checkWords<SayRoute>(9);
  checkWords<ActErrorCode>(20);
  EXPECT_EQ(ActErrorCode::fromRaw("pell_unavailable"), ActErrorCode::pellUnavailable);
  EXPECT_EQ(list::Mark::fromRaw("done?"), list::Mark::doneQuestion);
}

}  // namespace
}  // namespace tavrel::listkit
