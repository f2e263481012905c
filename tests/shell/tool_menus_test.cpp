// The main menu bar, the group menus, the folding menu, the two toolbars and
// photo intake, driven by taps on the root screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/filter.h"
#include "engine/gpu_support.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/gl/gl.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/thumbnails.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/host_headless.h"
#include "shell/message_box.h"
#include "shell/new_path_manager.h"
#include "shell/photo_picker_view_controller.h"
#include "shell/screens.h"
#include "shell/shell_controllers.h"
#include "shell/sliders_panel_view_controller.h"
#include "shell/tool_menus.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/unsaved_edits.h"
#include "tests/shell/menus_test_util.h"
#include "tests/support/launched_editor.h"
#include "tests/support/made_photos.h"
#include "tests/support/test_support.h"

namespace tool_menus_test {

using shelltest::MenusTest;

// Walks the views depth first and lists the items in subview order, including those nested in a
// scrolling strip. It doesn't look inside an item. The walk is a std::function because a lambda
// can't call itself by its own name.
std::vector<std::string> itemNames(const PXActionBar& bar) {
  std::vector<std::string> names;
  std::function<void(const ui::View&)> walk = [&](const ui::View& v) {
    for (const auto& sub : v.subviews()) {
      if (auto* item = dynamic_cast<const PXActionBarItem*>(sub.get())) {
        names.push_back(item->internalName());
      } else {
        walk(*sub);
      }
    }
  };
  walk(bar);
  return names;
}

// Returns the first match, depth first, or null when no item has the name. It gives the shared
// pointer itself, so tests can compare it with the item a panel or the bar refers to.
std::shared_ptr<PXActionBarItem> findItem(const ui::View& bar, const std::string& name) {
  for (const auto& sub : bar.subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(sub); item && item->internalName() == name) return item;
    if (auto found = findItem(*sub, name)) return found;
  }
  return nullptr;
}

// An 8 x 8 image at 4 bytes a pixel, so 32 bytes a row and 256 in all. The tests that use it need
// a preview result to exist, whatever it shows.
std::shared_ptr<PXImageWrapper> smallWrapper() {
  std::vector<uint8_t> px(8 * 8 * 4, 200);
  return PXImageWrapper::initWithUIImage(gfx::Image::createFromPixels(px.data(), 32, 8, 8, gfx::PixelLayout::RGBX, 1));
}

// Has only a plain view. Tests recognise it by its type, which proves that the registry's factory
// was the one used.
class RecordingPanel : public PXPanelViewController {
 public:
  void loadView() override { setView(std::make_shared<ui::View>(gfx::makeRect(0, 0, 375, 60))); }
};

class RecordingScreen : public PXShowableScreen {
 public:
  void show() override { ++shown; }
  // Static because the screen is made inside a registry factory and the test never holds the
  // instance. A test has to set it to zero before it counts.
  static inline int shown = 0;
};

// ---------------------------------------------------------------- main menu bar and group menus

TEST_F(MenusTest, TheBarHasTheMenuButtonAndSixGroupsThatWaitForAPhoto) {
  ASSERT_EQ(PXShellControllers::shared().topPanelViewController().get(), &bar());
  const auto actionBar = bar().actionBar();
  ASSERT_NE(actionBar, nullptr);
  EXPECT_EQ(itemNames(*actionBar),
            (std::vector<std::string>{"menu", "edit2", "adjust", "effect", "art", "filter", "overlay"}));
  EXPECT_TRUE(actionBar->controlButton()->isEnabled());
  // Where scripted touches find them.
  const auto inWindow = [](const ui::View& v) { return v.convertRectToView(v.bounds(), nullptr); };
  EXPECT_EQ(inWindow(*actionBar->controlButton()), gfx::makeRect(0, 607, 48, 60));
  EXPECT_EQ(inWindow(*bar().groupItem("adjust")), gfx::makeRect(98, 607, 48, 60));
  for (const auto& group : toolMenuGroups()) EXPECT_FALSE(bar().groupItem(group)->isEnabled()) << group;

  // enableAction() looks at the preview result rather than enabling blindly: the same call leaves
  // the groups off here and turns them on below, once a wrapper has been set.
  bar().enableAction();  // no preview result yet
  EXPECT_FALSE(bar().groupItem("adjust")->isEnabled());
  tap(*bar().groupItem("adjust"));
  advanceBy(0.5);
  EXPECT_TRUE(root->panelViewControllerStack().empty()) << "a disabled group opens nothing";

  PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallWrapper());
  bar().enableAction();
  for (const auto& group : toolMenuGroups()) EXPECT_TRUE(bar().groupItem(group)->isEnabled()) << group;
}

TEST_F(MenusTest, TheNewPathsOfAVersionAreAddedOnce) {
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  PXNewPathManager& paths = PXNewPathManager::sharedSingleton();
  // Making a bar and loading its view is what adds the new paths. The bar returned isn't kept,
  // because only the shared path list matters here.
  auto fresh = [] {
    auto menuBar = std::make_shared<PXTopPanelViewController>();
    menuBar->view();
    return menuBar;
  };
  // Without this key the running version counts as one whose paths haven't been added yet.
  defaults.remove(PXTopPanelViewController::newPathAddedKey());
  // Loops over a copy, because touching a component takes its path out of the very array being
  // read. The part after the last dot is the component: "edit2.straight" gives "straight".
  for (const std::string& p : std::vector<std::string>(paths.stringArray())) {
    paths.userTouchComponent(p.substr(p.rfind('.') + 1));
  }
  // The list was emptied above, so all 11 paths counted below come from this one bar.
  fresh();
  EXPECT_EQ(paths.stringArray().size(), 11u);
  EXPECT_EQ(paths.stringArray().front(), "edit2.straight");
  EXPECT_EQ(paths.stringArray().back(), "overlay.frame2");
  EXPECT_TRUE(defaults.getBool("NewPathAdded." + PXTopPanelViewController::bundleVersion()));

  // Touching takes the count from 11 to 10. The next bar finds the version's key already set and
  // so doesn't bring the path back.
  paths.userTouchComponent("straight");
  fresh();
  EXPECT_EQ(paths.stringArray().size(), 10u) << "the same version adds nothing, even what was touched";

  defaults.remove(PXTopPanelViewController::newPathAddedKey());  // as a new version finds it
  // Ten paths are still in the list, and the count ends at 11: the touched one returns and the
  // others aren't added twice.
  fresh();
  EXPECT_EQ(paths.stringArray().size(), 11u);
}

