#include "memory/followups/followup_source.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::memory {
namespace {

using store::SnapshotSource;

std::optional<std::string> optText(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

TEST(FollowupSource, ClassifiesWindows) {
  struct Case {
    const char* bundle;
    const char* url;
    const char* domain;
    SnapshotSource source;
    FollowupSource::Case expected;
  } cases[] = {
      {"com.apple.Safari", "https://zoom.us/j/1", nullptr, SnapshotSource::call,
       FollowupSource::meeting},
      {"com.apple.mail", nullptr, nullptr, SnapshotSource::hook, FollowupSource::assistant},
      {"app.tavrel.tavrel.import.assistant.chatgpt", nullptr, nullptr, SnapshotSource::imported,
       FollowupSource::assistant},
      {"hook.claude", nullptr, nullptr, SnapshotSource::ax, FollowupSource::assistant},
      {"app.tavrel.Tavrel", nullptr, nullptr, SnapshotSource::ax, FollowupSource::tavrel},
      {"APP.TAVREL.Tasks", nullptr, nullptr, SnapshotSource::ax, FollowupSource::tavrel},
      {"com.openai.chat", nullptr, nullptr, SnapshotSource::ax, FollowupSource::assistant},
      {"com.apple.Terminal", nullptr, nullptr, SnapshotSource::ax, FollowupSource::developer},
      {"COM.JETBRAINS.PyCharm", nullptr, nullptr, SnapshotSource::ax, FollowupSource::developer},
      {"com.apple.mail", nullptr, nullptr, SnapshotSource::ax, FollowupSource::conversation},
      {"COM.APPLE.MAIL", nullptr, nullptr, SnapshotSource::ax, FollowupSource::page},
      {"  com.apple.mail ", nullptr, nullptr, SnapshotSource::ax, FollowupSource::conversation},
      {"ru.keepcoder.Telegram", nullptr, nullptr, SnapshotSource::ax, FollowupSource::conversation},
      {"us.zoom.xos", nullptr, nullptr, SnapshotSource::ax, FollowupSource::meeting},
      {"com.microsoft.teams3", nullptr, nullptr, SnapshotSource::ax, FollowupSource::meeting},
      {"com.apple.iCal", nullptr, nullptr, SnapshotSource::ax, FollowupSource::calendar},
      {"com.busymac.busycal3", nullptr, nullptr, SnapshotSource::ax, FollowupSource::calendar},
      {"com.linear", nullptr, nullptr, SnapshotSource::ax, FollowupSource::taskList},
      {"com.apple.reminders", nullptr, nullptr, SnapshotSource::ax, FollowupSource::taskList},
      {"com.apple.Notes", nullptr, nullptr, SnapshotSource::ax, FollowupSource::notes},
      {"com.apple.finder", nullptr, nullptr, SnapshotSource::ax, FollowupSource::system},
      {"com.spotify.client", nullptr, nullptr, SnapshotSource::ax, FollowupSource::media},
      {"com.example.unknown", nullptr, nullptr, SnapshotSource::ax, FollowupSource::page},
      // Addresses decide before the app tables.
      {"com.apple.Safari", "https://mail.google.com/chat/u/0", nullptr, SnapshotSource::ax,
       FollowupSource::conversation},
      {"com.apple.Safari", "https://mail.google.com/mail/u/0/#inbox", nullptr, SnapshotSource::ax,
       FollowupSource::conversation},
      {"com.apple.Safari", "https://www.youtube.com/watch?v=1", nullptr, SnapshotSource::ax,
       FollowupSource::media},
      {"com.apple.Safari", "https://www.instagram.com/direct/t/1", nullptr, SnapshotSource::ax,
       FollowupSource::conversation},
      {"com.apple.Safari", "https://example.org/x", nullptr, SnapshotSource::ax,
       FollowupSource::page},
      {"com.apple.Safari", "https://calendar.google.com/r", "docs.google.com", SnapshotSource::ax,
       FollowupSource::notes},
      {"com.apple.Safari", "https://outlook.office.com/calendar/view", nullptr, SnapshotSource::ax,
       FollowupSource::calendar},
      {"com.apple.Safari", "https://outlook.office.com/mail/inbox", nullptr, SnapshotSource::ax,
       FollowupSource::conversation},
      {"com.apple.Safari", "https://calendar.notion.so/x", nullptr, SnapshotSource::ax,
       FollowupSource::calendar},
      {"com.apple.Safari", "https://to-do.live.com/tasks", nullptr, SnapshotSource::ax,
       FollowupSource::taskList},
      {"com.apple.Safari", "https://claude.ai/chat/1", nullptr, SnapshotSource::ax,
       FollowupSource::assistant},
      {"com.apple.Safari", "http://localhost:3000/", nullptr, SnapshotSource::ax,
       FollowupSource::developer},
      {"com.apple.Safari", "https://meet.google.com/abc", nullptr, SnapshotSource::ax,
       FollowupSource::meeting},
      {"com.apple.Safari", "https://eu.docs.google.com/d", nullptr, SnapshotSource::ax,
       FollowupSource::notes},
      {"com.apple.Safari", "https://myyoutube.com/", nullptr, SnapshotSource::ax,
       FollowupSource::page},
      {"com.apple.Safari", "not a url at all", nullptr, SnapshotSource::ax, FollowupSource::page},
      {"com.apple.Notes", "::", nullptr, SnapshotSource::ax, FollowupSource::notes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowupSource::of(c.bundle, optText(c.url), optText(c.domain), c.source).rawValue(),
              FollowupSource(c.expected).rawValue())
        << c.bundle << " " << (c.url ? c.url : "") << " " << (c.domain ? c.domain : "");
  }
}

TEST(FollowupSource, WireNamesAdmissionsAndDescriptions) {
  const char* wires[] = {"assistant", "developer",    "tavrel",  "system", "media", "task_list",
                         "calendar",  "conversation", "meeting", "notes",  "page"};
  ASSERT_EQ(FollowupSource::allCases().size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    const FollowupSource source = FollowupSource::allCases()[i];
    EXPECT_EQ(source.rawValue(), wires[i]);
    EXPECT_EQ(FollowupSource::fromRawValue(wires[i]), source);
    EXPECT_EQ(source.refusesTasks(), i < 7) << wires[i];
    EXPECT_FALSE(source.windowDescription().empty());
  }
  EXPECT_EQ(FollowupSource::fromRawValue("taskList"), std::nullopt);
  using Kind = FollowupSource::Admission::Kind;
  EXPECT_EQ(FollowupSource(FollowupSource::assistant).admission(),
            (FollowupSource::Admission{Kind::none, "agent_window"}));
  EXPECT_EQ(FollowupSource(FollowupSource::taskList).admission(),
            (FollowupSource::Admission{Kind::none, "list_app"}));
  EXPECT_EQ(FollowupSource(FollowupSource::notes).admission(),
            (FollowupSource::Admission{Kind::any, ""}));
  EXPECT_EQ(FollowupSource(FollowupSource::page).admission(),
            (FollowupSource::Admission{Kind::withDeadline, ""}));
  EXPECT_EQ(FollowupSource(FollowupSource::calendar).windowDescription(), "a calendar");
}

TEST(FollowupSource, HostsAndParentDomains) {
  EXPECT_EQ(FollowupSource::hostOf(optText("https://WWW.Example.com/x"), std::nullopt),
            "example.com");
  EXPECT_EQ(FollowupSource::hostOf(optText("https://a.com/"), optText("  B.com ")), "b.com");
  EXPECT_EQ(FollowupSource::hostOf(optText("no url"), std::nullopt), "");
  const FollowupSource::Set set = {"y.z"};
  EXPECT_TRUE(FollowupSource::matches("y.z", set));
  EXPECT_TRUE(FollowupSource::matches("x.y.z", set));
  EXPECT_FALSE(FollowupSource::matches("xy.z", set));
  EXPECT_FALSE(FollowupSource::matches("z", set));
  EXPECT_FALSE(FollowupSource::matches("y.z.", set));
  EXPECT_EQ(FollowupSource::ofAddress(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory
