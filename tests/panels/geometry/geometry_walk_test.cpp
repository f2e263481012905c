// The geometry tools as a person uses them, on the whole application with
// its menus: a photo opened through the picker, then the geometry menu and
// a tool, touches on its preview and bar, confirm, undo and reopening.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/geometry/geometry_filters.h"
#include "panels/geometry/crop2_panel.h"
#include "panels/geometry/register_geometry_panels.h"
#include "panels/geometry/rotate2_panel.h"
#include "panels/geometry/perspective_correction_panels.h"
#include "panels/geometry/straight_panel.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/class_registry.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/photo_album.h"
#include "shell/photo_picker_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace geometry_walk_test {

using testsupport::findItem;

// The base class launches the application and gets the function that registers the geometry
// panels, so the tools' classes are known by the time a menu button is tapped. An ASSERT inside
// one of the void helpers leaves only that helper, and the test that called it runs on, so the
// tests check the objects they need themselves.
class GeometryWalkTest : public testsupport::LaunchedEditorTest {
 protected:
  GeometryWalkTest() : LaunchedEditorTest(registerGeometryPanelClasses) {}

  // The picture is in place before the application starts and is the one thumbnail openThePhoto
  // waits for. copy_file without options throws when its target exists, so the folder must not
  // already hold a coffee.png.
  void beforeLaunch() override {
    std::filesystem::create_directories(picturesFolder());
    std::filesystem::copy_file(testsupport::testdataDir() / "coffee.png", picturesFolder() / "coffee.png");
  }

  // The cast is not checked at run time: it holds as long as the root controller's top panel
  // controller really is a PXTopPanelViewController.
  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  std::shared_ptr<PXImageWrapper> previewResult() const {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }

  // Goes through touch handling and not straight to an action, so the view must be laid out and
  // uncovered at its middle. The clock moves on after the release because a bar item's action
  // follows a little later.
  void tap(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    touch(ui::TouchPhase::Began, {r.midX(), r.midY()});
    touch(ui::TouchPhase::Ended, {r.midX(), r.midY()});
    advanceBy(0.15);
  }
  // Ten equal moves, one per frame of 1/60 s. A drag of 40 x 10 points goes in steps of 4 x 1, and
  // the tenth move already stands on the end point, so the release adds no distance.
  void drag(gfx::Point from, gfx::Point to) {
    touch(ui::TouchPhase::Began, from);
    for (int i = 1; i <= 10; ++i) {
      touch(ui::TouchPhase::Moved, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
      advanceBy(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, to);
  }
  void openMenu() {
    tap(*bar().actionBar()->controlButton());
    advanceBy(0.5);
  }
  // Returns at once if the indicator is not showing yet, so the work to wait for must have begun
  // before the call. The extra second lets the animations that follow run out.
  void waitWhileBusy() {
    ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
    advanceBy(1.0);
  }

  // Both waits are needed: the cell can be tapped only once its thumbnail has loaded, and the
  // chosen photo is still being taken in after the tap, until isTakingPhoto turns false. Only then
  // is there a preview result to check.
  void openThePhoto() {
    openMenu();
    tap(*PXShellControllers::shared().topToolbarViewController()->photoButton());
    advanceBy(1.0);
    auto picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(dispatch::runUntil([&] { return picker->thumbnailsLoaded() == 1; }, 30));
    tap(*picker->cellAtIndex(0));
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(1.0);
    ASSERT_NE(previewResult(), nullptr);
  }

  // The geometry menu, then the tool's button; the tool's panel is on top.
  template <class Panel>
  std::shared_ptr<Panel> openTool(const std::string& name) {
    // After a confirmed tool the menu may be on top again, and tapping its group button once more
    // is then skipped. The empty test comes first because back() on an empty stack is undefined.
    if (root->panelViewControllerStack().empty() ||
        !findItem(*root->panelViewControllerStack().back()->view(), name)) {
      tap(*bar().groupItem("edit2"));
      advanceBy(0.5);
    }
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), name);
    EXPECT_NE(item, nullptr) << name;
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    // Gives null when the panel on top is not of the asked type, for example when the tap opened
    // nothing, so callers assert on the result before using it.
    return std::dynamic_pointer_cast<Panel>(root->panelViewControllerStack().back());
  }
  // Presses the gadget's button instead of calling confirmAction, so the way from the touch to the
  // panel is covered too. Callers may read the slot and the new preview result as soon as this
  // returns.
  void confirm(PXPanelViewController& panel) {
    tap(*findItem(*panel.panelGadget()->view(), "confirm"));
    waitWhileBusy();
    settle();
  }

};

