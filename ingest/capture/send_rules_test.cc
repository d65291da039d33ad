#include "ingest/capture/send_rules.h"

#include <gtest/gtest.h>

#include "engine-core/fingerprint.h"
#include "ingest/sends_settings.h"

namespace tavrel::ingest {
namespace {

using engine::PyStr;
using OptStr = std::optional<PyStr>;

std::vector<PyStr> wordList(std::initializer_list<const char*> ws) {
  std::vector<PyStr> out;
  for (const char* w : ws) out.emplace_back(w);
  return out;
}

TEST(SendRulesTest, ClearedText) {
  struct Case {
    OptStr before, after;
    std::vector<const char*> labels;
    OptStr cleared;
  };
  const Case cases[] = {
      {PyStr("  hello world  "), PyStr(""), {}, PyStr("hello world")},
      {PyStr("hello world"), std::nullopt, {}, PyStr("hello world")},
      {PyStr("hello world"), PyStr(" Type a message "), {"Type a message"}, PyStr("hello world")},
      {PyStr("hello there"), PyStr("ok"), {}, PyStr("hello there")},
      {PyStr("hi"), PyStr("ok"), {}, std::nullopt},
      {PyStr("one two three four five"), PyStr("one two"), {}, PyStr("three four five")},
      {PyStr("one two three four"), PyStr("one two"), {}, std::nullopt},
      {PyStr("one two three four five"), PyStr("one two x"), {}, std::nullopt},
      {PyStr("..., !!"), PyStr(""), {}, std::nullopt},
      {std::nullopt, PyStr(""), {}, std::nullopt},
      {PyStr("one two three four five"), PyStr("three four five"), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Sends::WordSet labels;
    for (const char* l : c.labels) labels.insert(PyStr(l));
    EXPECT_EQ(Sends::clearedText(c.before, c.after, labels), c.cleared)
        << (c.before ? c.before->string() : "None") << " -> "
        << (c.after ? c.after->string() : "None");
  }
}

TEST(SendRulesTest, WordsAreLoweredWordRunsWithRepeats) {
  EXPECT_EQ(Sends::words(PyStr("Sent 12:04 hello, HELLO_x")),
            wordList({"sent", "12", "04", "hello", "hello_x"}));
  EXPECT_TRUE(Sends::words(std::nullopt).empty());
  EXPECT_TRUE(Sends::words(PyStr(" ..! ")).empty());
}

TEST(SendRulesTest, BlockMatch) {
  struct Case {
    std::vector<PyStr> cleared;
    OptStr block;
    double score;
    bool ok;
  };
  const Case cases[] = {
      {wordList({"hello"}), PyStr("Sent 12:04 hello"), 1.0, true},
      {wordList({"hello", "there"}), PyStr("hello there and many other words here"), 1.0, true},
      {wordList({"hello", "there"}), PyStr("x y z w hello there"), 1.0, false},
      {wordList({"hello", "there"}), PyStr("hello there a b c d e f g h i j k l"), 1.0, false},
      {wordList({"a", "b", "c"}), PyStr("a b"), 2.0 / 3.0, false},
      {wordList({"a", "b", "c", "d"}), PyStr("A b, c zz"), 0.75, true},
      {{}, PyStr("x"), 0.0, false},
      {wordList({"a"}), std::nullopt, 0.0, false},
  };
  for (const Case& c : cases) {
    auto [score, ok] = Sends::blockMatch(c.cleared, c.block);
    EXPECT_DOUBLE_EQ(score, c.score) << (c.block ? c.block->string() : "None");
    EXPECT_EQ(ok, c.ok) << (c.block ? c.block->string() : "None");
  }
}

TEST(SendRulesTest, PromptMatch) {
  auto set = [](int from, int to) {
    Sends::WordSet s;
    for (int i = from; i < to; ++i) s.insert(PyStr("w" + std::to_string(i)));
    return s;
  };
  struct Case {
    Sends::WordSet cs, sw;
    bool ok;
  };
  Sends::WordSet twoPlusThree = set(0, 2);
  for (const char* extra : {"x", "y", "z"}) twoPlusThree.insert(PyStr(extra));
  Sends::WordSet twoPlusTwo = set(0, 2);
  for (const char* extra : {"x", "y"}) twoPlusTwo.insert(PyStr(extra));
  const Case cases[] = {
      {set(0, 5), set(1, 5), true},      // cover 0.8
      {set(0, 5), set(2, 5), false},     // cover 0.6
      {set(0, 2), set(0, 2), true},      // both words, nothing else
      {set(0, 2), twoPlusTwo, true},     // back 0.5
      {set(0, 2), twoPlusThree, false},  // back 0.4
      {set(0, 20), set(0, 10), true},    // cover 0.5, back 1.0 over 10 words
      {set(0, 20), set(0, 7), false},    // the same over 7 words
      {Sends::WordSet{}, set(0, 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sends::promptMatch(c.cs, c.sw).second, c.ok) << c.cs.size() << " " << c.sw.size();
  }
  EXPECT_DOUBLE_EQ(Sends::promptMatch(set(0, 20), set(0, 10)).first, 1.0);
}

Sends::ClearedField clearedRecordOf(std::initializer_list<const char*> ws, const std::string& key) {
  Sends::ClearedField r;
  r.print = engine::SendPrint::of(wordList(ws), key);
  auto [low, high] = engine::SendPrint::bucket(static_cast<int64_t>(ws.size()));
  r.low = low;
  r.high = high;
  return r;
}

TEST(SendRulesTest, LocateFindsTheFingerprintedWords) {
  const std::string key = "fingerprint key";
  const Sends::ClearedField hello = clearedRecordOf({"hello", "world"}, key);
  std::string twenty = "hello world";
  for (int i = 0; i < 18; ++i) twenty += " word" + std::to_string(i);
  struct Case {
    std::string text;
    std::optional<std::pair<int64_t, int64_t>> span;
    int64_t tries;
  };
  const Case cases[] = {
      {"Hey, HELLO   world!", std::make_pair(5, 18), 2},
      {"42 hello world", std::make_pair(3, 14), 2},  // two plain words: every start
      {twenty, std::nullopt, 0},                     // 20 plain words: nothing tried
      {"hello", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"hello there world", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    int64_t budget = 0;
    EXPECT_EQ(Sends::locate(hello, PyStr(c.text), key, budget), c.span) << c.text;
    EXPECT_EQ(budget, c.tries) << c.text;
  }
  // Another key gives another fingerprint.
  int64_t budget = 0;
  EXPECT_FALSE(Sends::locate(hello, PyStr("hello world"), "other", budget));
  // A spent budget finds nothing.
  budget = SendsFix::maxTries;
  EXPECT_FALSE(Sends::locate(hello, PyStr("hello world"), key, budget));
  // A five-word field (bucket 5..8) found inside a longer text.
  const Sends::ClearedField five = clearedRecordOf({"one", "two", "three", "four", "five"}, key);
  budget = 0;
  EXPECT_EQ(Sends::locate(five, PyStr("zero One two three four FIVE six"), key, budget),
            std::make_pair(int64_t{5}, int64_t{28}));
}

TEST(SendRulesTest, ShortenedKeepsTwoHundredCodePoints) {
  const std::string exact(200, 'x');
  EXPECT_EQ(Sends::shortened(engine::MaskedText::alreadyMasked(exact)).string(), exact);
  std::string longer;
  for (int i = 0; i < 201; ++i) longer += "\u00e9";
  std::string expected;
  for (int i = 0; i < 199; ++i) expected += "\u00e9";
  expected += "\u2026";
  EXPECT_EQ(Sends::shortened(engine::MaskedText::alreadyMasked(longer)).string(), expected);
}

}  // namespace
}  // namespace tavrel::ingest
