#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "tests/support/forked_process.h"
#include "tests/support/private_disk.h"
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

// Each test starts as a fresh process whose home is an empty folder; what
// the settings tell the person is collected.
class UserDefaultsTest : public ::testing::Test {
 protected:
  UserDefaultsTest() : home_("FOTAVIA_HOME", dir_.path().string()) {
    defaults().reload();
    fnd::UserDefaults::setNoticeHandler([this](const std::string& notice) { notices_.push_back(notice); });
  }
  ~UserDefaultsTest() override {
    fnd::UserDefaults::setNoticeHandler(nullptr);
    defaults().reload();
  }

  static fnd::UserDefaults& defaults() { return fnd::UserDefaults::shared(); }
  fs::path file() const { return dir_.path() / "defaults.json"; }
  nlohmann::json written() const { return nlohmann::json::parse(contentOf(file()), nullptr, false); }

  testsupport::TempDir dir_;
  ScopedEnv home_;
  std::vector<std::string> notices_;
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

    notices_.clear();
    defaults().setBool("SaveOriginal", true);
    EXPECT_EQ(contentOf(asideAt(i)), c.content);
    auto written = nlohmann::json::parse(contentOf(file()), nullptr, false);
    EXPECT_EQ(written, nlohmann::json({{"SaveOriginal", true}}));
    // Told once, with where it went, in full.
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find("It is kept as " + asideAt(i).string()), std::string::npos) << notices_[0];
    defaults().setBool("SaveOriginal", false);
    EXPECT_EQ(notices_.size(), 1u);
  }
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(contentOf(asideAt(i)), cases[i].content) << cases[i].what;
}

// A key's rule is checked as its value is read: a value of another type or
// out of range reads as unset (the registered default stands in) and is
// told once, in the log and to the person, however often it is read.
TEST_F(UserDefaultsTest, AValueOutsideItsRuleIsIgnoredAndToldOnce) {
  using Defaults = fnd::UserDefaults;
  defaults().declareRule("Rule.Bool", Defaults::boolRule());
  defaults().declareRule("Rule.Count", Defaults::integerRule(0, 10));
  defaults().declareRule("Rule.Date", Defaults::doubleRule(0, 100));
  defaults().declareRule("Rule.Digits", Defaults::stringRule(4, [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  }));
  defaults().declareRule("Rule.List", Defaults::stringArrayRule(3, 2));
  defaults().declareRule("Rule.Flag.*", Defaults::boolRule());
  enum class Read { Bool, Integer, Double, String, List };
  struct Case {
    const char* key;
    const char* json;
    Read read;
    bool kept;
  };
  const Case cases[] = {
      {"Rule.Bool", "true", Read::Bool, true},
      {"Rule.Bool", "1", Read::Bool, false},
      {"Rule.Bool", "\"yes\"", Read::Bool, false},
      {"Rule.Count", "10", Read::Integer, true},
      {"Rule.Count", "4.0", Read::Integer, true},
      {"Rule.Count", "11", Read::Integer, false},
      {"Rule.Count", "-1", Read::Integer, false},
      {"Rule.Count", "2.5", Read::Integer, false},
      {"Rule.Count", "18446744073709551615", Read::Integer, false},
      {"Rule.Count", "true", Read::Integer, false},
      {"Rule.Date", "99.5", Read::Double, true},
      {"Rule.Date", "1e300", Read::Double, false},
      {"Rule.Date", "-1e-300", Read::Double, false},
      {"Rule.Date", "[1]", Read::Double, false},
      {"Rule.Digits", "\"1234\"", Read::String, true},
      {"Rule.Digits", "\"12345\"", Read::String, false},
      {"Rule.Digits", "\"12a\"", Read::String, false},
      {"Rule.Digits", "12", Read::String, false},
      {"Rule.List", "[\"abc\", \"d\"]", Read::List, true},
      {"Rule.List", "[\"a\", \"b\", \"c\"]", Read::List, false},
      {"Rule.List", "[\"abcd\"]", Read::List, false},
      {"Rule.List", "[1]", Read::List, false},
      {"Rule.List", "\"abc\"", Read::List, false},
      {"Rule.Flag.7", "false", Read::Bool, true},
      {"Rule.Flag.7", "0", Read::Bool, false},
  };
  const auto read = [&](const Case& c) -> nlohmann::json {
    switch (c.read) {
      case Read::Bool: return defaults().getBool(c.key);
      case Read::Integer: return defaults().getInteger(c.key);
      case Read::Double: return defaults().getDouble(c.key);
      case Read::String: return defaults().getString(c.key);
      case Read::List: return defaults().getStringArray(c.key);
    }
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.json);
    writeText(file(), std::string("{\"") + c.key + "\": " + c.json + "}");
    defaults().reload();
    notices_.clear();
    fnd::LogCapture log;
    const nlohmann::json first = read(c);
    EXPECT_EQ(defaults().hasValue(c.key), c.kept);
    EXPECT_EQ(read(c), first);
    if (c.kept) {
      EXPECT_EQ(first, nlohmann::json::parse(c.json));
      EXPECT_EQ(log.count(), 0u);
      EXPECT_TRUE(notices_.empty());
      continue;
    }
    // The default: registered when there is one, else the empty value.
    defaults().registerDefaults({{c.key, c.read == Read::Bool ? Defaults::Value(true) : Defaults::Value(int64_t{3})}});
    switch (c.read) {
      case Read::Bool: EXPECT_TRUE(defaults().getBool(c.key)); break;
      case Read::Integer: EXPECT_EQ(defaults().getInteger(c.key), 3); break;
      case Read::Double: EXPECT_EQ(defaults().getDouble(c.key), 3.0); break;
      case Read::String: EXPECT_EQ(first, ""); break;
      case Read::List: EXPECT_EQ(first, nlohmann::json::array()); break;
    }
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining(c.key), 1u);
    ASSERT_EQ(notices_.size(), 1u) << "told once, however often it is read";
    EXPECT_NE(notices_[0].find(std::string("\"") + c.key + "\""), std::string::npos) << notices_[0];
  }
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

