#include "ingest/ingest_errors.h"

#include <gtest/gtest.h>

namespace tavrel::ingest {
namespace {

TEST(IngestErrorTest, DescribesEachCase) {
  struct Case {
    IngestError error;
    const char* description;
  };
  const Case cases[] = {
      {IngestError::malformed("raw batch size overflow"),
       "malformed input: raw batch size overflow"},
      {IngestError::unreadable("runs/r1/blocks.jsonl", "native raw input open failed"),
       "runs/r1/blocks.jsonl: unreadable: native raw input open failed"},
      // The line number follows the path and its colon with no blank.
      {IngestError::unsupportedJSON("runs/r1/snapshots.jsonl", 12, "a byte-order mark"),
       "runs/r1/snapshots.jsonl:12: JSON PyJSON can't hold: a byte-order mark"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_STREQ(c.error.what(), c.description);
    EXPECT_EQ(c.error.typeName(), "IngestError");
  }
}

TEST(IngestErrorTest, EqualByCaseAndPayload) {
  EXPECT_EQ(IngestError::unsupportedJSON("a", 1, "r"), IngestError::unsupportedJSON("a", 1, "r"));
  EXPECT_FALSE(IngestError::unsupportedJSON("a", 1, "r") ==
               IngestError::unsupportedJSON("a", 2, "r"));
  EXPECT_FALSE(IngestError::unreadable("a", "r") == IngestError::unreadable("a", "s"));
  EXPECT_FALSE(IngestError::malformed("a") == IngestError::unreadable("a", ""));
}

}  // namespace
}  // namespace tavrel::ingest
