// The frame panels on the launched editor: the zoomable frame preview, the
// frame panel (items, decorations, callouts, factor, moving the photo,
// confirm, re-edit, the dice's frame), the legacy frame panel and its two
// variants, what they look like, and a walk through each as a user takes it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/slider.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/frame/drawn_frames.h"
#include "filters/frame/frame2.h"
#include "filters/frame/mask_frames.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/frame/frame2_panel.h"
#include "panels/frame/frame_panel.h"
#include "panels/frame/frame_preview.h"
#include "panels/frame/register_frame_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::findItem;

// Recurses through all levels below the view. The view passed in is not counted itself, so
// counting bar items in a bar gives just the items.
template <class T>
int countViews(const ui::View& view) {
  int n = 0;
  for (const auto& sub : view.subviews()) n += (std::dynamic_pointer_cast<T>(sub) ? 1 : 0) + countViews<T>(*sub);
  return n;
}

void registerClasses() {
  registerFramePanelClasses();
  registerHistoryClasses();
}

float floatOf(const PXFilter& f, std::string_view key) { return f.parameterValueContainer()->getFloatValueForParameter(key); }
int intOf(const PXFilter& f, std::string_view key) { return f.parameterValueContainer()->getIntValueForParameter(key); }
std::string stringOf(const PXFilter& f, std::string_view key) {
  return f.parameterValueContainer()->getStringValueForParameter(key).value_or("<none>");
}
// An unset array comes back empty instead of being dereferenced, so the comparison in the test
// fails and the run goes on.
std::vector<float> floatsOf(const PXFilter& f, std::string_view key) {
  auto v = f.parameterValueContainer()->getFloat32CArrayValueForParameter(key);
  return v ? std::vector<float>(v->begin(), v->end()) : std::vector<float>{};
}

// Tests compare the count before and after a change, since one change may be reported more than
// once.
struct DelegateRecorder : PXFramePreviewViewDelegate {
  int reports = 0;
  void valueChanged() override { ++reports; }
};

class FramePanelsTest : public testsupport::LaunchedEditorTest {
 protected:
  // The base class receives the function that registers the frame and history panels, which are
  // later made or looked up by class name.
  FramePanelsTest() : LaunchedEditorTest(registerClasses) {}

  static std::shared_ptr<PXImageWrapper> previewResult() {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }
  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }

  // Scrolled into view first when it sits in a scrolling bar.
  void tapItem(const ui::View& in, const std::string& name) {
    auto item = findItem(in, name);
    // A missing item ends this helper but not the test that called it, so later checks still run
    // and may fail as a consequence.
    ASSERT_NE(item, nullptr) << name;
    if (auto bar = item->actionBar(); bar && bar->scrollView()) {
      // An item outside the visible part of the bar could not be hit by a tap, hence the scroll
      // before it.
      bar->scrollView()->scrollRectToVisible(item->frame(), false);
      advanceBy(0.1);
    }
    tap(*item);
  }
  void tapGadget(PXPanelViewController& panel, const char* name) { tapItem(*panel.panelGadget()->view(), name); }
  void tapInGroup(PXChoosableItemGroup& group, int tag) {
    // Items of a group are reached by position: tag 3 is the fourth one. Its rectangle is
    // converted out of the group's own coordinates before the tap is aimed at the middle.
    const gfx::Rect r = group.convertRectToView(group.items()[static_cast<size_t>(tag)]->rect(), nullptr);
    tapAt({r.midX(), r.midY()});
  }

  // Overlay menu, then "Frame": the frame panel, pushed and appeared.
  std::shared_ptr<PXFrame2PanelViewController> openFramePanel() {
    auto group = bar().groupItem("overlay");
    // EXPECT with an early return, because ASSERT does not compile in a function that returns a
    // value.
    EXPECT_NE(group, nullptr);
    if (!group) return nullptr;
    tap(*group);
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), "frame2");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    settle();
    // The top of the stack is read again here, as the tap pushed a new panel over the menu read
    // before. Another kind of panel there gives null.
    return std::dynamic_pointer_cast<PXFrame2PanelViewController>(root->panelViewControllerStack().back());
  }

  // A recorded step re-edited from the history sheet; the panel is pushed.
  template <class T>
  std::shared_ptr<T> reEditFromHistory(const std::shared_ptr<PXFilter>& step) {
    // The step goes onto the stack as if confirmed earlier, and the preview is rendered with it. A
    // panel opened from its history row then re-edits that step instead of adding one.
    edits().addFilter(step);
    edits().updatePreviewImage({});
    finishRenders();
    // With one step on the stack the count is 1 and row 1 is tapped, the row of the newest step.
    if (!tapSheetRow<PXHistoryViewController>("PXHistoryViewController", static_cast<int>(edits().count()))) {
      return nullptr;
    }
    advanceBy(0.5);
    settle();
    return reEditPanel<T>();
  }

  void chooseFrame(PXFrame2PanelViewController& panel, const std::string& name) {
    tapItem(*panel.actionBar(), name);
    advanceBy(0.05);
    settle();
  }

};