// Two windows on one home: each writes only what it changed, so neither
// undoes the other's changes, whichever of them loaded first.
TEST_F(UserDefaultsTest, TwoWindowsOnOneHomeKeepEachOthersChanges) {
  writeText(file(), R"({"Resolution": 2, "Tagline": "old"})");
  defaults().reload();
  defaults().setString("Tagline", "mine");

  // Opened now, it acts after this window's next step has been taken.
  testsupport::ForkedProcess other([] {
    fnd::UserDefaults& theirs = fnd::UserDefaults::shared();
    theirs.setBool("SaveOriginal", true);
    theirs.remove("Resolution");
    theirs.setString("Tagline", "theirs");
  });
  ASSERT_TRUE(other.work());
  // This window still holds what it read before those changes.
  defaults().setStringArray("NewPathArray", {"adjust.curve"});
  EXPECT_EQ(written(), nlohmann::json::parse(R"({"SaveOriginal": true, "Tagline": "theirs",
                                                 "NewPathArray": ["adjust.curve"]})"));
  // What the other window wrote is taken in at this window's write.
  EXPECT_TRUE(defaults().getBool("SaveOriginal"));
  EXPECT_EQ(defaults().getString("Tagline"), "theirs");
  EXPECT_FALSE(defaults().hasValue("Resolution"));

  // A removal in a window opened before this one's change drops that key alone.
  testsupport::ForkedProcess stale([] { fnd::UserDefaults::shared().remove("Tagline"); });
  defaults().setInteger("Resolution", 3);
  ASSERT_TRUE(stale.work());
  EXPECT_EQ(written(),
            nlohmann::json::parse(R"({"SaveOriginal": true, "NewPathArray": ["adjust.curve"], "Resolution": 3})"));
}

TEST_F(UserDefaultsTest, ADamagedFileFoundByTwoWindowsIsMovedAsideOnce) {
  const std::string damaged = R"({"Resolution": 2)";
  writeText(file(), damaged);
  {
    fnd::LogCapture log;
    defaults().reload();
  }
  testsupport::ForkedProcess other([] { fnd::UserDefaults::shared().setInteger("Resolution", 3); });
  defaults().setBool("SaveOriginal", true);
  ASSERT_TRUE(other.work());
  EXPECT_EQ(contentOf(dir_.path() / "defaults.json.bad"), damaged);
  EXPECT_FALSE(fs::exists(dir_.path() / "defaults.json.bad-2")) << "the file written since is no damaged one";
  EXPECT_EQ(written(), nlohmann::json::parse(R"({"SaveOriginal": true, "Resolution": 3})"));
}

