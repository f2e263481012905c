/*
 * Checks how folders are derived from environment variables, how the pictures folder is parsed
 * from user-dirs text, how bundle resources are found by name, and how localized strings are
 * loaded. The environment is shared by the whole process, so values are set through ScopedEnv for
 * a limited scope, mostly pointing into a temporary folder. The string table is cached between
 * lookups, so its fixture reloads it before and after each test.
 */
#include "platform/foundation/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace paths_test {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// code under test reads it. The parent folder must exist already, and a failed write is not
// reported.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Paths, HomeAndDocumentsFollowTheEnvironment) {
  testsupport::TempDir dir;
  {
    ScopedEnv home("FOTAVIA_HOME", dir.path().string());
    EXPECT_EQ(fnd::homeRoot(), dir.path());
    // Must come before the documentsRoot call, which creates the folder as a side effect; homeRoot
    // has not.
    EXPECT_FALSE(fs::exists(dir.path() / "Documents"));
    EXPECT_EQ(fnd::documentsRoot(), dir.path() / "Documents");
    EXPECT_TRUE(fs::is_directory(dir.path() / "Documents"));
  }
  // std::nullopt unsets a variable. With FOTAVIA_HOME and XDG_DATA_HOME both gone, the home root
  // is built from HOME.
  ScopedEnv noHome("FOTAVIA_HOME", std::nullopt);
  ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
  ScopedEnv user("HOME", dir.path().string());
  EXPECT_EQ(fnd::homeRoot(), dir.path() / ".local" / "share" / "fotavia");
}

TEST(Paths, EachFolderFollowsItsXdgVariableUnlessFotaviaHomeOverridesThemAll) {
  testsupport::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path x = dir.path() / "x";
  ScopedEnv user("HOME", home.string());
  ScopedEnv noOverride("FOTAVIA_HOME", std::nullopt);
  // One setting of the three XDG variables and the four folders expected from it while
  // FOTAVIA_HOME is unset. The cache root is the XDG folder itself, whereas config and home gain a
  // "fotavia" subfolder: "/c" gives "/c/fotavia", but "/k" stays "/k".
  struct Case {
    const char* config;  // the XDG variables' values; nullptr unsets
    const char* data;
    const char* cache;
    fs::path configRoot, homeRoot, cacheRoot, picturesRoot;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, home / ".config/fotavia", home / ".local/share/fotavia", home / ".cache",
       home / "Pictures"},
      {"/c", "/d", "/k", "/c/fotavia", "/d/fotavia", "/k", home / "Pictures"},
      // Empty or relative values are not to be used.
      {"", "rel/data", "./k", home / ".config/fotavia", home / ".local/share/fotavia", home / ".cache",
       home / "Pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configRoot.string());
    // A std::string cannot be built from a null pointer, so a null entry is turned into
    // std::nullopt, which unsets the variable.
    ScopedEnv config("XDG_CONFIG_HOME", c.config ? std::optional<std::string>(c.config) : std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", c.data ? std::optional<std::string>(c.data) : std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache ? std::optional<std::string>(c.cache) : std::nullopt);
    EXPECT_EQ(fnd::configRoot(), c.configRoot);
    EXPECT_EQ(fnd::homeRoot(), c.homeRoot);
    EXPECT_EQ(fnd::cacheRoot(), c.cacheRoot);
    EXPECT_EQ(fnd::picturesRoot(), c.picturesRoot);
    // Set only after the XDG results are checked, with those variables still in place, to show
    // that it wins over them. Its scope ends with the round, so the next case starts from the XDG
    // rules again.
    ScopedEnv override("FOTAVIA_HOME", x.string());
    EXPECT_EQ(fnd::configRoot(), x);
    EXPECT_EQ(fnd::homeRoot(), x);
    // Under the override, config and home share the folder itself, while cache and pictures become
    // subfolders of it.
    EXPECT_EQ(fnd::cacheRoot(), x / "cache");
    EXPECT_EQ(fnd::picturesRoot(), x / "Pictures");
  }
  EXPECT_FALSE(fs::exists(home)) << "looking a folder up creates nothing";

  // The pictures folder from user-dirs.dirs in the config folder.
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "conf").string());
  fs::create_directories(dir.path() / "conf");
  // $HOME is written literally, and the lookup replaces it with the HOME set at the top of the
  // test, giving home / "Bilder" instead of the usual "Pictures".
  writeText(dir.path() / "conf" / "user-dirs.dirs", "# written by the desktop\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(fnd::picturesRoot(), home / "Bilder");
}