// ---- The frame preview view

TEST(FrameScrollStart, ClosedFormCentresTheSmallestCoveringZoom) {
  // Source and window are in device pixels; zoom and offset are what the closed form has to return
  // for them.
  struct Case {
    gfx::Size source, window;
    double zoom;
    gfx::Point offset;
  };
  // The zoom is the larger of the two window to source ratios. For 640x480 in 480x480 that is
  // max(0.75, 1) = 1, leaving 640 - 480 = 160 over, so the offset is 80. For a 320x320 window it
  // is max(0.5, 2/3) = 2/3, which gives a width of 426.67 and an offset of 53.33. An empty window
  // or source gives 0 throughout, even where one ratio alone would not be 0.
  for (const Case& c : {Case{{640, 480}, {480, 480}, 1, {80, 0}}, Case{{480, 640}, {480, 480}, 1, {0, 80}},
                        Case{{640, 480}, {320, 320}, 2.0 / 3, {(640 * 2.0 / 3 - 320) / 2, 0}},
                        Case{{640, 480}, {0, 480}, 0, {0, 0}}, Case{{0, 0}, {100, 100}, 0, {0, 0}}}) {
    const PXFrameScrollStart s = frameScrollStart(c.source, c.window);
    EXPECT_DOUBLE_EQ(s.zoom, c.zoom) << c.source.width << "x" << c.source.height;
    EXPECT_NEAR(s.offset.x, c.offset.x, 1e-9);
    EXPECT_NEAR(s.offset.y, c.offset.y, 1e-9);
  }
}

TEST_F(FramePanelsTest, PreviewViewZoomsWithinItsLimitsAndReportsEveryChange) {
  auto view = PXPreviewView::makePreviewView<PXFramePreviewView>(gfx::makeRect(0, 0, 375, 600));
  ASSERT_NE(view, nullptr);
  // The view's offsets and frames are in points, while sources and windows are given in device
  // pixels, so results are multiplied by this before they are compared.
  const double e = screenScale();
  auto recorder = std::make_shared<DelegateRecorder>();

  // No window: zoom 0 and offset (0, 0).
  view->setSizeofOriginalPreviewImage({640, 480});
  // The source size is set before the window in each round, since the starting zoom depends on
  // both.
  view->setInitScrollAreaRect(gfx::makeRect(0, 0, 0, 0));
  EXPECT_EQ(view->getZoomScale(), 0);
  EXPECT_EQ(view->getContentOffset(), (gfx::Point{0, 0}));

  // The view agrees with the closed form (offsets in device pixels).
  struct Case {
    gfx::Size source;
    gfx::Rect window;
  };
  // The last two windows overflow in different directions. 640x960 in 300x500 zooms to 0.5208 and
  // leaves 33.33 over in x, so the offset is 16.67. 750x500 in 730x200 zooms to 0.9733 and leaves
  // 286.67 over in y, so the offset is 143.33.
  for (const Case& c : {Case{{640, 480}, gfx::makeRect(80, 0, 480, 480)}, Case{{480, 640}, gfx::makeRect(0, 80, 480, 480)},
                        Case{{640, 960}, gfx::makeRect(40, 60, 300, 500)}, Case{{750, 500}, gfx::makeRect(10, 10, 730, 200)}}) {
    view->setSizeofOriginalPreviewImage(c.source);
    view->setInitScrollAreaRect(c.window);
    const PXFrameScrollStart s = frameScrollStart(c.source, c.window.size);
    EXPECT_NEAR(view->getZoomScale(), s.zoom, 1e-9);
    EXPECT_NEAR(view->getContentOffset().x * e, s.offset.x, 1e-6);
    EXPECT_NEAR(view->getContentOffset().y * e, s.offset.y, 1e-6);
    EXPECT_EQ(view->imageScrollView()->frame().width(), c.window.width() / e);
  }

  // Limits z0 to 3 z0; code changes report to the delegate.
  view->setSizeofOriginalPreviewImage({640, 480});
  // The window is as high as the photo, so z0 is 1 and the limits below are the plain numbers 1
  // and 3.
  view->setInitScrollAreaRect(gfx::makeRect(80, 0, 480, 480));
  EXPECT_EQ(view->getZoomScale(), 1);
  EXPECT_EQ(view->getContentOffset().x * e, 80);
  // Attached after the set-up, so the count covers only the changes made from here on.
  view->setDelegate(recorder);
  // 10 is cut to the upper limit 3, and 0.1 below is raised to the lower limit 1.
  view->setZoomScale(10);
  EXPECT_EQ(view->getZoomScale(), 3);
  view->setZoomScale(0.1);
  EXPECT_EQ(view->getZoomScale(), 1);
  const int afterZoom = recorder->reports;
  // A lower bound, because a zoom may also move the offset and report that too.
  EXPECT_GE(afterZoom, 2);
  // At zoom 1 the photo is exactly as high as the window, so there is no room to scroll in y. An
  // offset set from code is still kept as given, here 7.
  view->setContentOffset({12, 7});
  EXPECT_EQ(view->getContentOffset(), (gfx::Point{12, 7}));
  EXPECT_GT(recorder->reports, afterZoom);
  // An empty window takes the scroll view away altogether, so callers have to check the pointer
  // before using it.
  view->setInitScrollAreaRect({});
  EXPECT_EQ(view->imageScrollView(), nullptr);
}

