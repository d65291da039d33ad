#include "time/categories.h"

#include <gtest/gtest.h>

#include "platform/app_identity.h"

namespace tavrel::time {
namespace {

TEST(GeneralCategory, TextsRoundTripInOrderAndRefuseOthers) {
  std::vector<std::string> texts;
  for (GeneralCategory c : allGeneralCategories()) {
    texts.emplace_back(text(c));
    EXPECT_EQ(generalCategoryFromText(text(c)), c);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"email", "messaging", "browsing", "coding",
                                             "documents", "meetings", "other"}));
  for (std::string_view bad : {"Email", "", "email ", "unknown"}) {
    EXPECT_FALSE(generalCategoryFromText(bad).has_value()) << bad;
  }
}

TEST(CategoryTables, KeysAreLowerCaseAndNoHostIsBrowsingOrOther) {
  EXPECT_EQ(CategoryTables::domains().size(), 27u);
  EXPECT_EQ(CategoryTables::bundleIDs().size(), 37u);
  EXPECT_EQ(CategoryTables::browserBundleIDs().size(), 13u);
  EXPECT_EQ(AccrualBlocklist::bundleIDs().size(), 14u);
  for (const auto& [host, category] : CategoryTables::domains()) {
    EXPECT_NE(category, GeneralCategory::browsing) << host;
    EXPECT_NE(category, GeneralCategory::other) << host;
    EXPECT_EQ(host.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/: "), std::string::npos) << host;
  }
  for (const auto& [id, category] : CategoryTables::bundleIDs()) {
    EXPECT_EQ(id.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << id;
  }
}

TEST(TimeClassifier, CategoryOfAppAndDomain) {
  struct Case {
    const char* app;
    std::optional<const char*> domain;
    GeneralCategory want;
  };
  using C = GeneralCategory;
  const Case cases[] = {
      // Host lookup: case, spaces, trailing and doubled dots are ignored.
      {"com.google.chrome", "github.com", C::coding},
      {"com.google.chrome", "GitHub.COM", C::coding},
      {"com.google.chrome", "  github.com.  ", C::coding},
      {"com.google.chrome", ".github..com", C::coding},
      // A subdomain takes its parent's category unless it has an entry of its own.
      {"com.google.chrome", "acme.slack.com", C::messaging},
      {"com.google.chrome", "docs.google.com", C::documents},
      {"com.google.chrome", "mail.google.com", C::email},
      {"com.google.chrome", "google.com", C::browsing},
      {"com.google.chrome", "notgithub.com", C::browsing},
      // One label, empty or only dots and spaces: falls through to the app.
      {"com.google.chrome", "com", C::browsing},
      {"com.apple.mail", "", C::email},
      {"com.apple.mail", " . . ", C::email},
      {"com.google.chrome", std::nullopt, C::browsing},
      // Any app with a table host takes the host's category first.
      {"com.apple.terminal", "zoom.us", C::meetings},
      {"com.apple.terminal", "example.org", C::coding},
      // Bundle lookup ignores case, for the app table and the browser set alike.
      {"Com.Apple.Mail", std::nullopt, C::email},
      {"ORG.MOZILLA.FIREFOX", std::nullopt, C::browsing},
      {"com.apple.previewer", std::nullopt, C::documents},
      {"com.apple.preview", std::nullopt, C::other},
      {"com.example.unknown", "example.org", C::other},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> domain;
    if (c.domain) domain = *c.domain;
    EXPECT_EQ(TimeClassifier::category(c.app, domain), c.want)
        << c.app << " / " << c.domain.value_or("(no domain)");
  }
  store::TimeLedgerRecord entry;
  entry.appBundleID = "com.apple.Safari";
  EXPECT_EQ(TimeClassifier::category(entry), C::browsing);
  entry.domain = "meet.google.com";
  EXPECT_EQ(TimeClassifier::category(entry), C::meetings);
}

TEST(AccrualBlocklist, IgnoresCaseAndHoldsOwnApps) {
  EXPECT_TRUE(AccrualBlocklist::contains("Com.Apple.Dock"));
  EXPECT_TRUE(AccrualBlocklist::contains("com.apple.loginwindow"));
  EXPECT_TRUE(AccrualBlocklist::contains(platform::kAppBundleIdentifier));
  EXPECT_TRUE(AccrualBlocklist::contains(platform::kTaskAppBundleIdentifier));
  EXPECT_FALSE(AccrualBlocklist::contains("com.apple.dock2"));
  EXPECT_FALSE(AccrualBlocklist::contains("com.apple.mail"));
}

}  // namespace
}  // namespace tavrel::time
