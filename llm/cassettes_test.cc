#include "llm/cassettes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "llm/gateway_test_support.h"
#include "platform/files.h"
#include "tests/helpers/gateway/cassette_upstream.h"

// Designated initializers leave the other members at their defaults, as intended.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::llm {
namespace {

using tavrel::testing::GatewayCassetteUpstream;
using testing::errorOf;
using testing::GatewayReply;
using testing::kToken;
using testing::StandInGateway;

// A fresh folder under the temporary directory, removed afterwards.
class Folder {
 public:
  Folder() {
    std::string pattern = platform::temporaryDirectory() + "/tavrel-cassettes-XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

GatewayModel modelOver(std::shared_ptr<HTTPSession> session) {
  return GatewayModel(GatewayConfig{"https://gateway.invalid/", "1.4.2"},
                      std::make_shared<testing::StaticAuth>(kToken),
                      ModelRef{ProviderID::gateway, "claude-sonnet-5-5"}, std::nullopt,
                      ModelCapabilities::chat(200000), std::move(session), true, nullptr);
}

TEST(CassetteRequest, CanonicalBodiesKeysKindsAndRoles) {
  const char* same[] = {
      R"({"b":1.0,"a":"x/y","role":"assistant"})",
      "{ \"role\" : \"assistant\", \"a\" : \"x\\/y\", \"b\" : 1 }",
      R"({"a":"x\/y","b":1e0,"role":"assistant"})",
  };
  CassetteRequest first = CassetteRequest::make("POST", "/v1/llm/chat", same[0]);
  EXPECT_EQ(first.body, R"({"a":"x/y","b":1,"role":"assistant"})");
  for (const char* body : same)
    EXPECT_EQ(CassetteRequest::make("POST", "/v1/llm/chat", body).key(), first.key()) << body;

  // The key is sha256sum of method, path and canonical body, separated by line feeds.
  std::string input = "POST\n/v1/llm/chat\n" + first.body;
  std::string command = "printf '%s' '" + input + "' | sha256sum";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
  ::pclose(pipe);
  EXPECT_EQ(first.key(), digest);

  CassetteRequest empty = CassetteRequest::make("GET", "/v1/config", "");
  EXPECT_EQ(empty.body, "");
  EXPECT_FALSE(empty.json);
  EXPECT_EQ(empty.key(), CassetteRequest::make("GET", "/v1/config", "").key());
  EXPECT_EQ(CassetteRequest::make("POST", "/x", "null").body, "null");
  EXPECT_TRUE(CassetteRequest::make("POST", "/x", "null").json);
  EXPECT_EQ(CassetteRequest::make("POST", "/x", "plain {text").body, "plain {text");
  EXPECT_EQ(CassetteRequest::make("POST", "/x",
                                  "a\xff"
                                  "b")
                .body,
            "a\uFFFDb");

  struct Kind {
    const char* path;
    const char* body;
    const char* kind;
  };
  const Kind kinds[] = {
      {"/v1/llm/chat", R"({"stream":true})", "stream"},
      {"/api/v1/llm/chat", R"({"stream":true})", "stream"},
      {"/v1/llm/chat", R"({"stream":false})", "chat"},
      {"/v1/llm/chat", R"({"stream":"true"})", "chat"},
      {"/v1/llm/chat", "{}", "chat"},
      {"/v1/llm/structured", R"({"stream":true})", "structured"},
      {"/v1/llm/decide", "{}", "decide"},
      {"/v1/llm/embed", "{}", "other"},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(CassetteRequest::make("POST", k.path, k.body).kind(), k.kind) << k.path << k.body;
  EXPECT_EQ(CassetteRequest::make("POST", "/v1/llm/chat", R"({"role":"brief"})").role(), "brief");
  EXPECT_FALSE(CassetteRequest::make("POST", "/v1/llm/chat", R"({"role":3})").role());
}

TEST(Cassette, FileFormatIsPinned) {
  // A chat request as the gateway client writes it, and its recorded answer.
  CassetteRequest request = CassetteRequest::make(
      "POST", "/v1/llm/chat",
      R"({"messages":[{"content":"Hi","role":"user"}],"role":"assistant","stream":false})");
  CassetteResponse response =
      CassetteResponse::json(*JSONValue::parse(R"({"text":"Hello / hi","finish":"stop"})"), 200);
  Cassette cassette = CassetteStore::make(request, response, 1772366400.75);
  EXPECT_EQ(cassette.recordedAt, "2026-03-01T12:00:00Z");
  std::string fixture =
      std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/llm/cassettes/" + cassette.key + ".json";
  if (std::getenv("TAVREL_UPDATE_GOLDEN"))
    std::ofstream(fixture, std::ios::binary) << cassette.fileData();
  EXPECT_EQ(cassette.fileData(), slurp(fixture));
  EXPECT_EQ(Cassette::load(fixture), cassette);

  // Names in camelCase are read as well; "role" may be missing; "status" may not.
  Cassette camel = Cassette::decode(R"({"version":1,"key":"k","method":"GET","path":"/p",
      "kind":"other","recordedAt":"t","request":"","status":200,"contentType":"a","response":"r",
      "unknown_member":true})");
  EXPECT_FALSE(camel.role);
  EXPECT_EQ(camel.contentType, "a");
  EXPECT_THROW(Cassette::decode(R"({"version":1,"key":"k","method":"GET","path":"/p",
      "kind":"other","recorded_at":"t","request":"","content_type":"a","response":"r"})"),
               DecodingError);

  // Replaying the fixture answers the request with no gateway at all.
  auto store = std::make_shared<CassetteStore>();
  store->configure(platform::parentDirectory(fixture), CassetteMode::replay, nullptr);
  GatewayModel model = modelOver(store->makeSession());
  EXPECT_EQ(model.complete({ChatMessage::user("Hi")}).text, "Hello / hi");
  EXPECT_EQ(store->counts().hits, 1);
}

TEST(CassetteStore, SavingLookingUpAndOddFiles) {
  Folder folder;
  auto store = std::make_shared<CassetteStore>();
  CassetteRequest request =
      CassetteRequest::make("POST", "/v1/llm/decide", R"({"role":"identity"})");
  Cassette cassette = CassetteStore::make(request, CassetteResponse::json(JSONValue(1), 200), 0);

  store->save(cassette);  // no folder: nothing, no error
  EXPECT_EQ(store->counts().recorded, 0);
  EXPECT_FALSE(store->url(request.key()));

  std::string nested = folder.file("a/b/c");
  store->configure(nested, CassetteMode::record, nullptr);
  store->save(cassette);
  EXPECT_EQ(store->counts().recorded, 1);
  EXPECT_EQ(store->lookup(request), cassette);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 1);