// ---- The frame panel

TEST_F(FramePanelsTest, ItemsSetUpBarSliderAndDecorations) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  const double W = ui::mainScreen().size.width;
  // The 21 entries include "none_mini", which leaves 20 real frames. The shuffle test further down
  // counts on the same split.
  EXPECT_EQ(panel->filterDataArray().size(), 21u);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "none_mini");
  // Opening the panel on "none_mini" needs no render, so the first chosen frame is the one that
  // brings the count to 1.
  EXPECT_EQ(panel->renderCount(), 0) << "a fresh panel renders nothing";
  EXPECT_TRUE(panel->canConfirm());

  chooseFrame(*panel, "shapeHeart");
  ASSERT_NE(panel->frameDecorationActionBar(), nullptr);
  EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->frameDecorationActionBar()), 3);
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "frameSolidColor");
  ASSERT_NE(panel->factorSlider(), nullptr);
  // The slider shares the strip with the decorations and starts to the right of them: 3 * 50 + 10
  // + 10 = 170.
  EXPECT_EQ(panel->factorSlider()->frame().minX(), 3 * 50 + 10 + 10);
  // The label shows the factor as a percentage: 0.5 reads "50".
  EXPECT_EQ(panel->factorSlider()->label()->text(), "50");
  EXPECT_EQ(panel->renderCount(), 1);
  ASSERT_NE(panel->image(), nullptr);
  // A white card with a heart window: white corners, the photo in the middle.
  const auto card = panel->image();
  const auto pixels = testsupport::pixelsOf(*card);
  const int w = static_cast<int>(card->size().width), h = static_cast<int>(card->size().height);
  // Four bytes a pixel, row after row: the pixel at (3, 3) starts at byte (3 * w + 3) * 4. The
  // lambda refers to the local pixel copy, which has to stay alive while it is used.
  auto at = [&](int x, int y) { return &pixels[static_cast<size_t>((y * w + x) * 4)]; };
  EXPECT_EQ(at(3, 3)[0], 255);
  EXPECT_EQ(at(3, 3)[1], 255);
  EXPECT_EQ(at(3, 3)[2], 255);
  const uint8_t* middle = at(w / 2, h / 2);
  // One channel below 255 is enough, so a light but not purely white part of the photo passes too.
  EXPECT_FALSE(middle[0] == 255 && middle[1] == 255 && middle[2] == 255) << "the photo shows in the window";
  EXPECT_EQ(intOf(*panel->filter(), "frameType"), frameSolidColor);
  EXPECT_EQ(floatOf(*panel->filter(), "factor"), 0.5f);
  EXPECT_GT(floatOf(*panel->filter(), "initZoomScale"), 0);
  // As long as the user has not zoomed, both values are equal. The later zoom tests change the
  // first and leave the second as the base.
  EXPECT_EQ(floatOf(*panel->filter(), "zoomScale"), floatOf(*panel->filter(), "initZoomScale"));

  // Another shape keeps bar, decoration and slider value.
  panel->factorSlider()->setValue(0.8);
  // The value was set from code, without a finger, so the lift that makes the panel take it over
  // is sent by hand.
  panel->factorSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  settle();
  // Kept to compare pointers later: the next shape must reuse this very bar, not build an equal
  // one.
  const auto decorationBar = panel->frameDecorationActionBar();
  tapItem(*decorationBar, "framePattern");
  settle();
  ASSERT_NE(panel->patternPopupPanel(), nullptr);
  // The callout is put away, with time for it to go, before the next tap is aimed at the bar.
  panel->patternPopupPanel()->hide();
  advanceBy(1.0);
  chooseFrame(*panel, "shapeFlower");
  EXPECT_EQ(panel->frameDecorationActionBar(), decorationBar);
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "framePattern");
  // The value set by hand carries over from heart to flower, while the classic frame below starts
  // again at 0.5.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.8);
  EXPECT_EQ(stringOf(*panel->frameFilter(), "shapeName"), "shapeFlower");
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), framePattern);

  // A classic frame: no decorations, the slider across the strip at 0.5.
  chooseFrame(*panel, "frameFilm");
  EXPECT_EQ(panel->frameDecorationActionBar(), nullptr);
  ASSERT_NE(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->factorSlider()->frame().minX(), 10);
  // With no decorations beside it the slider takes the full strip, 10 points in from either side.
  EXPECT_EQ(panel->factorSlider()->frame().width(), W - 20);
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.5);
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), frameOverlayTexture);

  chooseFrame(*panel, "frameSquareAdaptor");
  // The reverse of the classic frame: decorations but no factor, so code using the slider has to
  // expect null.
  EXPECT_EQ(panel->factorSlider(), nullptr);
  ASSERT_NE(panel->frameDecorationActionBar(), nullptr);
  EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->frameDecorationActionBar()), 2);

  // No frame: both gone, the preview result shown, confirm at once.
  chooseFrame(*panel, "none_mini");
  EXPECT_EQ(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->frameDecorationActionBar(), nullptr);
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview, nullptr);
  // The same object, not just equal pixels: without a frame the panel shows the existing preview
  // result and renders no copy.
  EXPECT_EQ(preview->imageWrapper(), previewResult());
  EXPECT_EQ(preview->getZoomScale(), 0);
  const auto before = previewResult();
  EXPECT_TRUE(panel->canConfirm());
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  auto step = edits().getUndoFilterAtIndex(0);
  // Confirming without a frame still records a step, of the type that draws nothing. The stack
  // grows to 1 while the preview result stays the same object.
  EXPECT_NE(std::dynamic_pointer_cast<PXFrameNone>(step), nullptr);
  EXPECT_EQ(step->internalName(), "frame2");
  EXPECT_EQ(previewResult(), before);
}