// A change whose write failed holds in memory and goes out with the next
// write, applied to the file as it is then: an increment counts once, on top
// of another window's.
TEST_F(UserDefaultsTest, AChangeNotWrittenGoesOutWithTheNextOverTheOtherWindowsChanges) {
  writeText(file(), R"({"NewPathArray": ["a", "b"]})");
  defaults().reload();
  testsupport::ForkedProcess other([] {
    fnd::UserDefaults& theirs = fnd::UserDefaults::shared();
    theirs.incrementInteger("UseCount");
    theirs.setString("Tagline", "theirs");
    theirs.editStringArray("NewPathArray", [](std::vector<std::string>& paths) { paths.push_back("c"); });
  });
  int error = 0;
  fnd::armFileWriteError(ENOSPC, dir_.path());
  EXPECT_FALSE(defaults().setBool("SaveOriginal", true, &error));
  EXPECT_EQ(error, ENOSPC);
  fnd::armFileWriteError(ENOSPC, dir_.path());
  defaults().incrementInteger("UseCount");
  fnd::armFileWriteError(ENOSPC, dir_.path());
  defaults().editStringArray("NewPathArray", [](std::vector<std::string>& paths) { std::erase(paths, "a"); });
  EXPECT_EQ(contentOf(file()), R"({"NewPathArray": ["a", "b"]})");
  EXPECT_TRUE(defaults().getBool("SaveOriginal"));
  EXPECT_EQ(defaults().getInteger("UseCount"), 1);
  EXPECT_EQ(defaults().getStringArray("NewPathArray"), std::vector<std::string>{"b"});

  ASSERT_TRUE(other.work());
  defaults().registerDefaults({{"Shuffles", int64_t{5}}});
  defaults().incrementInteger("Shuffles");  // counted from the registered default
  EXPECT_EQ(written(), nlohmann::json::parse(R"({"SaveOriginal": true, "UseCount": 2, "Tagline": "theirs",
                                                 "NewPathArray": ["b", "c"], "Shuffles": 6})"));
  EXPECT_EQ(defaults().getInteger("UseCount"), 2);
}

// A lock that cannot be taken neither stops the write nor loses the change:
// the file is written without it, and the log says so once.
TEST_F(UserDefaultsTest, ALockThatCannotBeTakenStopsNothing) {
  const fs::path lockFile = dir_.path() / "defaults.json.lock";
  // Not a second's wait for a lock held to the end of the write.
  fnd::UserDefaults::setLockWaitForTesting(std::chrono::milliseconds(0));
  struct RestoreWait {
    ~RestoreWait() { fnd::UserDefaults::setLockWaitForTesting(std::chrono::seconds(1)); }
  } restoreWait;

  const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  {
    fnd::LogCapture log;
    EXPECT_TRUE(defaults().setBool("SaveOriginal", true));
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining("held " + lockFile.string()), 1u);
  }
  ::close(holder);

  fs::remove(lockFile);
  fs::create_directory(lockFile);  // cannot be opened
  {
    fnd::LogCapture log;
    defaults().setInteger("Resolution", 2);
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining("without its lock"), 1u);
  }
  EXPECT_EQ(written(), nlohmann::json::parse(R"({"SaveOriginal": true, "Resolution": 2})"));
}

// In a process of its own: the home on a disk of its own in that state, and
// a write to it. The exit status names what did not hold (0: all did).
[[noreturn]] void setOnDisk(const fs::path& home, testsupport::DiskState state, int expectedError) {
  if (testsupport::mountPrivateDisk(home.c_str(), 256, state) != 0) std::_Exit(16);
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.reload();
  fnd::LogCapture log;
  int error = 0;
  const bool saved = defaults.setBool("SaveOriginal", true, &error);
  std::_Exit((saved ? 1 : 0) | (error != expectedError ? 2 : 0) | (!defaults.getBool("SaveOriginal") ? 4 : 0) |
             (log.count() != 1 ? 8 : 0));
}

// Where neither the lock file nor the settings can be written, the write
// fails at once with the disk's reason, said once, and the value holds.
TEST_F(UserDefaultsTest, AReadOnlyOrFullDiskFailsTheWriteOnceAndTheValueHolds) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(setOnDisk(dir_.path(), testsupport::DiskState::ReadOnly, EROFS), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(setOnDisk(dir_.path(), testsupport::DiskState::Full, ENOSPC), ::testing::ExitedWithCode(0), "");
}

}  // namespace