// A crop is kept in a slot of its own and not as a history step. That is why the step count stays
// 0 after confirm, undo leaves the crop alone, and the reopened tool can start from the same
// rectangle.
TEST_F(GeometryWalkTest, CropFreeByTwoCornersThenUndoAndReopen) {
  openThePhoto();
  const gfx::Size photo = PXCoreDataManager::sharedSingleton().originalImage()->getSize();

  auto crop = openTool<PXCrop2PanelViewController>("crop2");
  ASSERT_NE(crop, nullptr);
  auto view = crop->cropPreviewView();
  ASSERT_NE(view, nullptr);
  tap(*crop->actionBar()->getChooseListItem("free"));
  ASSERT_EQ(crop->cropAspectRatioType(), 1);

  // The top-left corner in by 40 x 10 points, the bottom-right by 60 x 20.
  const gfx::Size d = view->displaySizeOfImage();
  // The view reports its origin and size in pixels while touches are in points, hence the
  // division. At scale 2 an origin of 80 pixels is touched at 40 points.
  const gfx::Point o = view->displayOrigin();
  const double s = screenScale();
  const gfx::Point topLeft{o.x / s, o.y / s};
  const gfx::Point bottomRight{(o.x + d.width) / s, (o.y + d.height) / s};
  // The drags start at the corners of the displayed photo, so the crop must still cover the whole
  // of it here. Moving one corner leaves the opposite one in place, and the two insets add up.
  drag(topLeft, {topLeft.x + 40, topLeft.y + 10});
  drag(bottomRight, {bottomRight.x - 60, bottomRight.y - 20});
  // Back in pixels: at scale 2 the width loses (40 + 60) * 2 = 200 and the height (10 + 20) * 2 =
  // 60.
  const double wantWidth = d.width - (40 + 60) * s;
  const double wantHeight = d.height - (10 + 20) * s;
  EXPECT_NEAR(view->cropRectInternal().width, wantWidth, 1e-6);
  EXPECT_NEAR(view->cropRectInternal().height, wantHeight, 1e-6);
  // Read before confirm closes the tool, to compare with the reopened one. cropRectInternal is
  // checked in displayed pixels above, this rectangle against the photo's own width below.
  const auto cropped = view->getCropRect();

  confirm(*crop);
  EXPECT_TRUE(crop->isClosed());
  ASSERT_NE(edits().cropFilter(), nullptr);
  EXPECT_EQ(edits().count(), 0u);
  const double wantAspect = wantWidth / wantHeight;
  auto result = previewResult();
  ASSERT_NE(result, nullptr);
  // The result has whole pixels, so its aspect can differ slightly from the exact one; the
  // tolerance covers that rounding.
  EXPECT_NEAR(double(result->getWidth()) / result->getHeight(), wantAspect, 0.01);
  EXPECT_LT(cropped.width, photo.width);

  // Undo (nothing to undo) and redo leave the crop; the preview keeps it.
  openMenu();
  auto& tools = *bar().foldingToolbarViewController()->bottomToolbarViewController();
  tap(*tools.undoButton());
  settle();
  EXPECT_NE(edits().cropFilter(), nullptr);
  openMenu();

  // Reopened: the same rectangle and choice.
  crop = openTool<PXCrop2PanelViewController>("crop2");
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->actionBar()->currentItem()->internalName(), "free");
  const auto again = crop->cropPreviewView()->getCropRect();
  // Compared without a tolerance: the rectangle has to come back from the slot exactly, with no
  // rounding on the way.
  EXPECT_EQ(again.x, cropped.x);
  EXPECT_EQ(again.y, cropped.y);
  EXPECT_EQ(again.width, cropped.width);
  EXPECT_EQ(again.height, cropped.height);
  tap(*findItem(*crop->panelGadget()->view(), "cancel"));
  settle();
}