TEST_F(MenusTest, GroupItemsOpenReplaceAndCloseTheirMenus) {
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallWrapper());
  bar().enableAction();
  const auto adjust = bar().groupItem("adjust");
  tap(*adjust);
  advanceBy(0.5);
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  auto adjustMenu = std::dynamic_pointer_cast<PXAdjustPanelViewController>(root->panelViewControllerStack()[0]);
  ASSERT_NE(adjustMenu, nullptr);
  // Item and panel refer to each other, and both directions are checked: the panel knows the item
  // that opened it, and the item knows the panel it opened.
  EXPECT_EQ(adjustMenu->previousLevelItem(), adjust);
  EXPECT_EQ(adjust->nextLevelViewController(), adjustMenu);
  EXPECT_EQ(bar().currentChooseItem(), adjust);
  EXPECT_EQ(itemNames(*std::dynamic_pointer_cast<PXActionBar>(adjustMenu->view())).size(), 14u);
  EXPECT_EQ(adjustMenu->view()->frame().minY(), H() - 120) << "the menu stands on the band";

  // Choosing another group replaces the open menu. The stack still holds one panel, now of the
  // other type, rather than two on top of each other.
  tap(*bar().groupItem("effect"));
  advanceBy(0.5);
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<PXEffectPanelViewController>(root->panelViewControllerStack()[0]), nullptr);

  // A second tap on the group that is open closes it. The bar's chosen item and the action bar's
  // current item must both be cleared, since each is kept separately.
  tap(*bar().groupItem("effect"));
  advanceBy(0.5);
  EXPECT_TRUE(root->panelViewControllerStack().empty());
  EXPECT_EQ(bar().currentChooseItem(), nullptr);
  EXPECT_EQ(bar().actionBar()->currentItem(), nullptr);
}

TEST_F(MenusTest, ToolsThatTheGPUCannotRunAreLeftOut) {
  registerAllFilterClasses();  // the bokeh filter registers its own answer
  // The art filters are not built yet: stand-in answers under their names.
  const char* art[] = {"PXCartoonFilter", "PXHatchingFilter", "PXWoodcutFilter", "PXPopArtFilter", "PXHalftoneFilter"};
  // The menus are made anew in each round, after the answers and extensions are set, because the
  // tools are picked when a menu's view is made. The answers capture the flag by value, so they
  // stay valid after the round ends.
  for (bool supported : {false, true}) {
    for (const char* name : art) registerFilterGPUSupported(name, [supported] { return supported; });
    gl::Caps::overrideExtensions(supported ? "GL_OES_texture_float GL_EXT_shader_framebuffer_fetch" : "GL_OES_texture_float");
    auto artMenu = std::make_shared<PXArtPanelViewController>();
    auto overlay = std::make_shared<PXOverlayPanelViewController>();
    const auto artNames = itemNames(*std::dynamic_pointer_cast<PXActionBar>(artMenu->view()));
    const auto overlayNames = itemNames(*std::dynamic_pointer_cast<PXActionBar>(overlay->view()));
    EXPECT_EQ(artNames.size(), supported ? 5u : 0u);
    // Five overlay tools stay in both rounds. The sixth, bokeh2, appears only in the round that
    // has the framebuffer fetch extension, so the count goes from 5 to 6.
    EXPECT_EQ(overlayNames.size(), supported ? 6u : 5u);
    EXPECT_EQ(std::count(overlayNames.begin(), overlayNames.end(), "bokeh2"), supported ? 1 : 0);
  }
  gl::Caps::resetOverrides();
  for (const char* name : art) registerFilterGPUSupported(name, nullptr);
}

TEST_F(MenusTest, AToolOpensItsPanelByNameAndAMissingPanelOpensNothing) {
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallWrapper());
  bar().enableAction();
  tap(*bar().groupItem("adjust"));
  advanceBy(0.5);
  auto adjustMenu = root->panelViewControllerStack().back();

  {
    // No class is registered for this tool's panel yet. The tap must log one line that names the
    // tool and leave the adjust menu alone on the stack.
    fnd::LogCapture log;
    tap(*findItem(*adjustMenu->view(), "curve"));
    advanceBy(0.5);
    EXPECT_EQ(root->panelViewControllerStack().size(), 1u);
    EXPECT_EQ(log.countContaining("curve"), 1u);
  }

  // The tool finds its panel purely by this class name, so registering it now is enough for the
  // menu that is already open.
  fnd::registerClass<PXPanelViewController, RecordingPanel>("PXCurvePanelViewController");
  const auto curve = findItem(*adjustMenu->view(), "curve");
  tap(*curve);
  advanceBy(0.5);
  ASSERT_EQ(root->panelViewControllerStack().size(), 2u);
  const auto panel = root->panelViewControllerStack().back();
  EXPECT_NE(std::dynamic_pointer_cast<RecordingPanel>(panel), nullptr);
  EXPECT_EQ(panel->previousLevelItem(), curve);
  EXPECT_EQ(curve->nextLevelViewController(), panel);
  // A factory that returns null takes the place of the test's panel, so a later lookup of this
  // name in the process gets nothing. The panel already open isn't affected.
  fnd::ClassRegistry<PXPanelViewController>::shared().add("PXCurvePanelViewController", [] {
    return std::shared_ptr<PXPanelViewController>();
  });
  // Brings the stack back to the adjust menu alone, so the count of 2 further down stands for the
  // slider panel and not for this one.
  panel->hide();
  advanceBy(0.5);

  // A tool without a panel of its own gets the generic slider panel.
  registerAllFilterClasses();
  const auto brightness = findItem(*adjustMenu->view(), "brightness");
  const auto strip = std::dynamic_pointer_cast<PXActionBar>(adjustMenu->view())->scrollView();
  ASSERT_NE(strip, nullptr) << "fourteen tools overflow into the strip";
  // The tap goes through the window like a finger's, so the item has to be in the visible part of
  // the strip first. Scrolling without animation puts it there at once.
  strip->scrollRectToVisible(brightness->frame(), false);
  tap(*brightness);
  advanceBy(0.5);
  ASSERT_EQ(root->panelViewControllerStack().size(), 2u);
  EXPECT_NE(std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->panelViewControllerStack().back()), nullptr);
}

// ---------------------------------------------------------------- folding menu