TEST_F(FramePanelsTest, ResetCalloutsAndPatternValues) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  tapGadget(*panel, "reset");
  settle();
  // Reset goes back to "none_mini" and takes the slider away with the frame, so the next shape has
  // to build a new one.
  EXPECT_EQ(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "none_mini");
  chooseFrame(*panel, "shapeCircle");
  ASSERT_NE(panel->factorSlider(), nullptr);
  EXPECT_EQ(panel->factorSlider()->alpha(), 1);
  // The new slider starts at the default.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.5);

  // The solid colour decoration twice: one callout.
  const auto decorations = panel->frameDecorationActionBar();
  tapItem(*decorations, "frameSolidColor");
  advanceBy(0.5);
  auto first = panel->colorPopupPanel();
  ASSERT_NE(first, nullptr);
  // Called directly while the callout is still open. A second choice of the same decoration has to
  // find the open callout and keep it, not stack another on top.
  panel->chooseDecorationItem(*decorations->getChooseListItem("frameSolidColor"));
  EXPECT_EQ(panel->colorPopupPanel(), first);
  // Counted over the whole window, since a second callout would be added there even if the panel's
  // pointer stayed the same.
  EXPECT_EQ(countViews<PXPopupPanel>(*window), 1);
  first->hide();
  advanceBy(1.0);
  settle();

  // Pattern 3 with colour pair 9.
  tapItem(*decorations, "framePattern");
  advanceBy(0.5);
  auto popup = panel->patternPopupPanel();
  ASSERT_NE(popup, nullptr);
  std::shared_ptr<PXChoosableItemGroup> names, pairs;
  for (const auto& sub : popup->subviews()) {
    // Both groups are of the same type, and tag 100 marks the one with the pattern names. Any
    // other group is taken for the colour pairs.
    if (auto g = std::dynamic_pointer_cast<PXChoosableItemGroup>(sub)) (g->tag() == 100 ? names : pairs) = g;
  }
  ASSERT_NE(names, nullptr);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(names->items().size(), 7u);
  EXPECT_EQ(pairs->items().size(), 14u);
  // Positions count from 0, so these are the fourth pattern and the tenth colour pair.
  tapInGroup(*names, 3);
  tapInGroup(*pairs, 9);
  settle();
  const auto& f = *panel->frameFilter();
  EXPECT_EQ(stringOf(f, "patternName"), "pattern_shapeHeart_40_distributionCross_20");
  // Compared without tolerance, which works as long as the panel also divides the byte by 255 in
  // float. The red 141 becomes about 0.553, and the alpha is 1.
  EXPECT_EQ(floatsOf(f, "patternColor"), (std::vector<float>{141 / 255.f, 0, 8 / 255.f, 1}));
  EXPECT_EQ(floatsOf(f, "backgroundColor"), (std::vector<float>{190 / 255.f, 0, 47 / 255.f, 1}));
  EXPECT_EQ(intOf(f, "patternColorCount"), 1);
  EXPECT_EQ(intOf(f, "frameType"), framePattern);
  // The icon name keeps the pattern and its shape and drops the rest, here
  // "_40_distributionCross_20". A name without such parts comes back unchanged.
  EXPECT_EQ(PXFrame2PanelViewController::patternIconName("pattern_shapeHeart_40_distributionCross_20"),
            "pattern_shapeHeart");
  EXPECT_EQ(PXFrame2PanelViewController::patternIconName("patternPlaid"), "patternPlaid");
}

