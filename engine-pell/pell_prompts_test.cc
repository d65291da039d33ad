#include "engine-pell/pell_prompts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine-core/digest.h"
#include "engine-pell/prompt_resources.h"
#include "platform/files.h"

namespace tavrel::engine {
namespace {

namespace fs = std::filesystem;

const char* const kPinOrder[] = {
    "askclose@askclose-v1",  "asks@asks-v1",
    "attach@attach-v3",      "boundary@boundary-v2",
    "continue@continue-v1",  "host_type@host-v1",
    "host_type@host-v3",     "list_score@lscore-v1",
    "long_split@long-v1",    "ob@ob-v3",
    "ob_author@obauthor-v1", "ob_gh@obgh-v1",
    "ob_line@obline-v1",     "ob_task@obtask-v1",
    "page_role@pagerole-v1", "parent@parent-v1",
    "say_route@say-v2",      "say_target@saytgt-v2",
    "sessions@sessions-v4",  "spawn@spawn-v2",
    "src_ob@srcob-v1",       "src_service@srcservice-v1",
    "task@task-v3",          "title@title-v4",
    "topic@topic-v1",        "wrapup@wrapup-v1",
};

template <typename F>
PellPromptError promptError(F&& f) {
  try {
    f();
  } catch (const PellPromptError& e) {
    return e;
  }
  ADD_FAILURE() << "no PellPromptError";
  return PellPromptError::unknown("(none)");
}

std::string compiled(std::string_view name) {
  for (const auto& r : pellPromptResources()) {
    if (r.name == name) return std::string(r.bytes);
  }
  return {};
}

// An "EnginePrompts" folder holding a copy of every compiled document.
class PromptFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = platform::temporaryDirectory() + "/pell-prompts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ + "/EnginePrompts";
    fs::create_directory(dir_);
    for (const auto& r : pellPromptResources()) write(std::string(r.name), std::string(r.bytes));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name + ".json"; }
  void write(const std::string& name, const std::string& bytes) const {
    fs::remove(path(name));
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  PellPromptsLoader loader() const { return PellPromptsLoader(dir_); }

  std::string root_, dir_;
};

TEST(PellPrompts, PinsNameEveryCompiledDocumentInOrder) {
  const auto& pins = PellPrompts::pins();
  ASSERT_EQ(pins.size(), std::size(kPinOrder));
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(pins[i].name, kPinOrder[i]);
    EXPECT_EQ(pins[i].sha256, Hashlib::sha256Hex(compiled(pins[i].name)))
        << pins[i].name << ": run scripts/pell-prompt-pins > engine-pell/prompt_pins.inc";
  }
  EXPECT_EQ(pellPromptResources().size(), pins.size());
  EXPECT_EQ(PellPrompts::retired(), std::vector<std::string>{"host_type@host-v1"});
  // Every document loads and passes its checks; retired ones too.
  EXPECT_EQ(PellPrompts::all().size(), pins.size());
  EXPECT_EQ(PellPromptsLoader(std::nullopt).load("host_type@host-v1").promptVersion, "host-v1");
}

TEST(PellPrompts, DocumentsCarryWhatTheirStagesRead) {
  const PellPrompt title = PellPrompts::load("title", "title-v4");
  EXPECT_EQ(title.name, "title@title-v4");
  EXPECT_EQ(title.purpose, "title");
  EXPECT_EQ(title.sha256, PellPrompts::pins()[23].sha256);
  ASSERT_EQ(title.builder().size(), 1u);
  EXPECT_EQ(title.builder()[0].first, "q");
  EXPECT_TRUE(title.constant("titles.INSTRUCTIONS"));

  const PellPrompt host = PellPrompts::load("host_type", "host-v3");
  const auto criteria = host.constant("episodes.HOST_CRITERIA");
  ASSERT_TRUE(criteria && criteria->objectValue());
  EXPECT_EQ(criteria->objectValue()->keys(),
            (std::vector<std::string>{"feed_or_entertainment", "communication", "work_tool",
                                      "document", "search", "other"}));
  const PellPrompt srcOb = PellPrompts::load("src_ob", "srcob-v1");
  EXPECT_TRUE(srcOb.variants().get("open_obligations"));
  EXPECT_TRUE(srcOb.variants().get("no_open_obligations"));
  EXPECT_TRUE(PellPrompts::load("page_role", "pagerole-v1").document["question"]);
  const auto asks = PellPrompts::load("asks", "asks-v1").builder();
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[1].first, "q[f'a{k + 1}']");
  EXPECT_EQ(PellPrompts::load("long_split", "long-v1").questions()->objectValue()->keys(),
            std::vector<std::string>{"switched"});
}

TEST(PellPrompts, AccessorsSkipWhatTheyCannotRead) {
  const std::string text = R"({"schema": "tavrel.pell.prompt/1", "purpose": "p",
      "prompt_version": "v", "builder": [["person", {"a": 1}], ["x"], [1, {}], "y"],
      "constants": [1], "extra": true})";
  const PellPrompt p = PellPromptsLoader::verify("p@v", Hashlib::sha256Hex(text), text);
  ASSERT_EQ(p.builder().size(), 1u);
  EXPECT_EQ(p.builder()[0].first, "person");
  EXPECT_EQ(p.builder()[0].second.jdump(), R"({"a":1})");
  EXPECT_TRUE(p.constants().isEmpty());
  EXPECT_TRUE(p.variants().isEmpty());
  EXPECT_FALSE(p.constant("k"));
  EXPECT_FALSE(p.questions());
  EXPECT_EQ(*p.document["extra"], PyJSON(true));
}