struct Centres {
  // The four parts that move when the menu folds. centres() fills them by position, so the order
  // here and there must stay the same.
  gfx::Point bottomBracket, topBracket, bottomToolbar, topToolbar;
};
// Returns copies of the points, so a snapshot taken before an animation can be compared with the
// positions after it.
Centres centres(const PXFoldingToolbarViewController& m) {
  return {m.bottomBracket()->center(), m.topBracket()->center(), m.bottomToolbar()->center(),
          m.topToolbar()->center()};
}
// Allows a thousandth of a point, since animated positions are results of floating-point steps.
// The label tells which part or moment failed.
void expectNear(gfx::Point a, gfx::Point b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-3) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3) << what;
}

TEST_F(MenusTest, TheMenuUnfoldsAndFoldsOverFourTenthsOfASecond) {
  auto& m = menu();
  // Loads the view first, so that the snapshot below shows the folded positions and not a menu
  // that hasn't been laid out.
  m.view();
  const Centres before = centres(m);
  tap(*bar().actionBar()->controlButton());
  EXPECT_FALSE(m.view()->isHidden());
  EXPECT_TRUE(m.isAnimating());
  advanceBy(1.0 / 60);  // the first frame only records its time
  EXPECT_EQ(m.frameCount(), 1);
  expectNear(centres(m).topToolbar, before.topToolbar, "first frame");
  // Movement starts with the second frame, measured from the time the first one recorded. A
  // smaller y means higher on the screen, so the top toolbar must now be rising.
  advanceBy(1.0 / 60);
  EXPECT_EQ(m.frameCount(), 2);
  EXPECT_LT(centres(m).topToolbar.y, before.topToolbar.y);
  // Half a second more is past the 0.4 s the animation lasts, so the menu must have come to rest.
  advanceBy(0.5);
  EXPECT_FALSE(m.folded());
  EXPECT_FALSE(m.isAnimating());
  const Centres open = centres(m);
  // Against the folded places checked at the end, the bottom bracket moves 50 left and 50 up, from
  // {75, H() - 30} to {25, H() - 80}. The top toolbar keeps its x of 128 and climbs 200.
  expectNear(open.bottomBracket, {25, H() - 80}, "open bottom bracket");
  expectNear(open.topBracket, {25, H() - 180}, "open top bracket");
  expectNear(open.bottomToolbar, {128, H() - 130}, "open bottom toolbar");
  expectNear(open.topToolbar, {128, H() - 230}, "open top toolbar");
  EXPECT_LT(root->view()->subviews().size(), 99u);
  const auto& subs = root->view()->subviews();
  // Later subviews are drawn over earlier ones, so an index one less than the bar's puts the menu
  // directly beneath it, with nothing in between.
  const auto menuAt = std::find(subs.begin(), subs.end(), m.view()) - subs.begin();
  const auto barAt = std::find(subs.begin(), subs.end(), bar().view()) - subs.begin();
  EXPECT_EQ(menuAt + 1, barAt) << "the menu lies just below the main menu bar";

  tapAt({300, 200});  // on the open menu, outside its toolbars
  EXPECT_TRUE(m.isAnimating());
  advanceBy(1.0 / 60);
  // The time of the first frame, from which the fold is measured. If more or fewer frames have
  // run, the start isn't known: the value becomes -1 and the next line stops the test.
  const double start = m.frameCount() == 1 ? clock_->nowSeconds() : -1;
  ASSERT_GE(start, 0);
  // 0.4 s is 24 steps of 1/60 s. The menu must be open after 23 of them and folded after the 24th.
  // The 1e-9 absorbs rounding: a sum a hair below 0.4 would otherwise enter the loop once more and
  // expect an open menu.
  while (clock_->nowSeconds() < start + 0.4 - 1e-9) {
    EXPECT_FALSE(m.folded());
    advanceBy(1.0 / 60);
  }
  EXPECT_TRUE(m.folded()) << "folded exactly 0.4 s after the first frame";
  EXPECT_TRUE(m.view()->isHidden());
  // Folded, all four parts lie on one line, 30 points above the bottom of the screen.
  const Centres closed = centres(m);
  expectNear(closed.bottomBracket, {75, H() - 30}, "folded bottom bracket");
  expectNear(closed.topBracket, {75, H() - 30}, "folded top bracket");
  expectNear(closed.bottomToolbar, {228, H() - 30}, "folded bottom toolbar");
  expectNear(closed.topToolbar, {128, H() - 30}, "folded top toolbar");
}

TEST_F(MenusTest, AFoldDuringAnAnimationIsDroppedWithItsCompletion) {
  auto& m = menu();
  openMenu();
  ASSERT_FALSE(m.folded());

  // After the move below, the completion is the only owner of the token, so the weak pointer tells
  // exactly when the completion has been destroyed.
  auto firstToken = std::make_shared<int>(1);
  std::weak_ptr<int> firstAlive = firstToken;
  std::vector<std::string> order;
  // Notes the menu's state at the moment of the call. The completion must run only when the menu
  // is both marked folded and hidden.
  m.fold([&order, &m, token = std::move(firstToken)] {
    order.push_back(m.folded() && m.view()->isHidden() ? "folded and hidden" : "too early");
  });
  auto secondToken = std::make_shared<int>(2);
  std::weak_ptr<int> secondAlive = secondToken;
  // Comes while the first fold is running, so it is dropped and not queued. Its token must already
  // be gone when the call returns.
  m.fold([&order, token = std::move(secondToken)] { order.push_back("dropped"); });
  EXPECT_TRUE(secondAlive.expired()) << "the ignored completion is not kept";
  m.unfold();  // ignored too
  // Had the unfold been queued, the menu would be opening again by now. The single entry also
  // shows that the first completion ran once and the second never.
  advanceBy(0.6);
  EXPECT_EQ(order, std::vector<std::string>{"folded and hidden"});
  EXPECT_TRUE(firstAlive.expired()) << "the completion is released after it runs";

  // A bracket swallows its touch: the open menu stays open.
  openMenu();
  // Tapping beside the toolbars folds the menu, but a bracket handles the touch itself, so the tap
  // must not get through to the menu behind it.
  tap(*m.bottomBracket());
  advanceBy(0.6);
  EXPECT_FALSE(m.folded());
}