TEST_F(FramePanelsTest, MovingThePhotoRendersButSettingUpDoesNot) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeSquare");
  // Placing the photo in a new window changes zoom and offset and so reaches the delegate. If the
  // panel rendered on those reports too, the count would be above 1 here.
  EXPECT_EQ(panel->renderCount(), 1) << "the set-up's own scroll reports do not render";
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview->imageScrollView(), nullptr);
  const double zoom = preview->getZoomScale();

  // Twice the starting zoom lies within the limit of three times, so the value is not cut.
  preview->setZoomScale(zoom * 2);
  settle();
  EXPECT_GE(panel->renderCount(), 2);
  // The filter stores floats and the view doubles, hence the cast before comparing.
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "zoomScale"), static_cast<float>(zoom * 2));

  // A drag inside the window moves the photo and renders.
  const int renders = panel->renderCount();
  const gfx::Point before = preview->getContentOffset();
  // The window's area in touch coordinates; its middle is sure to hit the scroll view and not the
  // card around it.
  const gfx::Rect area = preview->imageScrollView()->convertRectToView(preview->imageScrollView()->bounds(), nullptr);
  touch(ui::TouchPhase::Began, {area.midX(), area.midY()});
  // Six moves of 8 by 5 points at 60 a second add up to 48 by 30, which is where the finger is
  // lifted.
  for (int i = 1; i <= 6; ++i) {
    touch(ui::TouchPhase::Moved, {area.midX() - 8.0 * i, area.midY() - 5.0 * i});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {area.midX() - 48, area.midY() - 30});
  // Leaves time for the photo to come to rest after the lift, so that the offset read below is
  // final.
  advanceBy(2.0);
  settle();
  EXPECT_NE(preview->getContentOffset(), before);
  EXPECT_GT(panel->renderCount(), renders);
  // The view gives points and the filter holds device pixels, so the screen scale stands between
  // the two.
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "contentOffsetX"),
                  static_cast<float>(preview->getContentOffset().x * screenScale()));
}

TEST_F(FramePanelsTest, PatternCircleReEditsWithZoomOffsetAndFactor) {
  openPhoto();
  // Read before the step is added, because re-editing renders the preview anew and the numbers
  // below belong to the plain photo.
  const gfx::Size size = previewResult()->size();
  auto step = PXFrame2PanelViewController::createFilterFromInternalName("shapeCircle");
  ASSERT_NE(step, nullptr);
  // The shape's own name is overwritten by the panel's. The re-edit still selects "shapeCircle",
  // so the item has to be found from something other than this name.
  step->setInternalName("frame2");
  auto& c = *step->parameterValueContainer();
  c.setIntValue_forParameter(framePattern, "frameType");
  c.setIntValue_forParameter(2, "patternNameIndex");
  c.setIntValue_forParameter(5, "patternColorIndex");
  // Name and index describe the same choice and are kept in step: both stand for entry 2 of the
  // name array.
  c.setStringValue_forParameter(PXFrame2PanelViewController::patternNameArray()[2], "patternName");
  const float colour[4] = {0.5f, 0.8f, 0.7f, 1};
  c.setFloat32CArrayValue_count_forParameter(colour, 4, "patternColor");
  c.setFloat32CArrayValue_count_forParameter(colour, 4, "backgroundColor");
  c.setIntValue_forParameter(1, "patternColorCount");
  // The starting zoom depends on this frame's window. The step then stores 1.5 times that, so the
  // restored zoom can be told from the default one.
  const PXFrameScrollStart start = frameScrollStart(size, step->getInitRectOfScrollArea(size).size);
  c.setFloatValue_forParameter(static_cast<float>(start.zoom), "initZoomScale");
  c.setFloatValue_forParameter(static_cast<float>(start.zoom * 1.5), "zoomScale");
  // Stored in device pixels: at a screen scale of 2 the view would show this as 20 points.
  c.setFloatValue_forParameter(40, "contentOffsetX");
  c.setFloatValue_forParameter(30, "contentOffsetY");
  c.setFloatValue_forParameter(0.7f, "factor");
  // The width is that of the current preview, so the offsets are expected back unscaled, 40 and
  // 30.
  c.setFloatValue_forParameter(static_cast<float>(size.width), "previewImageWidth");

  auto panel = reEditFromHistory<PXFrame2PanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentChooseItem()->internalName(), "shapeCircle");
  EXPECT_EQ(panel->currentChooseDecorationItem()->internalName(), "framePattern");
  auto preview = panel->framePreviewView();
  EXPECT_NEAR(preview->getZoomScale(), start.zoom * 1.5, 1e-5);
  EXPECT_NEAR(preview->getContentOffset().x * screenScale(), 40, 1e-3);
  EXPECT_NEAR(preview->getContentOffset().y * screenScale(), 30, 1e-3);
  // Compared with 0.7f, not 0.7: widened to double, the stored float is about 0.69999999, and the
  // check against 0.7 would fail.
  EXPECT_DOUBLE_EQ(panel->factorSlider()->value(), 0.7f);
  ASSERT_NE(panel->image(), nullptr) << "renders once it has appeared";

  // Changing the shape replaces the filter, yet the decoration and both indices 2 and 5 have to
  // move over to the new one.
  chooseFrame(*panel, "shapeHeart");
  EXPECT_EQ(intOf(*panel->frameFilter(), "frameType"), framePattern);
  EXPECT_EQ(intOf(*panel->frameFilter(), "patternNameIndex"), 2);
  EXPECT_EQ(intOf(*panel->frameFilter(), "patternColorIndex"), 5);
}

