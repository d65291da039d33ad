#include "tools/catalogue/catalogue_errors.h"

#include <gtest/gtest.h>

namespace tavrel::tools {
namespace {

TEST(ToolCatalogueErrorTest, NamesTheMissingService) {
  const ToolCatalogueError error = ToolCatalogueError::missingService("control surface");
  EXPECT_EQ(error.description(), "control surface: not available to the tool catalogue");
  EXPECT_STREQ(error.what(), "control surface: not available to the tool catalogue");
  EXPECT_EQ(error.typeName(), "ToolCatalogueError");
  EXPECT_EQ(error, ToolCatalogueError::missingService("control surface"));
  EXPECT_FALSE(error == ToolCatalogueError::missingService("time tracker"));
}

}  // namespace
}  // namespace tavrel::tools
