#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace user_defaults_test {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test starts as a fresh process whose home is an empty folder.
class UserDefaultsTest : public ::testing::Test {
 protected:
  UserDefaultsTest() : home_("FOTAVIA_HOME", dir_.path().string()) { defaults().reload(); }
  ~UserDefaultsTest() override { defaults().reload(); }

  static fnd::UserDefaults& defaults() { return fnd::UserDefaults::shared(); }
  fs::path file() const { return dir_.path() / "defaults.json"; }

  testsupport::TempDir dir_;
  ScopedEnv home_;
};

TEST_F(UserDefaultsTest, SetValuesSurviveARestartAndRegisteredDefaultsDoNot) {
  defaults().registerDefaults({{"ShakeToShuffle", true}, {"Resolution", int64_t{1}}});
  EXPECT_FALSE(fs::exists(file()));  // registering writes nothing

  defaults().setBool("SaveOriginal", true);
  defaults().setInteger("Resolution", 2);
  defaults().setDouble("Scale", 0.75);
  defaults().setString("Name", "caf\xC3\xA9");
  defaults().setStringArray("NewPathArray", {"adjust.curve", "look.film"});
  EXPECT_EQ(defaults().filePath(), file());

  defaults().reload();
  EXPECT_TRUE(defaults().getBool("SaveOriginal"));
  EXPECT_EQ(defaults().getInteger("Resolution"), 2);
  EXPECT_EQ(defaults().getDouble("Scale"), 0.75);
  EXPECT_EQ(defaults().getString("Name"), "caf\xC3\xA9");
  EXPECT_EQ(defaults().getStringArray("NewPathArray"),
            (std::vector<std::string>{"adjust.curve", "look.film"}));
  EXPECT_FALSE(defaults().getBool("ShakeToShuffle"));
  EXPECT_FALSE(defaults().hasValue("ShakeToShuffle"));
}

TEST_F(UserDefaultsTest, LookupFallsBackToTheRegisteredDefaultThenToEmpty) {
  defaults().registerDefaults({{"Resolution", int64_t{1}}, {"RightHandedness", true}});
  EXPECT_EQ(defaults().getInteger("Resolution"), 1);
  defaults().setInteger("Resolution", 0);
  EXPECT_EQ(defaults().getInteger("Resolution"), 0);
  defaults().remove("Resolution");
  EXPECT_EQ(defaults().getInteger("Resolution"), 1);
  EXPECT_TRUE(defaults().getBool("RightHandedness"));

  defaults().reload();
  EXPECT_FALSE(defaults().hasValue("Resolution"));  // the removal was written

  EXPECT_FALSE(defaults().getBool("Unknown"));
  EXPECT_EQ(defaults().getInteger("Unknown"), 0);
  EXPECT_EQ(defaults().getDouble("Unknown"), 0.0);
  EXPECT_EQ(defaults().getString("Unknown"), "");
  EXPECT_TRUE(defaults().getStringArray("Unknown").empty());
}

TEST_F(UserDefaultsTest, NumbersAndBooleansConvertOtherTypesReadEmpty) {
  writeText(file(), R"({"int": 3, "neg": -2.9, "big": 1e300, "yes": true, "word": "YES",
                        "mixed": ["a", 1], "huge": 18446744073709551615})");
  defaults().reload();
  EXPECT_TRUE(defaults().getBool("int"));
  EXPECT_EQ(defaults().getDouble("int"), 3.0);
  EXPECT_EQ(defaults().getInteger("neg"), -2);
  EXPECT_EQ(defaults().getInteger("big"), INT64_MAX);
  EXPECT_EQ(defaults().getInteger("huge"), INT64_MAX);
  EXPECT_EQ(defaults().getInteger("yes"), 1);
  EXPECT_FALSE(defaults().getBool("word"));
  EXPECT_EQ(defaults().getString("int"), "");
  EXPECT_TRUE(defaults().getStringArray("mixed").empty());
  EXPECT_TRUE(defaults().getStringArray("word").empty());
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotHoldNeverBreakIt) {
  fnd::LogCapture log;
  defaults().setDouble("Scale", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(log.count(), 1u);
  EXPECT_FALSE(defaults().hasValue("Scale"));

  defaults().setString("Name", "bad \xFF byte");
  defaults().setInteger("Other", 5);
  defaults().reload();
  EXPECT_EQ(defaults().getInteger("Other"), 5);
  EXPECT_EQ(defaults().getString("Name"), "bad \xEF\xBF\xBD byte");
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndTheDefaultsApply) {
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"truncated", R"({"Resolution": 2)"},
      {"not an object", "[1, 2]"},
      {"null", "null"},
      {"empty", ""},
      {"binary", "\xFF\xFE\x00\x01"},
      // Writing a deeply nested file back out used to overflow the stack.
      {"deeply nested", R"({"Resolution": )" + std::string(100000, '[') +
                            std::string(100000, ']') + "}"},
      {"object as a value", R"({"Resolution": {"x": 1}})"},
      {"list inside a list", R"({"NewPathArray": [["adjust.curve"]]})"},
  };
  // Each damaged file is kept beside the earlier ones, never over them.
  const auto asideAt = [&](size_t i) {
    return dir_.path() / (i == 0 ? std::string("defaults.json.bad") : "defaults.json.bad-" + std::to_string(i + 1));
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    writeText(file(), c.content);
    {
      fnd::LogCapture log;
      defaults().reload();
      EXPECT_EQ(log.count(), 1u);
    }
    defaults().registerDefaults({{"Resolution", int64_t{1}}});
    EXPECT_EQ(defaults().getInteger("Resolution"), 1);
    EXPECT_EQ(contentOf(file()), c.content);  // untouched until the next write

    defaults().setBool("SaveOriginal", true);
    EXPECT_EQ(contentOf(asideAt(i)), c.content);
    auto written = nlohmann::json::parse(contentOf(file()), nullptr, false);
    EXPECT_EQ(written, nlohmann::json({{"SaveOriginal", true}}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(contentOf(asideAt(i)), cases[i].content) << cases[i].what;
}

TEST_F(UserDefaultsTest, AFolderInPlaceOfTheFileIsMovedAsideToo) {
  fs::create_directory(file());
  {
    fnd::LogCapture log;
    defaults().reload();
    EXPECT_EQ(log.count(), 1u);
  }
  defaults().setInteger("Resolution", 2);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "defaults.json.bad"));
  defaults().reload();
  EXPECT_EQ(defaults().getInteger("Resolution"), 2);
}

}  // namespace
