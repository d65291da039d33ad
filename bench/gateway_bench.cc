// The gateway client's costs beside their physical limits, on this machine's loopback:
//
//   - `complete` of a 10 KB conversation against the stand-in gateway, beside a bare
//     libcurl POST of the very same bytes and headers to the same server (one reused
//     handle, so both reuse their connection);
//   - the server-sent event reader on 100 MB of realistic event text in memory (fed in the
//     16 KB pieces libcurl hands over), beside splitting the same bytes into lines with
//     memchr; and the reader with each event mapped to a stream event (JSON parsed) for
//     scale.
//
//   build/<dir>/bench/bench-gateway
//
// The text is real prose: the machine's own licence texts under /usr/share/common-licenses.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "llm/curl_session.h"
#include "llm/gateway_model.h"
#include "llm/sse.h"
#include "tests/helpers/gateway/stand_in_gateway.h"

namespace {

using namespace tavrel;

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
    return out;
  }();
  return text;
}

// About 10 KB of conversation: ten turns of real prose.
std::vector<llm::ChatMessage> conversation() {
  std::vector<llm::ChatMessage> out = {
      llm::ChatMessage::system("You answer questions about licences.")};
  const std::string& text = prose();
  size_t at = 0;
  for (int i = 0; i < 10; ++i) {
    std::string turn = text.substr(at, 1000);
    at += 1000;
    out.push_back(i % 2 ? llm::ChatMessage::assistant(turn) : llm::ChatMessage::user(turn));
  }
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

llm::GatewayModel model() {
  return llm::GatewayModel(llm::GatewayConfig{gateway().baseURL(), "1.0"},
                           std::make_shared<Token>(), llm::ModelRef{llm::ProviderID::gateway, "m"},
                           llm::ModelRole::assistant, llm::ModelCapabilities::chat(100000),
                           llm::CurlSession::make(), true, nullptr);
}

void BM_CompleteTenKilobytes(benchmark::State& state) {
  llm::GatewayModel m = model();
  std::vector<llm::ChatMessage> messages = conversation();
  size_t bytes = 0;
  for (auto _ : state) {
    llm::ChatResponse r = m.complete(messages);
    bytes = r.text.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["request_bytes"] =
      static_cast<double>(m.requestBody(messages, {}, {}).data().size());
}
BENCHMARK(BM_CompleteTenKilobytes)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The client's own share of a completion: the request body built and written, and the
// reply read.
void BM_CompleteClientWork(benchmark::State& state) {
  llm::GatewayModel m = model();
  std::vector<llm::ChatMessage> messages = conversation();
  llm::JSONValue reply = m.requestBody(messages, {}, {});
  std::string replyText =
      llm::JSONValue::object({{"text", prose().substr(0, 1000)}, {"finish", "stop"}}).data();
  for (auto _ : state) {
    llm::JSONValue body = m.requestBody(messages, {}, {});
    body.set("stream", false);
    std::string bytes = body.data();
    llm::ChatResponse r = llm::GatewayModel::parse(llm::JSONValue::fromData(replyText), m.ref());
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CompleteClientWork)->Unit(benchmark::kMicrosecond);

// The transport alone: the finished request of a completion sent through `sendRaw`.
void BM_SendRawTenKilobytes(benchmark::State& state) {
  llm::GatewayModel m = model();
  llm::JSONValue body = m.requestBody(conversation(), {}, {});
  body.set("stream", false);
  llm::HTTPRequest request =
      m.makeRequest("/v1/llm/chat", "POST", {}, body.data(), "application/json", 120);
  for (auto _ : state) {
    llm::HTTPTransport::RawReply r = m.http().sendRaw(request, "m", {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SendRawTenKilobytes)->UseRealTime()->Unit(benchmark::kMicrosecond);

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurlPost(benchmark::State& state) {
  llm::GatewayModel m = model();
  llm::JSONValue body = m.requestBody(conversation(), {}, {});
  body.set("stream", false);
  std::string bytes = body.data();
  std::string url = gateway().baseURL() + "/v1/llm/chat";
  CURL* e = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const char* h :
       {"Accept: application/json", "X-Tavrel-App-Version: 1.0", "Content-Type: application/json",
        "Authorization: Bearer bench-token", "Expect:"})
    headers = curl_slist_append(headers, h);
  std::string reply;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  for (auto _ : state) {
    reply.clear();
    if (curl_easy_perform(e) != CURLE_OK) state.SkipWithError("the POST failed");
    benchmark::DoNotOptimize(reply);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(e);
}
BENCHMARK(BM_BareCurlPost)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 MB of a streamed answer: progress, text deltas of one to a few words of prose (JSON
// escaped), a tool call in pieces, and the finished event every so often.
const std::string& eventText() {
  static const std::string body = [] {
    const std::string& text = prose();
    std::string out;
    out.reserve(101 << 20);
    size_t at = 0;
    int n = 0;
    while (out.size() < (100u << 20)) {
      size_t len = 8 + (n * 7) % 40;
      if (at + len > text.size()) at = 0;
      std::string piece = llm::JSONValue::object({{"text", text.substr(at, len)}}).data();
      at += len;
      if (n % 50 == 0) out += "event: progress\ndata: {\"text\":\"reading\"}\n\n";
      if (n % 200 == 7) out += ": keep-alive\r\n";
      if (n % 97 == 3)
        out +=
            "event: tool_call_delta\ndata: {\"index\":0,\"arguments_delta\":\"{\\\"q\\\":\"}\n\n";
      out += "event: text_delta\ndata: " + piece + "\n\n";
      ++n;
    }
    return out;
  }();
  return body;
}

constexpr size_t kPiece = 16 * 1024;

void BM_SSEReader(benchmark::State& state) {
  const std::string& body = eventText();
  size_t events = 0;
  for (auto _ : state) {
    llm::SSEReader reader;
    events = 0;
    auto count = [&](const llm::SSEEvent& e) {
      events += 1;
      benchmark::DoNotOptimize(e);
    };
    for (size_t i = 0; i < body.size(); i += kPiece)
      reader.feed(std::string_view(body).substr(i, kPiece), count);
    reader.finish(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_SSEReader)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MemchrLines(benchmark::State& state) {
  const std::string& body = eventText();
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (size_t i = 0; i < body.size(); i += kPiece) {
      std::string_view piece = std::string_view(body).substr(i, kPiece);
      while (const void* nl = std::memchr(piece.data(), '\n', piece.size())) {
        ++lines;
        piece.remove_prefix(static_cast<size_t>(static_cast<const char*>(nl) - piece.data()) + 1);
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_MemchrLines)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SSEReaderWithEventMapping(benchmark::State& state) {
  const std::string& body = eventText();
  llm::ModelRef ref{llm::ProviderID::gateway, "m"};
  for (auto _ : state) {
    llm::SSEReader reader;
    auto map = [&](const llm::SSEEvent& e) {
      auto mapped = llm::GatewayModel::streamEvent(e, ref);
      benchmark::DoNotOptimize(mapped);
    };
    for (size_t i = 0; i < body.size(); i += kPiece)
      reader.feed(std::string_view(body).substr(i, kPiece), map);
    reader.finish(map);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SSEReaderWithEventMapping)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
