#include "platform/foundation/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Paths, HomeAndDocumentsFollowTheEnvironment) {
  testsupport::TempDir dir;
  {
    ScopedEnv home("FOTAVIA_HOME", dir.path().string());
    EXPECT_EQ(fnd::homeRoot(), dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / "Documents"));
    EXPECT_EQ(fnd::documentsRoot(), dir.path() / "Documents");
    EXPECT_TRUE(fs::is_directory(dir.path() / "Documents"));
  }
  ScopedEnv noHome("FOTAVIA_HOME", std::nullopt);
  ScopedEnv user("HOME", dir.path().string());
  EXPECT_EQ(fnd::homeRoot(), dir.path() / ".local" / "share" / "fotavia");
}

TEST(Paths, BundleRootIsTheEnvironmentElseTheBuildTreeBundle) {
  {
    ScopedEnv bundle("FOTAVIA_BUNDLE", "/opt/elsewhere/bundle");
    EXPECT_EQ(fnd::bundleRoot(), fs::path("/opt/elsewhere/bundle"));
  }
  ScopedEnv bundle("FOTAVIA_BUNDLE", std::nullopt);
  EXPECT_EQ(fnd::bundleRoot(), fs::path(FOTAVIA_TEST_BUILD_DIR) / "bundle");
}

TEST(Paths, BundleResourcesAreLookedUpByPlainNameOnly) {
  testsupport::TempDir dir;
  const fs::path bundle = dir.path() / "bundle";
  fs::create_directories(bundle / "strings");
  writeText(bundle / "toon.fsh", "void main() {}");
  writeText(bundle / "strings" / "en.json", "{}");
  writeText(dir.path() / "secret", "outside the bundle");
  ScopedEnv env("FOTAVIA_BUNDLE", bundle.string());

  EXPECT_EQ(fnd::bundlePathForResource("toon.fsh"), bundle / "toon.fsh");
  {
    fnd::LogCapture log;
    EXPECT_FALSE(fnd::bundlePathForResource("missing.fsh"));
    EXPECT_FALSE(fnd::bundlePathForResource("strings"));  // a folder, not a file
    EXPECT_EQ(log.count(), 0u);                           // absence is an answer, not a fault
  }
  const std::string refused[] = {"../secret",
                                 "strings/en.json",
                                 "/etc/passwd",
                                 ".",
                                 "..",
                                 "",
                                 std::string("toon.fsh\0.png", 13)};
  for (const auto& name : refused) {
    fnd::LogCapture log;
    EXPECT_FALSE(fnd::bundlePathForResource(name)) << name;
    EXPECT_EQ(log.count(), 1u) << name;
  }
}

class LocalizedStringTest : public ::testing::Test {
 protected:
  LocalizedStringTest() : env_("FOTAVIA_BUNDLE", dir_.path().string()) {
    fs::create_directories(dir_.path() / "strings");
    fnd::reloadLocalizedStrings();
  }
  ~LocalizedStringTest() override { fnd::reloadLocalizedStrings(); }
  void writeTable(const std::string& text) { writeText(dir_.path() / "strings" / "en.json", text); }

  testsupport::TempDir dir_;
  ScopedEnv env_;
};

TEST_F(LocalizedStringTest, LooksUpTheTableAndFallsBackToTheKey) {
  writeTable(R"({"Original": "Original photo", "Gamma": 2})");
  EXPECT_EQ(fnd::localizedString("Original"), "Original photo");
  EXPECT_EQ(fnd::localizedString("Gamma"), "Gamma");  // not a text
  EXPECT_EQ(fnd::localizedString("Not in the table"), "Not in the table");

  // The table is read once.
  writeTable(R"({"Original": "changed"})");
  EXPECT_EQ(fnd::localizedString("Original"), "Original photo");
}

TEST_F(LocalizedStringTest, MissingOrDamagedTableGivesTheKeysWithOneLogLine) {
  for (const char* table :
       {static_cast<const char*>(nullptr), "[\"Original\"]", "{\"Original\": "}) {
    SCOPED_TRACE(table ? table : "(missing)");
    fs::remove(dir_.path() / "strings" / "en.json");
    if (table) writeTable(table);
    fnd::reloadLocalizedStrings();
    fnd::LogCapture log;
    EXPECT_EQ(fnd::localizedString("Original"), "Original");
    EXPECT_EQ(fnd::localizedString("Brightness"), "Brightness");
    EXPECT_EQ(log.count(), 1u);
  }
}

TEST(LocalizedStrings, TheShippedTableHoldsTheSeedTexts) {
  std::ifstream in(fs::path(FOTAVIA_SOURCE_DIR) / "bundle" / "strings" / "en.json");
  auto table =
      nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  ASSERT_TRUE(table.is_object());
  for (const auto& [key, value] : table.items()) EXPECT_TRUE(value.is_string()) << key;
  for (const char* key :
       {"Original", "Brightness", "Contrast", "Saturation", "Gamma", "Vibrance", "Temperature"}) {
    EXPECT_TRUE(table.contains(key)) << key;
  }
}

}  // namespace