TEST_F(MenusTest, OpeningTheMenuClosesAnOpenGroupMenu) {
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallWrapper());
  bar().enableAction();
  tap(*bar().groupItem("filter"));
  advanceBy(0.5);
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  // Only one of the two may be open. Opening the folding menu takes the group's panel off the
  // stack and clears the bar's chosen item, so the bar doesn't show a group as open when it isn't.
  openMenu();
  EXPECT_TRUE(root->panelViewControllerStack().empty());
  EXPECT_EQ(bar().currentChooseItem(), nullptr);
  EXPECT_FALSE(menu().folded());
  tap(*bar().groupItem("adjust"));  // folds the menu and opens the group
  advanceBy(0.6);
  EXPECT_TRUE(menu().folded());
  EXPECT_EQ(root->panelViewControllerStack().size(), 1u);
}

// ---------------------------------------------------------------- photo intake

TEST(PhotoIntakeSizes, FullSizeAndPreviewFollowTheLimits) {
  struct Case {
    gfx::Size photo;
    gfx::Size full;
    gfx::Size preview;
  } cases[] = {
      {{4000, 3000}, {4000, 3000}, {750, 562}},
      {{3000, 4000}, {3000, 4000}, {750, 1000}},
      {{5000, 5000}, {4096, 4096}, {750, 750}},
      {{600, 400}, {600, 400}, {600, 400}},
      {{8192, 1}, {4096, 1}, {750, 1}},  // a side that would round to 0
      {{1, 20000}, {1, 4096}, {1, 1214}},
  };
  // The full size caps the longer side at 4096. The preview then fits that result into 375 x 607
  // points at scale 2, which is 750 x 1214 pixels, and never enlarges. For 4000 x 3000 the factor
  // is 750 / 4000 = 0.1875, and 3000 x 0.1875 = 562.5 gives 562. For 1 x 20000 the height is the
  // limit: 4096, then 1214, with the width held at 1.
  for (const Case& c : cases) {
    const gfx::Size full = PXPhotoIntake::fullSizeForPhoto(c.photo, 4096);
    EXPECT_EQ(full, c.full) << c.photo.width << "x" << c.photo.height;
    EXPECT_EQ(PXPhotoIntake::previewSizeForImage(full, 375, 607, 2), c.preview)
        << c.photo.width << "x" << c.photo.height;
  }
}

TEST_F(MenusTest, APhotoFileBecomesTheFullSizePhotoAndThePreview) {
  // A small texture limit makes the reduction visible with a modest photo: 1600 x 1200 times 0.625
  // is 1000 x 750. The preview is made from that, and 750 x 0.75 = 562.5 gives 562. The limit
  // stays in force until the intake has finished.
  gl::Caps::overrideMaxTextureSize(1000);
  const auto path = writePhoto("wide.png", 1600, 1200);
  ASSERT_TRUE(openPhotoFile(path.string()));
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing());
  {
    fnd::LogCapture log;
    // Handed over while the first photo is still in work. The sizes checked below belong to the
    // first, so this one was turned away and not queued behind it.
    openPhotoFile(writePhoto("second.png", 10, 10).string());
    EXPECT_EQ(log.countContaining("still being taken in"), 1u) << "one photo at a time";
  }
  waitForIntake();
  gl::Caps::resetOverrides();

  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  ASSERT_NE(core.originalImage(), nullptr);
  EXPECT_EQ(core.originalImage()->size(), (gfx::Size{1000, 750}));
  ASSERT_NE(core.previewResultImage(), nullptr);
  EXPECT_EQ(core.previewResultImage()->size(), (gfx::Size{750, 562}));
  // One finished intake has to bring several places into step: the history's picture of the
  // original, the name of its source, the logo, the busy indicator, the tool groups and the share
  // button.
  EXPECT_NE(PXFilterManager::sharedSingleton().originalImageHistoryPreviewIamge(), nullptr);
  EXPECT_EQ(PXFilterManager::sharedSingleton().originalImageSourceInternalName(), "photo");
  EXPECT_EQ(root->logoView(), nullptr);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  for (const auto& group : toolMenuGroups()) EXPECT_TRUE(bar().groupItem(group)->isEnabled()) << group;
  EXPECT_TRUE(PXShellControllers::shared().topToolbarViewController()->shareButton()->isEnabled());
}

// The first undo after a photo comes in costs what later ones do: the
// photo's texture and its preview-sized base are made right after intake,
// not while the busy indicator stands; the indicator is seen at once.
TEST_F(MenusTest, TheFirstUndoAfterAPhotoFindsItReady) {
  ASSERT_TRUE(openPhotoFile(writePhoto("big.png", 1600, 1200).string()));
  waitForIntake();
  // An empty job run with sync() returns only after the jobs queued before it, so the textures
  // prepared after intake exist by now. Running the main loop then delivers whatever those jobs
  // posted back.
  filterQueue()->sync([] {});
  dispatch::runPending();
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  edits.addFilter(std::make_shared<PXBrightnessFilter>());

  // The counters keep running totals, so only the difference between two readings tells what the
  // undo itself cost.
  const PXTexture::Counters before = PXTexture::counters();
  edits.undo();
  EXPECT_EQ(ActivityIndicator::currentIndicator()->presentationAlpha(), 1) << "the indicator shows at once";
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 30));
  const PXTexture::Counters after = PXTexture::counters();
  // At 4 bytes a pixel the photo takes 1600 x 1200 x 4 = 7,680,000 bytes. Uploading it again would
  // reach that figure by itself, so staying below proves the texture was reused.
  EXPECT_LT(after.uploadedBytes - before.uploadedBytes, 1600u * 1200u * 4u) << "the photo was not uploaded again";
  EXPECT_EQ(edits.count(), 0u);
}

