#include "memory/followups/followup_reviewer.h"

#include <gtest/gtest.h>

#include <string>

#include "memory/work/work_model_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/work/work_test_support.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using modeltest::WorkModelRig;
using store::memtest::exec;
using store::worktest::text;

constexpr int64_t kDayStart = 1'773'097'200'000;  // 2026-03-10 00:00 in Berlin
constexpr int64_t kReviewNow = kDayStart + 86'400'000;

// A client that runs `during` inside every chat call, before the model answers: the person
// changing a follow-up while the model is asked.
class ChangingClient final : public LLMClient {
 public:
  ChangingClient(const LLMClient& inner, std::function<void()> during)
      : inner_(inner), during_(std::move(during)) {}
  llm::ChatResponse complete(llm::ModelRole role, const std::vector<llm::ChatMessage>& messages,
                             const llm::GenerationOptions& options,
                             std::stop_token stop) const override {
    during_();
    return inner_.complete(role, messages, options, stop);
  }
  llm::DecisionResponse decide(const llm::DecisionRequest& request,
                               std::stop_token stop) const override {
    return inner_.decide(request, stop);
  }
  bool isBatch(llm::ModelRole role) const override { return inner_.isBatch(role); }

 private:
  const LLMClient& inner_;
  std::function<void()> during_;
};

