#include "store/records/task_records.h"

#include <gtest/gtest.h>

#include "platform/platform_errors.h"
#include "platform/record_coding.h"

namespace tavrel::store {
namespace {

using Texts = std::optional<std::string>;

TEST(TaskEnums, ExactWordsOnly) {
  EXPECT_EQ(parseTaskState("awaiting_approval"), TaskState::awaitingApproval);
  EXPECT_EQ(parseTaskState("awaitingApproval"), std::nullopt);
  EXPECT_EQ(enumFromText<TaskMode>("do"), TaskMode::perform);
  EXPECT_EQ(enumFromText<TaskMode>("perform"), std::nullopt);
  EXPECT_EQ(enumFromText<TaskSource>("Voice"), std::nullopt);
  EXPECT_EQ(enumFromText<StepOutcome>("retry"), std::nullopt);

  struct Case {
    TaskSource source;
    bool attended, takeover;
  };
  for (const Case& c :
       {Case{TaskSource::voice, true, true}, Case{TaskSource::typed, true, true},
        Case{TaskSource::automation, false, false}, Case{TaskSource::trigger, false, false},
        Case{TaskSource::remote, true, false}, Case{TaskSource::mcp, true, false}}) {
    EXPECT_EQ(isAttended(c.source), c.attended) << enumText(c.source);
    EXPECT_EQ(allowsTakeover(c.source), c.takeover) << enumText(c.source);
  }
}

// The list columns of "tasks", written and read as the record writes and reads them.
template <class T>
std::string columnText(T TaskRecord::*member, const T& value) {
  return std::get<std::string>(coding::memberColumnValue(member, value));
}

// Reads one list member from a "tasks" row whose three list columns all hold `text`.
template <class T>
T readColumnText(T TaskRecord::*member, const Texts& text) {
  platform::DatabaseValue value;
  if (text) value = *text;
  platform::Row row(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
                        "approved_toolkits", "context_snapshot_ids", "user_messages_json"}),
                    std::vector<platform::DatabaseValue>{value, value, value});
  return coding::readMemberColumn(member, row);
}

TEST(TaskListCodecs, IDs) {
  EXPECT_EQ(columnText(&TaskRecord::contextSnapshotIDs, {}), "[]");
  EXPECT_EQ(columnText(&TaskRecord::contextSnapshotIDs, {3, -1, 3}), "[3,-1,3]");
  EXPECT_EQ(columnText(&TaskRecord::contextSnapshotIDs, {INT64_MIN, INT64_MAX}),
            "[-9223372036854775808,9223372036854775807]");
  struct Case {
    Texts text;
    std::vector<int64_t> ids;
  };
  for (const Case& c : {
           Case{std::nullopt, {}},
           Case{"", {}},
           Case{"1,2", {}},
           Case{"[1,\"2\"]", {}},
           Case{"[1,2.5]", {}},
           Case{"[1,9223372036854775808]", {}},
           Case{"{\"a\":1}", {}},
           Case{"[ 7 , 8 ]", {7, 8}},
           Case{"[3,10]", {3, 10}},
       }) {
    EXPECT_EQ(readColumnText(&TaskRecord::contextSnapshotIDs, c.text), c.ids)
        << c.text.value_or("NULL");
  }
}

TEST(TaskListCodecs, Strings) {
  EXPECT_EQ(columnText(&TaskRecord::approvedToolkits, {}), "[]");
  EXPECT_EQ(columnText(&TaskRecord::approvedToolkits, {"gmail", "a/b", "say \"hi\"", "é"}),
            "[\"gmail\",\"a\\/b\",\"say \\\"hi\\\"\",\"é\"]");
  EXPECT_EQ(readColumnText(&TaskRecord::approvedToolkits,
                           columnText(&TaskRecord::approvedToolkits, {"a/b", "é", ""})),
            (std::vector<std::string>{"a/b", "é", ""}));
  for (Texts bad : {Texts{}, Texts{""}, Texts{"[\"a\",1]"}, Texts{"\"a\""}, Texts{"[\"a\""}}) {
    EXPECT_TRUE(readColumnText(&TaskRecord::approvedToolkits, bad).empty()) << bad.value_or("NULL");
  }
}

TEST(TaskListCodecs, UserMessagesKeepCamelCaseKeysAndUpperCaseIDs) {
  TaskUserMessage m{"0F8FAD5B-D9CB-469F-A165-70867728950E", "also cc Ana/Bo", 42};
  std::string text = columnText(&TaskRecord::userMessages, {m});
  EXPECT_EQ(text,
            "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"also cc Ana\\/Bo\","
            "\"createdAt\":42}]");
  EXPECT_EQ(readColumnText(&TaskRecord::userMessages, text), std::vector<TaskUserMessage>{m});
  // Ids are read in either case and kept upper case.
  EXPECT_EQ(readColumnText(
                &TaskRecord::userMessages,
                "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"text\":\"also cc Ana/Bo\","
                "\"createdAt\":42}]"),
            std::vector<TaskUserMessage>{m});
  // One bad element spoils the list.
  for (const char* bad :
       {"[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"x\",\"createdAt\":1},"
        "{\"id\":\"nope\",\"text\":\"y\",\"createdAt\":2}]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"x\"}]",
        "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"x\",\"created_at\":1}]", "{}",
        "not json"}) {
    EXPECT_TRUE(readColumnText(&TaskRecord::userMessages, std::string(bad)).empty()) << bad;
  }
  EXPECT_TRUE(readColumnText(&TaskRecord::userMessages, std::nullopt).empty());
}

TEST(TaskRecordJSON, ListsAreArraysAndMessagesGoUnderUserMessages) {
  TaskRecord t;
  t.id = 4;
  t.createdAt = 10;
  t.source = TaskSource::mcp;
  t.utterance = "file the receipts";
  t.state = TaskState::awaitingApproval;
  t.budgetsJSON = "{}";
  t.contextSnapshotIDs = {3, 10};
  json::Value j = t.toJSON();
  ASSERT_NE(j.find("user_messages"), nullptr);
  EXPECT_TRUE(j.find("user_messages")->asArray().empty());
  EXPECT_EQ(j.find("user_messages_json"), nullptr);
  EXPECT_EQ(j.find("mode")->asString(), "do");
  EXPECT_EQ(j.find("state")->asString(), "awaiting_approval");
  EXPECT_EQ(j.find("started_at"), nullptr);
  EXPECT_EQ(j.find("context_snapshot_ids")->asArray().size(), 2u);
  EXPECT_EQ(TaskRecord::fromJSON(j), t);

  t.userMessages = {{"0F8FAD5B-D9CB-469F-A165-70867728950E", "hurry", 11}};
  j = t.toJSON();
  const json::Value& message = j.find("user_messages")->asArray().at(0);
  EXPECT_NE(message.find("createdAt"), nullptr);
  EXPECT_EQ(message.find("created_at"), nullptr);
  EXPECT_EQ(TaskRecord::fromJSON(j), t);

  j.set("state", "archived");
  EXPECT_THROW(TaskRecord::fromJSON(j), DecodingError);
}

}  // namespace
}  // namespace tavrel::store
