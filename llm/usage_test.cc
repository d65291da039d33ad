#include "llm/usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/record_coding.h"

namespace tavrel::llm {
namespace {

TEST(UsageNumbers, Rules) {
  using namespace UsageNumbers;
  EXPECT_EQ(perCall(12.7), 12);
  EXPECT_EQ(perCall(-3), 0);
  EXPECT_EQ(perCall(1e12), 2147483647);
  EXPECT_EQ(perCall(std::nan("")), 2147483647);
  EXPECT_EQ(perCall(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(reported(-3), -1);
  EXPECT_EQ(reported(0), 0);
  EXPECT_EQ(reported(2.9), 2);
  JSONValue five(5), minus(-1), text("5"), big(3e9), inf(std::numeric_limits<double>::infinity());
  EXPECT_EQ(cachedToken(&five), 5);
  EXPECT_EQ(cachedToken(&minus), -1);
  EXPECT_EQ(cachedToken(&text), std::nullopt);
  EXPECT_EQ(cachedToken(&big), -1);
  EXPECT_EQ(cachedToken(&inf), -1);
  EXPECT_EQ(cachedToken(nullptr), std::nullopt);
}

TEST(Usage, NormalisesAndAccounts) {
  Usage a(-3, 5);
  EXPECT_EQ(a.inputTokens(), -1);
  EXPECT_EQ(a.totalTokens(), 5);
  EXPECT_FALSE(a.hasUsableAccounting());
  EXPECT_EQ(a.billedTokens(), 5);

  Usage b(100, 20, 150);
  EXPECT_EQ(b.cachedInputTokens(), -1);
  EXPECT_FALSE(b.hasUsableAccounting());
  Usage c(100, 20, 40);
  EXPECT_TRUE(c.hasUsableAccounting());
  EXPECT_EQ(c.billedTokens(), 84);
  EXPECT_EQ(Usage(5, 3, 5).billedTokens(), 1 + 3);  // 0.5 rounds up

  Usage d(3'000'000'000, 1);
  EXPECT_EQ(d.inputTokens(), 2147483647);
  EXPECT_FALSE(d.hasUsableAccounting());
  EXPECT_EQ(Usage(2147483646, 0).hasUsableAccounting(), true);

  Usage e(10, 0, 8);
  e.setInputTokens(4);  // the cached count no longer fits
  EXPECT_EQ(e.cachedInputTokens(), -1);
  e.setOutputTokens(-9);
  EXPECT_EQ(e.outputTokens(), -1);
  EXPECT_EQ(
      Usage(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()).totalTokens(),
      2LL * 2147483647);
}

TEST(Usage, JSONCoding) {
  struct Case {
    const char* json;
    int64_t input, output;
    std::optional<int64_t> cached;
  };
  const Case cases[] = {
      {R"({"input_tokens":10,"output_tokens":5})", 10, 5, std::nullopt},
      {R"({"input_tokens":10,"output_tokens":5,"cached_input_tokens":null})", 10, 5, std::nullopt},
      {R"({"input_tokens":10,"output_tokens":5,"cached_input_tokens":12})", 10, 5, -1},
      {R"({"input_tokens":10,"output_tokens":5,"cached_input_tokens":10})", 10, 5, 10},
      {R"({"input_tokens":-3,"output_tokens":5,"cached_input_tokens":0})", -1, 5, -1},
      {R"({"input_tokens":3000000000,"output_tokens":2.9})", 2147483647, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    Usage u = usageFromJSON(*JSONValue::parse(c.json));
    EXPECT_EQ(u.inputTokens(), c.input) << c.json;
    EXPECT_EQ(u.outputTokens(), c.output) << c.json;
    EXPECT_EQ(u.cachedInputTokens(), c.cached) << c.json;
    EXPECT_EQ(usageFromJSON(toJSON(u)), u) << c.json;
  }
  EXPECT_EQ(toJSON(Usage(-3, 5)).jsonText(), R"({"input_tokens":-1,"output_tokens":5})");
  using K = DecodingError::Kind;
  struct Bad {
    const char* json;
    K kind;
  };
  const Bad bad[] = {
      {R"({"input_tokens":"10","output_tokens":5})", K::typeMismatch},
      {R"({"input_tokens":10})", K::keyNotFound},
      {R"({"input_tokens":10,"output_tokens":null})", K::valueNotFound},
      {R"({"input_tokens":10,"output_tokens":1,"cached_input_tokens":"1"})", K::typeMismatch},
  };
  for (const auto& b : bad) {
    try {
      usageFromJSON(*JSONValue::parse(b.json));
      ADD_FAILURE() << b.json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), b.kind) << b.json;
    }
  }
}

TEST(UsageEvent, ClampsAtConstruction) {
  UsageEvent e(1.5, ProviderID::gateway, "m", ModelRole::brief, 10, -4, 50, -7, true);
  EXPECT_EQ(e.inputTokens, 10);
  EXPECT_EQ(e.outputTokens, 0);
  EXPECT_EQ(e.cachedInputTokens, 0);
  EXPECT_EQ(e.costMicros, 0);
  UsageEvent big(0, ProviderID::openAI, "m", std::nullopt, 1LL << 40, 1, 5, 1LL << 40, false);
  EXPECT_EQ(big.inputTokens, 2147483647);
  EXPECT_EQ(big.cachedInputTokens, 5);
  EXPECT_EQ(big.costMicros, 2147483647);
  EXPECT_EQ(big.totalTokens(), 2147483648);
  UsageEvent none(0, ProviderID::openAI, "m", std::nullopt, 1, 1, 0, std::nullopt, false);
  EXPECT_FALSE(none.costMicros);
  UsageEvent later = none;
  later.at = 1;
  EXPECT_NE(later, none);
}

}  // namespace
}  // namespace tavrel::llm
