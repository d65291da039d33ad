// The records of the list document: each record's edge cases as a table of what a text
// reads and writes as (its canonical text, or the error it fails with).
#include <gtest/gtest.h>

#include "list-kit/list_kit_test_support.h"
#include "list-kit/tavrel_list.h"

namespace tavrel::listkit {
namespace {

using testing::edit;
using testing::itemText;

// The canonical text of the record `text` reads as, or the error text.
template <class R>
std::string canon(const std::string& text) {
  try {
    return jsonText(decode<R>(text));
  } catch (const ListKitError& e) {
    return e.description();
  }
}

struct Row {
  std::string got, want;
};

void check(const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

const std::string kWake = R"({"action":"wake","task_id":5})";
const std::string kSnoozed =
    R"({"id":5,"key":"k","title":"T","until":1767600000.0,"wake":)" + kWake + "}";
const std::string kClosed =
    R"({"id":6,"key":"k","title":"T","state":"closed","t":1767600000.0,"by":"you",)"
    R"("undo":{"action":"reopen","task_id":6}})";
const std::string kBack =
    R"({"said_id":3,"action":"done","t":1767600000.0,"why":"you said it came back",)"
    R"("undo":{"action":"undo","said_id":3},"close_again":{"action":"done","task_id":1}})";

TEST(ListItem, EdgeCases) {
  const std::string item = itemText(1);
  check({
      {canon<list::Item>(edit(item, {"rank"}, "3.0")), "rank: expected int, found float"},
      {canon<list::Item>(edit(item, {"marks"}, R"(["done?", 5])")),
       "marks[1]: expected string, found int"},
      {canon<list::Item>(edit(item, {"order"}, std::nullopt)), "order: missing"},
      {canon<list::Item>(edit(item, {"time"}, R"({"today_s": 1})")), "time.total_s: missing"},
      {canon<list::Item>(edit(item, {"due", "at"}, std::nullopt)), "due.at: missing"},
      {canon<list::Item>(edit(item, {"asks"}, R"([{"id": 1, "kind": "step", "text": "x"}])")),
       "asks[0].t: missing"},
      {canon<list::Item>(edit(item, {"things"}, R"([{"key": "k"}])")), "things[0].kind: missing"},
      {canon<list::Item>(edit(item, {"merged"}, R"([{"obligation_id": 1, "text": "x"}])")),
       "merged[0].unmerge: missing"},
      {canon<list::Item>(edit(item, {"back"}, "7")), "back: expected object, found int"},
      {canon<list::Item>(edit(item, {"words"}, R"([{"action": "start", "t": 1}])")),
       "words[0].undo: missing"},
  });

  auto read = [&](const std::string& text) { return decode<list::Item>(text); };
  // first_t as an int reads as a double and is written as a float.
  auto a = read(edit(item, {"first_t"}, "5"));
  EXPECT_EQ(a.firstT, 5.0);
  EXPECT_EQ(a.json()["first_t"]->type(), PyJSON::Type::floating);
  // Unknown words are kept, case included, and written back.
  auto b =
      read(edit(edit(item, {"band"}, R"("low")"), {"marks"}, R"(["category:travel", "done?"])"));
  EXPECT_EQ(b.band, list::Band::other("low"));
  EXPECT_EQ(b.marks[0], list::Mark::other("category:travel"));
  EXPECT_EQ(b.marks[1], list::Mark::doneQuestion);
  EXPECT_EQ(*b.json()["band"], PyJSON("low"));
  EXPECT_EQ(read(edit(item, {"band"}, R"("High")")).band, list::Band::other("High"));
  // Absent and null optionals read the same and are written as null.
  for (const char* key : {"context", "context_note", "ob_kind", "counterparty", "where", "project",
                          "due", "first_t", "touch_t", "back"}) {
    auto missing = read(edit(item, {key}, std::nullopt));
    auto null = read(edit(item, {key}, "null"));
    EXPECT_EQ(missing, null) << key;
    EXPECT_TRUE(missing.json()[key]->isNull()) << key;
  }
  // Unknown keys are ignored and not written back.
  auto c = read(edit(item, {"colour"}, R"("red")"));
  EXPECT_EQ(c, read(item));
  EXPECT_FALSE(c.json()["colour"]);
}

TEST(ListItem, WrittenKeysAndTheZuzudLine) {
  const std::string item = itemText(1);
  auto plain = decode<list::Item>(item);
  EXPECT_FALSE(plain.zuzud);
  const PyJSON plainJSON = plain.json();
  const PyJSONObject& keys = *plainJSON.objectValue();
  ASSERT_EQ(keys.count(), 31);
  EXPECT_EQ(keys.keys().front(), "id");
  EXPECT_EQ(keys.keys()[7], "new");
  EXPECT_EQ(keys.keys().back(), "words");

  // "row_kind", whatever its value, marks a zuzud line; other zuzud keys alone do not.
  auto nullKind = decode<list::Item>(edit(edit(item, {"row_kind"}, "null"), {"why"}, R"("x")"));
  ASSERT_TRUE(nullKind.zuzud);
  EXPECT_EQ(nullKind.zuzud->rowKind, list::RowKind::task);
  EXPECT_EQ(nullKind.zuzud->why, "x");
  EXPECT_FALSE(decode<list::Item>(edit(item, {"why"}, R"("x")")).zuzud);

  auto line = decode<list::Item>(
      edit(edit(item, {"row_kind"}, R"("event")"), {"join_url"}, R"("https://meet/x")"));
  const PyJSON lineJSON = line.json();
  const PyJSONObject& all = *lineJSON.objectValue();
  std::vector<std::string> tail(all.keys().begin() + 31, all.keys().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"row_kind", "why", "closes_when", "anchor", "pieces",
                                            "waiting_on", "pointer_url", "join_url"}));
  EXPECT_EQ(decode<list::Item>(jsonText(line)), line);
}

TEST(ListItem, OrderDueRightNowTimeAndAsks) {
  check({
      {canon<list::Order>(R"({"why": "w", "moved": true})"), "contrib: missing"},
      {canon<list::Order>(R"({"contrib": null, "score": 1})"),
       "contrib: expected object, found null"},
      {canon<list::Order>(R"({"contrib": {"a": 1, "b": "2"}, "score": 1})"),
       "contrib.b: expected number, found string"},
      {canon<list::Order>(
           R"({"score": -0.0, "why": "", "contrib": {"x": -0.0, "y": 2}, "moved": false})"),
       R"({"contrib":{"x":-0.0,"y":2.0},"moved":false,"score":0.0,"why":""})"},
      {canon<list::Due>(R"({"t": 5, "at": "a", "day": "d", "label": "l"})"),
       R"({"at":"a","day":"d","label":"l","t":5.0})"},
      {canon<list::Due>(R"({"t": 5, "at": null, "day": "d", "label": "l"})"),
       "at: expected string, found null"},
      {canon<list::RightNow>(
           R"({"task_id": 4, "reason": "on_it", "reason_text": "r", "since": null})"),
       R"({"pending_task_id":null,"reason":"on_it","reason_text":"r","since":null,"task_id":4})"},
      {canon<list::RightNow>(
           R"({"task_id": 4, "reason": "zen", "reason_text": "r", "pending_task_id": 7.0})"),
       "pending_task_id: expected int, found float"},
      {canon<list::RightNow>(R"({"task_id": 4, "reason": "zen", "reason_text": "r", "since": 3})"),
       R"({"pending_task_id":null,"reason":"zen","reason_text":"r","since":3.0,"task_id":4})"},
      {canon<list::TimeOn>(R"({"today_s": 90.5, "total_s": 100})"),
       "today_s: expected int, found float"},
      {canon<list::Ask>(R"({"id": 1, "kind": "nudge", "text": "t", "t": 2})"),
       R"({"id":1,"kind":"nudge","t":2.0,"text":"t"})"},
  });
  // The contrib keys in insertion order, which is what the writer chose.
  PyJSON contrib =
      *decode<list::Order>(
           R"({"score": 1.0, "why": "", "contrib": {"b": 1, "a": 2, "B": 3, "": 4, "é": 5}, "moved": false})")
           .json()["contrib"];
  EXPECT_EQ(contrib.objectValue()->keys(), (std::vector<std::string>{"", "B", "a", "b", "é"}));
  EXPECT_EQ(decode<list::Order>(R"({"score":1.0,"why":"","contrib":{},"moved":true})").json(),
            PyJSON::parse(R"({"score":1.0,"why":"","contrib":{},"moved":true})"));
  auto zero = decode<list::Order>(R"({"score": -0.0, "why": "", "contrib": {}, "moved": false})");
  EXPECT_EQ(decode<list::Order>(jsonText(zero)), zero);  // -0.0 == 0.0
}

TEST(ListEvidence, EdgeCases) {
  const std::string ob =
      R"({"id": 1, "kind": "asked_of_me", "band": "high", "text": "t", "moments": ["m1"], "state": "open"})";
  const std::string merged =
      R"({"obligation_id": 2, "text": "t", "unmerge": {"action": "unmerge", "task_id": 1, "obligation_id": 2}})";
  check({
      {canon<list::Thing>(R"({"key": "k", "kind": "file"})"),
       R"({"app":null,"key":"k","kind":"file","title":null,"url":null})"},
      {canon<list::Obligation>(edit(ob, {"opened_t"}, "1700000000")),
       R"({"band":"high","id":1,"kind":"asked_of_me","moments":["m1"],"opened_t":1700000000.0,"state":"open","text":"t","thing_key":null,"with":null})"},
      {canon<list::Obligation>(edit(ob, {"id"}, "1.0")), "id: expected int, found float"},
      {canon<list::Obligation>(edit(ob, {"moments"}, "[]")),
       R"({"band":"high","id":1,"kind":"asked_of_me","moments":[],"opened_t":null,"state":"open","text":"t","thing_key":null,"with":null})"},
      {canon<list::Obligation>(edit(ob, {"moments"}, std::nullopt)), "moments: missing"},
      {canon<list::Obligation>(edit(ob, {"moments"}, "null")),
       "moments: expected array, found null"},
      {canon<list::Obligation>(edit(ob, {"moments"}, R"(["a", 2])")),
       "moments[1]: expected string, found int"},
      {canon<list::Obligation>(edit(edit(ob, {"kind"}, std::nullopt), {"state"}, "3")),
       "kind: missing"},
      {canon<list::Source>(R"({"kind": "Record"})"),
       R"({"app":null,"kind":"Record","record_key":null,"url":null})"},
      {canon<list::Merged>(edit(merged, {"obligation_id"}, "2.0")),
       "obligation_id: expected int, found float"},
      {canon<list::Merged>(edit(merged, {"unmerge"}, R"({"split": true})")),
       R"({"into":null,"obligation_id":2,"text":"t","unmerge":{"split":true}})"},
      {canon<list::Merged>(edit(merged, {"unmerge"}, "null")),
       "unmerge: expected object, found null"},
      {canon<list::Thing>("[]"), "$: expected object, found array"},
      {canon<list::Thing>(R"({"key": "k"})"), "kind: missing"},
  });
  // The path of a record inside a document.
  try {
    (void)list::Thing::fromJSON(PyJSON::parse(R"({"key": "k"})"), "items[2].things[0]");
    FAIL();
  } catch (const ListKitError& e) {
    EXPECT_EQ(e.description(), "items[2].things[0].kind: missing");
  }
  // other with a named word is written as that word and reads back as the member.
  list::Source src;
  src.kind = list::SourceKind::other("record");
  auto back = list::Source::fromJSON(src.json());
  EXPECT_EQ(back.kind, list::SourceKind::record);
  EXPECT_NE(back, src);
}

TEST(ListRows, EdgeCases) {
  check({
      {canon<list::Snoozed>(edit(kSnoozed, {"until"}, "null")),
       "until: expected number, found null"},
      {canon<list::Snoozed>(kSnoozed),
       R"({"context":null,"context_note":null,"due":null,"id":5,"key":"k","said_id":null,"title":"T","undo":null,"until":1767600000.0,"until_at":null,"wake":{"action":"wake","task_id":5},"where":null})"},
      {canon<list::Snoozed>(edit(kSnoozed, {"until"}, "1767600000")),
       canon<list::Snoozed>(kSnoozed)},
      {canon<list::Snoozed>(edit(kSnoozed, {"undo"}, "null")), canon<list::Snoozed>(kSnoozed)},
      {canon<list::Snoozed>(edit(kSnoozed, {"undo"}, R"("undo")")),
       "undo: expected object, found string"},
      {canon<list::Snoozed>(edit(kSnoozed, {"wake"}, std::nullopt)), "wake: missing"},
      {canon<list::Snoozed>(edit(kSnoozed, {"wake"}, "null")), "wake: expected object, found null"},
      {canon<list::Snoozed>(edit(kSnoozed, {"due"}, R"("soon")")),
       "due: expected object, found string"},
      {canon<list::Snoozed>(edit(kSnoozed, {"due"}, R"({"t": 1})")), "due.at: missing"},
      {canon<list::Snoozed>(edit(kSnoozed, {"said_id"}, "4.0")),
       "said_id: expected int, found float"},
      {canon<list::Closed>(edit(kClosed, {"t"}, "null")), "t: expected number, found null"},
      {canon<list::Closed>(edit(kClosed, {"undo"}, std::nullopt)), "undo: missing"},
      {canon<list::Closed>(edit(kClosed, {"undo"}, R"({"why": 1})")),
       R"({"by":"you","context":null,"context_note":null,"due":null,"id":6,"key":"k","rule":null,"state":"closed","t":1767600000.0,"title":"T","undo":{"why":1},"where":null})"},
      {canon<list::Closed>(edit(edit(kClosed, {"state"}, R"("merged")"), {"by"}, R"("Record")")),
       R"({"by":"Record","context":null,"context_note":null,"due":null,"id":6,"key":"k","rule":null,"state":"merged","t":1767600000.0,"title":"T","undo":{"action":"reopen","task_id":6},"where":null})"},
      {canon<list::Closed>(edit(kClosed, {"id"}, "6.0")), "id: expected int, found float"},
      {canon<list::Closed>(edit(edit(kClosed, {"title"}, "1"), {"undo"}, std::nullopt)),
       "title: expected string, found int"},
  });
}

TEST(ZuzudLine, ReadsLenientlyAndWritesFlat) {
  auto line = [](const std::string& text) {
    return jsonText(list::ZuzudLine::fromJSON(PyJSON::parse(text)));
  };
  const std::string empty =
      R"({"anchor":null,"closes_when":null,"pieces":[],"pointer_url":null,"row_kind":"task","waiting_on":null,"why":null})";
  check({
      {line("{}"), empty},
      {line(R"({"row_kind": null})"), empty},
      {line(R"({"row_kind": 5, "why": 12})"), empty},
      {line(R"({"row_kind": "meeting"})"),
       R"({"anchor":null,"closes_when":null,"pieces":[],"pointer_url":null,"row_kind":"meeting","waiting_on":null,"why":null})"},
      {line(R"({"anchor": {"start": 5}})"),
       R"({"anchor":{"end":null,"start":5.0},"closes_when":null,"pieces":[],"pointer_url":null,"row_kind":"task","waiting_on":null,"why":null})"},
      {line(R"({"anchor": {"start": 5, "end": "x"}})"), line(R"({"anchor": {"start": 5.0}})")},
      {line(R"({"anchor": {"end": 7.5}})"), empty},
      {line(R"({"anchor": "x"})"), empty},
      {line(R"({"anchor": {"start": "5"}})"), empty},
      {line(
           R"({"pieces": [{"id": 1, "title": "A"}, {"id": 2.0, "title": "B"}, {"title": "C"}, 7, {"id": 3, "title": "D", "state": "done"}, {"id": true, "title": "E"}, {"id": 4, "title": 5}]})"),
       R"({"anchor":null,"closes_when":null,"pieces":[{"id":1,"state":"listed","title":"A"},{"id":3,"state":"done","title":"D"}],"pointer_url":null,"row_kind":"task","waiting_on":null,"why":null})"},
      {line(R"({"calendar_key": ""})"),
       R"({"anchor":null,"calendar_key":"","closes_when":null,"pieces":[],"pointer_url":null,"row_kind":"task","waiting_on":null,"why":null})"},
      {canon<list::ZuzudLine>("[]"), "$: expected object, found array"},
  });
  EXPECT_EQ(list::ZuzudLine::fromJSON(PyJSON::parse("{}")).fields().size(), 7u);
  EXPECT_EQ(list::ZuzudLine::fromJSON(PyJSON::parse(R"({"row_kind": "Task"})")).rowKind,
            list::RowKind::other("Task"));
  auto withCal = list::ZuzudLine::fromJSON(PyJSON::parse(R"({"calendar_key": ""})"));
  EXPECT_EQ(withCal.calendarKey, "");
  EXPECT_EQ(list::ZuzudLine::fromJSON(withCal.json()), withCal);
}

TEST(SaidTraces, EdgeCases) {
  const std::string word =
      R"({"said_id": 2, "action": "start", "t": 1, "undo": {"action": "undo", "said_id": 2}})";
  check({
      {canon<list::Back>(edit(kBack, {"close_again"}, std::nullopt)), "close_again: missing"},
      {canon<list::Back>(edit(kBack, {"close_again"}, "null")),
       "close_again: expected object, found null"},
      {canon<list::Back>(edit(edit(kBack, {"why"}, std::nullopt), {"undo"}, std::nullopt)),
       "why: missing"},
      {canon<list::Back>(edit(kBack, {"undo"}, R"({"action": "rewind", "said_id": 3})")),
       R"({"action":"done","close_again":{"action":"done","task_id":1},"said_id":3,"t":1767600000.0,"undo":{"action":"rewind","said_id":3},"why":"you said it came back"})"},
      {canon<list::Back>(R"("back")"), "$: expected object, found string"},
      {canon<list::Word>(edit(word, {"said_id"}, "null")),
       R"({"action":"start","said_id":null,"t":1.0,"undo":{"action":"undo","said_id":2}})"},
      {canon<list::Word>(edit(word, {"said_id"}, std::nullopt)),
       canon<list::Word>(edit(word, {"said_id"}, "null"))},
      {canon<list::Word>(edit(word, {"said_id"}, "4.0")), "said_id: expected int, found float"},
      {canon<list::Word>(edit(word, {"t"}, R"("noon")")), "t: expected number, found string"},
  });
  // Read as an item's back trace, the path starts at "back".
  try {
    (void)list::Back::fromJSON(PyJSON::parse(edit(kBack, {"close_again"}, std::nullopt)), "back");
    FAIL();
  } catch (const ListKitError& e) {
    EXPECT_EQ(e.description(), "back.close_again: missing");
  }
}

TEST(ZuzudRecords, StatusBriefAndQuestion) {
  auto status = [](const std::string& t) { return canon<list::ZuzudStatus>(t); };
  check({
      {status(R"("paused")"),
       R"({"as_of":null,"pending":0,"since":null,"state":"paused","unsorted":[]})"},
      {status("{}"), R"({"as_of":null,"pending":0,"since":null,"state":"","unsorted":[]})"},
      {status(R"({"state": "Sorting", "as_of": 5, "since": "x"})"),
       R"({"as_of":5.0,"pending":0,"since":null,"state":"Sorting","unsorted":[]})"},
      {status(R"({"pending": -3})"), status("{}")},
      {status(R"({"pending": 2.0})"), status("{}")},
      {status(R"({"pending": "2"})"), status("{}")},
      {status(R"({"pending": 7})"),
       R"({"as_of":null,"pending":7,"since":null,"state":"","unsorted":[]})"},
      {status(
           R"({"unsorted": [{"title": "A", "id": 4}, {"id": 5}, "x", {"title": "B", "id": 6.0, "with": 3}]})"),
       R"({"as_of":null,"pending":0,"since":null,"state":"","unsorted":[{"id":4,"title":"A","with":null},{"id":null,"title":"B","with":null}]})"},
      {status("12"), "zuzud_status: expected object, found int"},
      {canon<list::Brief>(R"({"kind": "morning"})"), "brief.text: expected string, found null"},
      {canon<list::Brief>(R"({"text": 3})"), "brief.text: expected string, found int"},
      {canon<list::Brief>(R"({"text": "t", "task_ids": [1, "2", 3.0, 4], "kind": 5})"),
       R"({"kind":"","t":null,"task_ids":[1,4],"text":"t"})"},
      {canon<list::Brief>("[]"), "brief: expected object, found array"},
      {canon<list::Question>(R"({"question": "q"})"), "asks[].id: expected int, found null"},
      {canon<list::Question>(R"({"id": 1.0, "question": "q"})"),
       "asks[].id: expected int, found float"},
      {canon<list::Question>(R"({"id": 1, "question": 2})"),
       "asks[].question: expected string, found int"},
      {canon<list::Question>(
           R"({"id": 1, "question": "q", "options": ["yes", 2, null, "no"], "t": 3, "task_id": 2.0})"),
       R"({"id":1,"options":["yes","no"],"question":"q","t":3.0,"task_id":null})"},
  });
}

TEST(CountsAndEvents, EdgeCases) {
  const std::string doc = testing::documentText();
  const std::string event =
      R"({"id": 1, "t": 1700000000, "kind": "close", "data": {"b": 1, "a": [true]}})";
  check({
      {canon<TavrelList>(edit(doc, {"counts", "folded"}, "2.0")),
       "counts.folded: expected int, found float"},
      {canon<TavrelList>(edit(doc, {"counts", "abandoned"}, std::nullopt)),
       "counts.abandoned: missing"},
      {canon<TavrelList>(
           edit(edit(doc, {"counts", "high"}, std::nullopt), {"counts", "kept_low"}, std::nullopt)),
       "counts.high: missing"},
      {canon<TavrelList>(edit(doc, {"counts"}, std::nullopt)), "counts: missing"},
      {canon<list::ListEvent>(event),
       R"({"data":{"a":[true],"b":1},"id":1,"kind":"close","t":1700000000.0,"task_id":null})"},
      {canon<list::ListEvent>(edit(event, {"data"}, "null")),
       R"({"data":null,"id":1,"kind":"close","t":1700000000.0,"task_id":null})"},
      {canon<TavrelList>(edit(doc, {"events"}, "[" + edit(event, {"data"}, std::nullopt) + "]")),
       "events[0].data: missing"},
      {canon<list::ListEvent>(edit(event, {"kind"}, R"("zuzud")")),
       R"({"data":{"a":[true],"b":1},"id":1,"kind":"zuzud","t":1700000000.0,"task_id":null})"},
      {canon<list::ListEvent>(edit(event, {"kind"}, "3")), "kind: expected string, found int"},
      {canon<list::ListEvent>(edit(event, {"task_id"}, "null")), canon<list::ListEvent>(event)},
      {canon<list::ListEvent>(edit(event, {"id"}, "7.0")), "id: expected int, found float"},
  });
  EXPECT_EQ(decode<TavrelList>(edit(doc, {"mode"}, R"("Focused")")).mode,
            list::Mode::other("Focused"));
  EXPECT_EQ(decode<TavrelList>(edit(doc, {"mode"}, R"("low")")).mode, list::Mode::low);
  // data compares exactly: an int is not a float.
  EXPECT_NE(decode<list::ListEvent>(edit(event, {"data"}, "1")),
            decode<list::ListEvent>(edit(event, {"data"}, "1.0")));
}

}  // namespace
}  // namespace tavrel::listkit