TEST_F(FramePanelsTest, UnlistedFrameKeepsItsOwnFilterOnConfirm) {
  openPhoto();
  auto step = std::make_shared<PXFrameSquareFilter>();  // no shape: not one of the bar's items
  step->setInternalName("frame2");
  step->parameterValueContainer()->setIntValue_forParameter(frameBlur, "frameType");
  auto panel = reEditFromHistory<PXFrame2PanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  // No item of the bar matches, so the choice is null. Confirm must not read that as "no frame"
  // and replace the step.
  EXPECT_EQ(panel->currentChooseItem(), nullptr);
  ASSERT_NE(panel->image(), nullptr);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto kept = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(std::dynamic_pointer_cast<PXFrameNone>(kept), nullptr);
  // The exact class name is compared, since a cast would also let a subclass through.
  EXPECT_STREQ(kept->className(), "PXFrameSquareFilter");
}

TEST_F(FramePanelsTest, ShuffleAddsAFrameInSixOfElevenTimesTwentyOfTwentyOne) {
  openPhoto();
  auto factory = PXEditStackServices::shared().shuffleProviderFactory("PXFrame2PanelViewController");
  ASSERT_TRUE(factory);
  // A small photo keeps the many rolls quick.
  const auto photo = testsupport::photoCrop("chelsea.png", 100, 60, 96, 64);
  ASSERT_NE(photo, nullptr);
  // A fixed seed makes the sequence of rolls repeat from run to run with the same C library.
  std::srand(46);
  const int rolls = 400;
  int frames = 0;
  std::set<int> types;
  for (int i = 0; i < rolls; ++i) {
    // Each roll gets its own copy, since the provider takes the image by reference and may change
    // it.
    auto image = photo->clone();
    const gfx::Size size = image->size();
    // Starts each roll with an empty stage. Otherwise a roll that adds nothing would still show
    // the frame of the roll before.
    edits().startShuffle();
    factory()->shuffle(*image);
    const auto staged = edits().shuffleFilterArray();
    // Covers both ways to get no frame: the dice skip frames, or they pick the entry without one.
    // Neither leaves a filter behind.
    if (staged.empty()) continue;
    ++frames;
    ASSERT_EQ(staged.size(), 1u);
    auto frame = std::dynamic_pointer_cast<PXFrame2Filter>(staged[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<PXFrameNone>(frame), nullptr);
    EXPECT_EQ(frame->internalName(), "frame2");
    EXPECT_EQ(frame->name(), "Frame");
    types.insert(intOf(*frame, "frameType"));
    const float factor = floatOf(*frame, "factor");
    EXPECT_GE(factor, 0.5f);
    EXPECT_LE(factor, 1.0f);
    // Each frame has its own window, so the expected start is worked out again for the frame that
    // was rolled.
    const PXFrameScrollStart start = frameScrollStart(size, frame->getInitRectOfScrollArea(size).size);
    EXPECT_FLOAT_EQ(floatOf(*frame, "zoomScale"), static_cast<float>(start.zoom));
    EXPECT_FLOAT_EQ(floatOf(*frame, "initZoomScale"), static_cast<float>(start.zoom));
    EXPECT_FLOAT_EQ(floatOf(*frame, "contentOffsetX"), static_cast<float>(start.offset.x));
    EXPECT_FLOAT_EQ(floatOf(*frame, "contentOffsetY"), static_cast<float>(start.offset.y));
    EXPECT_FLOAT_EQ(floatOf(*frame, "previewImageWidth"), static_cast<float>(size.width));
  }
  // Clears what the last roll staged.
  edits().startShuffle();
  // 6/11 * 20/21 is about 0.519, or 208 of 400 rolls. The allowance of 0.08 * 400 = 32 accepts 176
  // to 239. That is a little over three standard deviations, as one is about 10. The 6.0 and 20.0
  // keep the division out of integers.
  const double expected = 6.0 / 11 * 20.0 / 21 * rolls;
  EXPECT_NEAR(frames, expected, 0.08 * rolls);
  // Equality of sets asks for two things: each of the five types turned up at least once, and no
  // other type did.
  EXPECT_EQ(types, (std::set<int>{frameBlur, frameSolidColor, framePattern, frameMaskTexture, frameOverlayTexture}));
}

// ---- The legacy frame panels

TEST_F(FramePanelsTest, LegacyFilmReEditsAndRendersOnLiftOnly) {
  openPhoto();
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->setName("Film");
  step->parameterValueContainer()->setStringValue_forParameter("film", PXFrameFilter::kFrameInternalName);
  // The selector goes with the frame name above it; the walk at the end checks that choosing
  // another frame changes both.
  step->parameterValueContainer()->setStringValue_forParameter("filmFrame:alpha:", PXFrameFilter::kSelectorName);
  step->parameterValueContainer()->setFloatValue_forParameter(0.3f, PXFrameFilter::kBlendFactor);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "film");
  EXPECT_EQ(panel->actionBar()->currentItem()->displayName(), "Film");
  // The float literal matches the stored float exactly after widening; a double 0.3 would not.
  EXPECT_DOUBLE_EQ(panel->blendFactorSlider()->value(), 0.3f);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->renderCount(), 1) << "rendered once it appeared";
  ASSERT_NE(panel->image(), nullptr);

  // Moving the thumb renders nothing; lifting the finger renders under the
  // busy indicator.
  panel->blendFactorSlider()->setValue(0.9);
  // Both events of a moving thumb are sent in one call, and the count must stay at 1 in spite of
  // them.
  panel->blendFactorSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged |
                                                          ui::ControlEvent::TouchDragInside);
  EXPECT_EQ(panel->renderCount(), 1);
  panel->blendFactorSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  // The count rises when the render is started, not when it is done. The indicator is therefore
  // still up here, and the parameter is read only after the wait.
  EXPECT_EQ(panel->renderCount(), 2);
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing());
  finishRenders();
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), PXFrameFilter::kBlendFactor), 0.9f);

  // "None" confirmed: the stack stays as it was.
  panel->chooseItem(*findItem(*panel->actionBar(), "none"));
  EXPECT_EQ(panel->currentRow(), 0);
  // This panel hides the slider by making it transparent and keeps the object, unlike the newer
  // panel, which removes it.
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  // The same object as before: the 0.9 tried out in the panel is dropped and the recorded step
  // keeps its own values.
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), step);
  EXPECT_FALSE(edits().isReEditingFilter());
}