// A file that gives no photo is told at once, with its reason, and changes
// nothing; over edits not yet saved, nothing is asked first (the question
// came before the file was read, and a discard then lost the edit for
// nothing).
TEST_F(MenusTest, APhotoThatCannotBeReadChangesNothing) {
  const auto good = writePhoto("good.png", 600, 400);
  ASSERT_TRUE(openPhotoFile(good.string()));
  waitForIntake();
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  // The shared pointers themselves are kept. Comparing them later shows that the very same objects
  // are in place, not equal copies made by a reload.
  const auto original = core.originalImage();
  const auto preview = core.previewResultImage();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->size(), (gfx::Size{600, 400}));

  const fnd::Data png = fnd::readFile(good, 1 << 20).value();
  // The first half keeps a valid header, so the file is recognised as a picture and fails only
  // when its data runs out. The JPEG below is cut the same way.
  const fnd::Data truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  const fnd::Data jpeg = gfx::encodeJPEG(*gfx::decodeImageFile(good.string()), 90);
  const fnd::Data cutJPEG(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const fnd::Data text{'h', 'e', 'l', 'l', 'o'};
  const auto folder = picturesFolder() / "folder.jpg";
  std::filesystem::create_directories(folder);
  const auto pipe = picturesFolder() / "pipe.jpg";
  // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here.
  // The kind of file therefore has to be found out first, or the intake would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A Huffman table of a class no JPEG has: broken, though nothing is cut.
  fnd::Data brokenTables = jpeg;
  // Starts after the two bytes of the start marker and looks for FF C4, which introduces Huffman
  // tables. Two length bytes follow it, so the byte at i + 4 holds the class in its upper half:
  // 0x55 gives class 5, where only 0 and 1 exist.
  for (size_t i = 2; i + 4 < brokenTables.size(); ++i) {
    if (brokenTables[i] == 0xFF && brokenTables[i + 1] == 0xC4) {
      brokenTables[i + 4] = 0x55;
      break;
    }
  }
  // Over the file size limit: a sparse file, so it costs no disk.
  const auto huge = writeFile("huge.tif", fnd::Data{'I', 'I', 42, 0});
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(huge, gfx::kMaxImageFileBytes + 1);
  // Each file fails for one reason. The path below good.png runs through a file as if it were a
  // folder and still counts as not found. Two pictures are too large in different ways: 10000 x
  // 7000 is 70 million pixels, while 16385 x 8 is only 131,080 but has one very long side.
  const struct {
    std::filesystem::path file;
    const char* message;
  } cases[] = {
      {writeFile("truncated.png", truncated), kPhotoEndsEarlyMessage},
      {writeFile("truncated.jpg", cutJPEG), kPhotoEndsEarlyMessage},
      {writeFile("tables.jpg", brokenTables), kPhotoDamagedMessage},
      {writeFile("notes.jpg", text), kPhotoUnreadableMessage},
      {picturesFolder() / "missing.png", kPhotoNotFoundMessage},
      {picturesFolder() / "good.png" / "below.png", kPhotoNotFoundMessage},
      {folder, kPhotoNotAFileMessage},
      {pipe, kPhotoNotAFileMessage},
      {"/dev/zero", kPhotoNotAFileMessage},
      {writeFile("large.jpg", testsupport::jpegDeclaringSize(10000, 7000)), kPhotoTooLargeMessage},
      {writeFile("wide.jpg", testsupport::jpegDeclaringSize(16385, 8)), kPhotoTooLargeMessage},
      {huge, kPhotoFileTooLargeMessage},
      {writeFile("empty.png", testsupport::pngDeclaringSize(0, 400)), kPhotoNoPixelsMessage},
      {writeFile("deep.jpg", testsupport::jpegOfFrame(0xC1, 12)), kPhotoDeepJpegMessage},
      {writeFile("lossless.jpg", testsupport::jpegOfFrame(0xC3, 8)), kPhotoUnreadableJpegMessage},
      {writeFile("scans.jpg", testsupport::progressiveJpeg(100)), kPhotoTooManyScansMessage},
  };
  // Each is said in the words of the bundle's table.
  std::ifstream in(fnd::bundleRoot() / "strings" / "en.json");
  // With exceptions turned off, a table that can't be parsed or read becomes a discarded value
  // that contains nothing. The checks below then fail with the message's name, and nothing is
  // thrown.
  const auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  for (const auto& [bad, message] : cases) EXPECT_TRUE(table.contains(message)) << message;
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  // The second round adds one edit and leaves it in place for all files, so each refusal is also
  // tried with something unsaved to lose.
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "over an unsaved edit" : "over the photo alone");
    if (edited) {
      edits.addFilter(std::make_shared<PXBrightnessFilter>());
      ASSERT_TRUE(edits.hasUnsavedEdits());
    }
    // Holds the filters by pointer in their order. An equal array afterwards means no step was
    // dropped, added or replaced.
    const auto steps = edits.filterArray();
    for (const auto& [bad, message] : cases) {
      ASSERT_TRUE(openPhotoFile(bad.string()));
      waitForIntake();
      const auto alert = ui::AlertView::visibleAlert();
      ASSERT_NE(alert, nullptr) << bad;
      EXPECT_EQ(alert->title(), kPhotoUnreadableTitle) << bad << ": nothing asked first";
      EXPECT_EQ(alert->message(), message) << bad;
      EXPECT_EQ(core.originalImage(), original) << bad;
      EXPECT_EQ(core.previewResultImage(), preview) << bad;
      EXPECT_EQ(edits.filterArray(), steps) << bad;
      // The alert is answered with a real touch in the middle of its button. It has to be gone
      // before the next file, or the next round could find this one and take it for its own.
      const gfx::Rect ok = alert->buttonFrameInWindow(0);
      tapAt({ok.midX(), ok.midY()});
      EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    }
  }
}

