#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/cli_errors.h"

namespace tavrel::cli {
namespace {

std::string usageMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const CLIError& e) {
    EXPECT_EQ(e.kind(), CLIError::Kind::usage);
    return e.description();
  }
  return "<no error>";
}

TEST(ArgumentListTest, OptionsTakeOneOccurrenceExactWordFirst) {
  ArgumentList a({"--limit", "5", "--limit", "6"});
  EXPECT_EQ(a.intOption("limit", 1), 5);
  EXPECT_EQ(usageMessage([&] { a.rest(); }), "Unknown option --limit.");

  ArgumentList b({"--limit=7", "--limit", "8"});
  EXPECT_EQ(b.intOption("limit", 1), 8);
  EXPECT_EQ(b.intOption("limit", 1), 7);
  EXPECT_EQ(b.intOption("limit", 1), std::nullopt);

  ArgumentList c({"--app", "--json-ish"});
  EXPECT_EQ(c.option("app"), "--json-ish") << "the next word is the value, whatever it is";

  ArgumentList d({"--full", "x", "--full"});
  EXPECT_TRUE(d.flag("full"));
  EXPECT_EQ(d.words(), std::vector<std::string>{"x"});
  EXPECT_FALSE(d.flag("full"));
}

TEST(ArgumentListTest, MissingValuesAndBadNumbers) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--limit"}, "--limit needs a value."},
      {{"--limit="}, "--limit needs a value."},
      {{"--limit", "ten"}, "--limit must be a whole number 1 or greater, not \"ten\"."},
      {{"--limit", "-3"}, "--limit must be a whole number 1 or greater, not \"-3\"."},
      {{"--limit", "5.0"}, "--limit must be a whole number 1 or greater, not \"5.0\"."},
      {{"--limit", " 5"}, "--limit must be a whole number 1 or greater, not \" 5\"."},
      {{"--limit", "0x10"}, "--limit must be a whole number 1 or greater, not \"0x10\"."},
      {{"--limit", "9223372036854775808"},
       "--limit must be a whole number 1 or greater, not \"9223372036854775808\"."},
  };
  for (const auto& c : cases) {
    ArgumentList a(c.words);
    EXPECT_EQ(usageMessage([&] { a.intOption("limit", 1); }), c.message);
  }
  ArgumentList plus({"--limit", "+5"});
  EXPECT_EQ(plus.intOption("limit", 1), 5);
  ArgumentList max({"--limit", "9223372036854775807"});
  EXPECT_EQ(max.intOption("limit", 1), INT64_MAX);
}

TEST(ArgumentListTest, RestKeepsSingleDashWords) {
  ArgumentList a({"-", "-x", "dump-recent", "a--b"});
  EXPECT_EQ(a.rest(), (std::vector<std::string>{"-", "-x", "dump-recent", "a--b"}));
  EXPECT_TRUE(a.words().empty());
  ArgumentList b({"foo", "--bar=1"});
  EXPECT_EQ(usageMessage([&] { b.rest(); }), "Unknown option --bar=1.");
}

// The in-order walk: each option takes the next word whatever it is, "--name=value" and
// unknown options come back as words, and a trailing option is a missing value.
TEST(ArgumentListTest, NextWalksTheWordsInOrder) {
  ArgumentList a({"hi", "--mode", "--text", "--runs=5", "--mode", "x", "--other", "-"});
  std::vector<std::string> steps;
  while (auto step = a.next({"mode", "text"})) steps.push_back(step->option + "=" + step->value);
  EXPECT_EQ(steps, (std::vector<std::string>{"=hi", "mode=--text", "=--runs=5", "mode=x",
                                             "=--other", "=-"}));
  EXPECT_TRUE(a.words().empty());

  ArgumentList b({"x", "--text"});
  EXPECT_EQ(b.next({"text"})->value, "x");
  EXPECT_EQ(usageMessage([&] { b.next({"text"}); }), "--text needs a value.");
}

}  // namespace
}  // namespace tavrel::cli