TEST_F(FramePanelsTest, LegacyUnknownFrameShowsNone) {
  openPhoto();
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->parameterValueContainer()->setStringValue_forParameter("polaroid", PXFrameFilter::kFrameInternalName);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  // An unknown name falls back to row 0, "none", and so renders nothing. Confirming then leaves
  // the original step on the stack, unknown name included.
  EXPECT_EQ(panel->currentRow(), 0);
  EXPECT_EQ(panel->renderCount(), 0);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), step);
}

TEST_F(FramePanelsTest, VariantsOpenByClassName) {
  // The counts are unsigned to match size(), and are cast to int for the view count below.
  for (const auto& [name, items, internal] :
       {std::tuple{"PXFrameClassicPanelViewController", 5u, "frameClassic"},
        std::tuple{"PXFrameSquarePanelViewController", 21u, "frameSquare"}}) {
    // No photo is opened and nothing is pushed: the panel is made from its registered name alone.
    auto panel = std::dynamic_pointer_cast<PXFrame2PanelViewController>(
        fnd::ClassRegistry<PXPanelViewController>::shared().make(name));
    ASSERT_NE(panel, nullptr) << name;
    EXPECT_EQ(panel->filterDataArray().size(), items);
    EXPECT_EQ(panel->filterInternalName(), internal);
    // Asking for the view builds it, and the action bar with it. The bar's items cannot be counted
    // before that.
    panel->view();
    EXPECT_EQ(countViews<PXActionBarChooseListItem>(*panel->actionBar()), static_cast<int>(items));
  }
}

// ---- Looks and walks

TEST_F(FramePanelsTest, HeartOnPatternWithCalloutLooksRight) {
  openPhoto();
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  tapItem(*panel->frameDecorationActionBar(), "framePattern");
  advanceBy(0.5);
  settle();
  ASSERT_NE(panel->patternPopupPanel(), nullptr);
  // Animations have to be over before the screen is compared, or the image would depend on when it
  // was taken.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("frame_panel_heart_pattern"));
}

