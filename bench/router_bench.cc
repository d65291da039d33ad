// The model router's cost beside a direct call to the same model:
//
//   - 32 concurrent callers against the stand-in gateway on loopback, each sending a 10 KB
//     conversation: `ModelRouter::complete` for a role beside `GatewayModel::complete`
//     called directly on a client bound to that role (same session, same server);
//   - in process, without a network: a routed call beside a direct call through the same
//     fake model, which isolates what the router adds (role lookup, binding, the spend
//     check, metering, the usage event).
//
//   build/<dir>/bench/bench-router
//
// The text is real prose: the machine's own licence texts under /usr/share/common-licenses.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "llm/curl_session.h"
#include "llm/gateway_model.h"
#include "llm/model_router.h"
#include "tests/helpers/gateway/stand_in_gateway.h"

namespace {

using namespace tavrel;
using llm::ModelRole;

std::string prose() {
  static const std::string text = [] {
    std::string out;
    for (const char* name : {"GPL-3", "Apache-2.0", "GFDL-1.3", "LGPL-3"}) {
      std::ifstream in(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out += ss.str();
    }
    if (out.empty()) out = "Permission is granted to copy, distribute and modify this text. ";
    while (out.size() < 20000) out += out;
    return out;
  }();
  return text;
}

// About 10 KB of conversation: ten turns of real prose.
const std::vector<llm::ChatMessage>& conversation() {
  static const std::vector<llm::ChatMessage> out = [] {
    std::vector<llm::ChatMessage> m = {
        llm::ChatMessage::system("You answer questions about licences.")};
    const std::string& text = prose();
    for (int i = 0; i < 10; ++i) {
      std::string turn = text.substr(static_cast<size_t>(i) * 1000, 1000);
      m.push_back(i % 2 ? llm::ChatMessage::assistant(turn) : llm::ChatMessage::user(turn));
    }
    return m;
  }();
  return out;
}

struct Token : llm::GatewayAuthProvider {
  std::string bearerToken(std::stop_token) override { return "bench-token"; }
  std::vector<std::pair<std::string, std::string>> extraHeaders(const llm::HTTPRequest&,
                                                                std::stop_token) override {
    return {};
  }
};

testing::StandInGateway& gateway() {
  static testing::StandInGateway g(
      {.token = std::nullopt, .developerKey = std::nullopt, .recordRequests = false});
  return g;
}

const llm::GatewayModel& client() {
  static const llm::GatewayModel c(
      llm::GatewayConfig{gateway().baseURL(), "1.0"}, std::make_shared<Token>(),
      llm::ModelRef{llm::ProviderID::gateway, "m"}, std::nullopt,
      llm::ModelCapabilities::chat(100000), llm::CurlSession::make(), true, nullptr);
  return c;
}

// The default catalogue, uncapped, so a long run never reaches the monthly cap.
llm::ModelsConfig uncapped() {
  llm::ModelsConfig c = llm::ModelsConfig::defaultConfig();
  c.spendCaps.monthlyTokens[llm::ProviderID::gateway] = 0;
  return c;
}

const llm::ModelRouter& gatewayRouter() {
  static const llm::ModelRouter r(client(), uncapped(), [](const llm::UsageEvent& e) {
    benchmark::DoNotOptimize(e.inputTokens);
  });
  return r;
}

void BM_GatewayDirect32(benchmark::State& state) {
  llm::GatewayModel bound = client().forRole(ModelRole::sessionDigest);
  for (auto _ : state) benchmark::DoNotOptimize(bound.complete(conversation()));
  state.SetItemsProcessed(state.iterations());
}

void BM_RouterGateway32(benchmark::State& state) {
  const llm::ModelRouter& router = gatewayRouter();
  for (auto _ : state)
    benchmark::DoNotOptimize(router.complete(ModelRole::sessionDigest, conversation(), {}, {}));
  state.SetItemsProcessed(state.iterations());
}

// ---- In process ----------------------------------------------------------------------------

// Answers at once with a prepared reply of real prose and a usage, as a model would.
class FixedModel final : public llm::LanguageModel {
 public:
  FixedModel() {
    reply_.text = prose().substr(0, 2000);
    reply_.model = llm::ModelRef{llm::ProviderID::gateway, "fixed"};
    reply_.usage = llm::Usage(2500, 400, 100);
  }
  llm::ModelRef ref() const override { return reply_.model; }
  llm::ModelCapabilities capabilities() const override {
    return llm::ModelCapabilities::chat(1000);
  }
  using LanguageModel::complete;
  using LanguageModel::stream;
  llm::ChatResponse complete(const std::vector<llm::ChatMessage>&,
                             const std::vector<llm::ToolSpec>&, const llm::GenerationOptions&,
                             std::stop_token) override {
    return reply_;
  }
  void stream(const std::vector<llm::ChatMessage>&, const std::vector<llm::ToolSpec>&,
              const llm::GenerationOptions&, const llm::StreamSink&, std::stop_token) override {}
  llm::EmbeddingResponse embed(const std::vector<std::string>&, std::stop_token) override {
    return {};
  }
  llm::BatchJob submitBatch(const std::vector<llm::BatchRequest>&, std::stop_token) override {
    return {};
  }
  llm::BatchJob pollBatch(const llm::BatchJob& job, std::stop_token) override { return job; }
  std::vector<llm::BatchResult> collectBatch(const llm::BatchJob&, std::stop_token) override {
    return {};
  }

 private:
  llm::ChatResponse reply_;
};

std::shared_ptr<FixedModel> fixed() {
  static auto m = std::make_shared<FixedModel>();
  return m;
}

const llm::ModelRouter& fixedRouter() {
  static const llm::ModelRouter r = [] {
    llm::ModelsConfig c = uncapped();
    c.models["fixed"] =
        llm::ModelEntry{llm::ProviderID::gateway, "fixed",     std::nullopt, std::nullopt,
                        llm::ModelPrice{3, 15},   std::nullopt};
    c.roles[ModelRole::sessionDigest] = llm::RoleAssignment{"fixed", std::nullopt, false};
    return llm::ModelRouter(
        llm::ModelRouter::ModelTable{{"fixed", fixed()}}, c, llm::RetryPolicy{},
        [](const llm::UsageEvent& e) { benchmark::DoNotOptimize(e.costMicros); });
  }();
  return r;
}

void BM_FixedDirect(benchmark::State& state) {
  llm::LanguageModel& m = *fixed();
  for (auto _ : state) benchmark::DoNotOptimize(m.complete(conversation()));
  state.SetItemsProcessed(state.iterations());
}

void BM_FixedRouted(benchmark::State& state) {
  const llm::ModelRouter& router = fixedRouter();
  for (auto _ : state)
    benchmark::DoNotOptimize(router.complete(ModelRole::sessionDigest, conversation(), {}, {}));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GatewayDirect32)->Threads(32)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RouterGateway32)->Threads(32)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FixedDirect);
BENCHMARK(BM_FixedRouted);
BENCHMARK(BM_FixedDirect)->Threads(8)->UseRealTime();
BENCHMARK(BM_FixedRouted)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
