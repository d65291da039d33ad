#include "tools/catalogue/control_tools.h"

#include <gtest/gtest.h>

#include "platform/zone_days.h"
#include "store/capture/capture_state.h"
#include "store/entities/identity_facts.h"
#include "store/memory/memory_test_support.h"
#include "tools/catalogue/catalogue_test_support.h"
#include "tools/tool_failure.h"
#include "tools/tool_registry.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

using store::memtest::scalar;

// Wednesday 2026-09-09, 12:00 in Berlin.
constexpr int64_t kControlNow = 1'788'948'000'000;

// A migrated store, the control tools over its control surface, delete_memory and
// set_identity_fact, and the process zone set to Berlin.
struct ControlToolsFixture : ::testing::Test {
  cattest::ScopedTZ zone{"Europe/Berlin"};
  store::memtest::FileStore store;
  std::shared_ptr<StoreControlSurface> control =
      std::make_shared<StoreControlSurface>(*store, [] { return kControlNow; });
  ToolRegistry registry =
      ToolRegistry(controlTools(control))
          .adding({deleteMemoryTool(*store, control), setIdentityFactTool(*store)});

  ToolResult call(const std::string& name, ToolJSON arguments, bool confirmed,
                  int64_t now = kControlNow) {
    return registry.invoke({name, std::move(arguments), ToolCaller::cli, confirmed},
                           cattest::contextAt(now));
  }
};

