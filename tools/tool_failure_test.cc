#include "tools/tool_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/log.h"
#include "store/store_errors.h"
#include "time/time_errors.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

// What `ToolFailure::map` makes of what a tool throws.
template <typename E>
ToolResult thrownBy(const E& error, const char* tool) {
  try {
    throw error;
  } catch (...) {
    return ToolFailure::mapCurrent(tool);
  }
}

struct OddError : Error {
  std::string description() const override { return "captured text that must not leak"; }
  std::string typeName() const override { return "OddError"; }
};

TEST(ToolFailure, MapsEachErrorToItsCodeAndMessage) {
  using store::StoreError;
  using time::TimeError;
  struct Case {
    ToolResult got;
    ToolErrorCode code;
    const char* message;
  };
  const Case cases[] = {
      {thrownBy(ToolArgumentError("call_id", "is required"), "get_call"),
       ToolErrorCode::invalidArguments, "call_id: is required"},
      {thrownBy(StoreError::notFound("calls", 7), "get_call"), ToolErrorCode::notFound,
       "get_call: no calls row with id 7"},
      {thrownBy(StoreError::builtinExclusion(3), "remove_exclusion"), ToolErrorCode::notPermitted,
       "remove_exclusion: exclusion 3 is built in and cannot be removed; the privacy floor can be "
       "extended but not shrunk"},
      {thrownBy(StoreError::missingID("sessions"), "read_session"), ToolErrorCode::storage,
       "read_session: a sessions row was passed without an id"},
      {thrownBy(StoreError::invalidArgument("unknown time zone: Mars/Base"), "get_time_report"),
       ToolErrorCode::invalidArguments, "get_time_report: unknown time zone: Mars/Base"},
      {thrownBy(StoreError::storageUnavailable("/home/u/secret/tavrel.sqlite",
                                               "this database owner is closed"),
                "search_memory"),
       ToolErrorCode::storage, "search_memory: storage unavailable"},
      {thrownBy(StoreError::schemaBehind({"v56-work-merged", "v57-work-person-rank"}), "list_work"),
       ToolErrorCode::storage,
       "list_work: the database is behind this build (2 migration(s) pending); launch Tavrel.app "
       "once"},
      {thrownBy(TimeError::invalidRange(2000, 1000), "get_time_report"),
       ToolErrorCode::invalidArguments, "get_time_report: `to` (1000) is before `from` (2000)"},
      {thrownBy(TimeError::emptyRuleMatch(), "list_time_rules"), ToolErrorCode::invalidArguments,
       "list_time_rules: a rule matcher with no fields would match everything"},
      {thrownBy(Cancelled(), "search_memory"), ToolErrorCode::internalError,
       "search_memory: cancelled"},
      // The catch-all names the type, never the description.
      {thrownBy(OddError(), "get_snapshots"), ToolErrorCode::internalError,
       "get_snapshots: OddError"},
      {thrownBy(std::runtime_error("secret words"), "get_snapshots"), ToolErrorCode::internalError,
       "get_snapshots: std::exception"},
      {thrownBy(42, "get_snapshots"), ToolErrorCode::internalError, "get_snapshots: unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.got, ToolResult::failure(c.code, c.message));
  }
}

std::vector<std::string>& loggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST(ToolFailure, StoragePathGoesOnlyToTheDebugLog) {
  platform::setLogSink([](platform::LogLevel, std::string_view category, std::string_view m) {
    loggedLines().push_back(std::string(category) + " " + std::string(m));
  });
  platform::LogLevel before = platform::logLevel();
  platform::setLogLevel(platform::LogLevel::debug);
  ToolResult r = ToolFailure::map(
      store::StoreError::storageUnavailable("/data/x.sqlite", "disk I/O error"), "get_call");
  platform::setLogLevel(before);
  platform::setLogSink(nullptr);
  EXPECT_EQ(r.message.find("/data"), std::string::npos);
  ASSERT_EQ(loggedLines().size(), 1u);
  EXPECT_EQ(loggedLines()[0],
            "tools get_call: storage unavailable at /data/x.sqlite (disk I/O error)");
}

}  // namespace
}  // namespace tavrel::tools
