// The decision client's transport over the stand-in gateway on loopback: the exchange as
// sent and returned, the reply size limit, errors of the model client, the rows a live
// Pell leaves in a real engine store for each kind of reply, and cassettes that replay
// the answers into a fresh store with the stand-in stopped.
#include "engine-pell/gateway/gateway_pell_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine-mask/oracle_mask.h"
#include "engine-pell/pell.h"
#include "engine-pell/pell_clients.h"
#include "engine-pell/sql_decision_journal.h"
#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "llm/cassettes.h"
#include "llm/gateway_test_support.h"
#include "tests/helpers/gateway/cassette_upstream.h"

namespace tavrel::engine {
namespace {

using llm::testing::kToken;
using llm::testing::StaticAuth;
using tavrel::testing::GatewayReply;
using tavrel::testing::StandInGateway;

constexpr double kNoon = 1710086400.0;  // 2024-03-10T16:00Z, 12:00 in New York
constexpr const char* kPath = "/v1/engine/pell";

// Passes every request to the shared session with its time-out capped, and notes the
// time-out each request asked for: a stall then ends in a fraction of a second while the
// test still sees the 20 s the client set.
class CappedTimeouts final : public llm::HTTPSession {
 public:
  CappedTimeouts(std::shared_ptr<llm::HTTPSession> inner, double cap)
      : inner_(std::move(inner)), cap_(cap) {}

  std::pair<std::string, llm::HTTPResponse> data(const llm::HTTPRequest& request,
                                                 std::stop_token stop) override {
    return inner_->data(capped(request), stop);
  }
  llm::HTTPResponse bytes(const llm::HTTPRequest& request, const HeadHandler& onHead,
                          const BytesHandler& onBytes, std::stop_token stop) override {
    return inner_->bytes(capped(request), onHead, onBytes, stop);
  }
  void invalidateAndCancel() override { inner_->invalidateAndCancel(); }

  std::vector<double> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  llm::HTTPRequest capped(llm::HTTPRequest request) {
    {
      std::lock_guard lock(mu_);
      asked_.push_back(request.timeout);
    }
    request.timeout = std::min(request.timeout, cap_);
    return request;
  }
  std::shared_ptr<llm::HTTPSession> inner_;
  double cap_;
  mutable std::mutex mu_;
  std::vector<double> asked_;
};

llm::GatewayModel modelFor(
    const std::string& baseURL,
    std::shared_ptr<llm::HTTPSession> session = llm::HTTPSession::shared(),
    std::shared_ptr<llm::GatewayAuthProvider> auth = std::make_shared<StaticAuth>(kToken)) {
  return llm::GatewayModel(llm::GatewayConfig{baseURL, "1.4.2"}, std::move(auth),
                           llm::ModelRef{llm::ProviderID::gateway, "pell"}, std::nullopt,
                           llm::ModelCapabilities::chat(200000), std::move(session), false,
                           nullptr);
}

// The stand-in asks for the account's bearer token.
StandInGateway::Options tokenOptions() {
  StandInGateway::Options o;
  o.token = kToken;
  return o;
}

template <typename E, typename F>
E errorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no error of the expected type";
  throw std::logic_error("no error");
}

std::string shell(const std::string& path, const std::string& sql) {
  std::string command = "sqlite3 -readonly '" + path + "' \"" + sql + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 512> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
    out += buffer.data();
  }
  return out;
}

// Every byte of every regular file under a folder.
std::string allBytes(const std::string& folder) {
  std::string out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out += s.str();
  }
  return out;
}

