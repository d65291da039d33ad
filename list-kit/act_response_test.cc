// The act response: reading errors, the refusal test, and the four written shapes.
#include "list-kit/act_response.h"

#include <gtest/gtest.h>

#include "list-kit/list_kit_test_support.h"

namespace tavrel::listkit {
namespace {

using testing::edit;
using testing::errorOf;

std::string written(const ActResponse& r) { return r.json().dumps(false); }
ActResponse read(const std::string& text) { return decode<ActResponse>(text); }

TEST(ActResponse, ReadingErrors) {
  const std::string doc = testing::documentText();
  struct Row {
    std::string text, error;
  };
  const std::vector<Row> rows = {
      {"{}", "ok: missing"},
      {R"({"ok": 1})", "ok: expected bool, found int"},
      {R"({"ok": true, "undo": "undo"})", "undo: expected object, found string"},
      {R"({"ok": true, "options": {}})", "options: expected array, found object"},
      {R"({"ok": true, "options": [{"action": "done"}]})", "options[0].p: missing"},
      {R"({"ok": true, "options": [{"action": null, "p": 1}]})",
       "options[0].action: expected string, found null"},
      {R"({"ok": true, "options": [{"action": "done", "p": "high"}]})",
       "options[0].p: expected number, found string"},
      {R"({"ok": true, "marks": ["done?", 1]})", "marks[1]: expected string, found int"},
      {R"({"ok": true, "results": [{"action": "done"}]})", "results[0].ok: missing"},
      {R"({"ok": true, "results": [{"ok": true, "results": [{"ok": "yes"}]}]})",
       "results[0].results[0].ok: expected bool, found string"},
      {R"({"ok": true, "list": {"schema": "tavrel.list/9"}})",
       R"(unsupported list schema "tavrel.list/9" (this kit reads tavrel.list/1))"},
      {R"({"ok": true, "list": )" + edit(doc, {"items", 1, "id"}, std::nullopt) + "}",
       "list.items[1].id: missing"},
      {R"({"ok": true, "list": []})", "list: expected object, found array"},
      {R"({"ok": true, "until": "soon"})", "until: expected number, found string"},
      {R"({"ok": true, "code": 404})", "code: expected string, found int"},
      {"[]", "$: expected object, found array"},
  };
  for (const auto& r : rows) EXPECT_EQ(errorOf<ActResponse>(r.text), r.error) << r.text;
}

TEST(ActResponse, ReadsWordsActsAndNulls) {
  ActResponse r = read(
      R"({"ok": true, "undo": null, "list": null, "status": "queued", "routed_to": "pin", "code": "pell_unavailable", "options": [{"action": "done", "p": 1}]})");
  EXPECT_FALSE(r.undo);
  EXPECT_FALSE(r.list);
  EXPECT_EQ(r.status, SayStatus::other("queued"));
  EXPECT_EQ(r.routedTo, SayRoute::pin);
  EXPECT_EQ(r.code, ActErrorCode::pellUnavailable);
  EXPECT_EQ((*r.options)[0].p, 1.0);
  EXPECT_EQ(r.json()["status"], PyJSON("queued"));
  EXPECT_EQ(read(R"({"ok": true, "code": "teapot"})").code, ActErrorCode::other("teapot"));
  auto other = read(R"({"ok": true, "undo": {"said": 3}})");
  ASSERT_TRUE(other.undo);
  EXPECT_EQ(other.undo->kind(), ActAction::Case::other);
  EXPECT_EQ(*other.json()["undo"], PyJSON::parse(R"({"said": 3})"));
}

TEST(ActResponse, Refusal) {
  struct Row {
    std::string text;
    bool refused;
  };
  const std::vector<Row> rows = {
      {R"({"ok": false})", true},
      {R"({"ok": false, "code": "no_task"})", true},
      {R"({"ok": false, "code": "Unclear"})", true},
      {R"({"ok": false, "code": "unclear"})", false},
      {R"({"ok": true, "code": "no_task"})", false},
      {R"({"ok": true})", false},
  };
  for (const auto& r : rows) EXPECT_EQ(read(r.text).isRefused(), r.refused) << r.text;
}

TEST(ActResponse, WrittenShapes) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      // refused: ok, error, code, and action only when present
      {R"({"ok": false, "code": "no_task", "error": "no such task", "task_id": 9, "action": "done", "said_id": 3})",
       R"({"ok": false, "error": "no such task", "code": "no_task", "action": "done"})"},
      {R"({"ok": false, "task_id": 9})", R"({"ok": false, "error": null, "code": null})"},
      // unclear is written in the full shape
      {R"({"ok": false, "code": "unclear", "action": "say", "options": [{"p": 0.6, "action": "done", "task_id": 4}]})",
       R"({"ok": false, "action": "say", "options": [{"action": "done", "task_id": 4, "title": null, "p": 0.6}], "code": "unclear", "said_id": null, "task_id": null})"},
      // list: ok, action, list only
      {R"({"ok": true, "action": "list", "said_id": 3, "undo": {"action": "undo", "said_id": 3}})",
       R"({"ok": true, "action": "list"})"},
      // batch: results [] and undo null when absent
      {R"({"ok": true, "action": "batch", "task_id": 5})",
       R"({"ok": true, "action": "batch", "said_id": null, "undo": null, "results": []})"},
      // full: until_at only with until; until_at null when until stands alone
      {R"({"ok": true, "action": "snooze", "until_at": "tomorrow 8:00"})",
       R"({"ok": true, "action": "snooze", "said_id": null, "task_id": null})"},
      {R"({"ok": true, "action": "snooze", "until": 1767682800})",
       R"({"ok": true, "action": "snooze", "until": 1767682800.0, "until_at": null, "said_id": null, "task_id": null})"},
      {R"({"ok": true})", R"({"ok": true, "action": null, "said_id": null, "task_id": null})"},
      // full, every key present, in the shape's order
      {R"({"code": "pinned", "error": "e", "options": [], "routed_to": "done", "status": "applied", "until_at": "u", "until": 1.5, "due_at": "d", "marks": ["done?"], "undo": {"action": "undo", "said_id": 2}, "task_id": 4, "said_id": 2, "action": "done", "ok": true})",
       R"({"ok": true, "action": "done", "marks": ["done?"], "due_at": "d", "until": 1.5, "until_at": "u", "status": "applied", "routed_to": "done", "options": [], "error": "e", "code": "pinned", "said_id": 2, "task_id": 4, "undo": {"action": "undo", "said_id": 2}})"},
  };
  for (const auto& r : rows) {
    ActResponse resp = read(r.in);
    EXPECT_EQ(written(resp), r.out) << r.in;
    // What a shape writes reads back to the same shape.
    EXPECT_EQ(written(read(jsonText(resp))), r.out);
  }
  // A batch without results reads back with an empty list, not absent.
  ActResponse batch = read(R"({"ok": true, "action": "batch"})");
  EXPECT_FALSE(batch.results);
  EXPECT_EQ(read(jsonText(batch)).results, std::vector<ActResponse>{});
}

