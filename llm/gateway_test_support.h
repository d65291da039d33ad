// Shared pieces of the gateway client's tests: an auth provider with a fixed token, a client
// against the stand-in gateway, a capture of the platform log, and golden files of the
// requests the client sends (tests/fixtures/llm/gateway/<name>.txt).
//
// A golden request is written as
//   <method> <target>
//   <header>: <value>          one per line, sorted by lower-cased name, without Host and
//   ...                        Content-Length (checked against the body instead)
//   <blank line>
//   <body>
// Run a test with TAVREL_UPDATE_GOLDEN=1 to write the files instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "llm/gateway_model.h"
#include "platform/log.h"
#include "tests/helpers/gateway/stand_in_gateway.h"

namespace tavrel::llm {
// Failures show the error's description.
inline void PrintTo(const LLMError& e, std::ostream* os) { *os << e.description(); }
}  // namespace tavrel::llm

namespace tavrel::llm::testing {

using tavrel::testing::GatewayReply;
using tavrel::testing::GatewayRequest;
using tavrel::testing::SSEChunk;
using tavrel::testing::StandInGateway;

inline constexpr const char* kToken = "tok-SECRET-5f3a9c";

class StaticAuth : public GatewayAuthProvider {
 public:
  explicit StaticAuth(std::string token,
                      std::vector<std::pair<std::string, std::string>> extra = {})
      : token_(std::move(token)), extra_(std::move(extra)) {}
  std::string bearerToken(std::stop_token) override { return token_; }
  std::vector<std::pair<std::string, std::string>> extraHeaders(const HTTPRequest&,
                                                                std::stop_token) override {
    return extra_;
  }

 private:
  std::string token_;
  std::vector<std::pair<std::string, std::string>> extra_;
};

struct ModelOptions {
  std::optional<ModelRole> role;
  std::shared_ptr<GatewayAuthProvider> auth = std::make_shared<StaticAuth>(kToken);
  GatewayModel::UsageCallback onUsage;
  std::string appVersion = "1.4.2";
};

inline GatewayModel modelFor(const std::string& baseURL, ModelOptions o = {}) {
  return GatewayModel(GatewayConfig{baseURL, o.appVersion}, o.auth,
                      ModelRef{ProviderID::gateway, "claude-sonnet-5-5"}, o.role,
                      ModelCapabilities::chat(200000), HTTPSession::shared(), false, o.onUsage);
}

// The request as a golden text (see the header comment).
inline std::string render(const GatewayRequest& r) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [k, v] : r.headers) {
    std::string lower = k;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "host" || lower == "content-length") continue;
    headers.emplace_back(lower, k + ": " + v);
  }
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = r.method + " " + r.target + "\n";
  for (const auto& h : headers) out += h.second + "\n";
  return out + "\n" + r.body;
}

inline void expectGolden(const std::string& name, const GatewayRequest& r) {
  std::string path =
      std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/llm/gateway/" + name + ".txt";
  std::string text = render(r) + "\n";
  EXPECT_EQ(r.header("Content-Length").value_or("0"), std::to_string(r.body.size())) << name;
  if (std::getenv("TAVREL_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << "golden " << name;
}

// Collects the platform log's lines (every level) while it lives.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    platform::setLogLevel(platform::LogLevel::debug);
    platform::setLogSink(&LogCapture::sink);
  }
  ~LogCapture() {
    platform::setLogSink(nullptr);
    platform::setLogLevel(platform::LogLevel::off);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static void sink(platform::LogLevel, std::string_view category, std::string_view message) {
    std::lock_guard lock(mutex());
    lines().push_back(std::string(category) + ": " + std::string(message));
  }
};

// Runs `body` and gives the `LLMError` it throws (a failed expectation when it throws none).
template <typename Body>
LLMError errorOf(Body&& body) {
  try {
    body();
  } catch (const LLMError& e) {
    return e;
  }
  ADD_FAILURE() << "no LLMError was thrown";
  return LLMError::badResponse("<none>");
}

}  // namespace tavrel::llm::testing
