#include "memory/digest/digest_refusals.h"

#include <gtest/gtest.h>

#include "platform/platform_errors.h"

namespace tavrel::memory {
namespace {

TEST(DigestRefusals, CasesAndStoredNames) {
  EXPECT_EQ(enumTexts<AdmissionRefusal>.texts,
            (std::array<std::string_view, 6>{"unnamed", "noEvidence", "evidenceIsChrome",
                                             "evidenceNotFound", "junkName", "forgotten"}));
  EXPECT_EQ(
      enumTexts<LinkRefusal>.texts,
      (std::array<std::string_view, 6>{"unknownEndpoint", "endpointNotAdmitted", "passiveSource",
                                       "noEvidence", "evidenceIsChrome", "untypedRelation"}));
  EXPECT_EQ(enumTexts<DigestSkipReason>.texts,
            (std::array<std::string_view, 3>{"ordinary", "unchanged", "tooLittleText"}));
  EXPECT_EQ(enumFromText<DigestSkipReason>("tooLittleText"), DigestSkipReason::tooLittleText);
  EXPECT_EQ(enumFromText<DigestSkipReason>("toolittletext"), std::nullopt);
  EXPECT_EQ(enumFromText<DigestSkipReason>("too_little_text"), std::nullopt);
}

TEST(DigestRefusals, JSONCoding) {
  EXPECT_EQ(admissionRefusalFromJSON(json::Value("evidenceIsChrome")),
            AdmissionRefusal::evidenceIsChrome);
  EXPECT_EQ(json::write(reasonJSON(LinkRefusal::untypedRelation)), "\"untypedRelation\"");
  EXPECT_EQ(linkRefusalFromJSON(reasonJSON(LinkRefusal::passiveSource)),
            LinkRefusal::passiveSource);
  EXPECT_THROW(admissionRefusalFromJSON(json::Value("evidence")), DecodingError);
  EXPECT_THROW(admissionRefusalFromJSON(json::Value(3)), DecodingError);
  EXPECT_THROW(digestSkipReasonFromJSON(json::Value()), DecodingError);
}

TEST(DigestRefusals, CountsAddUp) {
  ReasonCounts<AdmissionRefusal> digest;
  for (int i = 0; i < 3; ++i) countReason(digest, AdmissionRefusal::noEvidence);
  countReason(digest, AdmissionRefusal::junkName);
  ReasonCounts<AdmissionRefusal> report;
  addCounts(report, digest);
  addCounts(report, digest);
  EXPECT_EQ(report, (ReasonCounts<AdmissionRefusal>{{AdmissionRefusal::noEvidence, 6},
                                                    {AdmissionRefusal::junkName, 2}}));
  EXPECT_FALSE(report.contains(AdmissionRefusal::unnamed));
}

}  // namespace
}  // namespace tavrel::memory