TEST(ActResponse, FixturesRoundTrip) {
  for (const char* name : {"response-batch.json", "response-unclear.json"}) {
    const std::string text = testing::fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    ActResponse r = read(text);
    EXPECT_EQ(jsonText(r), PyJSON::parse(text).jdump()) << name;
    EXPECT_EQ(read(jsonText(r)), r) << name;
  }
  ActResponse batch = read(testing::fixture("response-batch.json"));
  ASSERT_EQ(batch.results->size(), 3u);
  EXPECT_TRUE((*batch.results)[2].isRefused());
  EXPECT_EQ((*batch.results)[2].code, ActErrorCode::noTask);
  EXPECT_EQ((*batch.results)[1].until, 1767682800.0);
  ASSERT_TRUE(batch.list);
  EXPECT_EQ(batch.list->items.size(), 3u);
  EXPECT_EQ(*batch.list, decode<TavrelList>(testing::fixture("document.json")));

  ActResponse unclear = read(testing::fixture("response-unclear.json"));
  EXPECT_FALSE(unclear.isRefused());
  EXPECT_EQ(unclear.status, SayStatus::unclear);
  EXPECT_EQ((*unclear.options)[1].taskID, 420);
}

TEST(ActResponse, ResultsNestToTheReadersDepthLimit) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"ok":true,"action":"batch","results":[)";
    s += R"({"ok":false})";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s;
  };
  ActResponse deep = read(nested(255));
  int depth = 0;
  for (const ActResponse* r = &deep; r->results && !r->results->empty(); r = &(*r->results)[0]) {
    ++depth;
  }
  EXPECT_EQ(depth, 255);
  EXPECT_EQ(read(jsonText(deep)), deep);
  EXPECT_EQ(errorOf<ActResponse>(nested(256)).rfind("not JSON: unsupported(", 0), 0u);
}

}  // namespace
}  // namespace tavrel::listkit