// A JPEG opens when every pixel comes from its data, and the message strip
// says so when its end is missing; one that would show made-up pixels is
// refused, and the alert says its data ends early. The same whether the
// photo is handed over read ahead (as from the command line) or by path, and
// whether it is shown from a reduced decode first (large enough) or not.
TEST_F(MenusTest, AJpegOpensWithANoteOrIsRefusedWithItsReason) {
  const auto small = gfx::decodeImageFile((testsupport::testdataDir() / "rocket.jpg").string());
  ASSERT_NE(small, nullptr);
  const auto photo = gfx::scaleImage(*small, 1920, 1281, 1);
  const fnd::Data baseline = gfx::encodeJPEG(*photo, 90);
  const fnd::Data progressive = testsupport::progressiveJpegOf(*photo);
  const std::vector<size_t> scans = testsupport::jpegScanStarts(progressive);
  // The cuts below use the starts of the second and third scans, so there must be at least three.
  ASSERT_GE(scans.size(), 3u);
  // Keeps the first bytes of the file, as a download that broke off would.
  const auto cut = [](const fnd::Data& bytes, size_t keep) {
    return fnd::Data(bytes.begin(), bytes.begin() + long(keep));
  };
  fnd::Data trailing = baseline;
  trailing.insert(trailing.end(), {0x00, 0x42, 0xFF});
  enum Outcome { Opens, OpensWithNote, Refused };
  // The end marker is 2 bytes long, so dropping 2 loses no pixel. A cut at scans[2] leaves two
  // complete scans, which still cover the whole picture; a cut halfway between scans[1] and
  // scans[2] breaks the second scan. The last header claims 4 x 1281 = 5124 rows over data for
  // 1281.
  const struct {
    const char* what;
    fnd::Data bytes;
    Outcome outcome;
  } cases[] = {
      {"whole", baseline, Opens},
      {"bytes after the end marker", trailing, Opens},
      {"no end marker", cut(baseline, baseline.size() - 2), OpensWithNote},
      {"no end marker, progressive", cut(progressive, progressive.size() - 2), OpensWithNote},
      {"cut between progressive scans", cut(progressive, scans[2]), OpensWithNote},
      {"cut inside a scan", cut(baseline, baseline.size() / 2), Refused},
      {"cut inside a progressive scan", cut(progressive, (scans[1] + scans[2]) / 2), Refused},
      {"a header claiming more rows than its data holds", testsupport::jpegClaimingHeight(baseline, 4 * 1281),
       Refused},
  };
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  int n = 0;
  for (const auto& c : cases) {
    for (bool readAhead : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (readAhead ? ", read ahead" : ", by path"));
      // The running number gives each of the 16 rounds a file name of its own, so no round can be
      // served by something remembered about an earlier file.
      const auto file = writeFile("photo" + std::to_string(n++) + ".jpg", c.bytes);
      // A strip from the row before has gone by now.
      advanceBy(PXMessageNotificationBox::kHoldDuration + 2 * PXMessageNotificationBox::kSlideDuration + 0.1);
      const auto before = core.originalImage();
      // Read ahead, the photo's bytes come along with the call; otherwise a null pointer leaves
      // the reading to the intake. Both ways must end alike.
      ASSERT_TRUE(openPhotoFile(file.string(), readAhead ? readPhotoAhead(file.string(), currentIntakeScreen())
                                                         : nullptr));
      waitForIntake();
      const auto alert = ui::AlertView::visibleAlert();
      if (c.outcome == Refused) {
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), kPhotoEndsEarlyMessage);
        // Compared with the photo of the round before, since the rounds build on each other: a
        // refusal keeps it, and an opened file must put a new object in its place.
        EXPECT_EQ(core.originalImage(), before);
        const gfx::Rect ok = alert->buttonFrameInWindow(0);
        tapAt({ok.midX(), ok.midY()});
        continue;
      }
      EXPECT_EQ(alert, nullptr) << "nothing is asked";
      ASSERT_NE(core.originalImage(), before);
      EXPECT_EQ(core.originalImage()->size(), (gfx::Size{1920, 1281}));
      // Checked in both directions: the note must appear when only the end is missing, and must
      // not appear over a file that is whole.
      EXPECT_EQ(testsupport::showsLabel(*root->view(), kPhotoEndMissingMessage), c.outcome == OpensWithNote);
    }
  }
}

TEST_F(MenusTest, ThePickerListsThePicturesAndHandsOverTheOneTouched) {
  const auto a = writePhoto("a.png", 300, 200);
  writePhoto("b.png", 200, 300);
  // Sets a.png ten seconds back. Both files may be written within one tick of the file system's
  // clock, and the order newest first would then be left to chance.
  std::filesystem::last_write_time(a, std::filesystem::last_write_time(a) - std::chrono::seconds(10));
  writeFile("readme.txt", fnd::Data{'x'});
  openMenu();
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  tap(*toolbar->photoButton());
  advanceBy(1.0);  // the menu folds, then the picker slides up
  auto picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
  ASSERT_NE(picker, nullptr);
  // Three files lie in the folder, but the text file isn't a picture and must not be listed.
  ASSERT_EQ(picker->files().size(), 2u);
  // Thumbnails arrive through the main loop at a time of their own, so the test waits for the
  // count, with a limit of 30.
  ASSERT_TRUE(dispatch::runUntil([&] { return picker->thumbnailsLoaded() == 2; }, 30));

  // Cancel keeps the state as it was.
  tap(*picker->cancelButton());
  advanceBy(1.0);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);

  openMenu();
  tap(*toolbar->photoButton());
  advanceBy(1.0);
  picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
  ASSERT_NE(picker, nullptr);
  // Newest first: b.png, written last.
  ASSERT_EQ(picker->files()[0].filename(), "b.png");
  // Touching a cell both starts the intake and closes the picker. At 200 x 300 the photo already
  // fits the preview, so its size must come through unchanged.
  tap(*picker->cellAtIndex(0));
  waitForIntake();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage()->size(), (gfx::Size{200, 300}));
}

// The keyboard of the desktop: Escape closes the picker as its Cancel does,
// Return answers the alert that tells a photo could not be read.
TEST_F(MenusTest, EscapeClosesThePickerAndReturnAnswersTheAlert) {
  writePhoto("a.png", 300, 200);
  // The headless host is the way in for key presses. It has to stay alive for the whole test.
  auto host = ui::HeadlessHost::create(uiGLContext());
  openMenu();
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  tap(*toolbar->photoButton());
  advanceBy(1.0);
  auto picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
  ASSERT_NE(picker, nullptr);
  // The picker must still be the same object a second later, so the key neither closed it nor
  // chose a file.
  host->pressKey(ui::Key::Return);  // the picker has no default button
  advanceBy(1.0);
  EXPECT_EQ(root->presentedViewController(), picker);
  host->pressKey(ui::Key::Escape);
  advanceBy(1.0);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);

  ASSERT_TRUE(openPhotoFile((picturesFolder() / "missing.png").string()));
  waitForIntake();
  ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
  host->pressKey(ui::Key::Return);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  // The same alert is raised a second time, because the first one was answered with Return and
  // Escape has to dismiss it as well.
  ASSERT_TRUE(openPhotoFile((picturesFolder() / "missing.png").string()));
  waitForIntake();
  ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
  host->pressKey(ui::Key::Escape);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
}

// A camera stand-in: hands over the photo it was given as soon as it is on the screen.
class FakeCamera : public PXImagePickerScreen {
 public:
  // Answers from inside its own appearing, the earliest moment a photo can come. The toolbar must
  // therefore cope with being called back before the test's next step. Without a delegate nothing
  // is sent.
  void viewDidAppear(bool) override {
    if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(this, {photo, ""});
  }
  // Static because the registry's factory makes the camera, so the test has no instance to give
  // the photo to.
  static inline std::shared_ptr<gfx::Image> photo;
};

