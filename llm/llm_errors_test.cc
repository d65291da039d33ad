#include "llm/llm_errors.h"

#include <gtest/gtest.h>

namespace tavrel::llm {
namespace {

TEST(LLMError, Descriptions) {
  struct Case {
    LLMError error;
    const char* text;
  };
  const Case cases[] = {
      {LLMError::rateLimited(std::nullopt), "rateLimited(retryAfter: nil)"},
      {LLMError::rateLimited(2), "rateLimited(retryAfter: 2.0)"},
      {LLMError::rateLimited(30), "rateLimited(retryAfter: 30.0)"},
      {LLMError::rateLimited(0.5), "rateLimited(retryAfter: 0.5)"},
      {LLMError::rateLimited(1e-5), "rateLimited(retryAfter: 1e-05)"},
      {LLMError::rateLimited(1e16), "rateLimited(retryAfter: 1e+16)"},
      {LLMError::rateLimited(123456.75), "rateLimited(retryAfter: 123456.75)"},
      {LLMError::limitExceeded("month", 12, 99.0), "limitExceeded(scope: month, remaining: 12)"},
      {LLMError::serverError(503, "body text"), "serverError(503)"},
      {LLMError::badResponse("x"), "badResponse(x)"},
      {LLMError::contentFiltered("y"), "contentFiltered(y)"},
      {LLMError::notSupported("role brief is not assigned"),
       "notSupported(role brief is not assigned)"},
      {LLMError::transport("-1001"), "transport(-1001)"},
      {LLMError::unauthorized(), "unauthorized"},
      {LLMError::cancelled(), "cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.text);
    EXPECT_STREQ(c.error.what(), c.text);
  }
  EXPECT_EQ(shortestDecimal(0.1), "0.1");
  EXPECT_EQ(shortestDecimal(0.0001), "0.0001");
  EXPECT_EQ(shortestDecimal(1234567890123456.0), "1234567890123456.0");
  EXPECT_EQ(shortestDecimal(-2.5e-7), "-2.5e-07");
}

TEST(LLMError, Equality) {
  EXPECT_EQ(LLMError::rateLimited(std::nullopt), LLMError::rateLimited(std::nullopt));
  EXPECT_NE(LLMError::rateLimited(std::nullopt), LLMError::rateLimited(5));
  EXPECT_NE(LLMError::limitExceeded("m", 1, 5), LLMError::limitExceeded("m", 1, 6));
  EXPECT_NE(LLMError::serverError(500, "a"), LLMError::serverError(500, "b"));
  EXPECT_NE(LLMError::badResponse("a"), LLMError::transport("a"));
  EXPECT_EQ(LLMError::cancelled(), LLMError::cancelled());
}

}  // namespace
}  // namespace tavrel::llm
