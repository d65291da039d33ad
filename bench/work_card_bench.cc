// The task card writer's own time per call, with the model's time taken out:
//   BM_CardWriteOwnTime     `WorkCard::write` over a client that hands back a stored reply
//                           (material, messages, options, decoding, checks, record)
//   BM_CardReplyOnly        the same client called alone (the floor of the road)
//   BM_CardWriteStandIn     the same write through the router and the gateway client to the
//                           stand-in gateway on loopback, for scale
//
//   bench-work-card [--benchmark_filter=...]
//
// The four sources are long stretches of the machine's own documentation, as captured
// windows are; the reply cites three of them.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "llm/curl_session.h"
#include "llm/gateway_model.h"
#include "llm/model_router.h"
#include "memory/work/work_card_writer.h"
#include "tests/helpers/gateway/stand_in_gateway.h"

using namespace tavrel;

namespace {

namespace WC = memory::WorkCard;

const std::string kCardReply =
    R"({"title":"Review the manual page changes","text":"The options section changed twice )"
    R"(this week; check the examples before the release.","cites":[2,1,3]})";

WC::Input benchInput() {
  std::vector<std::string> lines = bench::documentationLines();
  WC::Input in;
  in.itemID = 42;
  in.title = "Review the manual page changes";
  in.who = "Anna Petrova";
  in.kind = store::WorkOriginKind::asked;
  in.dueAt = 1'800'000'000'000;
  in.me = "Sam";
  in.project = "Release";
  size_t at = 0;
  for (int64_t s = 0; s < 4; ++s) {
    std::string text;
    while (text.size() < 3'000) text += lines[at++ % lines.size()] + "\n";
    in.sources.push_back(
        {store::WorkCardCite::moment(100 + s), "Terminal", 1'799'990'000'000 + s * 60'000, text});
  }
  return in;
}

// A client whose every chat answer is the stored reply.
class StoredReplyClient final : public memory::LLMClient {
 public:
  llm::ChatResponse complete(llm::ModelRole, const std::vector<llm::ChatMessage>&,
                             const llm::GenerationOptions&, std::stop_token) const override {
    llm::ChatResponse r;
    r.text = kCardReply;
    r.model = {llm::ProviderID::gateway, "card-model"};
    return r;
  }
  llm::DecisionResponse decide(const llm::DecisionRequest&, std::stop_token) const override {
    return {};
  }
  bool isBatch(llm::ModelRole) const override { return false; }
};

const llm::PromptTemplate kBenchPrompt{"work_context", "Write a short task card as JSON."};
const WC::Verify kBenchVerify = [](const std::string&, const std::vector<WC::Source>&) {
  return true;
};

void BM_CardWriteOwnTime(benchmark::State& state) {
  const WC::Input in = benchInput();
  StoredReplyClient client;
  for (auto _ : state) {
    WC::Outcome out = WC::write(in, client, kBenchPrompt, kBenchVerify, 1, "Europe/Berlin");
    if (out.kind != WC::Outcome::Kind::written) state.SkipWithError(out.word.c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CardWriteOwnTime);

void BM_CardReplyOnly(benchmark::State& state) {
  StoredReplyClient client;
  const std::vector<llm::ChatMessage> messages = {llm::ChatMessage::user("x")};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        client.complete(llm::ModelRole::workContext, messages, WC::options(), {}));
  }
}
BENCHMARK(BM_CardReplyOnly);

struct CardBenchToken : llm::GatewayAuthProvider {
  std::string bearerToken(std::stop_token) override { return "bench-token"; }
  std::vector<std::pair<std::string, std::string>> extraHeaders(const llm::HTTPRequest&,
                                                                std::stop_token) override {
    return {};
  }
};

void BM_CardWriteStandIn(benchmark::State& state) {
  testing::StandInGateway gateway(
      {.token = std::nullopt, .developerKey = std::nullopt, .recordRequests = false});
  llm::GatewayModel model(
      llm::GatewayConfig{gateway.baseURL(), "1.0"}, std::make_shared<CardBenchToken>(),
      llm::ModelRef{llm::ProviderID::gateway, "m"}, std::nullopt,
      llm::ModelCapabilities::chat(100000), llm::CurlSession::make(), true, nullptr);
  llm::ModelsConfig config = llm::ModelsConfig::defaultConfig();
  config.spendCaps.monthlyTokens[llm::ProviderID::gateway] = 0;
  config.roles[llm::ModelRole::workContext] =
      llm::RoleAssignment{"claude-haiku-5-5", std::nullopt, false};
  llm::ModelRouter router(
      model, config, [](const llm::UsageEvent& e) { benchmark::DoNotOptimize(e.inputTokens); });
  memory::RouterClient client(router);
  const std::string body = R"({"text":)" + llm::JSONValue(kCardReply).jsonText() +
                           R"(,"finish":"stop","model":{"provider":"gateway","id":"card-model"}})";
  const WC::Input in = benchInput();
  for (auto _ : state) {
    state.PauseTiming();
    gateway.scriptRole("POST", "/v1/llm/structured", "work_context",
                       {testing::GatewayReply::json(200, body)});
    state.ResumeTiming();
    WC::Outcome out = WC::write(in, client, kBenchPrompt, kBenchVerify, 1, "Europe/Berlin");
    if (out.kind != WC::Outcome::Kind::written) state.SkipWithError(out.word.c_str());
  }
}
BENCHMARK(BM_CardWriteStandIn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
