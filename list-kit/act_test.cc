// Acts, their times and the act request: lenient reading into `other`, name normalization,
// the fixed writing order, and the strict request keys.
#include "list-kit/act.h"

#include <gtest/gtest.h>

#include "list-kit/list_kit_test_support.h"

namespace tavrel::listkit {
namespace {

using A = ActAction;
using testing::errorOf;

// The act's object in insertion order, as json.dumps writes it by default.
std::string writtenAct(const ActAction& act) { return act.json().dumps(false); }
std::string written(const ActRequest& r) { return r.json().dumps(false); }

TEST(ActAction, ReadsKnownActsAndWritesThemInOrder) {
  struct Row {
    std::string in;
    ActAction want;
    std::string out;  // insertion order; empty: the input unchanged
  };
  A::Add add;
  add.title = "Call Anna";
  add.start = true;
  add.until = Until::word(UntilWord::tonight);
  add.due = Until::epoch(1767600000.0);
  add.refs = std::vector<std::string>{"mail:1"};
  const std::vector<Row> rows = {
      {R"({"action": "done", "task_id": 7})", A::Done{7}, ""},
      {R"({"task_id": 7, "action": " Done "})", A::Done{7}, R"({"action": "done", "task_id": 7})"},
      {R"({"action": "not-task", "task_id": 1})", A::NotATask{1},
       R"({"action": "not_a_task", "task_id": 1})"},
      {R"({"action": "NOT_A_TASK", "task_id": 1})", A::NotATask{1},
       R"({"action": "not_a_task", "task_id": 1})"},
      {R"({"action": "Not-A-Task", "task_id": 1, "extra": [1]})", A::NotATask{1},
       R"({"action": "not_a_task", "task_id": 1})"},
      {R"({"action": "snooze", "task_id": 3, "until": 1767600000})",
       A::Snooze{3, Until::epoch(1767600000.0)},
       R"({"action": "snooze", "task_id": 3, "until": 1767600000.0})"},
      {R"({"action": "snooze", "task_id": 3, "until": null})", A::Snooze{3, std::nullopt},
       R"({"action": "snooze", "task_id": 3})"},
      {R"({"action": "add", "title": "Call Anna", "start": true, "until": "tonight", "due": 1767600000.0, "refs": ["mail:1"]})",
       add, ""},
      {R"({"action": "add", "title": "x", "start": false})", A::Add{"x", false, {}, {}, {}},
       R"({"action": "add", "title": "x"})"},
      {R"({"action": "add", "title": "x", "start": null})", A::Add{"x", false, {}, {}, {}},
       R"({"action": "add", "title": "x"})"},
      {R"({"action": "move", "task_id": 4})", A::Move{4, std::nullopt},
       R"({"action": "move", "task_id": 4, "after": null})"},
      {R"({"action": "focus", "task_ids": []})", A::Focus{std::vector<int64_t>{}, std::nullopt},
       ""},
      {R"({"action": "focus"})", A::Focus{}, ""},
      {R"({"action": "rule", "person": "Anna", "effect": "MORE_IMPORTANT"})",
       A::Rule{"Anna", Effect::other("MORE_IMPORTANT")}, ""},
      {R"({"action": "rule", "person": "Anna", "effect": "more_important"})",
       A::Rule{"Anna", Effect::moreImportant}, ""},
      {R"({"action": "waiting_on", "with": "Bob"})", A::WaitingOn{{}, {}, "Bob"}, ""},
      {R"({"action": "ask_done", "ask_id": 9})", A::AskDone{9}, ""},
      {R"({"action": "unmerge", "task_id": 2, "obligation_id": 5})", A::Unmerge{2, 5}, ""},
      {R"({"action": "undo", "said_id": 11})", A::Undo{11}, ""},
      {R"({"action": "say", "text": "done with the report"})", A::Say{"done with the report"}, ""},
      {R"({"action": "list"})", A::List{}, ""},
      {R"({"action": "rename", "task_id": 2, "title": ""})", A::Rename{2, ""}, ""},
      {R"({"action": "batch", "commands": []})", A::Batch{}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    ActAction act = decode<ActAction>(r.in);
    EXPECT_EQ(act, r.want);
    EXPECT_EQ(writtenAct(act), r.out.empty() ? r.in : r.out);
    EXPECT_EQ(decode<ActAction>(jsonText(act)), act);
  }
}

TEST(ActAction, WhatCannotBeReadIsOtherHeldWhole) {
  const std::vector<std::string> rows = {
      R"({"action": "done"})",
      R"({"action": "done", "task_id": 7.0})",
      R"({"action": "done", "task_id": "7"})",
      R"({"action": "done", "task_id": null})",
      R"({"action": "frobnicate", "task_id": 7})",
      R"({"task_id": 7})",
      R"({"action": 5})",
      R"({})",
      R"({"action": "add", "title": "x", "start": 1})",
      R"({"action": "snooze", "task_id": 1, "until": true})",
      R"({"action": "snooze", "task_id": 1, "until": [1]})",
      R"({"action": "focus", "task_ids": [1, "2"]})",
      R"({"action": "focus", "task_ids": [1.0]})",
      R"({"action": "add", "title": "x", "refs": ["a", 1]})",
      R"({"action": "batch", "commands": [{"action": "done", "task_id": 1}, 3]})",
      R"({"action": "batch"})",
      R"({"action": "batch", "commands": null})",
      R"({"action": "rule", "person": "p", "effect": 1})",
      R"({"action": "Say", "text": {"t": 1}})",
  };
  for (const auto& in : rows) {
    SCOPED_TRACE(in);
    ActAction act = decode<ActAction>(in);
    ASSERT_EQ(act.kind(), A::Case::other);
    EXPECT_EQ(act.json(), PyJSON::parse(in));
    EXPECT_EQ(writtenAct(act), in);
  }
  // The name of `other` is its action text unchanged, or "" when it has none.
  EXPECT_EQ(decode<ActAction>(R"({"action": " Done "})").name(), " Done ");
  EXPECT_EQ(decode<ActAction>(R"({"action": 5})").name(), "");
  EXPECT_EQ(decode<ActAction>(R"({"x": 1})").name(), "");
  EXPECT_EQ(ActAction(A::NotATask{1}).name(), "not_a_task");
  // Only a value that is not an object is an error.
  EXPECT_EQ(errorOf<ActAction>("[]"), "$: expected object, found array");
  EXPECT_EQ(errorOf<ActAction>("null"), "$: expected object, found null");
}

TEST(ActAction, BatchElementsDegradeOnTheirOwn) {
  ActAction act = decode<ActAction>(
      R"({"action": "batch", "commands": [{"action": "done", "task_id": 1}, {"action": "zap"}]})");
  const auto* batch = act.as<A::Batch>();
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->commands.size(), 2u);
  EXPECT_EQ(batch->commands[0], ActAction(A::Done{1}));
  EXPECT_EQ(batch->commands[1].kind(), A::Case::other);
  EXPECT_EQ(batch->commands[1].name(), "zap");
}

TEST(ActAction, OtherEqualityIgnoresKeyOrderButNotNumberKind) {
  EXPECT_EQ(decode<ActAction>(R"({"a": 1, "b": 2})"), decode<ActAction>(R"({"b": 2, "a": 1})"));
  EXPECT_NE(decode<ActAction>(R"({"a": 1})"), decode<ActAction>(R"({"a": 1.0})"));
  EXPECT_NE(ActAction(A::Done{1}), ActAction(A::Drop{1}));
}

TEST(ActAction, BatchesNestToTheReadersDepthLimit) {
  // Each batch level is two JSON levels (object, then the "commands" array); the reader
  // allows 512, so 255 batches around an innermost act read, and one more is refused.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"action":"batch","commands":[)";
    s += R"({"action":"done","task_id":1})";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s;
  };
  ActAction deep = decode<ActAction>(nested(255));
  int depth = 0;
  for (const ActAction* a = &deep; a->as<A::Batch>(); a = &a->as<A::Batch>()->commands[0]) ++depth;
  EXPECT_EQ(depth, 255);
  EXPECT_EQ(jsonText(deep), nested(255));
  EXPECT_EQ(decode<ActAction>(jsonText(deep)), deep);
  EXPECT_EQ(errorOf<ActAction>(nested(256)).rfind("not JSON: unsupported(", 0), 0u);
}

TEST(Until, FormsFollowTheShapeOfTheText) {
  struct Row {
    std::string text;
    Until::Form form;
  };
  const std::vector<Row> rows = {
      {"later_today", Until::Form::word},
      {"day_after_tomorrow", Until::Form::word},
      {"unspecified", Until::Form::word},
      {"", Until::Form::text},
      {"Tomorrow", Until::Form::text},
      {" tomorrow", Until::Form::text},
      {"2026-01-05", Until::Form::day},
      {"2025-13-45", Until::Form::day},
      {"2026-01-05T09:30", Until::Form::minute},
      {"2026-01-05 09:30", Until::Form::minute},
      {"2026-01-05T09:30Z", Until::Form::text},
      {"2026-01-05 09:30:00", Until::Form::text},
      {"2026-01-05t09:30", Until::Form::text},
      {"2026-1-05", Until::Form::text},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6-01-05", Until::Form::text},  // Arabic-Indic digits
      {"next friday", Until::Form::text},
  };
  for (const auto& r : rows) {
    Until u = Until::fromString(r.text);
    EXPECT_EQ(u.form(), r.form) << r.text;
    EXPECT_EQ(u.json(), PyJSON(r.text));
    EXPECT_EQ(ActCoding::until(r.text), u);
  }
  EXPECT_EQ(Until::fromString("tonight").untilWord(), UntilWord::tonight);
  // A time built in code as text keeps its form in memory but reads back by its shape.
  Until hand = Until::text("2026-01-05");
  EXPECT_NE(hand, Until::day("2026-01-05"));
  EXPECT_EQ(Until::fromString(*hand.json().stringValue()), Until::day("2026-01-05"));
  EXPECT_EQ(Until::epoch(5).json(), PyJSON(5.0));
  std::vector<std::string> words;
  for (UntilWord w : allUntilWords()) words.emplace_back(rawValue(w));
  EXPECT_EQ(words,
            (std::vector<std::string>{"later_today", "tonight", "tomorrow", "day_after_tomorrow",
                                      "weekend", "next_week", "unspecified"}));
  EXPECT_FALSE(untilWordFromRaw("Tonight"));
}

TEST(ActCoding, NormalizedNames) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"done", "done"},
      {"  Not-A-Task\t\n", "not_a_task"},
      {"\x1c\x1d\x1e\x1f"
       "DONE"
       "\x0b\x0c",
       "done"},
      {"\xC2\xA0"
       "Done\xE3\x80\x80",
       "done"},  // no-break and ideographic spaces
      {"\xE2\x80\x8B"
       "done",
       "\xE2\x80\x8B"
       "done"},                                                  // zero width space is no space
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ lowers to i + dot above
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"--", "__"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ActCoding::normalized(r.in), r.out) << r.in;
}

