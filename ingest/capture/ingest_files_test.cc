#include "ingest/capture/ingest_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "engine-store/engine_store_test_support.h"
#include "ingest/capture/capture_test_support.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::testing::TempDir;
using testing::writeFile;

TEST(IngestFilesTest, RelativePaths) {
  struct Case {
    const char* path;
    const char* root;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{{"/r/run1/blocks.jsonl", "/r", "run1/blocks.jsonl"},
                                         {"/r", "/r", "."},
                                         {"/rx/a", "/r", "/rx/a"},
                                         {"/r/", "/r", "/r/"},
                                         {"/a", "/", "a"},
                                         {"/", "/", "."}}) {
    EXPECT_EQ(IngestFiles::relative(c.path, c.root), c.expected) << c.path << " " << c.root;
  }
  EXPECT_EQ(IngestFiles::relative("/r/\xff"
                                  "x",
                                  "/r"),
            "\xEF\xBF\xBDx");
  EXPECT_EQ(IngestFiles::trimmed("/runs///"), "/runs");
  EXPECT_EQ(IngestFiles::trimmed("///"), "/");
  EXPECT_EQ(IngestFiles::trimmed(""), "");
}

TEST(IngestFilesTest, PythonLinesAndContains) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(IngestFiles::pythonLines("a\nb"), (Lines{"a\n", "b"}));
  EXPECT_EQ(IngestFiles::pythonLines("a\n"), (Lines{"a\n"}));
  EXPECT_EQ(IngestFiles::pythonLines("a\r\nb\n"), (Lines{"a\r\n", "b\n"}));
  EXPECT_EQ(IngestFiles::pythonLines("\n\n"), (Lines{"\n", "\n"}));
  EXPECT_TRUE(IngestFiles::pythonLines("").empty());
  EXPECT_TRUE(IngestFiles::contains("abc", ""));
  EXPECT_TRUE(IngestFiles::contains("", ""));
  EXPECT_TRUE(IngestFiles::contains(std::string_view("a\0bc", 4), "bc"));
  EXPECT_FALSE(IngestFiles::contains("abc", "cd"));
}

TEST(IngestFilesTest, SubdirectoriesInByteOrderFollowingLinks) {
  TempDir dir;
  const std::string root = dir / "root";
  ::mkdir(root.c_str(), 0700);
  for (const char* name : {"run2", "run1", ".tmp", "\xc3\xa9t\xc3\xa9"}) {
    ::mkdir((root + "/" + name).c_str(), 0700);
  }
  writeFile(root + "/x.json", "{}");
  ASSERT_EQ(::symlink((root + "/run1").c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/gone").c_str(), (root + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  const std::vector<std::string> expected = {root + "/.tmp", root + "/link", root + "/run1",
                                             root + "/run2", root + "/\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(IngestFiles::subdirectories(root, true), expected);
  EXPECT_EQ(IngestFiles::subdirectories(root, false), expected);
  try {
    IngestFiles::subdirectories(dir / "missing", true);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.kind(), IngestError::Kind::unreadable);
    EXPECT_EQ(e.path(), dir / "missing");
    EXPECT_EQ(e.reason(), "No such file or directory");
  }
}

TEST(IngestFilesTest, ReadsSizesAndFirstLines) {
  TempDir dir;
  const std::string file = dir / "a.jsonl";
  writeFile(file, "first\nsecond\n");
  EXPECT_EQ(IngestFiles::size(file), 13);
  EXPECT_EQ(IngestFiles::read(file, 6, 100), "second\n");
  EXPECT_EQ(IngestFiles::read(file, 6, 3), "sec");
  EXPECT_EQ(IngestFiles::read(file, 50, 3), "");
  EXPECT_EQ(IngestFiles::read(dir / "missing", 0, 0), "");
  EXPECT_EQ(IngestFiles::firstLine(file), "first\n");

  const std::string longLine(20000, 'x');
  writeFile(file, longLine + "\nrest");
  EXPECT_EQ(IngestFiles::firstLine(file), longLine + "\n");
  writeFile(file, "no line feed");
  EXPECT_EQ(IngestFiles::firstLine(file), "no line feed");
  writeFile(file, "");
  EXPECT_EQ(IngestFiles::firstLine(file), "");
  EXPECT_EQ(IngestFiles::size(file), 0);
}

// Odd files under a run file's name: each operation refuses them with a clear reason and
// none of them waits (a FIFO without a writer would block a plain open for reading).
TEST(IngestFilesTest, OddFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir / "folder.jsonl";
  ::mkdir(folder.c_str(), 0700);
  const std::string dangling = dir / "dangling.jsonl";
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);

  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<std::function<void(const std::string&)>> operations = {
      [](const std::string& p) { IngestFiles::size(p); },
      [](const std::string& p) { IngestFiles::read(p, 0, 10); },
      [](const std::string& p) { IngestFiles::firstLine(p); },
  };
  for (const Case& c : std::vector<Case>{{fifo, "not a regular file"},
                                         {folder, "not a regular file"},
                                         {dangling, "No such file or directory"}}) {
    for (size_t i = 0; i < operations.size(); ++i) {
      try {
        operations[i](c.path);
        ADD_FAILURE() << c.path << " operation " << i;
      } catch (const IngestError& e) {
        EXPECT_EQ(e, IngestError::unreadable(c.path, c.reason)) << e.description();
      }
    }
  }
}

// A file cut short between the size and the read gives what is left, never stale bytes.
TEST(IngestFilesTest, TruncatedFileReadsWhatIsLeft) {
  TempDir dir;
  const std::string file = dir / "t.jsonl";
  writeFile(file, std::string(100, 'a'));
  IngestFiles::RegularFile handle(file);
  EXPECT_EQ(handle.size(), 100);
  ASSERT_EQ(::truncate(file.c_str(), 10), 0);
  EXPECT_EQ(handle.readAt(0, 100), std::string(10, 'a'));
  EXPECT_EQ(handle.readAt(50, 10), "");
}

}  // namespace
}  // namespace tavrel::ingest