  store->noteHit();
  store->noteMiss(CassetteRequest::make("POST", "/v1/llm/chat", R"({"role":5})"));
  CassetteStore::Counts counts = store->counts();
  EXPECT_EQ(counts.hits, 1);
  ASSERT_EQ(counts.missed.size(), 1u);
  EXPECT_TRUE(counts.missed[0].starts_with("chat - ")) << counts.missed[0];
  EXPECT_EQ(counts.missed[0].size(), std::string("chat - ").size() + 12);
  store->configure(nested, CassetteMode::replay, nullptr);
  EXPECT_EQ(store->counts(), CassetteStore::Counts{});
  EXPECT_EQ(store->currentMode(), CassetteMode::replay);

  // Files that cannot be cassettes are misses and stay as they are.
  std::string file = *store->url(request.key());
  auto oddFile = [&](const char* name, auto make) {
    std::filesystem::remove_all(file);
    make();
    struct stat before {};
    ::lstat(file.c_str(), &before);
    EXPECT_FALSE(store->lookup(request)) << name;
    struct stat after {};
    ::lstat(file.c_str(), &after);
    EXPECT_EQ(before.st_mtime, after.st_mtime) << name;
    EXPECT_EQ(before.st_size, after.st_size) << name;
  };
  oddFile("truncated", [&] { std::ofstream(file) << cassette.fileData().substr(0, 40); });
  oddFile("foreign", [&] { std::ofstream(file) << "SQLite format 3\0"; });
  oddFile("not an object", [&] { std::ofstream(file) << "[1,2]"; });
  oddFile("fifo", [&] { ::mkfifo(file.c_str(), 0600); });
  oddFile("folder", [&] { std::filesystem::create_directory(file); });
  oddFile("dangling link", [&] { std::filesystem::create_symlink(folder.file("nowhere"), file); });
  oddFile("device", [&] { std::filesystem::create_symlink("/dev/zero", file); });
  std::filesystem::remove_all(file);
  if (::geteuid() != 0) {
    std::ofstream(file) << cassette.fileData();
    ::chmod(file.c_str(), 0);
    EXPECT_FALSE(store->lookup(request)) << "unreadable";
  }
}

TEST(CassetteStore, ALookupDuringASaveSeesAWholeCassette) {
  Folder folder;
  auto store = std::make_shared<CassetteStore>();
  store->configure(folder.path(), CassetteMode::record, nullptr);
  CassetteRequest request = CassetteRequest::make("POST", "/v1/llm/chat", "{}");
  Cassette small = CassetteStore::make(request, CassetteResponse::sse("small"), 0);
  Cassette large =
      CassetteStore::make(request, CassetteResponse::sse(std::string(1 << 20, 'x')), 0);
  store->save(small);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) store->save(i % 2 ? small : large);
    done = true;
  });
  int lookups = 0;
  while (!done) {
    std::optional<Cassette> seen = store->lookup(request);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(*seen == small || *seen == large);
    ++lookups;
  }
  writer.join();
  EXPECT_GT(lookups, 0);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(Cassettes, RecordThenReplayWithoutTheGateway) {
  Folder folder;
  auto store = std::make_shared<CassetteStore>();
  std::optional<StandInGateway> gateway(std::in_place, StandInGateway::Options{.token = kToken});
  store->configure(folder.path(), CassetteMode::record,
                   std::make_shared<GatewayCassetteUpstream>(gateway->baseURL(), kToken));
  GatewayModel model = modelOver(store->makeSession());

  auto run = [&] {
    std::vector<std::string> answers;
    answers.push_back(model.complete({ChatMessage::user("Plan my day")}).text);
    answers.push_back(
        *model
             .decide(DecisionRequest{ModelRole::memorySelect,
                                     *JSONValue::parse(R"({"x":1})"),
                                     {{"k", DecisionQuestion::choiceWords("q", {"a", "b"})}}},
                     {})
             .answers.at("k")
             .choice());
    std::string streamed;
    model.stream({ChatMessage::user("Stream it")}, [&](const StreamEvent& e) {
      if (auto* d = std::get_if<TextDelta>(&e)) streamed += d->text;
      if (std::holds_alternative<Finished>(e)) streamed += "|finished";
    });
    answers.push_back(streamed);
    answers.push_back(std::to_string(model.embed({"four words in here"}, {}).vectors[0][1]));
    return answers;
  };
  std::vector<std::string> recorded = run();
  EXPECT_EQ(recorded[0], "You said: Plan my day");
  EXPECT_EQ(recorded[2], "You said: Stream it|finished");
  EXPECT_EQ(store->counts().recorded, 4);
  EXPECT_EQ(gateway->requests().size(), 4u);
  // A second record run is answered from the cassettes.
  EXPECT_EQ(run(), recorded);
  EXPECT_EQ(store->counts().hits, 4);
  EXPECT_EQ(gateway->requests().size(), 4u);

  // 429 and 500 pass through unrecorded (a played-back reply carries its content type
  // alone, so the wait travels in the body).
  gateway->script("POST", "/v1/llm/chat",
                  {GatewayReply::json(429, R"({"retry_after":2})"),
                   GatewayReply::json(500, R"({"error":"boom"})")});
  EXPECT_EQ(errorOf([&] { model.complete({ChatMessage::user("busy")}); }),
            LLMError::rateLimited(2));
  EXPECT_EQ(errorOf([&] { model.complete({ChatMessage::user("broken")}); }),
            LLMError::serverError(500, "boom"));
  EXPECT_EQ(store->counts().recorded, 4);

  gateway.reset();
  store->configure(folder.path(), CassetteMode::replay, nullptr);
  EXPECT_EQ(run(), recorded);
  EXPECT_EQ(store->counts().hits, 4);
  EXPECT_EQ(store->counts().misses, 0);

  // One character changed in a prompt: the exact miss.
  CassetteRequest changed = CassetteRequest::make(
      "POST", "/v1/llm/chat",
      R"({"messages":[{"content":"Plan my dax","role":"user"}],"role":"assistant","stream":false})");
  EXPECT_EQ(errorOf([&] { model.complete({ChatMessage::user("Plan my dax")}); }),
            LLMError::badResponse("prompt changed, re-record: no cassette " +
                                  changed.key().substr(0, 12) +
                                  " for POST /v1/llm/chat (run with --record on a live backend)"));
  EXPECT_EQ(errorOf([&] { model.complete({ChatMessage::user("busy")}); }).kind(),
            LLMError::Kind::badResponse);
  CassetteStore::Counts counts = store->counts();
  EXPECT_EQ(counts.misses, 2);
  EXPECT_EQ(counts.missed[0], "chat assistant " + changed.key().substr(0, 12));
}

