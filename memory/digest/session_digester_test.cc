#include "memory/digest/session_digester.h"

#include <gtest/gtest.h>

#include "llm/llm_errors.h"
#include "memory/digest/fact_writer_test_support.h"
#include "memory/memory_errors.h"
#include "memory/work/work_model_test_support.h"
#include "store/memory/facts.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "tests/test_paths.h"

namespace tavrel::memory {
namespace {

using llm::JSONValue;

// Dates "by Friday" and records what it is asked to resolve and promote.
class RoadRules : public FollowupRules {
 public:
  std::optional<DueReading> due(std::string_view text, int64_t createdAt) const override {
    if (text.find("Friday") == std::string_view::npos) return std::nullopt;
    return DueReading{createdAt + 3 * 86'400'000, "day", "friday", true};
  }
};

class RecordingNeighbours : public DigestNeighbours {
 public:
  bool failResolve = false;
  bool failPromote = false;
  std::vector<size_t> entitiesSeen;
  std::vector<int64_t> promotedIDs;

  EntityResolution resolve(const SessionDigest& digest, int64_t, int64_t,
                           const std::vector<store::SnapshotRecord>&, const ChromeHashes&,
                           int64_t) override {
    if (failResolve) throw store::StoreError::notFound("entities", 1);
    entitiesSeen.push_back(digest.entities.size());
    EntityResolution r;
    r.admitted = static_cast<int64_t>(digest.entities.size());
    r.refusals[AdmissionRefusal::junkName] = 1;
    r.entityIDsByKey["mira lenz"] = 77;
    return r;
  }
  int64_t promote(const std::vector<store::FollowupRecord>& records,
                  const std::vector<int64_t>& ids, const store::SessionRecord&) override {
    if (failPromote) throw store::StoreError::notFound("work_items", 1);
    promotedIDs = ids;
    return static_cast<int64_t>(records.size());
  }
};

std::string digestReply(int entities, int relations, const std::string& summary) {
  JSONValue::Array es, rs;
  for (int i = 0; i < entities; ++i) {
    es.push_back(JSONValue::object({{"name", "Entity " + std::to_string(i)},
                                    {"type", i == 0 ? "person" : "Tool"},  // a wrong case name
                                    {"aliases", JSONValue::Array{}},
                                    {"context", "came up"},
                                    {"source", "work"},
                                    {"evidence", "launch plan"}}));
  }
  for (int i = 0; i < relations; ++i) {
    rs.push_back(JSONValue::object({{"subject", "Entity 0"},
                                    {"object", "Entity " + std::to_string(i + 1)},
                                    {"relation", "works_on"},
                                    {"evidence", "launch plan"},
                                    {"source", "work"},
                                    {"confidence", 3}}));
  }
  return JSONValue::object({{"summary", summary},
                            {"topics", JSONValue::Array{"launch"}},
                            {"entities", JSONValue(es)},
                            {"relations", JSONValue(rs)},
                            {"followups", JSONValue::Array{JSONValue::object(
                                              {{"kind", "commitment"},
                                               {"text", "send the signed contract to Mira"},
                                               {"owner", "me"},
                                               {"counterpart", "Mira Lenz"},
                                               {"due_hint", nullptr}})}},
                            {"salience", "high"}})
      .jsonText();
}

const std::string kSessionText =
    "Please send the signed contract to Mira by Friday\n"
    "The launch plan moved to March 3rd for everyone\n"
    "We decided to ship the beta build next sprint\n";

// A real router over the gateway client, pointed at the stand-in gateway, with the digest's
// two roles assigned.
struct DigestModelRig {
  llm::testing::StandInGateway gateway{{.token = llm::testing::kToken}};
  llm::testing::RecordingSleeper sleeper;
  llm::testing::UsageLog usage;
  std::shared_ptr<llm::ModelRouter> router;
  RouterClient client;

  static llm::ModelsConfig config() {
    llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
    for (llm::ModelRole role : {llm::ModelRole::sessionDigest, llm::ModelRole::memorySelect}) {
      c.roles[role] = llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
    }
    return c;
  }
  DigestModelRig()
      : router(std::make_shared<llm::ModelRouter>(
            llm::testing::modelFor(gateway.baseURL()), config(), usage.sink(),
            llm::RouterEnvironment{nullptr, sleeper.sleeper(), {}})),
        client(router) {}
};

struct Road {
  DigestModelRig rig;
  store::memtest::FileStore file;
  PromptLibrary prompts{std::string(TAVREL_SOURCE_DIR) + "/memory/prompts"};
  MemoryConfig config;
  PeriodCalendar periods{"UTC"};
  ChromeCache chrome;
  RoadRules rules;
  RecordingNeighbours neighbours;
  int64_t sessionID = 0;
  std::vector<int64_t> snapshotIDs;

