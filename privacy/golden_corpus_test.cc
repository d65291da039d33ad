// Realistic captured texts (terminal sessions, web pages, chat, configuration files) and
// their masked form, byte for byte. Each tests/fixtures/privacy/<name>.txt is re-masked
// the way the memory re-masks stored text (URL redaction, terminal redaction, every
// detector with e-mail on) and compared with <name>.masked.
//
// To regenerate after a deliberate rule change, run with TAVREL_UPDATE_GOLDEN=1 and
// review the diff of the .masked files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "privacy/privacy_gate.h"

namespace tavrel::privacy {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GoldenCorpus, MaskedOutputIsPinned) {
  fs::path dir = fs::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures" / "privacy";
  bool update = std::getenv("TAVREL_UPDATE_GOLDEN") != nullptr;
  Masker masker({}, true, true);
  PrivacyGate gate(masker, ExclusionPolicy());
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    std::string input = readFile(entry.path());
    MaskResult masked = gate.remaskText(input);
    fs::path expectedPath = entry.path();
    expectedPath.replace_extension(".masked");
    if (update) {
      std::ofstream(expectedPath, std::ios::binary) << masked.text;
      continue;
    }
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
    EXPECT_EQ(masked.text, readFile(expectedPath)) << entry.path().filename();
    // The pinned output is a fixed point.
    MaskResult again = gate.remaskText(masked.text);
    EXPECT_EQ(again.text, masked.text) << entry.path().filename();
    EXPECT_EQ(again.count, 0) << entry.path().filename();
    // So is the masker's own output: masking twice changes nothing and counts nothing.
    MaskResult once = masker.mask(input);
    MaskResult twice = masker.mask(once.text);
    EXPECT_EQ(twice.text, once.text) << entry.path().filename();
    EXPECT_EQ(twice.count, 0) << entry.path().filename();
    EXPECT_TRUE(twice.kinds.empty()) << entry.path().filename();
  }
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace tavrel::privacy