TEST(GatewayPellTransport, PostsTheBytesUnchangedAndReturnsEveryStatus) {
  StandInGateway gateway(tokenOptions());
  GatewayPellTransport transport(modelFor(gateway.baseURL()));
  const std::string body = "{\"model\": \"vexolin-ai/pell\", \"state\": {\"\\u00e9\": 1}}";

  gateway.script("POST", kPath, {GatewayReply::json(200, R"({"answers": {}})")});
  const PellHTTPResult ok = transport.post(body);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"answers": {}})");
  ASSERT_TRUE(ok.latencyMS);
  EXPECT_GT(*ok.latencyMS, 0);
  const auto sent = gateway.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, kPath);
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent.header("Content-Type"), "application/json");

  // Refusals come back as results for the decision client to judge, bodies unchanged.
  for (int status : {401, 429, 503}) {
    gateway.script("POST", kPath,
                   {GatewayReply::json(status, "{\"s\": " + std::to_string(status) + "}")});
    const PellHTTPResult r = transport.post(body);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "{\"s\": " + std::to_string(status) + "}");
  }
  gateway.script("POST", kPath, {GatewayReply::json(503, "")});
  EXPECT_EQ(transport.post(body).body, "");
}

TEST(GatewayPellTransport, RefusesRepliesOverEightMiBWithItsLatency) {
  StandInGateway gateway(tokenOptions());
  GatewayPellTransport transport(modelFor(gateway.baseURL()));
  const size_t limit = GatewayPellTransport::maxReplyBytes;
  ASSERT_EQ(limit, 8u << 20);

  gateway.script("POST", kPath, {GatewayReply::json(200, std::string(limit, ' '))});
  EXPECT_EQ(transport.post("{}").body.size(), limit);

  for (int status : {200, 500}) {
    gateway.script("POST", kPath, {GatewayReply::json(status, std::string(limit + 1, ' '))});
    const auto e = errorOf<PellTransportError>([&] { transport.post("{}"); });
    EXPECT_EQ(e.kind().which, PellTransportError::Kind::Case::failure);
    EXPECT_EQ(e.oracleText(),
              "ReplyTooLarge: reply of 8388609 bytes is over the limit of 8388608 bytes");
    ASSERT_TRUE(e.latencyMS());
    EXPECT_GT(*e.latencyMS(), 0);
    EXPECT_FALSE(e.retry());
  }
}

