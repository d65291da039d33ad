#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrel::platform {
namespace {

TEST(UUID, CanonicalUpperCaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = makeUUID();
    ASSERT_TRUE(isCanonicalUUID(u)) << u;
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, RecognisesOnlyCanonicalText) {
  EXPECT_TRUE(isCanonicalUUID("0F1E2D3C-4B5A-4968-8776-655443322110"));
  for (const char* bad :
       {"", "0f1e2d3c-4b5a-4968-8776-655443322110", "0F1E2D3C4B5A-4968-8776-655443322110-",
        "0F1E2D3C-4B5A-4968-8776-65544332211G"}) {
    EXPECT_FALSE(isCanonicalUUID(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrel::platform

namespace tavrel::platform {
namespace {

TEST(UUID, NormalizesEitherCaseAndChecksOneCase) {
  const std::string lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  EXPECT_EQ(normalizedUUID(lower, UUIDCase::upper), upper);
  EXPECT_EQ(normalizedUUID(upper, UUIDCase::lower), lower);
  EXPECT_EQ(normalizedUUID("0f8fAD5b-d9cb-469f-a165-70867728950e", UUIDCase::lower), lower);
  for (const char* bad :
       {"", "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-7086772895}",
        "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b_d9cb-469f-a165-70867728950e"}) {
    EXPECT_EQ(normalizedUUID(bad, UUIDCase::upper), std::nullopt) << bad;
  }
  EXPECT_TRUE(isUUIDInCase(lower, UUIDCase::lower));
  EXPECT_FALSE(isUUIDInCase(upper, UUIDCase::lower));
  EXPECT_TRUE(isUUIDInCase(upper, UUIDCase::upper));
  EXPECT_FALSE(isUUIDInCase("0f8fAD5b-d9cb-469f-a165-70867728950e", UUIDCase::upper));
}

}  // namespace
}  // namespace tavrel::platform