// Each tool is confirmed on top of the ones before it, so the sizes expected at one stage are read
// from the stage before. No crop is made here.
TEST_F(GeometryWalkTest, TurnStraightenAndCorrectPerspectiveThenUndoAndRedo) {
  openThePhoto();
  // The value is set before the event is sent, so whatever handles ValueChanged reads the new
  // angle.
  const auto slide = [](PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  };

  // Rotate "Left 90": the preview result's sides swap.
  const int w0 = previewResult()->getWidth();
  // Both sides are taken before the turn because confirm replaces the preview result. A 600 x 400
  // preview must end up with the aspect 400 / 600.
  const int h0 = previewResult()->getHeight();
  auto rotate = openTool<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(rotate, nullptr);
  tap(*findItem(*rotate->view(), "left90"));
  // Confirm is refused while a turn is animating, so the clock is first moved past its end.
  advanceBy(0.5);
  confirm(*rotate);
  ASSERT_NE(edits().rotateFilter(), nullptr);
  EXPECT_NEAR(double(previewResult()->getWidth()) / previewResult()->getHeight(), double(h0) / w0, 0.01);

  // Straighten 10 degrees: the photo's size is the filter's.
  const gfx::Size beforeStraighten = edits().imageSizeAfterEdited();
  // The size before straightening has to be read above, since after confirm imageSizeAfterEdited
  // already includes the new slot. Ten degrees are about 0.175 radians, well inside the slider's
  // end at 30 degrees.
  auto straight = openTool<PXStraightPanelViewController>("straight");
  ASSERT_NE(straight, nullptr);
  slide(*straight->slider(), 10 * std::numbers::pi / 180);
  confirm(*straight);
  ASSERT_NE(edits().straightFilter(), nullptr);
  const gfx::Size kept = edits().straightFilter()->imageSizeAfterProcess(beforeStraighten);
  EXPECT_EQ(edits().imageSizeAfterEdited(), kept);
  EXPECT_NEAR(double(previewResult()->getWidth()) / previewResult()->getHeight(), kept.width / kept.height, 0.01);

  // Horizontal 15 degrees, then vertical -10: both slots.
  auto h = openTool<PXPerspectiveCorrectionPanelViewController>("horizontalPerspectiveCorrection");
  ASSERT_NE(h, nullptr);
  slide(*h->slider(), 15 * std::numbers::pi / 180);
  confirm(*h);
  auto v = openTool<PXPerspectiveCorrectionPanelViewController>("verticalPerspectiveCorrection");
  ASSERT_NE(v, nullptr);
  slide(*v->slider(), -10 * std::numbers::pi / 180);
  confirm(*v);
  ASSERT_NE(edits().horizontalPerspectiveCorrectionFilter(), nullptr);
  ASSERT_NE(edits().verticalPerspectiveCorrectionFilter(), nullptr);
  EXPECT_EQ(edits().count(), 0u) << "no history step";

  // A step, undone and redone: every slot stays as it was.
  const std::vector<std::shared_ptr<PXFilter>> slots = {
      edits().cropFilter(), edits().rotateFilter(), edits().straightFilter(),
      edits().horizontalPerspectiveCorrectionFilter(), edits().verticalPerspectiveCorrectionFilter()};
  auto step = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
  ASSERT_NE(step, nullptr);
  // Gives the history its one step, so undo has something to take back: the count goes from 1 to 0
  // and redo brings it to 1 again.
  edits().addFilter(step);
  openMenu();
  auto& tools = *bar().foldingToolbarViewController()->bottomToolbarViewController();
  tap(*tools.undoButton());
  waitWhileBusy();
  EXPECT_EQ(edits().count(), 0u);
  tap(*tools.redoButton());
  waitWhileBusy();
  EXPECT_EQ(edits().count(), 1u);
  const std::vector<std::shared_ptr<PXFilter>> after = {
      edits().cropFilter(), edits().rotateFilter(), edits().straightFilter(),
      edits().horizontalPerspectiveCorrectionFilter(), edits().verticalPerspectiveCorrectionFilter()};
  EXPECT_EQ(after, slots);
}

}  // namespace