TEST_F(MenusTest, ACameraPhotoGoesToTheAlbumOnlyWhenAskedTo) {
  fnd::ClassRegistry<PXImagePickerScreen>::shared().add(PXTopToolbarViewController::kCameraClassName,
                                                        [] { return std::make_shared<FakeCamera>(); });
  std::vector<uint8_t> px(64 * 48 * 4, 90);
  FakeCamera::photo = gfx::Image::createFromPixels(px.data(), 64 * 4, 64, 48, gfx::PixelLayout::RGBX, 1);
  const auto album = photoAlbumFolder();
  // The album folder need not exist yet. With an error code, opening a missing folder gives the
  // end iterator instead of throwing, so the count is 0.
  auto albumCount = [&] {
    std::error_code error;
    return std::distance(std::filesystem::directory_iterator(album, error), std::filesystem::directory_iterator());
  };
  menu().view();  // the toolbars are made now, with the camera registered
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  // The order matters: the first round leaves a camera photo that was saved nowhere, and that
  // photo is what the second round is asked about. The album then goes from 0 files to 1.
  for (bool save : {false, true}) {
    fnd::UserDefaults::shared().setBool("SaveOriginal", save);
    openMenu();
    ASSERT_TRUE(toolbar->cameraButton()->isEnabled());
    tap(*toolbar->cameraButton());
    advanceBy(1.0);  // folds, then the camera slides up and answers
    if (save) {
      // The still before, kept nowhere else, is asked about (once the new
      // one's album copy is written); discarded.
      std::shared_ptr<ui::AlertView> question;
      ASSERT_TRUE(dispatch::runUntil(
          [&] {
            question = ui::AlertView::visibleAlert();
            return question != nullptr;
          },
          30));
      EXPECT_EQ(question->message(), kDiscardPhotoMessage);
      // Button 1 agrees to the discard, and only then can the new photo take the old one's place.
      question->clickButtonAtIndex(1);
    }
    waitForIntake();
    EXPECT_EQ(PXFilterManager::sharedSingleton().originalImageSourceInternalName(), "camera");
    EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage()->size(), (gfx::Size{64, 48}));
    EXPECT_EQ(albumCount(), save ? 1 : 0);
    // The toolbar must let go of its camera once it has answered, and the screen must be closed,
    // so that the next round starts with a new one.
    EXPECT_EQ(toolbar->cameraViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
  // A photo from the picker never goes to the album.
  ASSERT_TRUE(openPhotoFile(writePhoto("p.png", 30, 20).string()));
  waitForIntake();
  EXPECT_EQ(PXFilterManager::sharedSingleton().originalImageSourceInternalName(), "photo");
  // The setting is still on from the last round, so a count that stays at 1 shows that the source
  // decides and not the setting alone.
  EXPECT_EQ(albumCount(), 1);
  // The factory outlives the test, so it is replaced by one that gives no camera, and the static
  // photo is released.
  fnd::ClassRegistry<PXImagePickerScreen>::shared().add(PXTopToolbarViewController::kCameraClassName,
                                                        [] { return std::shared_ptr<PXImagePickerScreen>(); });
  FakeCamera::photo.reset();
}

// ---------------------------------------------------------------- bottom toolbar

TEST_F(MenusTest, TheBottomToolbarFollowsTheEditStack) {
  registerAllFilterClasses();
  openMenu();
  auto& tools = *menu().bottomToolbarViewController();
  // With no photo and no edit, only the history can be opened.
  EXPECT_FALSE(tools.shuffleButton()->isEnabled());
  EXPECT_FALSE(tools.resetButton()->isEnabled());
  EXPECT_FALSE(tools.undoButton()->isEnabled());
  EXPECT_FALSE(tools.redoButton()->isEnabled());
  EXPECT_TRUE(tools.historyButton()->isEnabled());
  tapAt({300, 200});
  advanceBy(0.6);

  ASSERT_TRUE(openPhotoFile(writePhoto("p.png", 300, 200).string()));
  waitForIntake();
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  // Made through the registry by its class name, which is why the filter classes are registered at
  // the top.
  edits.addFilter(fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter"));
  openMenu();
  EXPECT_TRUE(tools.shuffleButton()->isEnabled());
  EXPECT_TRUE(tools.resetButton()->isEnabled());
  EXPECT_TRUE(tools.undoButton()->isEnabled());
  EXPECT_FALSE(tools.redoButton()->isEnabled());

  // Undo renders in the background and shows the busy indicator meanwhile. Waiting for the
  // indicator to go is what makes the count and the button states below final.
  tap(*tools.undoButton());
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 30));
  EXPECT_EQ(edits.count(), 0u);
  EXPECT_FALSE(tools.undoButton()->isEnabled());
  EXPECT_TRUE(tools.redoButton()->isEnabled());
  advanceBy(1.0);
  tap(*tools.redoButton());
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 30));
  advanceBy(1.0);
  EXPECT_EQ(edits.count(), 1u);
  EXPECT_TRUE(tools.undoButton()->isEnabled());
  EXPECT_FALSE(tools.redoButton()->isEnabled());

  // "No" has to come first: it leaves the edit in place, so the reset button still works for the
  // second round, where "Yes" takes the count from 1 to 0.
  for (int answer : {0, 1}) {
    tap(*tools.resetButton());
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), PXBottomToolbarViewController::kResetTitle);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "No");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Yes");
    const gfx::Rect button = alert->buttonFrameInWindow(answer);
    tapAt({button.midX(), button.midY()});
    EXPECT_EQ(edits.count(), answer == 0 ? 1u : 0u);
    EXPECT_EQ(tools.undoButton()->isEnabled(), answer == 0);
  }

  fnd::LogCapture log;
  tap(*tools.shuffleButton());
  EXPECT_FALSE(edits.isShuffleStaged()) << "no preset or overlay panel offers a look yet";
  EXPECT_FALSE(menu().folded()) << "the dice keeps the menu open";
}