TEST(GatewayPellTransport, ModelClientErrorsBecomeFailuresWithoutTheToken) {
  StandInGateway gateway(tokenOptions());
  llm::testing::LogCapture log;

  // Signed out: nothing is sent.
  GatewayPellTransport signedOut(modelFor(gateway.baseURL(), llm::HTTPSession::shared(), nullptr));
  const PellRequest request =
      PellRequest::prepare("title", "title-v4", PyJSON::parse(R"({"a": "x"})"),
                           PyJSON::parse(R"({"q": {}})"), {}, {}, OracleMask());
  const auto unauthorized =
      errorOf<PellTransportError>([&] { PellClients::gateway(signedOut, request); });
  EXPECT_EQ(unauthorized.kind().type, "LLMError");
  EXPECT_TRUE(gateway.requests().empty());

  // A hook that throws stops the send.
  GatewayPellTransport hooked(modelFor(gateway.baseURL()),
                              [](std::stop_token) { throw std::runtime_error("not now"); });
  const auto hook = errorOf<PellTransportError>([&] { PellClients::gateway(hooked, request); });
  EXPECT_EQ(hook.oracleText(), "Error: not now");
  EXPECT_TRUE(gateway.requests().empty());

  // A server that is gone.
  const std::string base = gateway.baseURL();
  gateway.stop();
  GatewayPellTransport gone(modelFor(base));
  const auto refused = errorOf<PellTransportError>([&] { PellClients::gateway(gone, request); });
  EXPECT_EQ(refused.kind().type, "LLMError");
  for (const auto* e : {&unauthorized, &hook, &refused}) {
    EXPECT_EQ(e->oracleText().find(kToken), std::string::npos) << e->oracleText();
  }
  for (const std::string& line : log.take()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

// A live Pell with the engine's mask over a real engine store, its client posting through
// the transport.
struct LiveRig {
  testing::TempDir dir;
  std::shared_ptr<testing::TestClock> clock =
      std::make_shared<testing::TestClock>(kNoon, "America/New_York");
  std::shared_ptr<EngineStore> store;
  std::shared_ptr<SQLDecisionJournal> journal;

  LiveRig() {
    store = std::make_shared<EngineStore>(EngineStoreLayout::split(dir / "engine"), clock, "k",
                                          EngineStoreOptions{});
    journal = std::make_shared<SQLDecisionJournal>(store);
  }
  ~LiveRig() {
    journal.reset();
    store->close();
  }
  std::unique_ptr<Pell> pell(std::shared_ptr<PellGatewayTransport> transport) {
    return std::make_unique<Pell>(
        journal, std::make_shared<GatewayPellClient>(transport), std::make_shared<OracleMask>(),
        clock, PellMode::live, PellBudget{2.0}, PellConstants::engineVersion(), [] { return 0.0; });
  }
  std::string path() { return dir / "engine/memory.db"; }
};

PellDecision ask(Pell& pell, const std::string& subject) {
  return pell.ask(
      "title", "title-v4",
      PyJSON::parse(R"({"title": "Inbox for )" + subject + R"(", "owner": "bob@example.com"})"),
      PyJSON::parse(R"({"same": {"text": "Is this the same work?", "type": "noul"}})"),
      "title:" + subject);
}

constexpr const char* kAnswered =
    R"({"answers": {"same": {"noul": 0.8}}, "model": "pell-7", )"
    R"("usage": {"input_tokens": 120, "output_tokens": 4}, )"
    R"("provider_metadata": {"gateway": {"cost": 0.0015}}, "tavrel": {"request_id": "req-1"}})";

TEST(GatewayPellTransport, EachKindOfReplyLeavesItsRowInARealStore) {
  StandInGateway gateway(tokenOptions());
  // The stall case waits out this cap instead of the client's 20 s; it leaves the 8 MiB reply
  // time to arrive on a busy machine.
  auto session = std::make_shared<CappedTimeouts>(llm::HTTPSession::shared(), 10.0);
  auto transport = std::make_shared<GatewayPellTransport>(modelFor(gateway.baseURL(), session));
  LiveRig rig;
  llm::testing::LogCapture log;

  struct Case {
    const char* subject;
    GatewayReply reply;
    std::optional<PellFailure::Kind> kind;  // none: answered
    std::string error;                      // the row's error; the failure's text
  } cases[] = {
      {"ok", GatewayReply::json(200, kAnswered), std::nullopt, ""},
      {"limit", GatewayReply::json(429, R"({"error": "limit_exceeded", "retry_after": 30})"),
       PellFailure::Kind::budgetExceeded,
       R"(http 429: {"error": "limit_exceeded", "retry_after": 30})"},
      {"rate", GatewayReply::json(429, R"({"retry_after": 12})"), PellFailure::Kind::pellError,
       R"(http 429: {"retry_after": 12})"},
      {"down", GatewayReply::json(503, ""), PellFailure::Kind::pellError, "http 503: "},
      {"stall", GatewayReply::stalled(), PellFailure::Kind::pellError, ""},
      {"cut",
       [] {
         GatewayReply r = GatewayReply::json(200, kAnswered);
         r.closeAfter = 20;
         return r;
       }(),
       PellFailure::Kind::pellError, ""},
      {"huge", GatewayReply::json(200, std::string((8u << 20) + 1, ' ')),
       PellFailure::Kind::pellError,
       "ReplyTooLarge: reply of 8388609 bytes is over the limit of 8388608 bytes"},
  };
  std::string expectedRows;
  int64_t id = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.subject);
    gateway.script("POST", kPath, {c.reply});
    auto pell = rig.pell(transport);  // each case starts with no back-off or block
    ++id;
    if (!c.kind) {
      const PellDecision d = ask(*pell, c.subject);
      EXPECT_EQ(d.id, id);
      EXPECT_FALSE(d.cached);
      EXPECT_EQ(pell->counters().calls, 1);
      expectedRows += std::to_string(id) + "||0.0015|pell-7|req-1|120|4\n";
      continue;
    }
    const PellFailure f = errorOf<PellFailure>([&] { ask(*pell, c.subject); });
    EXPECT_EQ(f.kind(), *c.kind);
    if (c.error.empty()) {
      // The model client's failures: its type and text, never the token.
      EXPECT_EQ(f.message().rfind("LLMError: ", 0), 0u) << f.message();
      c.error = f.message();
    } else {
      EXPECT_EQ(f.message(), c.error);
    }
    EXPECT_EQ(pell->counters().errors, 1);
    expectedRows += std::to_string(id) + "|" + c.error + "|0.0||||\n";
  }
  // The stalled exchange ran into the client's time-out of 20 s (capped here).
  for (double asked : session->asked()) EXPECT_EQ(asked, 20);

  EXPECT_EQ(shell(rig.path(),
                  "SELECT id, error, cost_usd, served_model, request_id, input_tokens, "
                  "output_tokens FROM decisions ORDER BY id"),
            expectedRows);
  // What was sent is the masked state; the receipt of the paid answer is in the spend.
  EXPECT_EQ(shell(rig.path(), "SELECT count(*) FROM decisions WHERE sent LIKE '%bob@%'"), "0\n");
  EXPECT_EQ(shell(rig.path(), "SELECT sum(cost_usd) FROM pell_spend"), "0.0015\n");
  for (const auto& r : gateway.requests()) {
    EXPECT_EQ(r.body.find("bob@example.com"), std::string::npos);
  }

  EXPECT_EQ(allBytes(rig.dir.path()).find(kToken), std::string::npos);
  for (const std::string& line : log.take()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  }
}

