#include "memory/memory_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrel::memory {
namespace {

TEST(MemoryConfigTest, BackoffFollowsTheScheduleAndStopsAtTheLastAttempt) {
  struct Case {
    int64_t maxAttempts;
    int64_t attempts;
    std::optional<int64_t> wait;
  };
  const Case cases[] = {
      {5, 0, std::nullopt},  {5, -3, std::nullopt}, {5, 1, 60000},        {5, 2, 300000},
      {5, 3, 900000},        {5, 4, 3600000},       {5, 5, std::nullopt}, {4, 4, std::nullopt},
      {3, 4, std::nullopt},  {1, 1, std::nullopt},  {10, 4, 3600000},     {10, 5, std::nullopt},
      {10, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    MemoryConfig config;
    config.maxAttempts = c.maxAttempts;
    EXPECT_EQ(config.backoffMs(c.attempts), c.wait)
        << "maxAttempts " << c.maxAttempts << " attempts " << c.attempts;
  }
}

TEST(MemoryConfigTest, DefaultsAreTheBuiltInValuesAndCompareByEveryField) {
  const MemoryConfig d = MemoryConfig::defaults();
  EXPECT_EQ(d, MemoryConfig{});
  EXPECT_EQ(d.runnerInterval, 30.0);
  EXPECT_EQ(d.maxConcurrentJobs, 2);
  EXPECT_EQ(d.reasoningEffort, std::optional<std::string>("low"));
  EXPECT_EQ(d.identityWeekday, 2);
  EXPECT_EQ(d.wikiPageReadsDigestSummaries, false);
  EXPECT_EQ(d.reviewPolicy, store::MemoryReviewPolicy::defaultPolicy());

  MemoryConfig other = d;
  other.reviewPolicy.hotReads += 1;  // one field deep inside the review thresholds
  EXPECT_NE(other, d);
  other = d;
  other.digestMinSeconds = 21;  // a setting no pass reads still counts
  EXPECT_NE(other, d);
}

TEST(MemoryConfigTest, GenerationCarriesTheSchemaAndTheReasoningEffort) {
  const llm::JSONValue schema = llm::JSONValue::object({{"type", "object"}});
  MemoryConfig config;
  llm::GenerationOptions options = config.generation(schema, "session_digest");
  EXPECT_EQ(options.jsonSchema, schema);
  EXPECT_EQ(options.schemaName, std::optional<std::string>("session_digest"));
  EXPECT_EQ(options.reasoningEffort, std::optional<std::string>("low"));
  EXPECT_EQ(options.toolChoice, llm::ToolChoice::automatic);
  EXPECT_FALSE(options.maxOutputTokens);
  EXPECT_FALSE(options.temperature);
  EXPECT_TRUE(options.stopSequences.empty());

  config.reasoningEffort.reset();
  EXPECT_FALSE(config.generation(schema, "x").reasoningEffort);
}

TEST(MemoryTauTest, ReadsAnOverrideInTheUnitRangeElseTheDefault) {
  struct Case {
    const char* text;  // nullptr: the variable is unset
    double expected;
  };
  const Case cases[] = {
      {nullptr, 0.8}, {"0.65", 0.65},   {" \t0.65\t ", 0.65}, {"0", 0.0},
      {"1", 1.0},     {"1.01", 0.8},    {"-0.2", 0.8},        {"abc", 0.8},
      {"", 0.8},      {"nan", 0.8},     {"0.65\n", 0.8},      {"\n0.65", 0.8},
      {"0.6x", 0.8},  {"6.5e-1", 0.65}, {"inf", 0.8},         {"1e400", 0.8},
  };
  for (const Case& c : cases) {
    if (c.text) {
      setenv("TAVREL_MEMORY_TAU_DUPLICATE_OF", c.text, 1);
    } else {
      unsetenv("TAVREL_MEMORY_TAU_DUPLICATE_OF");
    }
    EXPECT_DOUBLE_EQ(MemoryTau::value("DUPLICATE_OF", 0.8), c.expected)
        << (c.text ? c.text : "(unset)");
  }
  // The name is taken as passed: no case change.
  setenv("TAVREL_MEMORY_TAU_DUPLICATE_OF", "0.3", 1);
  EXPECT_DOUBLE_EQ(MemoryTau::value("duplicate_of", 0.8), 0.8);
  unsetenv("TAVREL_MEMORY_TAU_DUPLICATE_OF");
}

TEST(MemoryTauTest, AHeldThresholdKeepsItsFirstReading) {
  setenv("TAVREL_MEMORY_TAU_HELD_TEST", "0.25", 1);
  EXPECT_DOUBLE_EQ(MemoryTau::held("HELD_TEST", 0.9), 0.25);
  setenv("TAVREL_MEMORY_TAU_HELD_TEST", "0.75", 1);
  EXPECT_DOUBLE_EQ(MemoryTau::held("HELD_TEST", 0.9), 0.25);
  EXPECT_DOUBLE_EQ(MemoryTau::value("HELD_TEST", 0.9), 0.75);
  unsetenv("TAVREL_MEMORY_TAU_HELD_TEST");
}

}  // namespace
}  // namespace tavrel::memory
