#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "privacy/mask_defaults_source.h"
#include "privacy/mask_engine.h"

namespace tavrel::privacy {
namespace {

namespace fsMaskDefaults = std::filesystem;

// The e-mail switch is read from the app's user defaults.
TEST(MaskDefaults, ReadsTheUserDefaultsSetting) {
  fs::path dir =
      fs::temp_directory_path() / ("tavrel-privacy-defaults-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Preferences");
  const char* old = ::getenv("TAVREL_SUPPORT_DIR");
  std::string saved = old ? old : "";
  ::setenv("TAVREL_SUPPORT_DIR", dir.c_str(), 1);
  fs::path file = dir / "Preferences" / (std::string(detail::kMaskEmailSuite) + ".json");

  EXPECT_FALSE(detail::maskEmailSetting());  // no file
  std::ofstream(file) << R"({"maskEmail": true})";
  EXPECT_TRUE(detail::maskEmailSetting());
  std::ofstream(file) << R"({"maskEmail": "yes"})";
  EXPECT_FALSE(detail::maskEmailSetting());  // not a boolean
  std::ofstream(file) << "not json";
  EXPECT_FALSE(detail::maskEmailSetting());

  if (old) {
    ::setenv("TAVREL_SUPPORT_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TAVREL_SUPPORT_DIR");
  }
  fs::remove_all(dir);
}

TEST(MaskDefaults, SetterWinsOverTheSetting) {
  bool before = MaskDefaults::maskEmail();
  MaskDefaults::setMaskEmail(!before);
  EXPECT_EQ(MaskDefaults::maskEmail(), !before);
  MaskDefaults::setMaskEmail(before);
  EXPECT_EQ(MaskDefaults::maskEmail(), before);
}

}  // namespace
}  // namespace tavrel::privacy