TEST(GatewayPellTransport, CassettesReplayTheAnswersIntoAFreshStore) {
  testing::TempDir cassettes;
  std::vector<std::string> subjects = {"a", "b", "c"};
  std::string recordedRows;
  {
    StandInGateway gateway(tokenOptions());
    gateway.script("POST", kPath, {GatewayReply::json(200, kAnswered)});
    auto store = std::make_shared<llm::CassetteStore>();
    store->configure(
        cassettes.path(), llm::CassetteMode::record,
        std::make_shared<tavrel::testing::GatewayCassetteUpstream>(gateway.baseURL(), kToken));
    auto transport = std::make_shared<GatewayPellTransport>(
        modelFor("http://127.0.0.1:9", store->makeSession()));
    LiveRig rig;
    auto pell = rig.pell(transport);
    for (const auto& s : subjects) ask(*pell, s);
    EXPECT_EQ(store->counts().recorded, 3);
    EXPECT_EQ(gateway.requests().size(), 3u);
    recordedRows = shell(rig.path(),
                         "SELECT id, subject, answers, cost_usd, served_model, request_id, "
                         "input_hash, sent FROM decisions ORDER BY id");
  }
  EXPECT_EQ(allBytes(cassettes.path()).find(kToken), std::string::npos);

  // Replay: no gateway at all; the same answers land in a fresh store.
  auto store = std::make_shared<llm::CassetteStore>();
  store->configure(cassettes.path(), llm::CassetteMode::replay, nullptr);
  auto transport =
      std::make_shared<GatewayPellTransport>(modelFor("http://127.0.0.1:9", store->makeSession()));
  LiveRig rig;
  auto pell = rig.pell(transport);
  for (const auto& s : subjects) ask(*pell, s);
  EXPECT_EQ(store->counts().hits, 3);
  EXPECT_EQ(shell(rig.path(),
                  "SELECT id, subject, answers, cost_usd, served_model, request_id, input_hash, "
                  "sent FROM decisions ORDER BY id"),
            recordedRows);
  EXPECT_NE(recordedRows.find("{\"same\":{\"noul\":0.8}}"), std::string::npos) << recordedRows;

  // A request that was never recorded is a miss, journalled as an HTTP error.
  const PellFailure miss = errorOf<PellFailure>([&] { ask(*pell, "never"); });
  EXPECT_EQ(miss.message().rfind("http 599: ", 0), 0u) << miss.message();
  EXPECT_EQ(store->counts().misses, 1);
}

}  // namespace
}  // namespace tavrel::engine
