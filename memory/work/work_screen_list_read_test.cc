// The model reading of task-list windows against the stand-in gateway through a real router:
// the request, the answers taken whole, and the answers that give nothing.
#include "memory/work/work_screen_list_read.h"

#include <gtest/gtest.h>

#include "memory/work/work_model_test_support.h"
#include "platform/local_time.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

namespace SL = WorkScreenLists;
using modeltest::modelReply;
using modeltest::WorkModelRig;

constexpr const char* kReadZone = "America/New_York";
constexpr const char* kReadToday = "2026-03-01";
const std::string kReadWindow = "Today\nPay rent\nWrite the Q1 report\nAdd task\nFocus Time\n";
const llm::PromptTemplate kReadPrompt{"work_screen_tasks", "Read {{app}} on {{today}}."};

int64_t readCapturedAt() {
  return static_cast<int64_t>(
      *platform::parseTimeText("2026-03-01 12:00", "yyyy-MM-dd HH:mm", kReadZone));
}

std::string taskJSON(const std::string& title, const std::string& due = "null",
                     const std::string& extra = "") {
  return R"({"title":")" + title + R"(","done":false,"due":)" + due + R"(,"today":true)" + extra +
         "}";
}

std::string answer(const std::vector<std::string>& tasks) {
  std::string out = R"({"tasks":[)";
  for (size_t i = 0; i < tasks.size(); ++i) out += (i ? "," : "") + tasks[i];
  return out + "]}";
}

std::optional<std::vector<SL::Row>> readWith(WorkModelRig& rig,
                                             const llm::testing::GatewayReply& reply,
                                             const std::string& window = kReadWindow) {
  rig.gateway.scriptRole("POST", "/v1/llm/structured", "work_screen_tasks", {reply});
  return SL::read(rig.client, kReadPrompt, SL::App::todoist, window, readCapturedAt(), kReadToday,
                  kReadZone);
}

TEST(WorkScreenListReadTest, ReadsTheWindowWithOneStructuredCall) {
  WorkModelRig rig;
  auto rows = readWith(rig, modelReply(answer({taskJSON("Pay rent", R"("2026-03-02")"),
                                               taskJSON("Write the Q1 report")})));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].title, "Pay rent");
  EXPECT_EQ((*rows)[0].dueAt, SL::endOfDay(*SL::isoDay("2026-03-02", kReadZone), kReadZone));
  EXPECT_TRUE((*rows)[0].onToday);
  EXPECT_FALSE((*rows)[0].readByRule);
  EXPECT_EQ((*rows)[1].dueAt, std::nullopt);

  const auto requests = rig.gateway.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/llm/structured");
  llm::JSONValue body = modeltest::requestBody(requests[0]);
  EXPECT_EQ(modeltest::bodyText(body, "role"), "work_screen_tasks");
  EXPECT_EQ(modeltest::bodyText(body, "schema_name"), "work_screen_tasks");
  ASSERT_TRUE(body["json_schema"]);
  EXPECT_EQ(*body["json_schema"], SL::schema());
  EXPECT_EQ(modeltest::messageContent(body, 0), "Read Todoist on 2026-03-01.");
  EXPECT_EQ(modeltest::messageContent(body, 1),
            "<<<DATA\n" + kReadWindow +
                "\nDATA>>>\n\nThis is the text of a Todoist window in front of the person. "
                "Return their tasks on it as JSON.");
}