TEST_F(FramePanelsTest, WalkOverlayMenuHeartPinchDragConfirmUndo) {
  openPhoto();
  // Copied as pixels, not as a pointer: after the undo the preview is a new render that has to
  // look the same.
  const auto photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFramePanel();
  ASSERT_NE(panel, nullptr);
  chooseFrame(*panel, "shapeHeart");
  auto preview = panel->framePreviewView();
  ASSERT_NE(preview->imageScrollView(), nullptr);
  const double z0 = preview->getZoomScale();
  const gfx::Rect area = preview->imageScrollView()->convertRectToView(preview->imageScrollView()->bounds(), nullptr);

  // Pinch out, then drag.
  window->handleTouches({{0, ui::TouchPhase::Began, {area.midX() - 10, area.midY()}},
                         {1, ui::TouchPhase::Began, {area.midX() + 10, area.midY()}}});
  // Each round moves both fingers 5 points outwards, so their distance grows from 20 over 30, 40
  // and 50 to 60. Both touches travel in one call, as parts of the same event.
  for (int i = 1; i <= 4; ++i) {
    window->handleTouches({{0, ui::TouchPhase::Moved, {area.midX() - 10 - 5.0 * i, area.midY()}},
                           {1, ui::TouchPhase::Moved, {area.midX() + 10 + 5.0 * i, area.midY()}}});
    advanceBy(1.0 / 60);
  }
  window->handleTouches({{0, ui::TouchPhase::Ended, {area.midX() - 30, area.midY()}},
                         {1, ui::TouchPhase::Ended, {area.midX() + 30, area.midY()}}});
  advanceBy(0.1);
  settle();
  // The fingers spread to three times their distance, but the check asks for 1.5 only, as some of
  // the way may pass before the pinch is recognised.
  EXPECT_GT(preview->getZoomScale(), z0 * 1.5);
  // Taken between pinch and drag, so the comparison below shows the effect of the drag alone.
  const auto zoomed = testsupport::pixelsOf(*panel->image());
  touch(ui::TouchPhase::Began, {area.midX(), area.midY()});
  for (int i = 1; i <= 6; ++i) {
    touch(ui::TouchPhase::Moved, {area.midX() + 6.0 * i, area.midY() + 6.0 * i});
    advanceBy(1.0 / 60);
  }
  // Lifted at the place of the last move, 6 * 6 = 36 points from the middle.
  touch(ui::TouchPhase::Ended, {area.midX() + 36, area.midY() + 36});
  advanceBy(2.0);
  settle();
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), zoomed) << "the drag moved the photo";

  const auto shown = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->internalName(), "frame2");
  EXPECT_EQ(step->name(), "Frame") << "the history row's name";
  EXPECT_EQ(stringOf(*step, "shapeName"), "shapeHeart");
  EXPECT_FLOAT_EQ(floatOf(*step, "zoomScale"), static_cast<float>(preview->getZoomScale()));
  // The very image shown in the panel becomes the preview result; confirming does not render it a
  // second time.
  EXPECT_EQ(previewResult(), shown);

  // The undo button sits in the folding toolbar, which this button opens and which needs a moment
  // to unfold.
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  // Undo renders in the background under the indicator. The wait ends when the indicator is gone,
  // and the 60 keeps a stuck render from hanging the suite.
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

TEST_F(FramePanelsTest, WalkLegacyReEditWhiteInkConfirmUndo) {
  openPhoto();
  const auto photo = testsupport::pixelsOf(*previewResult());
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->setName("Film");
  step->parameterValueContainer()->setStringValue_forParameter("film", PXFrameFilter::kFrameInternalName);
  step->parameterValueContainer()->setStringValue_forParameter("filmFrame:alpha:", PXFrameFilter::kSelectorName);
  step->parameterValueContainer()->setFloatValue_forParameter(0.8f, PXFrameFilter::kBlendFactor);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  // Lets the push and the sheet come to rest before the screen is compared.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("legacy_frame_panel_film"));
  // Kept as pixels, to show that the next frame really draws something else.
  const auto film = testsupport::pixelsOf(*panel->image());

  tapItem(*panel->actionBar(), "whiteink");
  // Choosing a frame renders in the background here too, so the image is not read until that is
  // done.
  finishRenders();
  settle();
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), film);
  const auto shown = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  finishRenders();
  settle();
  ASSERT_EQ(edits().count(), 1u) << "replaced in place";
  auto confirmed = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(stringOf(*confirmed, PXFrameFilter::kFrameInternalName), "whiteink");
  // Frame name, selector and display name all have to change together. A film selector left under
  // the new name would draw the old frame.
  EXPECT_EQ(stringOf(*confirmed, PXFrameFilter::kSelectorName), "whiteInkFrame:alpha:");
  EXPECT_EQ(confirmed->name(), "White Ink");
  EXPECT_FALSE(edits().isReEditingFilter());

  // The history sheet closed, then undo from the menu.
  for (const auto& child : root->childViewControllers()) {
    if (auto sheet = std::dynamic_pointer_cast<PXHistoryViewController>(child)) tap(*sheet->closeButton());
  }
  advanceBy(1.0);
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  // One undo leads back to the plain photo and not to the film frame, because the re-edit replaced
  // the film step instead of adding a second one.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

}  // namespace
