#include "engine-core/engine_core_module.h"

#include <gtest/gtest.h>

#include "engine-core/py_str.h"

namespace tavrel::engine {
namespace {

TEST(TavrelEngineCore, SnapshotID) {
  EXPECT_EQ(TavrelEngineCore::snapshotID("r", 7), "r-00007");
  EXPECT_EQ(TavrelEngineCore::snapshotID("r", 123456), "r-123456");
  EXPECT_THROW(TavrelEngineCore::snapshotID("r", -1), PyStrError);
  EXPECT_EQ(TavrelEngineCore::version, "0.0.1");
}

}  // namespace
}  // namespace tavrel::engine