TEST(ActRequest, ReadsTheFourKeysStrictlyAndTheActFromTheRest) {
  ActRequest r = decode<ActRequest>(
      R"({"action": "list", "return_list": true, "via": "cli", "since_rev": 12})");
  EXPECT_EQ(r.action, ActAction(A::List{}));
  EXPECT_TRUE(r.returnList);
  EXPECT_EQ(r.via, Via::cli);
  EXPECT_EQ(r.sinceRev, 12);
  EXPECT_FALSE(r.phrase);
  EXPECT_EQ(written(r),
            R"({"action": "list", "return_list": true, "since_rev": 12, "via": "cli"})");

  ActRequest plain = decode<ActRequest>(R"({"action": "done", "task_id": 1, "return_list": null})");
  EXPECT_FALSE(plain.returnList);
  EXPECT_EQ(written(plain), R"({"action": "done", "task_id": 1})");

  ActRequest odd = decode<ActRequest>(
      R"({"phrase": "zap it", "action": "zap", "x": 1, "via": "watch", "return_list": false})");
  EXPECT_EQ(odd.via, Via::other("watch"));
  EXPECT_EQ(odd.action.json(), PyJSON::parse(R"({"action": "zap", "x": 1})"));
  EXPECT_EQ(written(odd), R"({"action": "zap", "x": 1, "via": "watch", "phrase": "zap it"})");

  struct Row {
    std::string in, error;
  };
  const std::vector<Row> errors = {
      {R"({"action": "list", "return_list": "yes"})", "return_list: expected bool, found string"},
      {R"({"action": "list", "via": 3})", "via: expected string, found int"},
      {R"({"action": "list", "since_rev": 1.0})", "since_rev: expected int, found float"},
      {R"({"action": "list", "phrase": []})", "phrase: expected string, found array"},
      {R"([])", "$: expected object, found array"},
  };
  for (const auto& e : errors) EXPECT_EQ(errorOf<ActRequest>(e.in), e.error);
  try {
    (void)ActRequest::fromJSON(PyJSON::parse(R"({"via": 1})"), "request");
    FAIL();
  } catch (const ListKitError& e) {
    EXPECT_EQ(e.path(), "request.via");
  }
}

TEST(ActRequest, RequestKeysInAnOtherActKeepTheirPlace) {
  PyJSONObject held{{"via", PyJSON("old")}, {"action", PyJSON("zap")}};
  ActRequest r(ActAction(A::Other{held}), true, 3, Via::mcp, "now");
  EXPECT_EQ(
      written(r),
      R"({"via": "mcp", "action": "zap", "return_list": true, "since_rev": 3, "phrase": "now"})");
  ActRequest back = decode<ActRequest>(jsonText(r));
  EXPECT_EQ(back.action.json(), PyJSON::parse(R"({"action": "zap"})"));
  EXPECT_EQ(back.via, Via::mcp);
}

}  // namespace
}  // namespace tavrel::listkit
