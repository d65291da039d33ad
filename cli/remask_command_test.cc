#include "cli/remask_command.h"

#include <gtest/gtest.h>

namespace tavrel::cli {
namespace {

TEST(RemaskCommandTest, CountsKeyedByDataKeepTheirKeys) {
  Remask::Report report;
  report.rowsByKind = {{"secret", 2}, {"Phone Numbers", 1}, {"email", 0}};
  EXPECT_EQ(json::write(*report.toJSON().find("rows_by_kind")),
            R"({"Phone Numbers":1,"email":0,"secret":2})");
}

}  // namespace
}  // namespace tavrel::cli