TEST(WorkScreenListReadTest, AnswersThatGiveNothing) {
  std::vector<std::string> fortyOne(41, taskJSON("Pay rent"));
  struct Case {
    const char* name;
    llm::testing::GatewayReply reply;
    std::optional<size_t> rows;
  };
  const Case cases[] = {
      {"fenced", modelReply("```json\n" + answer({taskJSON("Pay rent")}) + "\n```"), 1},
      {"extra keys ignored",
       modelReply(R"({"note":"x","tasks":[)" + taskJSON("Pay rent", "null", R"(,"list":"Work")") +
                  "]}"),
       1},
      {"missing due", modelReply(R"({"tasks":[{"title":"Pay rent","done":false,"today":false}]})"),
       1},
      {"no tasks", modelReply(R"({"tasks":[]})"), 0},
      {"invented task", modelReply(answer({taskJSON("Pay rent"), taskJSON("Buy a boat")})),
       std::nullopt},
      {"furniture", modelReply(answer({taskJSON("Pay rent"), taskJSON("Focus Time")})),
       std::nullopt},
      {"41 tasks", modelReply(answer(fortyOne)), std::nullopt},
      {"impossible due day", modelReply(answer({taskJSON("Pay rent", R"("2026-02-30")")})),
       std::nullopt},
      {"due day out of range", modelReply(answer({taskJSON("Pay rent", R"("2027-03-03")")})),
       std::nullopt},
      {"missing today", modelReply(R"({"tasks":[{"title":"Pay rent","done":false,"due":null}]})"),
       std::nullopt},
      {"missing tasks", modelReply(R"({"items":[]})"), std::nullopt},
      {"done not a boolean",
       modelReply(R"({"tasks":[{"title":"Pay rent","done":"no","due":null,"today":true}]})"),
       std::nullopt},
      {"cut off", modelReply(R"({"tasks":[{"title":"Pay r)", "length"), std::nullopt},
      {"refused", modelReply("I cannot read this window.", "refusal"), std::nullopt},
      {"not JSON", modelReply("Your tasks are: Pay rent."), std::nullopt},
      {"unauthorized", llm::testing::GatewayReply::json(401, R"({"error":"unauthorized"})"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkModelRig rig;
    auto rows = readWith(rig, c.reply);
    EXPECT_EQ(rows.has_value(), c.rows.has_value());
    if (rows && c.rows) {
      EXPECT_EQ(rows->size(), *c.rows);
    }
  }
}

TEST(WorkScreenListReadTest, ShowsAndChecksTheFirst8000Characters) {
  WorkModelRig rig;
  // Blank text: no call.
  EXPECT_FALSE(SL::read(rig.client, kReadPrompt, SL::App::calendar, " \n\t", readCapturedAt(),
                        kReadToday, kReadZone));
  EXPECT_TRUE(rig.gateway.requests().empty());

  // A task past the first 8,000 characters was never shown: naming it is inventing it.
  std::string window = std::string(7'990, 'x') + "\nPay rent\nLate task beyond\n";
  EXPECT_FALSE(readWith(rig, modelReply(answer({taskJSON("Late task beyond")})), window));
  const std::string user =
      modeltest::messageContent(modeltest::requestBody(rig.gateway.requests().at(0)), 1);
  EXPECT_EQ(user.find("Late task"), std::string::npos);
  EXPECT_NE(user.find("Pay r"), std::string::npos);
}

TEST(WorkScreenListReadTest, AnInventedTaskLeavesTheFileUnchanged) {
  store::memtest::FileStore file;
  int64_t snap = store::insertSnapshot(
      *file, store::SnapshotRecord::make({.capturedAt = readCapturedAt(),
                                          .appBundleID = "com.todoist.mac.Todoist",
                                          .appName = "Todoist",
                                          .text = kReadWindow}));
  store::memtest::exec(*file, "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string before = store::memtest::sqliteDump(file.path());

  // The app's way: read, then fold in whatever was read.
  auto readAndApply = [&](WorkModelRig& rig, const std::string& reply) {
    auto rows = readWith(rig, modelReply(reply));
    if (rows) SL::apply(*rows, SL::App::todoist, snap, *file, readCapturedAt(), kReadToday);
    return rows.has_value();
  };
  WorkModelRig rig;
  EXPECT_FALSE(readAndApply(rig, answer({taskJSON("Pay rent"), taskJSON("Buy a boat")})));
  store::memtest::exec(*file, "PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(store::memtest::sqliteDump(file.path()), before);

  EXPECT_TRUE(readAndApply(rig, answer({taskJSON("Pay rent")})));
  EXPECT_EQ(store::memtest::scalar(*file, "SELECT COUNT(*) FROM work_items"), 1);
  EXPECT_EQ(store::worktest::text(*file, "SELECT key || '|' || scheduled_for FROM work_items"),
            "screen:todoist:pay rent|2026-03-01");
}

}  // namespace
}  // namespace tavrel::memory