struct ReviewFixture {
  store::memtest::FileStore file;
  WorkModelRig rig;
  PromptLibrary prompts{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"};
  MemoryConfig config;
  PeriodCalendar periods{"Europe/Berlin"};
  Period day = periods.period(store::ChronicleLevel::day, kDayStart + 1000);
  std::vector<int64_t> ids;

  // `count` open follow-ups (the first with a due hint) and one digested session of the day.
  explicit ReviewFixture(int count) {
    const int64_t snapshot = store::memtest::addSnapshot(*file, std::nullopt, "screen", kDayStart);
    file->dbQueue().write([&](platform::Database& db) {
      for (int i = 0; i < count; ++i) {
        db.execute(
            "INSERT INTO followups (kind, text, text_key, status, provenance, snapshot_id, "
            "due_hint, "
            "created_at, updated_at) VALUES ('todo', ?, ?, 'open', 'observed', ?, ?, ?, ?)",
            {"Task " + std::to_string(i), "task " + std::to_string(i), snapshot,
             i == 0 ? platform::dbValue(std::optional<std::string>("friday"))
                    : platform::dbValue(std::optional<std::string>("")),
             kDayStart + 1000 + i, kDayStart + 1000 + i});
        ids.push_back(db.lastInsertedRowID());
      }
    });
    const int64_t session = store::memtest::addSession(*file, kDayStart + 9 * 3'600'000);
    exec(
        *file, "UPDATE sessions SET digest_state = 'done', digest_json = ? WHERE id = ?",
        {R"({"summary":"Sent the deck.","topics":[],"entities":[],"relations":[],"followups":[],"salience":0.5})",
         session});
    const int64_t broken = store::memtest::addSession(*file, kDayStart + 10 * 3'600'000);
    exec(*file, "UPDATE sessions SET digest_state = 'done', digest_json = 'not json' WHERE id = ?",
         {broken});
  }
  FollowupReviewer reviewer(const LLMClient& client) {
    return {*file, client, prompts, config, periods};
  }
  std::string status(int64_t id) {
    return *text(*file, "SELECT status FROM followups WHERE id = ?", {id});
  }
};

std::string answer(const std::vector<int64_t>& ids) {
  std::string items;
  for (int64_t id : ids)
    items += std::string(items.empty() ? "" : ",") + R"({"id":)" + std::to_string(id) +
             R"(,"evidence":"x"})";
  return R"({"possibly_done":[)" + items + "]}";
}

size_t followupLines(const llm::testing::GatewayRequest& request) {
  const std::string user = modeltest::messageContent(modeltest::requestBody(request), 1);
  size_t count = 0;
  for (size_t at = user.find("\nid "); at != std::string::npos; at = user.find("\nid ", at + 1))
    ++count;
  return count;
}

TEST(FollowupReviewer, ChunksOf200WithTheExactLinesAndAsk) {
  ReviewFixture f(450);
  f.rig.gateway.scriptRole(
      "POST", "/v1/llm/structured", "followup_review",
      {modeltest::modelReply(answer({f.ids[0], f.ids[449], 999'999})),
       modeltest::modelReply(answer({})), modeltest::modelReply(answer({f.ids[449]}))});
  const FollowupReviewer::Outcome outcome = f.reviewer(f.rig.client).review(f.day, kReviewNow);
  EXPECT_EQ(outcome, (FollowupReviewer::Outcome{450, 2, std::nullopt}));
  const auto requests = f.rig.gateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(followupLines(requests[0]), 200u);
  EXPECT_EQ(followupLines(requests[1]), 200u);
  EXPECT_EQ(followupLines(requests[2]), 50u);
  const std::string user = modeltest::messageContent(modeltest::requestBody(requests[0]), 1);
  EXPECT_NE(
      user.find("## Open follow-ups\n\nid " + std::to_string(f.ids[0]) +
                " \u00B7 todo \u00B7 Task 0 (due hint: friday) \u00B7 opened 2026-03-10\nid " +
                std::to_string(f.ids[1]) + " \u00B7 todo \u00B7 Task 1 \u00B7 opened 2026-03-10\n"),
      std::string::npos)
      << user;
  EXPECT_NE(user.find("## Today's session digests\n\n[session:"), std::string::npos);
  EXPECT_NE(user.find(" 09:00] Sent the deck.\nDATA>>>\n\nReturn the items that look resolved as "
                      "JSON. An empty "
                      "list is the right answer when nothing does."),
            std::string::npos)
      << user;
  EXPECT_NE(modeltest::messageContent(modeltest::requestBody(requests[0]), 0)
                .find("2026-03-10 (Tuesday)"),
            std::string::npos);
  EXPECT_EQ(f.status(f.ids[0]), "possibly_done");
  EXPECT_EQ(f.status(f.ids[449]), "possibly_done");
  EXPECT_EQ(f.status(f.ids[1]), "open");
}

TEST(FollowupReviewer, AFailedChunkKeepsTheMarksBefore) {
  ReviewFixture f(450);
  f.rig.gateway.scriptRole("POST", "/v1/llm/structured", "followup_review",
                           {modeltest::modelReply(answer({f.ids[3]})),
                            llm::testing::GatewayReply::json(400, R"({"error":"bad request"})")});
  EXPECT_ANY_THROW(f.reviewer(f.rig.client).review(f.day, kReviewNow));
  // The router may try the failing chunk again; the third chunk is never asked.
  const auto requests = f.rig.gateway.requests();
  ASSERT_GE(requests.size(), 2u);
  for (size_t r = 1; r < requests.size(); ++r) {
    const std::string user = modeltest::messageContent(modeltest::requestBody(requests[r]), 1);
    EXPECT_NE(user.find("\nid " + std::to_string(f.ids[200]) + " "), std::string::npos);
    EXPECT_EQ(user.find("\nid " + std::to_string(f.ids[400]) + " "), std::string::npos);
  }
  EXPECT_EQ(f.status(f.ids[3]), "possibly_done");
}

TEST(FollowupReviewer, NothingOpenOrNoDigestAsksNothing) {
  ReviewFixture none(0);
  EXPECT_EQ(none.reviewer(none.rig.client).review(none.day, kReviewNow),
            FollowupReviewer::Outcome{});
  ReviewFixture f(3);
  const Period otherDay = f.periods.period(store::ChronicleLevel::day, kDayStart + 3 * 86'400'000);
  EXPECT_EQ(f.reviewer(f.rig.client).review(otherDay, kReviewNow),
            (FollowupReviewer::Outcome{3, 0, std::nullopt}));
  EXPECT_TRUE(f.rig.gateway.requests().empty());
}

// A follow-up the person finished, confirmed-and-dismissed or already marked while the model
// was asked keeps the person's state, and is not counted.
TEST(FollowupReviewer, ChangesDuringTheCallWin) {
  for (const char* change : {"done", "dismissed", "possibly_done"}) {
    ReviewFixture f(2);
    f.rig.gateway.scriptRole("POST", "/v1/llm/structured", "followup_review",
                             {modeltest::modelReply(answer({f.ids[0], f.ids[1]}))});
    ChangingClient client(f.rig.client, [&] {
      exec(*f.file, "UPDATE followups SET status = ?, provenance = 'confirmed' WHERE id = ?",
           {std::string(change), f.ids[0]});
    });
    EXPECT_EQ(f.reviewer(client).review(f.day, kReviewNow).possiblyDone, 1) << change;
    EXPECT_EQ(f.status(f.ids[0]), change);
    EXPECT_EQ(f.status(f.ids[1]), "possibly_done");
  }
}

}  // namespace
}  // namespace tavrel::memory