TEST(Paths, ThePicturesFolderIsReadFromUserDirsAsAShellWould) {
  const fs::path home = "/home/ann";
  using namespace std::string_view_literals;
  // The text is a string_view so that the cases with the sv suffix keep their embedded NUL; a
  // plain literal would be cut there. A rejected line does not undo an earlier good one: "/srv/a"
  // followed by a value with a NUL still gives "/srv/a".
  const struct {
    std::string_view text;
    std::optional<fs::path> pictures;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home / "Pictures"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/photos\"", fs::path("/srv/photos")},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\n  XDG_PICTURES_DIR=\"$HOME/b\"\n", home / "b"},  // the last one wins
      {"XDG_PICTURES_DIR=\"$HOME\"\n", home},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" Photos\"\n", home / "My \"Best\" Photos"},
      {"# XDG_PICTURES_DIR=\"$HOME/commented\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},      // neither $HOME nor absolute
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", std::nullopt},   // not the $HOME variable
      {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", std::nullopt},
      {"XDG_PICTURES_DIRS=\"/x\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\0/../../etc\"\n"sv, std::nullopt},  // a NUL: no folder
      {"XDG_PICTURES_DIR=\"/srv/a\"\nXDG_PICTURES_DIR=\"/srv/b\0c\"\n"sv, fs::path("/srv/a")},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The parser receives the text and the home folder as arguments, so these cases need neither a
    // file nor a change to the environment.
    EXPECT_EQ(fnd::picturesDirFromUserDirs(c.text, home), c.pictures) << c.text;
  }
}

TEST(Paths, BundleRootIsTheEnvironmentElseTheBuildTreeBundle) {
  {
    // This folder is not created here: the variable's value is returned as it stands, without a
    // need for the folder to exist.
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
  // A real file outside the bundle, so that "../secret" would lead somewhere if the name were
  // merely joined to the bundle path. Likewise "strings/en.json" exists and is still refused, for
  // its separator.
  writeText(dir.path() / "secret", "outside the bundle");
  ScopedEnv env("FOTAVIA_BUNDLE", bundle.string());

  EXPECT_EQ(fnd::bundlePathForResource("toon.fsh"), bundle / "toon.fsh");
  {
    fnd::LogCapture log;
    EXPECT_FALSE(fnd::bundlePathForResource("missing.fsh"));
    EXPECT_FALSE(fnd::bundlePathForResource("strings"));  // a folder, not a file
    EXPECT_EQ(log.count(), 0u);                           // absence is an answer, not a fault
  }
  // Unlike a missing file, a name that is not plain is a caller's mistake and logs one line. The
  // length 13 is 8 for "toon.fsh", 1 for the NUL and 4 for ".png"; without it the string would end
  // at the NUL and name an existing resource.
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

// Gives each test a bundle of its own with a "strings" folder but no table yet. Reloading only
// drops the cached table, and the next lookup reads the file, so a test can write its table after
// the constructor has run.
class LocalizedStringTest : public ::testing::Test {
 protected:
  LocalizedStringTest() : env_("FOTAVIA_BUNDLE", dir_.path().string()) {
    fs::create_directories(dir_.path() / "strings");
    fnd::reloadLocalizedStrings();
  }
  // Drops this test's table, so that a later lookup elsewhere in the process does not answer from
  // a deleted folder.
  ~LocalizedStringTest() override { fnd::reloadLocalizedStrings(); }
  void writeTable(const std::string& text) { writeText(dir_.path() / "strings" / "en.json", text); }

  // Must stay declared before env_, which is initialized from its path.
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
  // Covers no file, valid JSON that is not an object, and a truncated object. The cast gives all
  // entries one type, which the braced list needs for deduction.
  for (const char* table :
       {static_cast<const char*>(nullptr), "[\"Original\"]", "{\"Original\": "}) {
    SCOPED_TRACE(table ? table : "(missing)");
    fs::remove(dir_.path() / "strings" / "en.json");
    if (table) writeTable(table);
    fnd::reloadLocalizedStrings();
    // Starts after the reload because the fault is logged by the first lookup. The second lookup
    // adds nothing, so the failed load is remembered too.
    fnd::LogCapture log;
    EXPECT_EQ(fnd::localizedString("Original"), "Original");
    EXPECT_EQ(fnd::localizedString("Brightness"), "Brightness");
    EXPECT_EQ(log.count(), 1u);
  }
}

// Parses the file from the source tree directly, since localizedString would hide a missing entry
// by returning its key.
TEST(LocalizedStrings, TheShippedTableHoldsTheSeedTexts) {
  std::ifstream in(fs::path(FOTAVIA_SOURCE_DIR) / "bundle" / "strings" / "en.json");
  // With exceptions off, damaged or missing input gives a discarded value, which the is_object
  // check then stops on.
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
