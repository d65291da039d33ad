// The bearer token and the developer key go only into the "Authorization" header: no log
// line at any level, no error text, no cassette file and no counter carries them, and
// libcurl's verbose output stays off. Everything written to standard error is captured
// while every operation runs with debug logging on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "llm/cassettes.h"
#include "llm/curl_session.h"
#include "llm/decision_models.h"
#include "llm/gateway_test_support.h"
#include "platform/files.h"
#include "tests/helpers/gateway/cassette_upstream.h"

// Designated initializers leave the other members at their defaults, as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm {
namespace {

using testing::GatewayReply;
using testing::StandInGateway;

constexpr const char* kToken = "TOKEN-d0-n0t-l3ak-7731";
constexpr const char* kKeySecrets = "DEVKEY-d0-n0t-l3ak-4410";

// Sends standard error to a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::string slurpSecrets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Secrets, NeverWrittenAnywhere) {
  std::string dir = platform::temporaryDirectory() + "/tavrel-secrets-XXXXXX";
  dir = ::mkdtemp(dir.data());
  std::string captured = dir + "/stderr.txt";
  std::string cassettes = dir + "/cassettes";
  std::vector<std::string> texts;  // every error description and counter line seen
  {
    StandInGateway gateway({.token = kToken, .developerKey = kKeySecrets});
    platform::setLogSink(nullptr);
    platform::setLogLevel(platform::LogLevel::debug);
    StderrCapture capture(captured);
    auto note = [&](auto body) {
      try {
        body();
      } catch (const std::exception& e) {
        texts.push_back(HTTPTransport::mapTransportError(e).description());
        if (auto* error = dynamic_cast<const Error*>(&e)) texts.push_back(error->description());
        texts.push_back(e.what());
      }
    };
    auto auth = std::make_shared<testing::StaticAuth>(kToken);
    GatewayModel model(GatewayConfig{gateway.baseURL(), "1.0"}, auth,
                       ModelRef{ProviderID::gateway, "m"}, ModelRole::brief,
                       ModelCapabilities::chat(1000), CurlSession::make(), true, nullptr);
    note([&] { model.complete({ChatMessage::user("hi")}); });
    note([&] { model.stream({ChatMessage::user("hi")}, [](const StreamEvent&) {}); });
    note([&] { model.fetchRouting(); });
    note([&] { model.engineStatus(nullptr); });
    note([&] { model.postEnginePell("{}", nullptr); });
    // Failures of every kind.
    gateway.script("POST", "/v1/llm/chat",
                   {GatewayReply::json(401, R"({"error":"unauthorized"})"),
                    GatewayReply::json(500, "not json"), GatewayReply::stalled()});
    note([&] { model.complete({ChatMessage::user("hi")}); });
    note([&] { model.complete({ChatMessage::user("hi")}); });
    note([&] { model.complete({ChatMessage::user("hi")}, {}, GenerationOptions{}, 0.2, {}); });
    GatewayModel wrongToken = testing::modelFor(gateway.baseURL());
    note([&] { wrongToken.fetchRouting(); });
    auto injecting = std::make_shared<testing::StaticAuth>(std::string(kToken) + "\r\nX: y");
    note([&] { testing::modelFor(gateway.baseURL(), {.auth = injecting}).fetchRouting(); });
    note([&] { testing::modelFor("http://gw.example", {.auth = auth}).fetchRouting(); });
    // The direct-key model, answering and refusing.
    DirectVexolinDecisionModel direct(kKeySecrets, "pell-1.13", gateway.baseURL(), false,
                                      HTTPSession::shared());
    DecisionRequest request{
        ModelRole::memoryJudge, JSONValue::emptyObject(), {{"q", DecisionQuestion::noul("?")}}};
    note([&] { direct.decide(request); });
    gateway.script("POST", "/v1/systemone",
                   {GatewayReply::json(422, "token limit"), GatewayReply::json(503, kKeySecrets)});
    note([&] { direct.decide(request); });
    note([&] { direct.decide(request); });
    // Recording and replaying cassettes.
    gateway.clearScripts();
    auto store = std::make_shared<CassetteStore>();
    store->configure(
        cassettes, CassetteMode::record,
        std::make_shared<tavrel::testing::GatewayCassetteUpstream>(gateway.baseURL(), kToken));
    GatewayModel recorded(GatewayConfig{"https://gateway.invalid", "1.0"}, auth,
                          ModelRef{ProviderID::gateway, "m"}, std::nullopt,
                          ModelCapabilities::chat(1000), store->makeSession(), true, nullptr);
    note([&] { recorded.complete({ChatMessage::user("record me")}); });
    note([&] { recorded.decide(request, {}); });
    store->configure(cassettes, CassetteMode::replay, nullptr);
    note([&] { recorded.complete({ChatMessage::user("record me")}); });
    note([&] { recorded.complete({ChatMessage::user("missing")}); });
    for (const auto& line : store->counts().missed) texts.push_back(line);
    capture.restore();
    platform::setLogLevel(platform::LogLevel::off);
    // The token did reach the gateway, in its header only.
    bool authorised = false;
    for (const auto& r : gateway.requests())
      authorised = authorised || r.header("Authorization") == std::string("Bearer ") + kToken;
    EXPECT_TRUE(authorised);
  }
  std::string log = slurpSecrets(captured);
  EXPECT_NE(log.find("debug llm: http POST status=200 model=m"), std::string::npos) << log;
  EXPECT_NE(log.find("debug llm: sse status=200 model=m"), std::string::npos) << log;
  auto clean = [](const std::string& where, const std::string& text) {
    EXPECT_EQ(text.find(kToken), std::string::npos) << where << ": " << text;
    EXPECT_EQ(text.find(kKeySecrets), std::string::npos) << where << ": " << text;
    EXPECT_EQ(text.find("Authorization"), std::string::npos) << where << ": " << text;
  };
  clean("standard error", log);
  EXPECT_GE(texts.size(), 10u);
  for (const auto& t : texts) clean("error or counter", t);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cassettes)) {
    clean(entry.path().string(), slurpSecrets(entry.path().string()));
    ++files;
  }
  EXPECT_EQ(files, 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel::llm