  explicit Road(const std::vector<std::string>& texts = {kSessionText}) {
    store::SessionRecord s;
    s.startedAt = 1'700'000'000'000;
    s.appBundleID = "com.example.mail";
    s.key = "road";
    sessionID = store::openSession(*file, s);
    int64_t at = s.startedAt;
    for (const std::string& text : texts) {
      snapshotIDs.push_back(store::insertSnapshot(
          *file, store::SnapshotRecord::make({.sessionID = sessionID,
                                              .capturedAt = at += 1000,
                                              .appBundleID = "com.example.mail",
                                              .appName = "Mail",
                                              .windowTitle = std::string("Inbox"),
                                              .url = std::string("https://mail.example.com/x"),
                                              .domain = std::string("mail.example.com"),
                                              .text = text})));
    }
    store::closeSession(*file, sessionID, at + 1000);
  }
  void reply(const std::string& text, const std::string& finish = "stop") {
    rig.gateway.scriptRole("POST", "/v1/llm/structured", "session_digest",
                           {modeltest::modelReply(text, finish)});
  }
  SessionDigester digester(const LLMClient& client) {
    return SessionDigester(*file, client, prompts, config, periods, chrome, rules, neighbours);
  }
  SessionDigester::Outcome run() {
    return digester(rig.client).digest(sessionID, 1'800'000'000'000);
  }
  std::optional<std::string> stored() { return store::session(*file, sessionID)->digestJSON; }
  store::DigestState state() { return store::session(*file, sessionID)->digestState; }
};

TEST(SessionDigester, OneDigestDrivesTheWholeRoad) {
  Road road;
  road.reply(
      "```json\n" +
      digestReply(13, 9,
                  "Mira asked for the contract [snap:" + std::to_string(road.snapshotIDs[0]) +
                      "] and the plan moved [snap:999] [session:" + std::to_string(road.sessionID) +
                      "].") +
      "\n```");
  SessionDigester::Outcome out = road.run();
  EXPECT_TRUE(out.digestWritten);
  EXPECT_FALSE(out.skipped);
  EXPECT_EQ(out.citationsStripped, 1);
  EXPECT_EQ(road.neighbours.entitiesSeen, std::vector<size_t>{12});
  EXPECT_EQ(out.entitiesAdmitted, 12);
  EXPECT_EQ(out.admissionsRefused.at(AdmissionRefusal::junkName), 1);

  std::optional<SessionDigest> stored = MemoryJSON::decode<SessionDigest>(road.stored());
  ASSERT_TRUE(stored);
  EXPECT_EQ(road.state(), store::DigestState::done);
  EXPECT_EQ(stored->entities.size(), 12u);
  EXPECT_EQ(stored->relations.size(), 8u);
  EXPECT_EQ(stored->entities[1].type, store::EntityType::topic);
  EXPECT_EQ(stored->relations[0].confidence, 1);
  EXPECT_EQ(stored->salience, 0.5);
  EXPECT_EQ(stored->summary,
            "Mira asked for the contract [snap:" + std::to_string(road.snapshotIDs[0]) +
                "] and the plan moved [session:" + std::to_string(road.sessionID) + "].");
  EXPECT_EQ(*road.stored(), MemoryJSON::encode(*stored));  // sorted keys

  // Facts from the stand-in's decisions (every line "decision" at 0.5: cold).
  EXPECT_EQ(out.candidateLines, 3);
  EXPECT_EQ(out.selectChunks, 1);
  EXPECT_EQ(out.labelsWritten, 3);
  EXPECT_GE(out.factsWritten, 1);
  EXPECT_EQ(out.coldFacts, out.factsWritten);
  EXPECT_FALSE(out.selectUnserved);
  EXPECT_EQ(store::factsInSession(*road.file, road.sessionID).size(),
            static_cast<size_t>(out.factsWritten));

  // The digest's follow-up, as its whole line, dated, linked and stored.
  EXPECT_EQ(out.followupsInserted, 1);
  EXPECT_EQ(out.followupsDated, 1);
  std::vector<store::FollowupRow> rows =
      store::followups(*road.file, store::FollowupStatus::open, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Please send the signed contract to Mira by Friday");
  EXPECT_EQ(rows[0].counterpartEntityID, 77);
  EXPECT_TRUE(rows[0].dueAt.has_value());
  EXPECT_EQ(road.neighbours.promotedIDs.size(), 1u);
  EXPECT_FALSE(out.batchRole);

  // What the model was sent.
  const auto requests = road.rig.gateway.requests();
  ASSERT_FALSE(requests.empty());
  const JSONValue body = modeltest::requestBody(requests.at(0));
  const std::string user = modeltest::messageContent(body, 1);
  EXPECT_NE(user.find("window: Inbox\nurl: https://mail.example.com/x \u00b7 domain: "
                      "mail.example.com\n\n[snap:" +
                      std::to_string(road.snapshotIDs[0])),
            std::string::npos)
      << user;
  EXPECT_TRUE(user.ends_with("Return the digest for session " + std::to_string(road.sessionID) +
                             " as JSON."));
}

TEST(SessionDigester, FailuresAndSkips) {
  {
    Road road;
    road.reply(digestReply(1, 0, "   "));
    EXPECT_THROW(road.run(), MemoryError);
    EXPECT_FALSE(road.stored());
  }
  {
    Road road;
    road.reply(digestReply(1, 0, "cut off"), "length");
    EXPECT_THROW(road.run(), llm::LLMError);
    EXPECT_NE(road.state(), store::DigestState::done);
  }
  {
    Road road;
    road.reply("{\"topics\": []}");  // no summary
    EXPECT_THROW(road.run(), llm::LLMError);
  }
  {
    // A resolver failure is logged and the digest goes on; a promotion failure too.
    Road road;
    road.neighbours.failResolve = true;
    road.neighbours.failPromote = true;
    road.reply(digestReply(2, 1, "A plan."));
    SessionDigester::Outcome out = road.run();
    EXPECT_TRUE(out.digestWritten);
    EXPECT_EQ(out.entitiesAdmitted, 0);
    EXPECT_EQ(out.followupsInserted, 1);
  }
  {
    // The fact writer's failure fails the job after the digest was stored.
    Road road;
    road.reply(digestReply(1, 0, "A plan."));
    testing::ScriptedSelectClient failing;
    failing.fail = [](int, const llm::DecisionRequest&) {
      throw llm::LLMError::serverError(500, "down");
    };
    struct Split : LLMClient {
      const LLMClient& chat;
      const LLMClient& decisions;
      Split(const LLMClient& c, const LLMClient& d) : chat(c), decisions(d) {}
      llm::ChatResponse complete(llm::ModelRole r, const std::vector<llm::ChatMessage>& m,
                                 const llm::GenerationOptions& o,
                                 std::stop_token s) const override {
        return chat.complete(r, m, o, s);
      }
      llm::DecisionResponse decide(const llm::DecisionRequest& q,
                                   std::stop_token s) const override {
        return decisions.decide(q, s);
      }
      bool isBatch(llm::ModelRole r) const override { return chat.isBatch(r); }
    } split(road.rig.client, failing);
    EXPECT_THROW(road.digester(split).digest(road.sessionID, 1'800'000'000'000), llm::LLMError);
    EXPECT_EQ(road.state(), store::DigestState::done);
  }
  {
    Road road;
    EXPECT_THROW(road.digester(road.rig.client).digest(road.sessionID + 1, 1), MemoryError);
  }
  {
    Road road(std::vector<std::string>{});
    SessionDigester::Outcome out = road.run();
    EXPECT_TRUE(out.skipped);
    EXPECT_EQ(road.state(), store::DigestState::skipped);
    EXPECT_TRUE(road.rig.gateway.requests().empty());
  }
  {
    Road road(std::vector<std::string>{" \n\t\n"});
    SessionDigester::Outcome out = road.run();
    EXPECT_TRUE(out.skipped);
    EXPECT_FALSE(out.digestWritten);
  }
}

TEST(SessionDigester, SessionTextAndItsTruncation) {
  PeriodCalendar periods("UTC");
  MemoryConfig config;
  auto snap = [](int64_t id, std::string text, bool truncated = false) {
    store::SnapshotRecord s = store::SnapshotRecord::make(
        {.capturedAt = 3'600'000 + id * 1000, .appBundleID = "a", .appName = "A", .text = text});
    s.id = id;
    s.truncated = truncated;
    return s;
  };
  std::vector<store::SnapshotRecord> shots{
      snap(1, "  alpha line\n\nbeta  "), snap(2, "  alpha line\n\nbeta  "), snap(3, "gamma", true)};
  shots.push_back(shots[0]);
  shots.back().id.reset();
  SessionDigester::Input in = SessionDigester::input(shots, 1000, periods, {}, config);
  EXPECT_EQ(in.text,
            "[snap:1 01:00:01]\nalpha line\n\nbeta\n\n"
            "[snap:3 01:00:03] [snapshot text was truncated at capture]\ngamma");
  EXPECT_EQ(in.chromeLinesStripped, 0);

  // A limit that cuts the first body: header (17) + "\n" + 20 characters = 38.
  std::vector<store::SnapshotRecord> longer{snap(1, std::string(100, 'x')), snap(2, "more")};
  in = SessionDigester::input(longer, 38, periods, {}, config);
  EXPECT_EQ(in.text, "[snap:1 01:00:01]\n" + std::string(20, 'x') + "\n\n[truncated]");
  // No room for even a header and 16 characters: nothing but the marker.
  in = SessionDigester::input(longer, 33, periods, {}, config);
  EXPECT_EQ(in.text, "\n\n[truncated]");

  ChromeHashes chrome{*ChromeDetector::lineHash("Inbox - Mail", 3, 200)};
  in = SessionDigester::input({snap(5, "Inbox - Mail\nreal words here")}, 1000, periods, chrome,
                              config);
  EXPECT_EQ(in.chromeLinesStripped, 1);
  EXPECT_EQ(in.text, "[snap:5 01:00:05]\nreal words here");
}

}  // namespace
}  // namespace tavrel::memory
