// The "new" marks: which items a stored path marks, and what a touch drops.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/user_defaults.h"
#include "shell/new_path_manager.h"
#include "tests/shell/shell_gl_test_util.h"

namespace new_path_manager_test {

using Paths = std::vector<std::string>;

class NewMarksTest : public shelltest::RootScreenTest {
 protected:
  // A manager over the given stored paths (none: the setting is absent).
  std::shared_ptr<PXNewPathManager> managerWith(const Paths* stored) {
    auto& defaults = fnd::UserDefaults::shared();
    if (stored) {
      defaults.setStringArray(PXNewPathManager::kDefaultsKey, *stored);
    } else {
      defaults.remove(PXNewPathManager::kDefaultsKey);
    }
    return PXNewPathManager::initSingleton();
  }
  Paths storedPaths() const { return fnd::UserDefaults::shared().getStringArray(PXNewPathManager::kDefaultsKey); }
  int refreshes() const { return menuBar().newMarkUpdates; }
};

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

TEST_F(NewMarksTest, RemovingAPathDropsThatPathAlone) {
  const Paths stored = {"adjust.Warm", "filter.DIYFilter.Warm"};
  auto marks = managerWith(&stored);
  const int before = refreshes();
  EXPECT_FALSE(marks->removeNewPath("filter.DIYFilter.Cool"));
  EXPECT_EQ(refreshes(), before) << "nothing held, nothing written";
  EXPECT_TRUE(marks->removeNewPath("filter.DIYFilter.Warm"));
  EXPECT_EQ(storedPaths(), Paths{"adjust.Warm"});
  EXPECT_GT(refreshes(), before);
  EXPECT_FALSE(marks->componentIsNew("DIYFilter"));
  EXPECT_TRUE(marks->componentIsNew("Warm"));
}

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
  const std::filesystem::path file = fnd::UserDefaults::shared().filePath();
  auto settings = nlohmann::json::parse(std::ifstream(file));
  settings[PXNewPathManager::kDefaultsKey] = {"adjust.curve", "effect.glow", "filter.DIYFilter.Warm"};
  std::ofstream(file) << settings.dump();

  marks->userTouchComponent("curve");
  EXPECT_EQ(storedPaths(), (Paths{"effect.glow", "filter.DIYFilter.Warm"}));
  EXPECT_EQ(marks->stringArray(), storedPaths());
  EXPECT_FALSE(marks->componentIsNew("straight"));
  EXPECT_TRUE(marks->componentIsNew("DIYFilter"));
}

TEST_F(NewMarksTest, NoStoredPathsMarkNothing) {
  const Paths empty;
  for (const Paths* stored : {static_cast<const Paths*>(nullptr), &empty}) {
    auto marks = managerWith(stored);
    EXPECT_TRUE(marks->stringArray().empty());
    EXPECT_FALSE(marks->componentIsNew("adjust"));
    EXPECT_FALSE(marks->componentIsNew(""));
  }
}

}  // namespace
