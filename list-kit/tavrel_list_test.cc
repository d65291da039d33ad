// The list document: the schema rule, the reading order and errors, the written form, the
// List Zuzud views, and a realistic document from the fixtures.
#include "list-kit/tavrel_list.h"

#include <gtest/gtest.h>

#include "list-kit/list_kit_test_support.h"

namespace tavrel::listkit {
namespace {

using testing::edit;
using testing::errorOf;

TEST(TavrelList, SchemaRule) {
  struct Row {
    std::string schema;
    bool read;
  };
  const std::vector<Row> rows = {
      {"tavrel.list/1", true},
      {"tavrel.list/1.0", true},
      {"tavrel.list/1.12", true},
      {"tavrel.list/01", true},
      {"tavrel.list/0000000000000000000000000001.5", true},
      {"tavrel.list/2", false},
      {"tavrel.list/0", false},
      {"tavrel.list/1.", false},
      {"tavrel.list/1.x", false},
      {"tavrel.list/1.2.3", false},
      {"tavrel.list/", false},
      {"tavrel.list/.1", false},
      {"tavrel.list/+1", false},
      {"tavrel.list/-1", false},
      {"tavrel.list/ 1", false},
      {"tavrel.list/1 ", false},
      {"tavrel.list/\xD9\xA1", false},  // an Arabic-Indic one is no ASCII digit
      {"Tavrel.list/1", false},
      {"tavrel.list1", false},
      {"", false},
      // Majors beyond 64 bits are simply not 1.
      {"tavrel.list/18446744073709551617", false},
      {"tavrel.list/99999999999999999999999999999999999999", false},
  };
  for (const auto& r : rows) EXPECT_EQ(TavrelList::supports(r.schema), r.read) << r.schema;
  EXPECT_EQ(TavrelList::schemaID, "tavrel.list/1");
  EXPECT_EQ(TavrelList::schemaMajor, 1);
}

TEST(TavrelList, ReadingErrorsInOrder) {
  const std::string doc = testing::documentText();
  struct Row {
    std::string text, error;
  };
  const std::vector<Row> rows = {
      {"[]", "$: expected object, found array"},
      {edit(doc, {"schema"}, std::nullopt), "schema: missing"},
      {edit(doc, {"schema"}, "1"), "schema: expected string, found int"},
      {edit(edit(doc, {"schema"}, R"("tavrel.list/2")"), {"t"}, std::nullopt),
       R"(unsupported list schema "tavrel.list/2" (this kit reads tavrel.list/1))"},
      {edit(edit(doc, {"schema"}, "1"), {"t"}, std::nullopt), "schema: expected string, found int"},
      {edit(doc, {"t"}, "true"), "t: expected number, found bool"},
      {edit(doc, {"at"}, "5"), "at: expected string, found int"},
      {edit(doc, {"rev"}, "3.5"), "rev: expected int, found float"},
      {edit(doc, {"mode"}, "[]"), "mode: expected string, found array"},
      {edit(doc, {"meeting"}, "1"), "meeting: expected bool, found int"},
      {edit(doc, {"right_now"}, R"("412")"), "right_now: expected object, found string"},
      {edit(doc, {"items", 0, "id"}, std::nullopt), "items[0].id: missing"},
      {edit(doc, {"items"}, std::nullopt), "items: missing"},
      {edit(doc, {"snoozed"}, "{}"), "snoozed: expected array, found object"},
      {edit(doc, {"closed_recent"}, R"([1])"), "closed_recent[0]: expected object, found int"},
      {edit(doc, {"counts"}, "[]"), "counts: expected object, found array"},
      {edit(doc, {"digest"}, "null"), "digest: expected string, found null"},
      {edit(doc, {"events"}, R"([{"id": 1}])"), "events[0].t: missing"},
      // The engine's list builder can write null where these are required; each fails.
      {edit(doc, {"items", 0, "rank"}, "null"), "items[0].rank: expected int, found null"},
      {edit(doc, {"items", 0, "band"}, "null"), "items[0].band: expected string, found null"},
      {edit(doc, {"items", 2, "due", "at"}, "null"),
       "items[2].due.at: expected string, found null"},
      {edit(doc, {"right_now"}, R"({"task_id": 1, "reason": null, "reason_text": "x"})"),
       "right_now.reason: expected string, found null"},
      {edit(doc, {"right_now"}, R"({"task_id": 1, "reason": "top", "reason_text": null})"),
       "right_now.reason_text: expected string, found null"},
      {edit(
           doc, {"snoozed"},
           R"([{"id": 1, "key": "k", "title": "t", "until": null, "wake": {"action": "wake", "task_id": 1}}])"),
       "snoozed[0].until: expected number, found null"},
      {edit(
           doc, {"closed_recent"},
           R"([{"id": 1, "key": "k", "title": "t", "state": "closed", "t": null, "by": "you", "undo": {}}])"),
       "closed_recent[0].t: expected number, found null"},
      {edit(doc, {"events"}, R"([{"id": 1, "t": 2, "kind": null, "data": {}}])"),
       "events[0].kind: expected string, found null"},
  };
  for (const auto& r : rows) EXPECT_EQ(errorOf<TavrelList>(r.text), r.error) << r.text;
}

TEST(TavrelList, WrittenForm) {
  const std::string doc = testing::documentText();
  auto read = [](const std::string& t) { return decode<TavrelList>(t); };

  auto minor = read(edit(doc, {"schema"}, R"("tavrel.list/1.7")"));
  EXPECT_EQ(minor.schema, "tavrel.list/1.7");
  EXPECT_EQ(*minor.json()["schema"], PyJSON("tavrel.list/1.7"));

  auto t5 = read(edit(doc, {"t"}, "5"));
  EXPECT_EQ(t5.t, 5.0);
  EXPECT_EQ(t5.json()["t"]->type(), PyJSON::Type::floating);

  auto nulls = read(edit(edit(edit(doc, {"at"}, "null"), {"mode"}, "null"), {"right_now"}, "null"));
  EXPECT_FALSE(nulls.at);
  EXPECT_FALSE(nulls.mode);
  EXPECT_FALSE(nulls.rightNow);
  for (const char* key : {"at", "mode", "right_now"}) EXPECT_TRUE(nulls.json()[key]->isNull());

  auto odd = read(edit(doc, {"mode"}, R"("deep_work")"));
  EXPECT_EQ(*odd.json()["mode"], PyJSON("deep_work"));

  // events: left out when absent, [] when present and empty.
  auto noEvents = read(doc);
  EXPECT_FALSE(noEvents.events);
  EXPECT_FALSE(noEvents.json()["events"]);
  auto empty = read(edit(doc, {"events"}, "[]"));
  ASSERT_TRUE(empty.events);
  EXPECT_TRUE(empty.events->empty());
  EXPECT_EQ(*empty.json()["events"], PyJSON(PyJSON::Array{}));

  // The raw members: left out when absent, a stored null kept and written back.
  EXPECT_FALSE(noEvents.json()["zuzud_status"]);
  auto nullStatus = read(edit(doc, {"zuzud_status"}, "null"));
  ASSERT_TRUE(nullStatus.zuzudStatus);
  EXPECT_TRUE(nullStatus.json()["zuzud_status"]->isNull());
  EXPECT_FALSE(nullStatus.zuzud());
  EXPECT_NE(nullStatus, noEvents);

  // Unknown keys are ignored and not written; an empty items array stays an array.
  auto extra = read(edit(doc, {"colour"}, R"("red")"));
  EXPECT_EQ(extra, noEvents);
  EXPECT_FALSE(extra.json()["colour"]);
  auto none = read(edit(doc, {"items"}, "[]"));
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(*none.json()["items"], PyJSON(PyJSON::Array{}));

  // The keys in their fixed order.
  PyJSON full = read(edit(edit(doc, {"events"}, "[]"), {"brief"}, "{}")).json();
  EXPECT_EQ(full.objectValue()->keys(),
            (std::vector<std::string>{"schema", "t", "at", "rev", "mode", "meeting", "right_now",
                                      "items", "snoozed", "closed_recent", "counts", "digest",
                                      "events", "brief"}));
  // A document built with a schema the kit does not read writes normally.
  TavrelList built = read(doc);
  built.schema = "tavrel.list/2";
  EXPECT_EQ(*built.json()["schema"], PyJSON("tavrel.list/2"));
  EXPECT_EQ(errorOf<TavrelList>(jsonText(built)),
            R"(unsupported list schema "tavrel.list/2" (this kit reads tavrel.list/1))");
}

TEST(TavrelList, ZuzudViewsSwallowWhatTheyCannotRead) {
  const std::string doc = testing::documentText();
  auto read = [](const std::string& t) { return decode<TavrelList>(t); };

  auto plain = read(doc);
  EXPECT_FALSE(plain.zuzud());
  EXPECT_FALSE(plain.brief());
  EXPECT_TRUE(plain.questions().empty());

  // A bare state word is a status of that state alone.
  auto word = read(edit(doc, {"zuzud_status"}, R"("paused")"));
  ASSERT_TRUE(word.zuzud());
  EXPECT_EQ(word.zuzud()->state, list::ZuzudState::paused);

  auto bad = read(edit(edit(edit(doc, {"zuzud_status"}, "12"), {"brief"}, R"({"kind": "evening"})"),
                       {"asks"}, R"({"id": 1, "question": "q"})"));
  EXPECT_FALSE(bad.zuzud());
  EXPECT_FALSE(bad.brief());
  EXPECT_TRUE(bad.questions().empty());
  EXPECT_EQ(*bad.json()["zuzud_status"], PyJSON(int64_t{12}));

  auto asks = read(
      edit(doc, {"asks"},
           R"([{"id": 1, "question": "first"}, {"id": 2}, {"id": 3, "question": "third"}, "x"])"));
  auto qs = asks.questions();
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].question, "first");
  EXPECT_EQ(qs[1].id, 3);
}

