// Reading agent logs in slices: whole lines only, long lines in bounded memory, the tail
// without a line feed, and odd files in a log's place.
#include "ingest/agents/agent_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using agenttest::TempFolder;

struct Read {
  std::vector<std::pair<int64_t, std::string>> lines;
  std::vector<int64_t> perCall;  // lines handed out by each call
};

Read readAll(AgentLineReader& r, int64_t want, int limit = 100000) {
  Read out;
  for (int i = 0; i < limit && !r.done; ++i) {
    auto piece = r.next(want);
    if (!piece) break;
    out.perCall.push_back(static_cast<int64_t>(piece->lines.size()));
    for (auto& l : piece->lines) out.lines.emplace_back(l.n, std::string(l.line));
  }
  return out;
}

using Lines = std::vector<std::pair<int64_t, std::string>>;

TEST(AgentLineReader, HandsOutWholeLinesAndLeavesAnUnterminatedTail) {
  TempFolder tmp;
  struct Case {
    std::string bytes;
    int64_t want;
    bool keepTail;
    Lines lines;
    int64_t position;
  };
  const Case cases[] = {
      {"a\nbb\n", 1 << 20, false, {{1, "a"}, {2, "bb"}}, 5},
      {"a\nbb", 1 << 20, false, {{1, "a"}}, 2},
      {"a\nbb", 1 << 20, true, {{1, "a"}, {2, "bb"}}, 4},
      {"abcdef\nx\n", 4, false, {{1, "abcdef"}, {2, "x"}}, 9},
      {"abcdefgh", 3, false, {}, 0},  // a long unterminated line is not handed out
      {"abcdefgh", 3, true, {{1, "abcdefgh"}}, 8},
      {"\n\n", 0, false, {{1, ""}, {2, ""}}, 2},  // want 0 reads like want 1
      {"a\r\n", 10, false, {{1, "a\r"}}, 3},
  };
  for (const auto& c : cases) {
    std::string path = tmp.write("f.jsonl", c.bytes);
    AgentLineReader r(path, static_cast<int64_t>(c.bytes.size()));
    r.keepTail = c.keepTail;
    Read got = readAll(r, c.want);
    EXPECT_EQ(got.lines, c.lines) << c.bytes;
    EXPECT_EQ(r.position, c.position) << c.bytes;
    EXPECT_TRUE(r.done) << c.bytes;
  }
  // With a slice of 4 bytes, 'abcdef\nx\n' first starts a long line, then ends it at 7.
  std::string path = tmp.write("g.jsonl", "abcdef\nx\n");
  AgentLineReader r(path, 9);
  EXPECT_TRUE(r.next(4)->lines.empty());
  auto second = r.next(4);
  ASSERT_EQ(second->lines.size(), 1u);
  EXPECT_EQ(r.position, 7);
  // A reader that starts at its end reads nothing and is done.
  AgentLineReader atEnd(path, 9);
  atEnd.position = 9;
  EXPECT_EQ(atEnd.next(10)->bytes, 0);
  EXPECT_TRUE(atEnd.done);
}

TEST(AgentLineReader, ReadsTheSameLinesWhateverTheSlicesAndKeepsNewlinesWhenAsked) {
  TempFolder tmp;
  std::mt19937 rng(47106);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    Lines want;
    int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 1; i <= n; ++i) {
      std::string line(std::uniform_int_distribution<size_t>(0, 40)(rng), 'a' + i % 26);
      bytes += line + "\n";
      want.emplace_back(i, line + "\n");
    }
    std::string path = tmp.write("r.jsonl", bytes);
    AgentLineReader r(path, static_cast<int64_t>(bytes.size()));
    r.keepNewline = true;
    r.cap = std::uniform_int_distribution<int64_t>(1, 50)(rng);
    Lines got;
    while (!r.done) {
      auto piece = r.next(std::uniform_int_distribution<int64_t>(0, 30)(rng));
      ASSERT_TRUE(piece);
      for (auto& l : piece->lines) got.emplace_back(l.n, std::string(l.line));
    }
    EXPECT_EQ(got, want) << bytes;
  }
}