TEST_F(MenusTest, HistoryOpensAfterTheMenuHasFolded) {
  fnd::ClassRegistry<PXShowableScreen>::shared().add("PXHistoryViewController",
                                                     [] { return std::make_shared<RecordingScreen>(); });
  RecordingScreen::shown = 0;
  menu().view();
  auto& tools = *menu().bottomToolbarViewController();
  tap(*bar().actionBar()->controlButton());
  // A quarter of the way into the 0.4 s unfolding, so the next tap meets a moving menu.
  advanceBy(0.1);
  tap(*tools.historyButton());  // still unfolding: ignored
  // Long enough for the menu to finish opening. A tap that had been queued and not ignored would
  // have shown the screen by now.
  advanceBy(1.0);
  EXPECT_EQ(RecordingScreen::shown, 0);
  EXPECT_FALSE(menu().folded());

  tap(*tools.historyButton());
  // Halfway through the fold the screen must not be there yet. The next step reaches 0.7 s in all,
  // well past the 0.4 s, and then it must have been shown exactly once.
  advanceBy(0.2);
  EXPECT_EQ(RecordingScreen::shown, 0) << "not before the menu has folded";
  advanceBy(0.5);
  EXPECT_EQ(RecordingScreen::shown, 1);
  EXPECT_TRUE(menu().folded());
  // Takes the recording screen out of the registry again by putting in a factory that returns
  // null.
  fnd::ClassRegistry<PXShowableScreen>::shared().add("PXHistoryViewController",
                                                     [] { return std::shared_ptr<PXShowableScreen>(); });
}

}  // namespace

namespace tool_menus_test {

// Every regular file under the folder, by path (empty when it is missing).
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error code is used for opening and for each step, so a missing or unreadable folder ends
  // the walk quietly instead of throwing. Whatever was found up to then is returned.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  // Folders are read in no fixed order. Sorting lets the tests compare whole lists, where a file
  // too many fails just as a missing one does.
  std::sort(files.begin(), files.end());
  return files;
}

// The desktop's folders, each pointed at a scratch folder of its own, with no
// FOTAVIA_HOME to gather them.
class DesktopFoldersTest : public MenusTest {
 protected:
  std::filesystem::path scratch(const char* name) const { return home_.path() / name; }
  void SetUp() override {
    std::filesystem::create_directories(scratch("config"));
    // Written before the base's SetUp(), so the folder settings are already in place when the
    // screen is built. The desktop entry keeps $HOME as literal text, as such files do, while the
    // pictures entry gives a full path.
    std::ofstream(scratch("config") / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"" << scratch("photos").string() << "\"\n";
    std::filesystem::create_directories(scratch("home"));
    MenusTest::SetUp();
  }

  // These members are made after the base class, so home_ is ready for the paths, and before
  // SetUp() runs, so the setup code sees the scratch folders. Moving them into the base or after
  // its SetUp() would break one or the other.
  ScopedEnv noOverride_{"FOTAVIA_HOME", std::nullopt};
  ScopedEnv user_{"HOME", (home_.path() / "home").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (home_.path() / "config").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  ScopedEnv cache_{"XDG_CACHE_HOME", (home_.path() / "cache").string()};
};

TEST_F(DesktopFoldersTest, EachFileGoesToItsDesktopFolderAndNowhereElse) {
  const char* realHome = std::getenv("HOME");
  const std::vector<std::filesystem::path> realFolders = {
      std::filesystem::path(realHome ? realHome : "/root") / ".config" / "fotavia",
      std::filesystem::path(realHome ? realHome : "/root") / ".local" / "share" / "fotavia",
      std::filesystem::path(realHome ? realHome : "/root") / ".cache" / "thumbnails"};
  std::vector<std::vector<std::filesystem::path>> before;
  for (const auto& folder : realFolders) before.push_back(filesUnder(folder));

  writePhoto("a.png", 300, 200);
  // Shows that the folder was taken from the user-dirs.dirs file written in SetUp().
  ASSERT_EQ(picturesFolder(), scratch("photos"));
  openMenu();
  tap(*PXShellControllers::shared().topToolbarViewController()->photoButton());
  advanceBy(1.0);
  auto picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
  ASSERT_NE(picker, nullptr);
  // The wait also matters for the check of the cache folder, which expects the thumbnail's file to
  // be there.
  ASSERT_TRUE(dispatch::runUntil([&] { return picker->thumbnailsLoaded() == 1; }, 30));
  tap(*picker->cellAtIndex(0));
  waitForIntake();
  ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
  // Each statement here makes one kind of file: a setting for the config folder, a picture for the
  // album and a document for the data folder.
  fnd::UserDefaults::shared().setString("DesktopFoldersTest", "set");
  ASSERT_FALSE(savePhotoToAlbum(*gfx::decodeImageFile((scratch("photos") / "a.png").string())).empty());
  ASSERT_TRUE(fnd::writeFileAtomically(fnd::documentsRoot() / "saved.qtf", fnd::Data{'x'}));

  const auto thumbnail = gfx::thumbnailFile(scratch("photos") / "a.png", gfx::ThumbnailSize::Large);
  // The lists are complete, so a stray temporary file would fail the test too. The lock file
  // beside the settings is expected to stay. Capitals sort before small letters, which is why the
  // album's picture comes before a.png further down.
  EXPECT_EQ(filesUnder(scratch("config")),
            (std::vector<std::filesystem::path>{scratch("config") / "fotavia" / "defaults.json",
                                                scratch("config") / "fotavia" / "defaults.json.lock",
                                                scratch("config") / "user-dirs.dirs"}));
  EXPECT_EQ(filesUnder(scratch("data")),
            (std::vector<std::filesystem::path>{scratch("data") / "fotavia" / "Documents" / "saved.qtf"}));
  EXPECT_EQ(filesUnder(scratch("cache")), (std::vector<std::filesystem::path>{thumbnail}));
  EXPECT_EQ(thumbnail.parent_path(), scratch("cache") / "thumbnails" / "large");
  EXPECT_EQ(filesUnder(scratch("photos")),
            (std::vector<std::filesystem::path>{scratch("photos") / "Fotavia" / "IMG_0001.jpg",
                                                scratch("photos") / "a.png"}));
  EXPECT_EQ(filesUnder(scratch("home")), std::vector<std::filesystem::path>{}) << "nothing in the home itself";
  for (size_t i = 0; i < realFolders.size(); ++i) {
    EXPECT_EQ(filesUnder(realFolders[i]), before[i]) << realFolders[i] << " of the real home";
  }
  // Takes the test's own key out of the shared settings again.
  fnd::UserDefaults::shared().remove("DesktopFoldersTest");
}

}  // namespace