TEST_F(ControlToolsFixture, PausesUntilADeadlineAndResumes) {
  ToolResult ask = call("pause_capture", object(), false);
  EXPECT_EQ(ask.prompt,
            "Pause capture indefinitely, until you resume it? Nothing on screen will be recorded "
            "until then. Memory already stored is untouched.");
  EXPECT_EQ(store::pausedUntil(*store), std::nullopt);
  ToolResult paused = call("pause_capture", object(), true);
  EXPECT_EQ(encoded(paused.payload),
            R"({"duration":"indefinite","paused":true,"until":null,"until_ms":null})");
  EXPECT_EQ(store::pausedUntil(*store), -1);

  // A minute before midnight, "tomorrow" is a minute later; also on the night clocks change.
  for (const char* day : {"2026-09-09", "2026-10-25", "2026-03-29"}) {
    const int64_t midnight =
        *platform::ZoneDays("Europe/Berlin")
             .localDayStart(std::stoi(std::string(day, 4)), std::stoi(std::string(day + 5, 2)),
                            std::stoi(std::string(day + 8, 2)) + 1,
                            platform::WallTimeRule::calendar);
    ToolResult r =
        call("pause_capture", object({{"duration", "tomorrow"}}), true, midnight - 60'000);
    EXPECT_EQ(*r.payload.find("until_ms"), ToolJSON(midnight)) << day;
  }
  EXPECT_EQ(call("pause_capture", object({{"duration", "15m"}}), true).summary,
            "capture paused (15m)");
  EXPECT_EQ(store::pausedUntil(*store), kControlNow + 900'000);
  EXPECT_THROW(PauseCaptureTool::deadline("2h", kControlNow, "UTC"), ToolArgumentError);

  EXPECT_EQ(call("resume_capture", object(), false).kind, ToolResult::Kind::needsConfirmation);
  EXPECT_EQ(store::pausedUntil(*store), kControlNow + 900'000);
  EXPECT_EQ(call("resume_capture", object(), true).summary, "capture resumed");
  EXPECT_EQ(store::pausedUntil(*store), std::nullopt);
}

TEST_F(ControlToolsFixture, ExclusionsKeepThePrivacyFloor) {
  EXPECT_EQ(call("list_exclusions", object(), false).summary, "0 exclusion(s), 0 built in");
  // The privacy floor the app ships.
  for (const char* pattern : {"com.agilebits.onepassword7", "accounts.example.com"}) {
    store::ExclusionRecord rule;
    rule.kind = store::ExclusionKind::app;
    rule.pattern = pattern;
    rule.builtin = true;
    store::addExclusion(*store, rule);
  }
  ToolResult listed = call("list_exclusions", object(), false);
  const int64_t builtin = scalar(*store, "SELECT COUNT(*) FROM exclusions WHERE builtin = 1");
  ASSERT_GT(builtin, 0);
  EXPECT_EQ(listed.summary,
            std::to_string(builtin) + " exclusion(s), " + std::to_string(builtin) + " built in");
  const int64_t floorID = scalar(*store, "SELECT MIN(id) FROM exclusions WHERE builtin = 1");

  // Patterns are not trimmed by the tool (the catalogue's schema asks for a visible one).
  ToolResult ask = registry.tools()[2]->invoke(object({{"kind", "app"}, {"pattern", " "}}),
                                               cattest::contextAt(kControlNow));
  EXPECT_EQ(ask.prompt,
            "Stop capturing anything matching app ' ' from now on? Memory already stored is not "
            "deleted \u2014 use delete_memory for that.");
  ToolResult added =
      call("add_exclusion", object({{"kind", "domain"}, {"pattern", "bank.example"}}), true);
  ASSERT_TRUE(added.isSuccess()) << added.message;
  const int64_t id = added.payload.find("id")->asInteger();
  EXPECT_EQ(added.summary, "exclusion " + std::to_string(id) + " added (domain)");

  for (bool confirmed : {false, true}) {
    ToolResult refused = call("remove_exclusion", object({{"id", floorID}}), confirmed);
    EXPECT_EQ(refused.errorCode(), ToolErrorCode::notPermitted);
    EXPECT_EQ(refused.message, "remove_exclusion: exclusion " + std::to_string(floorID) +
                                   " is built in and cannot be removed; the privacy floor can be "
                                   "extended but not shrunk");
  }
  EXPECT_EQ(call("remove_exclusion", object({{"id", 999999}}), true).message,
            "remove_exclusion: no exclusion with id 999999");
  EXPECT_EQ(call("remove_exclusion", object({{"id", id}}), false).prompt,
            "Remove the exclusion on domain 'bank.example'? Tavrel will start capturing it again.");
  EXPECT_EQ(call("remove_exclusion", object({{"id", id}}), true).summary,
            "exclusion " + std::to_string(id) + " removed");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM exclusions"), builtin);
  // The surface itself refuses to shrink the floor, with the store's error.
  EXPECT_ANY_THROW(control->removeExclusion(floorID));
}

TEST_F(ControlToolsFixture, DeleteMemoryCountsThenDeletes) {
  const int64_t session = store::memtest::addSession(*store, 1);
  for (int i = 0; i < 3; ++i) {
    store::memtest::addSnapshot(*store, session, "moment " + std::to_string(i),
                                kControlNow - 1000 * (i + 1));
  }
  ToolResult none = call("delete_memory", object(), true);
  EXPECT_EQ(none.message,
            "delete_memory: needs at least one filter \u2014 from, to, app or domain. Deleting "
            "everything is done in Settings, not through a tool.");
  EXPECT_EQ(call("delete_memory", object({{"from", "today"}, {"app", " \n"}}), false).message,
            "app: must not be blank");
  EXPECT_EQ(call("delete_memory", object({{"from", "now"}, {"to", "1m"}}), false).message,
            "to: is before `from`");
  EXPECT_EQ(call("delete_memory", object({{"from", "  "}}), false).message,
            std::string("from: ") + ToolFailure::timeReason);

  const int64_t matching =
      scalar(*store, "SELECT COUNT(*) FROM snapshots WHERE app_bundle_id = 'com.example.mail'");
  ToolResult ask = call("delete_memory", object({{"app", "com.example.mail"}}), false);
  EXPECT_EQ(ask.prompt, "Permanently delete " + std::to_string(matching) +
                            " snapshot(s) currently matching captures from all time in app "
                            "com.example.mail? Summaries and pages built from them are marked "
                            "stale. This cannot be undone.");
  EXPECT_EQ(DeleteMemoryTool::describe(std::nullopt, 0, std::nullopt, "example.com"),
            "captures up to 1970-01-01T01:00:00+01:00 on domain example.com");
  ToolResult deleted = call("delete_memory", object({{"app", "com.example.mail"}}), true);
  EXPECT_EQ(deleted.summary, "deleted " + std::to_string(matching) + " snapshot(s)");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM snapshots"), 0);

  ToolRegistry counted(
      {deleteMemoryTool(*store, control, [](auto, auto, const auto&, const auto&) { return -1; })});
  EXPECT_EQ(counted
                .invoke({"delete_memory", object({{"to", "now"}}), ToolCaller::cli, false},
                        cattest::contextAt(kControlNow))
                .message,
            "delete_memory: snapshot count is unavailable");
}

TEST_F(ControlToolsFixture, IdentityFactsAreStoredLockedAndReplaced) {
  ToolResult ask = call("set_identity_fact",
                        object({{"category", "role"}, {"fact", "  Works as a founder \n"}}), false);
  EXPECT_EQ(ask.prompt,
            "Remember, as something you told me: \u201cWorks as a founder\u201d (role)? It will "
            "outrank anything Tavrel infers, and you can edit or delete it in About You.");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM identity_facts"), 0);
  ToolResult stored = call("set_identity_fact",
                           object({{"category", "role"}, {"fact", "Works as a founder"}}), true);
  ASSERT_TRUE(stored.isSuccess()) << stored.message;
  EXPECT_EQ(*stored.payload.find("replaced"), ToolJSON(false));
  EXPECT_EQ(scalar(*store,
                   "SELECT COUNT(*) FROM identity_facts WHERE user_locked = 1 AND "
                   "provenance = 'confirmed' AND confidence = 1.0"),
            1);
  ToolResult replace = call("set_identity_fact",
                            object({{"category", "role"}, {"fact", "WORKS as a Founder"}}), false);
  EXPECT_EQ(replace.prompt,
            "Replace the role fact \u201cWorks as a founder\u201d with \u201cWORKS as a "
            "Founder\u201d? It will be marked as something you told me, and nothing automatic "
            "will change it.");
  ToolResult replaced = call("set_identity_fact",
                             object({{"category", "role"}, {"fact", "WORKS as a Founder"}}), true);
  EXPECT_EQ(*replaced.payload.find("id"), *stored.payload.find("id"));
  EXPECT_EQ(*replaced.payload.find("replaced"), ToolJSON(true));
  EXPECT_EQ(call("set_identity_fact", object({{"category", "Role"}, {"fact", "x"}}), true).message,
            "category: must be one of role, project, goal, preference, habit, style, "
            "relationship, identity");
  EXPECT_EQ(
      call("set_identity_fact", object({{"category", "role"}, {"fact", " \n "}}), true).errorCode(),
      ToolErrorCode::invalidArguments);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM identity_facts"), 1);
}

}  // namespace
}  // namespace tavrel::tools
