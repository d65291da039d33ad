#include "engine/runtime/supervisor_types.h"

#include <gtest/gtest.h>

namespace tavrel::engine {
namespace {

TEST(SupervisorTypesTest, EventsAndAnswersCompareByCaseAndPayload) {
  EXPECT_NE(EngineCaptureEvent::snapshot("r", true), EngineCaptureEvent::snapshot("r", false));
  EXPECT_NE(EngineCaptureEvent::started("r"), EngineCaptureEvent::stopped("r", ""));
  EXPECT_EQ(EngineCaptureEvent::stopped("r", "size_guard"),
            EngineCaptureEvent::stopped("r", "size_guard"));
  EXPECT_NE(EngineCaptureStart::refused("x"), EngineCaptureStart::failed("x"));
  EngineCaptureSink ignoring{[](const EngineCaptureEvent&) {}};
  ignoring.send(EngineCaptureEvent::started("r"));
  EngineCaptureSink{}.send(EngineCaptureEvent::started("r"));
}

TEST(SupervisorTypesTest, FreshStatusAndConfiguration) {
  EngineSupervisorStatus a, b;
  EXPECT_FALSE(a.account);
  EXPECT_FALSE(a.captureRefused);
  EXPECT_FALSE(a.lastError);
  EXPECT_EQ(a, b);
  b.captureStops = 1;
  EXPECT_NE(a, b);
  EXPECT_FALSE(EngineSupervisorConfiguration{}.zuzud);
}

}  // namespace
}  // namespace tavrel::engine
