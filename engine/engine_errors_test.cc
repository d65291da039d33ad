#include "engine/engine_errors.h"

#include <gtest/gtest.h>

namespace tavrel::engine {
namespace {

TEST(EngineErrorTest, CodeAndDescriptionOfEachCase) {
  struct Case {
    EngineError error;
    const char* code;
    const char* description;
  };
  const Case cases[] = {
      {EngineError::startFailed("disk full"), "start_failed",
       "the engine could not start: disk full"},
      {EngineError::unavailable("erase"), "unavailable", "erase: not available in this engine"},
      {EngineError::stopped(), "stopped", "the engine is stopped"},
      {EngineError::signedOut(), "signed_out",
       "signed out: the engine is idle until the account signs in again"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_STREQ(c.error.what(), c.description);
    EXPECT_EQ(c.error.typeName(), "EngineError");
  }
}

TEST(EngineErrorTest, EqualByCaseAndPayload) {
  EXPECT_EQ(EngineError::unavailable("act"), EngineError::unavailable("act"));
  EXPECT_FALSE(EngineError::unavailable("act") == EngineError::unavailable("erase"));
  EXPECT_FALSE(EngineError::stopped() == EngineError::signedOut());
}

}  // namespace
}  // namespace tavrel::engine