TEST(TavrelList, RealisticDocumentFromTheFixtures) {
  const std::string text = testing::fixture("document.json");
  ASSERT_FALSE(text.empty());
  TavrelList list = decode<TavrelList>(text);
  // The fixture is in written form: the canonical texts agree.
  EXPECT_EQ(jsonText(list), PyJSON::parse(text).jdump());
  EXPECT_EQ(decodeUTF8<TavrelList>(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(text.data()), text.size())),
            list);

  EXPECT_EQ(list.rev, 184);
  EXPECT_EQ(list.mode, list::Mode::focused);
  ASSERT_EQ(list.items.size(), 3u);
  const auto& first = list.items[0];
  EXPECT_EQ(first.obKind, list::ObKind::askedOfMe);
  EXPECT_EQ(first.order.contrib.at("repeat"), 0.75);
  EXPECT_EQ(first.merged[0].unmerge, ActAction(ActAction::Unmerge{412, 9002}));
  EXPECT_EQ(first.words[0].undo, ActAction(ActAction::Undo{31}));
  ASSERT_TRUE(first.zuzud);
  EXPECT_EQ(first.zuzud->pieces.size(), 2u);
  EXPECT_FALSE(first.zuzud->calendarKey);
  EXPECT_FALSE(list.items[1].zuzud);
  ASSERT_TRUE(list.items[1].back);
  EXPECT_EQ(list.items[1].back->closeAgain, ActAction(ActAction::Done{415}));
  EXPECT_EQ(list.items[2].zuzud->rowKind, list::RowKind::event);
  EXPECT_EQ(list.items[2].zuzud->joinURL, "https://meet.example.com/abc-defg-hij");
  EXPECT_EQ(list.snoozed[0].undo, ActAction(ActAction::Undo{30}));
  EXPECT_EQ(list.closedRecent[1].state, list::ClosedState::notTask);
  EXPECT_EQ(list.closedRecent[1].by, list::ClosedBy::record);
  ASSERT_TRUE(list.events);
  EXPECT_EQ((*list.events)[1].kind, list::EventKind::other("zuzud"));
  EXPECT_TRUE((*list.events)[2].data.isNull());

  ASSERT_TRUE(list.zuzud());
  EXPECT_EQ(list.zuzud()->state, list::ZuzudState::upToDate);
  EXPECT_EQ(list.zuzud()->unsorted[0].id, 421);
  EXPECT_EQ(list.brief()->taskIDs, (std::vector<int64_t>{412, 420}));
  auto qs = list.questions();
  ASSERT_EQ(qs.size(), 2u);  // the middle question's text is a number
  EXPECT_EQ(qs[1].id, 7);
}

}  // namespace
}  // namespace tavrel::listkit