TEST(Cassettes, LiveModeAndFailingUpstreams) {
  Folder folder;
  StandInGateway gateway({.token = kToken});
  auto store = std::make_shared<CassetteStore>();
  GatewayModel model = modelOver(store->makeSession());
  // Live: cassettes are neither read nor written.
  store->configure(folder.path(), CassetteMode::live,
                   std::make_shared<GatewayCassetteUpstream>(gateway.baseURL(), kToken));
  EXPECT_EQ(model.complete({ChatMessage::user("x")}).text, "You said: x");
  EXPECT_EQ(store->counts(), CassetteStore::Counts{});
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // Live without an upstream: a miss without the hint.
  store->configure(folder.path(), CassetteMode::live, nullptr);
  LLMError miss = errorOf([&] { model.fetchRouting(); });
  EXPECT_TRUE(miss.message().ends_with(" for GET /v1/config")) << miss.description();
  // An upstream that fails, and a recording that cannot be saved.
  struct Broken : CassetteUpstream {
    CassetteResponse fetch(const CassetteRequest&, std::stop_token) override {
      throw URLError(URLError::cannotConnectToHost);
    }
  };
  store->configure(folder.path(), CassetteMode::record, std::make_shared<Broken>());
  EXPECT_EQ(errorOf([&] { model.fetchRouting(); }),
            LLMError::transport("upstream failed: URLError(-1004)"));
  std::string blocked = folder.file("blocked");
  std::ofstream(blocked) << "a file where the folder should be";
  store->configure(blocked + "/cassettes", CassetteMode::record,
                   std::make_shared<GatewayCassetteUpstream>(gateway.baseURL(), kToken));
  LLMError unsaved = errorOf([&] { model.fetchRouting(); });
  EXPECT_EQ(unsaved.kind(), LLMError::Kind::transport);
  EXPECT_TRUE(unsaved.message().starts_with("upstream failed: ")) << unsaved.description();
  EXPECT_EQ(store->counts().recorded, 0);
  // A session with no store configured (the shared store) misses everything.
  EXPECT_EQ(errorOf([&] { modelOver(CassetteStore::session()).fetchRouting(); }).kind(),
            LLMError::Kind::badResponse);
}

}  // namespace
}  // namespace tavrel::llm
