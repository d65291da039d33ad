#include "flow/session/anchors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/json.h"

namespace tavrel::flow {
namespace {

using Opt = std::optional<std::string>;

// A folder of its own, with `$HOME` pointed at it while the test runs.
class AnchorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/flow-anchor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::filesystem::canonical(pattern).string();
    const char* home = std::getenv("HOME");
    if (home) savedHome_ = home;
    ::setenv("HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (savedHome_) {
      ::setenv("HOME", savedHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::optional<std::string> savedHome_;
};

TEST(LaneAnchor, Matching) {
  struct Case {
    const char* name;
    LaneAnchor anchor;
    Opt app, title, url, document;
    bool matches;
  } cases[] = {
      {"app only takes every window of its app",
       {.app = "com.apple.Terminal"},
       "COM.apple.terminal",
       "anything",
       std::nullopt,
       std::nullopt,
       true},
      {"app only refuses another app",
       {.app = "com.apple.Terminal"},
       "com.other",
       "x",
       std::nullopt,
       std::nullopt,
       false},
      {"the empty anchor matches nothing", {}, "a", "t", "https://x.org", "/d", false},
      {"a document needs the window's document",
       {.app = "a", .titlePattern = "t", .documentPath = "/doc.txt"},
       "a",
       "t",
       std::nullopt,
       std::nullopt,
       false},
      {"work url: scheme and host case do not count",
       {.workURL = "HTTPS://Example.ORG/Path"},
       std::nullopt,
       std::nullopt,
       "https://example.org/Path",
       std::nullopt,
       true},
      {"work url: path case counts",
       {.workURL = "https://example.org/Path"},
       std::nullopt,
       std::nullopt,
       "https://example.org/path",
       std::nullopt,
       false},
      {"a work url that does not normalise matches nothing",
       {.workURL = "https://example.org/REDACTED"},
       std::nullopt,
       std::nullopt,
       "https://example.org/REDACTED",
       std::nullopt,
       false},
      {"work title compares cleaned titles",
       {.workTitle = "Fix login"},
       std::nullopt,
       "\u280B fix login",
       std::nullopt,
       std::nullopt,
       true},
      {"title pattern is contained without a window number",
       {.titlePattern = "build"},
       std::nullopt,
       "Build all targets",
       std::nullopt,
       std::nullopt,
       true},
      {"title pattern is the same title with a window number",
       {.titlePattern = "build", .windowNumber = 4},
       std::nullopt,
       "build all targets",
       std::nullopt,
       std::nullopt,
       false},
      {"title pattern with a window number, same title",
       {.titlePattern = "build", .windowNumber = 4},
       std::nullopt,
       "\u2733 Build",
       std::nullopt,
       std::nullopt,
       true},
      {"url pattern is contained",
       {.app = "b", .urlPattern = "GITHUB.com/org"},
       "b",
       "t",
       "https://github.com/org/repo",
       std::nullopt,
       true},
      {"both patterns must hold",
       {.titlePattern = "x", .urlPattern = "y"},
       std::nullopt,
       "x",
       "z",
       std::nullopt,
       false},
      {"window number and folder: the folder in the title",
       {.app = "t", .cwd = "/home/u/src/app/", .windowNumber = 9},
       "t",
       "zsh — APP",
       std::nullopt,
       std::nullopt,
       true},
      {"window number without folder matches nothing",
       {.app = "t", .windowNumber = 9},
       "t",
       "zsh",
       std::nullopt,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.anchor.matches(c.app, c.title, c.url, c.document), c.matches) << c.name;
  }
}

TEST_F(AnchorFiles, DocumentsMatchOnNormalisedPaths) {
  std::filesystem::create_directories(root_ + "/real");
  std::filesystem::create_symlink(root_ + "/real", root_ + "/link");
  LaneAnchor anchor{.documentPath = root_ + "/link/./Notes.md"};
  auto matches = [&](Opt document, NormalizedPathMemo* memo = nullptr) {
    return anchor.matches(std::nullopt, std::nullopt, std::nullopt, document, memo);
  };
  // The file does not exist yet: the lexical forms are compared, ignoring case.
  EXPECT_TRUE(matches(root_ + "/link/notes.md"));
  EXPECT_FALSE(matches(root_ + "/real/notes.md"));
  EXPECT_FALSE(matches(std::nullopt));
  EXPECT_FALSE(matches(std::string("")));
  // Once it exists, links are resolved.
  std::ofstream(root_ + "/real/Notes.md") << "x";
  NormalizedPathMemo memo;
  EXPECT_TRUE(matches("~/real/Notes.md", &memo));
  EXPECT_TRUE(matches("~/real/Notes.md", &memo));
  EXPECT_TRUE(matches(root_ + "/link/../real/NOTES.md"));
}

TEST_F(AnchorFiles, NormalisedFolders) {
  std::filesystem::create_directories(root_ + "/src/app");
  std::filesystem::create_symlink(root_ + "/src", root_ + "/s");
  EXPECT_EQ(LaneAnchor::normalizedCWD("  ~/s/./app/ \n"), root_ + "/src/app");
  EXPECT_EQ(LaneAnchor::normalizedCWD("~"), root_);
  EXPECT_EQ(LaneAnchor::normalizedCWD("/"), "/");
  EXPECT_EQ(LaneAnchor::normalizedCWD(" \t "), "");
  EXPECT_EQ(LaneAnchor::normalizedCWD("/nowhere/a/../b//"), "/nowhere/b");
  EXPECT_TRUE(LaneAnchor::sameDirectory(root_ + "/SRC/APP", "~/s/app"));  // case ignored
  EXPECT_FALSE(LaneAnchor::sameDirectory(std::string(""), std::string("")));
  EXPECT_FALSE(LaneAnchor::samePath(std::nullopt, "/x"));
}

TEST(LaneAnchor, Normalisers) {
  EXPECT_EQ(LaneAnchor::normalizedWorkURL("HTTPS://Example.ORG:8080/A/b?Q=1#F"),
            "https://example.org:8080/A/b?Q=1#F");
  for (const char* bad :
       {"", "https://example.org/REDACTED", "https://example.org/***", "https://[x]",
        "https://example.org/\u27E8token\u27E9", "https://example.org/a b",
        "https://example.org/a\nb", "ftp://example.org/x", "https://user@example.org/",
        "https://user:pw@example.org/", "https:///path", "example.org/path", "http://<x>/"}) {
    EXPECT_FALSE(LaneAnchor::normalizedWorkURL(std::string(bad))) << bad;
  }
  EXPECT_FALSE(LaneAnchor::normalizedWorkURL(std::nullopt));
  EXPECT_TRUE(LaneAnchor::sameWorkURL("http://A.org/x", "http://a.org/x"));
  EXPECT_FALSE(LaneAnchor::sameWorkURL("http://a.org/x", "mailto:x"));

  EXPECT_EQ(LaneAnchor::normalizedWorkDocumentPath("/a/./b/../c/"), "/a/c");
  EXPECT_FALSE(LaneAnchor::normalizedWorkDocumentPath("/"));
  EXPECT_FALSE(LaneAnchor::normalizedWorkDocumentPath("a/b"));
  EXPECT_FALSE(LaneAnchor::normalizedWorkDocumentPath(" /a"));
  EXPECT_FALSE(LaneAnchor::normalizedWorkDocumentPath(std::nullopt));

  EXPECT_FALSE(LaneAnchor::folder("/"));
  EXPECT_FALSE(LaneAnchor::folder(""));
  EXPECT_EQ(LaneAnchor::folder("/home/u/src/"), "src");
  EXPECT_EQ(LaneAnchor::folder("app"), "app");
  EXPECT_EQ((LaneAnchor{.cwd = "~/work/tavrel"}).cwdFolder(), "tavrel");
}

LaneTarget target(LaneTarget::Kind kind, std::string value,
                  LaneTarget::Provenance p = LaneTarget::Provenance::read) {
  return {.kind = kind, .value = std::move(value), .provenance = p, .at = 1};
}

TEST(LaneAnchor, Targets) {
  using K = LaneTarget::Kind;
  LaneAnchor a;
  a.setTargets({target(K::window, "w1"), target(K::deepLink, "d1")});
  a.remember(target(K::window, "w2"));
  ASSERT_EQ(a.targets().size(), 2u);
  EXPECT_EQ(a.targets()[0].value, "w2");
  EXPECT_EQ(a.targets()[1].value, "d1");

  // Read data may hold more than the anchor keeps: remembering trims to four.
  LaneAnchor many =
      LaneAnchor::decode(R"({"targets":[)"
                         R"({"kind":"deepLink","value":"1","provenance":"read","at":1},)"
                         R"({"kind":"deepLink","value":"2","provenance":"read","at":1},)"
                         R"({"kind":"deepLink","value":"3","provenance":"read","at":1},)"
                         R"({"kind":"deepLink","value":"4","provenance":"read","at":1},)"
                         R"({"kind":"deepLink","value":"5","provenance":"read","at":1}]})");
  ASSERT_EQ(many.targets().size(), 5u);
  many.remember(target(K::window, "w"));
  std::vector<std::string> values;
  for (const LaneTarget& t : many.targets()) values.push_back(t.value);
  EXPECT_EQ(values, (std::vector<std::string>{"w", "1", "2", "3"}));

  LaneAnchor earned;
  earned.setTargets({target(K::tabElement, "guess", LaneTarget::Provenance::inferred),
                     target(K::tabElement, "pressed", LaneTarget::Provenance::pressed)});
  EXPECT_EQ(earned.earned(K::tabElement)->value, "pressed");
  EXPECT_FALSE(earned.earned(K::window));
  earned.setTargets({});
  EXPECT_FALSE(earned.storedTargets);

  EXPECT_EQ(enumFromText<LaneTarget::Kind>("deepLink"), K::deepLink);
  EXPECT_FALSE(enumFromText<LaneTarget::Kind>("deep_link"));
}

TEST(LaneAnchor, JSONText) {
  EXPECT_EQ(LaneAnchor{}.encoded(), "{}");
  LaneAnchor a{.app = "com.apple.Terminal",
               .urlPattern = "https://x.org/a/b",
               .cwd = "/src/app",
               .windowNumber = 4294967295u,
               .titleSource = FlowTitleSource::window,
               .agentPID = -5};
  a.setTargets({target(LaneTarget::Kind::window, "w")});
  EXPECT_EQ(a.encoded(), R"({"agent_pid":-5,"app":"com.apple.Terminal","cwd":"/src/app",)"
                         R"("targets":[{"at":1,"kind":"window","provenance":"read","value":"w"}],)"
                         R"("title_source":"window","url_pattern":"https://x.org/a/b",)"
                         R"("window_number":4294967295})");
  EXPECT_EQ(LaneAnchor::decode(a.encoded()), a);

  // An unknown key is ignored; null reads as absent.
  EXPECT_EQ(LaneAnchor::decode(R"({"app":"x","shiny":1,"cwd":null})"), (LaneAnchor{.app = "x"}));
  // Anything read wrongly empties the whole anchor.
  for (const char* bad :
       {R"({"app":"x","title_source":"robot"})", R"({"app":"x","window_number":-1})",
        R"({"app":"x","window_number":4294967296})", R"({"app":7})", R"({"task_id":"7"})",
        R"({"agent_pid":2147483648})",
        R"({"app":"x","targets":[{"kind":"window","value":"w","at":1}]})",
        R"({"targets":[{"kind":"window","value":"w","provenance":"seen","at":1}]})", "[]",
        "not json", "{\"app\":\"\xff\"}"}) {
    EXPECT_EQ(LaneAnchor::decode(bad), LaneAnchor{}) << bad;
  }
  LaneTarget noApp = target(LaneTarget::Kind::deepLink, "x");
  EXPECT_EQ(json::write(noApp.toJSON()),
            R"({"at":1,"kind":"deepLink","provenance":"read","value":"x"})");
}

}  // namespace
}  // namespace tavrel::flow