TEST(AgentLineReader, LongLinesBeyondTheCapAreReadAgainOnlyWhenNeeded) {
  TempFolder tmp;
  std::string longLine = R"({"type":"assistant","pad":")" + std::string(100, 'x') + "\"}";
  std::string bytes = "a\n" + longLine + "\nb\n";
  std::string path = tmp.write("l.jsonl", bytes);
  for (bool needed : {false, true}) {
    AgentLineReader r(path, static_cast<int64_t>(bytes.size()));
    r.cap = 8;
    // Without a stop_reason the replies step does not need the line; without a predicate
    // every line is needed.
    r.needs = needed ? nullptr : AgentNeeds::claudeReplies;
    Read got = readAll(r, 10);
    ASSERT_EQ(got.lines.size(), 3u);
    EXPECT_EQ(got.lines[1].first, 2);
    EXPECT_EQ(got.lines[1].second, needed ? longLine : "");
    EXPECT_EQ(got.lines[2].second, "b");
    ASSERT_TRUE(r.longScan);
    EXPECT_EQ(r.longScan->first, 2);
  }
}

TEST(AgentLineReader, HoldsAtMostTheCapAndOneSliceOfAFiftyMegabyteLine) {
  TempFolder tmp;
  const int64_t size = 50 << 20;
  std::string path = tmp / "big.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, 'x');
    out << R"({"type":"progress","data":")";
    for (int i = 0; i < 50; ++i) out << block;
    out << "\"}\n{\"next\":1}\n";
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const int64_t slice = 1 << 20, cap = 4 << 20;
  AgentLineReader r(path, static_cast<int64_t>(st.st_size));
  r.cap = cap;
  r.needs = AgentNeeds::claude;
  Read got = readAll(r, slice);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_TRUE(got.lines[0].second.empty());
  EXPECT_EQ(got.lines[1].second, "{\"next\":1}");
  EXPECT_LE(r.held, cap + slice);
  EXPECT_GT(st.st_size, size);
}

TEST(AgentLineReader, OddFilesInALogsPlaceAreUnreadableNeverAWait) {
  TempFolder tmp;
  std::string fifo = tmp / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string dir = tmp.folder("dir.jsonl");
  std::string dangling = tmp / "dangling.jsonl";
  ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), dangling.c_str()), 0);
  for (const std::string& p : {fifo, dir, dangling, tmp / "missing.jsonl"}) {
    AgentLineReader r(p, 100);
    EXPECT_FALSE(r.next(10)) << p;
    EXPECT_EQ(r.position, 0);
    EXPECT_FALSE(AgentFiles::read(p, 0, 10)) << p;
  }
}

TEST(AgentFiles, OrderAndListings) {
  EXPECT_EQ(AgentFiles::trimmed("/"), "/");
  EXPECT_EQ(AgentFiles::trimmed("a//"), "a");
  EXPECT_EQ(AgentFiles::sortedPaths({"a", "B", "/x/a/b", "/x/a-b", "/x/a"}),
            (std::vector<std::string>{"/x/a", "/x/a-b", "/x/a/b", "B", "a"}));
  TempFolder tmp;
  for (const char* name : {"b.jsonl", "a.jsonl", ".x.jsonl", "c.JSONL"}) tmp.write(name, "{}\n");
  tmp.folder("d.jsonl");
  EXPECT_EQ(AgentFiles::kiro(tmp.path() + "//"),
            (std::vector<std::string>{tmp / "a.jsonl", tmp / "b.jsonl", tmp / "d.jsonl"}));
  EXPECT_TRUE(AgentFiles::kiro(tmp / "missing").empty());
  EXPECT_EQ(AgentFiles::read(tmp / "a.jsonl", 1, 10), "}\n");
  EXPECT_EQ(AgentFiles::read(tmp / "a.jsonl", 9, 10), "");
}

}  // namespace
}  // namespace tavrel::ingest
