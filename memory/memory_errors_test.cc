#include "memory/memory_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "llm/generation.h"
#include "store/store_errors.h"

namespace tavrel::memory {
namespace {

TEST(MemoryErrorTest, DescribesEachCase) {
  struct Case {
    MemoryError error;
    const char* description;
  };
  const Case cases[] = {
      {MemoryError::missingTarget("session 42"), "missing target: session 42"},
      {MemoryError::notBuiltYet("wiki_page", "phase 2"),
       "wiki_page is not built yet \xE2\x80\x94 it lands in phase 2"},
      {MemoryError::missingTargetID("wiki_page"), "wiki_page job has no target_id"},
      {MemoryError::prompt("wiki_page.md: no such file"), "prompt: wiki_page.md: no such file"},
      {MemoryError::badDigest("empty summary for session 7"),
       "digest: empty summary for session 7"},
      {MemoryError::reviewBackupFailed("disk full"),
       "review: backup failed (disk full), nothing moved"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_STREQ(c.error.what(), c.description);
    EXPECT_EQ(c.error.typeName(), "MemoryError");
  }
}

TEST(MemoryErrorTest, EqualByCaseAndPayload) {
  EXPECT_EQ(MemoryError::badDigest("a"), MemoryError::badDigest("a"));
  EXPECT_FALSE(MemoryError::badDigest("a") == MemoryError::badDigest("b"));
  EXPECT_FALSE(MemoryError::badDigest("a") == MemoryError::prompt("a"));
  EXPECT_FALSE(MemoryError::notBuiltYet("k", "p") == MemoryError::notBuiltYet("k", "q"));
}

TEST(MemoryErrorTest, DescribeShowsEachErrorsOwnText) {
  EXPECT_EQ(describe(store::StoreError::notFound("jobs", 7)), "notFound(table: \"jobs\", id: 7)");
  EXPECT_EQ(describe(MemoryError::missingTargetID("wiki_page")), "wiki_page job has no target_id");
  EXPECT_EQ(describe(llm::LLMError::cancelled()), llm::LLMError::cancelled().description());
  EXPECT_EQ(describe(Cancelled()), "cancelled");
  EXPECT_EQ(describe(std::runtime_error("disk I/O error")), "disk I/O error");
}

}  // namespace
}  // namespace tavrel::memory