TEST(PellPrompts, VerifyChecksTheDigestBeforeTheContent) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"{not json",
       "not JSON: invalid(offset: 1, reason: \"Expecting property name enclosed in "
       "double quotes\")"},
      {"[1]", "schema"},
      {R"({"schema": "tavrel.pell.prompt/2", "purpose": "title", "prompt_version": "title-v4"})",
       "schema"},
      {R"({"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": "title-v4.1",
          "questions": {}})",
       "purpose@prompt_version is not the file's name"},
      {R"({"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": 4,
          "questions": {}})",
       "purpose@prompt_version is not the file's name"},
      {R"({"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": "title-v4",
          "questions": {}, "builder": []})",
       "needs exactly one of questions and builder"},
      {R"({"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": "title-v4"})",
       "needs exactly one of questions and builder"},
      {R"({"schema": "tavrel.pell.prompt/1", "purpose": "title", "prompt_version": "title-v4",
          "questions": []})",
       "needs exactly one of questions and builder"},
  };
  for (const Case& c : cases) {
    const PellPromptError e = promptError(
        [&] { PellPromptsLoader::verify("title@title-v4", Hashlib::sha256Hex(c.text), c.text); });
    EXPECT_EQ(e, PellPromptError::badFile("title@title-v4", c.reason)) << c.text;
  }
  // A wrong digest is reported first, with both digests, whatever the content.
  const PellPromptError e = promptError([] { PellPromptsLoader::verify("x", "00", "[1]"); });
  EXPECT_EQ(e, PellPromptError::checksumMismatch("x", "00", Hashlib::sha256Hex("[1]")));
  EXPECT_EQ(PellPrompts::questionsRef("p", "v", PyJSON::parse(R"({"b": 1, "a": "\u00e9"})")),
            "p@v#" + Hashlib::sha256Hex("{\"a\":\"\xC3\xA9\",\"b\":1}"));
}

TEST_F(PromptFolder, TheAppFolderIsTheOnlyPlaceWhenPresent) {
  EXPECT_EQ(loader().load("title@title-v4").sha256, PellPrompts::pins()[23].sha256);
  fs::remove(path("title@title-v4"));
  EXPECT_EQ(promptError([&] { loader().load("title@title-v4"); }),
            PellPromptError::missing("title@title-v4"));
  // A file that is present but not pinned is unknown.
  write("title@title-v9", compiled("title@title-v4"));
  EXPECT_EQ(promptError([&] { loader().load("title@title-v9"); }),
            PellPromptError::unknown("title@title-v9"));
  // A trailing newline is enough for a mismatch, never a bad file.
  write("topic@topic-v1", compiled("topic@topic-v1") + "\n");
  const PellPromptError changed = promptError([&] { loader().load("topic@topic-v1"); });
  EXPECT_EQ(changed.kind(), PellPromptError::Kind::checksumMismatch);
  EXPECT_EQ(changed.pinned(), PellPrompts::pins()[24].sha256);
  EXPECT_EQ(changed.actual(), Hashlib::sha256Hex(compiled("topic@topic-v1") + "\n"));
}

TEST_F(PromptFolder, OnlyRegularFilesAreRead) {
  // A FIFO never blocks the loader; a folder, a dangling link and a device are missing.
  fs::remove(path("title@title-v4"));
  ASSERT_EQ(::mkfifo(path("title@title-v4").c_str(), 0600), 0);
  fs::remove(path("topic@topic-v1"));
  fs::create_directory(path("topic@topic-v1"));
  fs::remove(path("task@task-v3"));
  fs::create_symlink(dir_ + "/nowhere", path("task@task-v3"));
  fs::remove(path("spawn@spawn-v2"));
  fs::create_symlink("/dev/zero", path("spawn@spawn-v2"));
  for (const char* name : {"title@title-v4", "topic@topic-v1", "task@task-v3", "spawn@spawn-v2"}) {
    EXPECT_EQ(promptError([&] { loader().load(name); }), PellPromptError::missing(name)) << name;
  }
  // A link to a regular file is read through.
  fs::remove(path("parent@parent-v1"));
  std::ofstream(root_ + "/elsewhere.json", std::ios::binary) << compiled("parent@parent-v1");
  fs::create_symlink(root_ + "/elsewhere.json", path("parent@parent-v1"));
  EXPECT_NO_THROW(loader().load("parent@parent-v1"));
  // all() stops at the first bad document in table order.
  EXPECT_EQ(promptError([&] {
              for (const auto& pin : PellPrompts::pins()) loader().load(pin.name);
            }),
            PellPromptError::missing("spawn@spawn-v2"));
}

TEST_F(PromptFolder, AHugeFileIsHashedWithoutBeingKept) {
  // A sparse 64 MiB file: hashed in chunks, refused by its digest.
  const std::string huge = path("wrapup@wrapup-v1");
  fs::remove(huge);
  { std::ofstream(huge, std::ios::binary) << "{"; }
  fs::resize_file(huge, 64u << 20);
  const PellPromptError e = promptError([&] { loader().load("wrapup@wrapup-v1"); });
  EXPECT_EQ(e.kind(), PellPromptError::Kind::checksumMismatch);
  EXPECT_EQ(e.actual().size(), 64u);
}

TEST_F(PromptFolder, UnreadableFilesAreMissing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod(path("ob@ob-v3").c_str(), 0);
  EXPECT_EQ(promptError([&] { loader().load("ob@ob-v3"); }), PellPromptError::missing("ob@ob-v3"));
}

TEST(PellPromptsLoader, TheStandardLoaderIsLookedUpOnce) {
  const PellPromptsLoader& first = PellPromptsLoader::standard();
  EXPECT_EQ(&first, &PellPromptsLoader::standard());
  // The test program has no share/tavrel/EnginePrompts beside it.
  EXPECT_EQ(first.appDirectory(), PellPromptsLoader::lookUpAppDirectory());
}

}  // namespace
}  // namespace tavrel::engine
