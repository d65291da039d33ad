#include "flow/flow_errors.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

TEST(DriftBuiltinErrorTest, DescribesEachCase) {
  EXPECT_EQ(DriftBuiltinError::notBuiltin("*.reddit.com").description(),
            "a built-in drift rule must have the source builtin: *.reddit.com");
  EXPECT_EQ(DriftBuiltinError::emptyPattern().description(),
            "a built-in drift rule has an empty pattern");
  EXPECT_STREQ(DriftBuiltinError::emptyPattern().what(),
               "a built-in drift rule has an empty pattern");
  EXPECT_EQ(DriftBuiltinError::emptyPattern().typeName(), "DriftBuiltinError");
}

TEST(DriftBuiltinErrorTest, EqualByCaseAndPattern) {
  EXPECT_EQ(DriftBuiltinError::notBuiltin("a"), DriftBuiltinError::notBuiltin("a"));
  EXPECT_FALSE(DriftBuiltinError::notBuiltin("a") == DriftBuiltinError::notBuiltin("b"));
  EXPECT_FALSE(DriftBuiltinError::notBuiltin("") == DriftBuiltinError::emptyPattern());
}

}  // namespace
}  // namespace tavrel::flow
