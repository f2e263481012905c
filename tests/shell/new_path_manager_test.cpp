// The "new" marks: which items a stored path marks, and what a touch drops.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/filter_io_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "shell/new_path_manager.h"
#include "tests/shell/shell_gl_test_util.h"

namespace new_path_manager_test {

using Paths = std::vector<std::string>;

// Each test stores a list of dotted paths, creates a manager over it and asks about single words.
// storedPaths reads the defaults and not the manager, so it shows what was really written back.
class NewMarksTest : public shelltest::RootScreenTest {
 protected:
  // A manager over the given stored paths (none: the setting is absent).
  // The saved filters the paths name are there: a path to nothing is
  // dropped as the list is read.
  std::shared_ptr<PXNewPathManager> managerWith(const Paths* stored) {
    auto& defaults = fnd::UserDefaults::shared();
    if (stored) {
      // The filter files have to exist before initSingleton reads the list, or their paths would
      // be gone before the test asks about them.
      for (const std::string& path : *stored) {
        if (path.starts_with(kDIYPrefix)) saveFilter(path.substr(kDIYPrefix.size()));
      }
      defaults.setStringArray(PXNewPathManager::kDefaultsKey, *stored);
    } else {
      defaults.remove(PXNewPathManager::kDefaultsKey);
    }
    // Calling this again within one test gives a manager that has read the newly stored list.
    return PXNewPathManager::initSingleton();
  }
  static void saveFilter(const std::string& name) {
    const auto folder = PXFilterIOManager::sharedSingleton().DIYFilterFilesPath();
    std::filesystem::create_directories(folder);
    // This short text is all the file holds; it is enough for the path naming the filter to be
    // kept. The stream is a temporary, so the file is closed when the statement ends.
    std::ofstream(folder / (name + ".qtf")) << "PXDIYFILTER";
  }
  // The prefix ends in its dot, so what follows it is the whole filter name, dots included:
  // "filter.DIYFilter.Sunset.v2" gives "Sunset.v2" and the file Sunset.v2.qtf.
  static constexpr std::string_view kDIYPrefix = "filter.DIYFilter.";
  Paths storedPaths() const { return fnd::UserDefaults::shared().getStringArray(PXNewPathManager::kDefaultsKey); }
  // Counts how often the menu bar was told to update its marks. The tests compare it with a value
  // taken beforehand, so updates made during setup do not matter.
  int refreshes() const { return menuBar().newMarkUpdates; }
};

// Every word of a stored path is marked, but a touch removes only paths whose last word it names.
// Touching the group "adjust" therefore leaves its mark on, and touching the tool clears both.
TEST_F(NewMarksTest, AGroupStaysMarkedUntilItsLastPathIsTouched) {
  const Paths stored = {"adjust.selectiveColor"};
  auto marks = managerWith(&stored);
  EXPECT_TRUE(marks->componentIsNew("adjust"));
  EXPECT_TRUE(marks->componentIsNew("selectiveColor"));
  EXPECT_FALSE(marks->componentIsNew("selectivecolor")) << "names compare exactly";
  marks->userTouchComponent("adjust");  // no path ends in it
  EXPECT_TRUE(marks->componentIsNew("adjust"));
  marks->userTouchComponent("selectiveColor");
  EXPECT_FALSE(marks->componentIsNew("adjust"));
  EXPECT_FALSE(marks->componentIsNew("selectiveColor"));
  EXPECT_TRUE(storedPaths().empty());
}

// A group has no mark of its own: it counts as new as long as some remaining path contains it.
// With A gone, "filter.DIYFilter.B" still carries both groups.
TEST_F(NewMarksTest, TwoSavedFiltersKeepTheirGroupMarkedUntilBothAreTouched) {
  const Paths stored = {"filter.DIYFilter.A", "filter.DIYFilter.B"};
  auto marks = managerWith(&stored);
  for (const char* name : {"filter", "DIYFilter", "A", "B"}) EXPECT_TRUE(marks->componentIsNew(name)) << name;
  marks->userTouchComponent("A");
  EXPECT_FALSE(marks->componentIsNew("A"));
  EXPECT_TRUE(marks->componentIsNew("filter"));
  EXPECT_TRUE(marks->componentIsNew("DIYFilter"));
  marks->userTouchComponent("B");
  EXPECT_FALSE(marks->componentIsNew("filter"));
  EXPECT_FALSE(marks->componentIsNew("DIYFilter"));
}

// removeNewPath compares the whole path, where a touch compares the last word. Both paths end in
// "curve", so a touch would take both, while this call leaves "adjust.curve" and with it the mark
// on "curve".
TEST_F(NewMarksTest, RemovingAPathDropsThatPathAlone) {
  const Paths stored = {"adjust.curve", "filter.DIYFilter.curve"};
  auto marks = managerWith(&stored);
  const int before = refreshes();
  EXPECT_FALSE(marks->removeNewPath("filter.DIYFilter.Cool"));
  EXPECT_EQ(refreshes(), before) << "nothing held, nothing written";
  EXPECT_TRUE(marks->removeNewPath("filter.DIYFilter.curve"));
  EXPECT_EQ(storedPaths(), Paths{"adjust.curve"});
  EXPECT_GT(refreshes(), before);
  EXPECT_FALSE(marks->componentIsNew("DIYFilter"));
  EXPECT_TRUE(marks->componentIsNew("curve"));
}

// The name after the saved-filter prefix is not split further, so neither "Sunset" nor "v2" is a
// word of this path.
TEST_F(NewMarksTest, ASavedFilterNameWithDotsIsOneWordOfItsPath) {
  const Paths stored = {"filter.DIYFilter.Sunset.v2"};
  auto marks = managerWith(&stored);
  EXPECT_TRUE(marks->componentIsNew("Sunset.v2"));
  EXPECT_FALSE(marks->componentIsNew("v2"));
  EXPECT_FALSE(marks->componentIsNew("Sunset"));
  marks->userTouchComponent("Sunset.v2");
  EXPECT_FALSE(marks->componentIsNew("DIYFilter"));
  EXPECT_TRUE(storedPaths().empty());
}

// The saved filter here bears the name of a menu group. Marks go by the word alone, whatever its
// place in the path, so the group "adjust" shows as new too.
TEST_F(NewMarksTest, AWordInTheMiddleOfAPathMarksTheItemOfThatName) {
  const Paths stored = {"filter.DIYFilter.adjust"};
  auto marks = managerWith(&stored);
  EXPECT_TRUE(marks->componentIsNew("adjust"));
  EXPECT_TRUE(marks->componentIsNew("DIYFilter"));
}

TEST_F(NewMarksTest, AddingAKnownPathChangesNothingAndTouchingAlwaysRefreshes) {
  const Paths stored = {"adjust.curve"};
  auto marks = managerWith(&stored);
  const int before = refreshes();
  marks->addNewPath("adjust.curve");
  EXPECT_EQ(refreshes(), before) << "nothing to refresh";
  EXPECT_EQ(marks->stringArray(), stored);

  marks->addNewPath("effect.glow");
  EXPECT_EQ(refreshes(), before + 1);
  EXPECT_EQ(storedPaths(), (Paths{"adjust.curve", "effect.glow"}));

  // The stored list is removed behind the manager's back. The touch matches no path, yet it takes
  // over the stored state, now empty, and still refreshes the menu bar once.
  fnd::UserDefaults::shared().remove(PXNewPathManager::kDefaultsKey);
  marks->userTouchComponent("brightness");  // not marked
  EXPECT_EQ(refreshes(), before + 2);
  EXPECT_TRUE(storedPaths().empty()) << "the list as this manager read it is not written back over the stored one";
  EXPECT_TRUE(marks->stringArray().empty());

  // Equal copies of a path all go.
  const Paths twice = {"adjust.fade", "adjust.fade", "adjust.curve"};
  marks = managerWith(&twice);
  marks->userTouchComponent("fade");
  EXPECT_EQ(marks->stringArray(), (Paths{"adjust.curve"}));
}

// Another window on the same home, open since before this manager read the
// list, touched Straighten and saved a filter: a touch here keeps both.
TEST_F(NewMarksTest, ATouchKeepsWhatAnotherWindowChangedInTheList) {
  const Paths stored = {"edit2.straight", "adjust.curve", "effect.glow"};
  auto marks = managerWith(&stored);
  // The other window is imitated by writing the settings file directly, past this process's
  // UserDefaults object, so the touch has to look at the file to notice the change.
  const std::filesystem::path file = fnd::UserDefaults::shared().filePath();
  auto settings = nlohmann::json::parse(std::ifstream(file));
  settings[PXNewPathManager::kDefaultsKey] = {"adjust.curve", "effect.glow", "filter.DIYFilter.Warm"};
  // The temporary stream is closed at the end of the statement, so the new text is on disk before
  // the touch below.
  std::ofstream(file) << settings.dump();

  marks->userTouchComponent("curve");
  // Straighten is gone because the other window dropped it, the curve because it is touched here,
  // and Warm stays because the other window added it.
  EXPECT_EQ(storedPaths(), (Paths{"effect.glow", "filter.DIYFilter.Warm"}));
  EXPECT_EQ(marks->stringArray(), storedPaths());
  EXPECT_FALSE(marks->componentIsNew("straight"));
  EXPECT_TRUE(marks->componentIsNew("DIYFilter"));
}

// A list of 600 000 paths (13 MB) keeps those that name a menu group, a
// tool or a saved filter, each once, and is written back so: no more marks
// than there are items, and no long list read again at each touch.
TEST_F(NewMarksTest, AHugeListKeepsOnlyThePathsThatNameSomething) {
  saveFilter("Warm");
  Paths stored;
  stored.reserve(600000);
  for (int i = 0; i < 600000; ++i) {
    // Each kind comes 100 000 times. Cases 0, 1 and 4 name something but repeat; cases 2 and 3
    // differ each time and name nothing; the last goes one word deeper than any tool.
    switch (i % 6) {
      case 0: stored.push_back("adjust.curve"); break;
      case 1: stored.push_back("filter.DIYFilter.Warm"); break;
      case 2: stored.push_back("filter.DIYFilter.Gone " + std::to_string(i)); break;
      case 3: stored.push_back("nowhere.tool " + std::to_string(i)); break;
      case 4: stored.push_back("adjust"); break;
      default: stored.push_back("adjust.curve.deeper"); break;
    }
  }
  fnd::UserDefaults::shared().setStringArray(PXNewPathManager::kDefaultsKey, stored);
  stored.clear();
  // 13u << 20 is 13 631 488 bytes. The check proves that the list really was long, so the
  // 4096-byte bound below means something.
  ASSERT_GT(std::filesystem::file_size(fnd::UserDefaults::shared().filePath()), 13u << 20);

  fnd::LogCapture log;
  auto marks = PXNewPathManager::initSingleton();
  // The paths kept stand in the order of their first appearance.
  const Paths kept = {"adjust.curve", "filter.DIYFilter.Warm", "adjust"};
  EXPECT_EQ(marks->stringArray(), kept);
  EXPECT_EQ(storedPaths(), kept) << "written back bounded";
  EXPECT_LT(std::filesystem::file_size(fnd::UserDefaults::shared().filePath()), 4096u);
  EXPECT_EQ(log.countContaining("NewPathArray"), 1u) << "one line for the list, none per path";
  EXPECT_TRUE(marks->componentIsNew("Warm"));
  EXPECT_FALSE(marks->componentIsNew("nowhere"));
}

TEST_F(NewMarksTest, NoStoredPathsMarkNothing) {
  const Paths empty;
  // The cast gives both entries the same type; a bare nullptr beside &empty would leave the list
  // without a type to deduce. The null entry stands for an absent setting, the other for a stored
  // empty list.
  for (const Paths* stored : {static_cast<const Paths*>(nullptr), &empty}) {
    auto marks = managerWith(stored);
    EXPECT_TRUE(marks->stringArray().empty());
    EXPECT_FALSE(marks->componentIsNew("adjust"));
    EXPECT_FALSE(marks->componentIsNew(""));
  }
}

}  // namespace
