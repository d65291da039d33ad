#include "engine/runtime/engine_interfaces.h"

#include <gtest/gtest.h>

#include "engine-pell/pell_types.h"
#include "engine-pell/testing/identity_mask.h"

namespace tavrel::engine {
namespace {

class CountingPellClient : public PellClient {
 public:
  PellResponse send(const PellRequest&) override {
    ++calls;
    PellResponse r;
    r.model = "m";
    return r;
  }
  int calls = 0;
};

TEST(EngineAuthGateTest, SetAnswersWhetherTheValueChanged) {
  EngineAuthGate gate(true);
  EXPECT_FALSE(gate.set(true));
  EXPECT_TRUE(gate.set(false));
  EXPECT_FALSE(gate.signedIn());
  EXPECT_FALSE(gate.set(false));
  EXPECT_TRUE(gate.set(true));
}

TEST(GatedPellClientTest, SignedOutRequestsNeverReachTheClient) {
  const testing::IdentityMask mask;
  PellRequest request = PellRequest::prepare("title", "v1", PyJSON::parse(R"({"a": 1})"),
                                             PyJSON::parse(R"({"q": {}})"), "s", {}, mask);
  auto gate = std::make_shared<EngineAuthGate>(false);
  auto client = std::make_shared<CountingPellClient>();
  GatedPellClient gated(gate, client);
  try {
    gated.send(request);
    FAIL() << "expected a refusal";
  } catch (const PellFailure& e) {
    EXPECT_EQ(e.kind(), PellFailure::Kind::pellError);
    EXPECT_NE(e.description().find("unavailable: signed out"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(client->calls, 0);
  gate->set(true);
  EXPECT_EQ(gated.send(request).model, "m");
  EXPECT_EQ(client->calls, 1);
}

TEST(EngineInterfacesTest, DefaultHandlersAnswerUnavailable) {
  struct Zuzud : EngineZuzudHandling {
    ZuzudApplyResult commit(const ZuzudBatch&) override { return {}; }
    int64_t signal(const ZuzudSignal&) override { return 0; }
  } zuzud;
  struct Files : EngineFiles {
    void checkpoint() override {}
    EngineForgetResult forget(const std::string&) override { return {}; }
    void close() override { ++closed; }
    int closed = 0;
  } files;
  auto expectUnavailable = [](const std::function<void()>& call, const char* name) {
    try {
      call();
      ADD_FAILURE() << name;
    } catch (const EngineError& e) {
      EXPECT_EQ(e, EngineError::unavailable(name));
    }
  };
  expectUnavailable([&] { zuzud.status({}); }, "zuzud status");
  expectUnavailable([&] { zuzud.setListMode({}); }, "list mode");
  expectUnavailable([&] { zuzud.calendar({}); }, "zuzud calendar");
  expectUnavailable([&] { files.erase({}); }, "erase");
  EXPECT_EQ(files.pagesWritten(), std::nullopt);
  files.awaitRetirement(1);
  EXPECT_EQ(files.closed, 1);
}

TEST(EngineInterfacesTest, TickContextsCompareByNumberAndReasons) {
  EngineTick a(3, EngineTickReasons(EngineTickReasons::act), [] { return true; });
  EngineTick b(3, EngineTickReasons(EngineTickReasons::act));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == EngineTick(4, EngineTickReasons(EngineTickReasons::act)));
  EXPECT_FALSE(b.waiter);
  EXPECT_FALSE(b.checkpointService);
}

}  // namespace
}  // namespace tavrel::engine
