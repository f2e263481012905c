// The rotate and flip, straighten and perspective correction tools: their
// previews and animation on the virtual clock, their slots, and what each
// tool's input runs through, on the root screen of the default 375 x 667
// screen at scale 2.

#include <gtest/gtest.h>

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
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "filters/geometry/geometry_filters.h"
#include "filters/register_filters.h"
#include "panels/geometry/register_geometry_panels.h"
#include "panels/geometry/rotate_panel.h"
#include "panels/geometry/straight_panel.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "shell/panel_gadget.h"
#include "tests/panels/geometry/geometry_tool_test.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
using geometrytest::findItem;
using geometrytest::photo;

::testing::AssertionResult nearIdentity(const PXMatrix4& m) {
  // A quarter turn has a 1 where the identity has a 0, so a tolerance of 1e-5 tells real turns
  // from the rounding left by several of them.
  PXMatrix4 id;
  matrixIdentity(id.data());
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(m[i] - id[i]) > 1e-5) return ::testing::AssertionFailure() << "element " << i << " is " << m[i];
  }
  return ::testing::AssertionSuccess();
}

// Bytes of a render target, first row first.
std::vector<uint8_t> targetPixels(PXRenderTarget& target) {
  // The buffer must match the target's full size, as the fill call gets a bare pointer and no
  // length. A 750 x 1214 target takes 3,642,000 bytes.
  std::vector<uint8_t> bytes(size_t(target.size().width) * size_t(target.size().height) * 4);
  EXPECT_TRUE(target.fillPixelDataToBuffer(bytes.data()));
  return bytes;
}

// The box of pixels that are neither the view's grey nor that grey darkened
// outside a grid.
gfx::Rect paintedBox(const std::vector<uint8_t>& bytes, int w, int h) {
  // The minimum edges start past the far side and the maximum ones at -1, so any painted pixel
  // moves them all and no separate flag is needed.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are packed without padding, so w must be the width the bytes were read with; any
      // other value would shear the picture and give a wrong box.
      const uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
      // A photo pixel close to this grey is taken for background too. That shrinks the box only if
      // a whole outer row or column of the photo has such a colour.
      const bool grey = std::abs(p[0] - 51) + std::abs(p[1] - 51) + std::abs(p[2] - 51) <= 6;
      const bool darkened = std::abs(p[0] - 25) + std::abs(p[1] - 25) + std::abs(p[2] - 25) <= 6;
      if (!grey && !darkened) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  // For a single painted pixel x0 equals x1, and the + 1 makes the box 1 wide instead of 0.
  return x1 < 0 ? gfx::Rect{} : gfx::makeRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Makes the filter by its registered class name, so the filter classes have to be registered
// first, as the base fixture's SetUp does. Each pair in floats is a parameter's name and value;
// type is written only from 0 up, for the two perspective slots.
std::shared_ptr<PXFilter> slotFilter(const char* className, std::initializer_list<std::pair<const char*, float>> floats,
                                     int type = -1) {
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  for (const auto& [name, value] : floats) filter->parameterValueContainer()->setFloatValue_forParameter(value, name);
  if (type >= 0) filter->parameterValueContainer()->setIntValue_forParameter(type, "perspectiveCorrectionType");
  return filter;
}

// The suite takes its name from this class, and googletest wants all tests of one suite in a
// program to use the same fixture class.
class TurnToolsTest : public geometrytest::GeometryToolTest {
 protected:
  // The touch goes through the window to the middle of the button. Its action comes slightly after
  // the release, so with wait false a test must advance the clock itself before it sees any
  // effect.
  void press(PXRotate2PanelViewController& panel, const char* item, bool wait = true) {
    auto button = findItem(*panel.view(), item);
    ASSERT_NE(button, nullptr) << item;
    touchMiddleOf(*button);
    if (wait) advanceTo(now() + 0.5);
  }
  // Calls the panel directly and requires it to accept. settle then alternates between the filter
  // queue, the main queue and the clock, so a render and what it posts back are both finished
  // before the slot and preview are read.
  void confirm(PXPanelViewController& panel) {
    ASSERT_TRUE(panel.confirmAction());
    settle();
    advanceTo(now() + 0.5);
  }
  void slide(PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
  // The window is compared at half its size on each side, where fine differences between single
  // pixels are averaged out.
  void expectGolden(ui::HeadlessHost& host, const std::string& name) {
    const auto shot = host.screenshot();
    ASSERT_NE(shot, nullptr);
    const auto half = gfx::scaleImage(*shot, shot->pixelWidth() / 2, shot->pixelHeight() / 2, 1);
    const fnd::Data pixels = half->copyPixels(gfx::PixelLayout::RGBX);
    PXImageWrapper image;
    image.copyPixelData_width_height(pixels.data(), half->pixelWidth(), half->pixelHeight());
    EXPECT_TRUE(testsupport::matchesGolden(image, name, 3)) << name;
  }
};

// The slots apply in a fixed order: crop, rotate, straighten, horizontal, then vertical
// correction. A tool's input is the photo run through the slots before its own, never through its
// own, or a reopened tool would apply its setting twice. With all five filled, the size at each
// stage shows where the chain stops.
TEST_F(TurnToolsTest, PreviewsFillThePreviewAreaAndInputsFollowTheSlotsBeforeTheirOwn) {
  loadPhoto(400, 300);
  // Every slot filled.
  auto crop = slotFilter("PXCropFilter", {});
  crop->parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  const float rect[4] = {10, 20, 300, 200};
  crop->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  auto rotate = slotFilter("PXRotateFilter", {});
  float quarter[16];
  // The matrix and the count below describe the same single quarter turn and have to agree. An odd
  // count swaps the sides.
  matrixRotationZ(quarter, -float(kPi) / 2);
  rotate->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(quarter, 16, "transformMatrix");
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  auto straight = slotFilter("PXStraightFilter", {{"rotationRadians", 0.1f}});
  // Both corrections use the same class; the type, 0 here and 1 for the next, tells horizontal
  // from vertical.
  auto h = slotFilter("PXPerspectiveCorrectionFilter",
                      {{"rotationRadians", 0.2f}, {"widthRatioOfRenderTargetToGridRect", 1.2f},
                       {"heightRatioOfRenderTargetToGridRect", 1.1f}}, 0);
  auto v = slotFilter("PXPerspectiveCorrectionFilter",
                      {{"rotationRadians", -0.2f}, {"widthRatioOfRenderTargetToGridRect", 1.1f},
                       {"heightRatioOfRenderTargetToGridRect", 1.2f}}, 1);
  edits().setCropFilter(crop);
  edits().setRotateFilter(rotate);
  edits().setStraightFilter(straight);
  edits().setHorizontalPerspectiveCorrectionFilter(h);
  edits().setVerticalPerspectiveCorrectionFilter(v);

  // The expected sizes are chained from the filters themselves, so the checks below are about
  // which slots were applied and not about each filter's arithmetic.
  const gfx::Size afterCrop = crop->imageSizeAfterProcess({400, 300});
  const gfx::Size afterRotate = rotate->imageSizeAfterProcess(afterCrop);
  const gfx::Size s = straight->imageSizeAfterProcess(afterRotate);
  // The straightened size can be fractional, while an image has whole pixels. The fraction is cut
  // off and not rounded: 251.8 becomes 251.
  const gfx::Size afterStraight{std::trunc(s.width), std::trunc(s.height)};
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Crop)->getSize(), (gfx::Size{400, 300}));
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Rotate)->getSize(), afterCrop);
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Straight)->getSize(), afterRotate);
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::HorizontalPerspectiveCorrection)->getSize(), afterStraight);
  // The same size as for the horizontal tool although one more filter has run, because a
  // correction keeps the size. Only the pixels can tell these two inputs apart, which is what the
  // next part compares.
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::VerticalPerspectiveCorrection)->getSize(), afterStraight);

  // The horizontal tool's input never includes the vertical correction; the
  // vertical tool's includes the horizontal one.
  const auto pixels = [](PXGeometrySlot slot) { return testsupport::pixelsOf(*geometryToolInput(slot)); };
  // Both inputs are read while the two slots are filled. Emptying the vertical slot must not
  // change the horizontal input; emptying the horizontal one as well must bring the vertical input
  // down to the same pixels.
  const auto hInput = pixels(PXGeometrySlot::HorizontalPerspectiveCorrection);
  const auto vInput = pixels(PXGeometrySlot::VerticalPerspectiveCorrection);
  edits().setVerticalPerspectiveCorrectionFilter(nullptr);
  EXPECT_EQ(pixels(PXGeometrySlot::HorizontalPerspectiveCorrection), hInput);
  edits().setHorizontalPerspectiveCorrectionFilter(nullptr);
  EXPECT_EQ(pixels(PXGeometrySlot::VerticalPerspectiveCorrection), hInput) << "without h, v's input is straighten's";
  // Makes sure the horizontal correction really changed something; otherwise the equalities above
  // would hold even if it were never applied.
  EXPECT_NE(vInput, hInput);

  for (const char* name : {"rotate2", "straight", "horizontalPerspectiveCorrection"}) {
    auto panel = open<PXGeometryPanelViewController>(name);
    ASSERT_NE(panel, nullptr);
    // On the 667 point high screen this leaves 60 points below the preview. At scale 2 it is the
    // 750 x 1214 render target the other tests count on.
    EXPECT_EQ(panel->previewViewController()->view()->frame(), gfx::makeRect(0, 0, 375, 607)) << name;
    panel->cancelAction();
    settle();
  }
}

// Presses are checked at three places: the view's count, the view's matrix and the panel's matrix.
// The count records quarter turns only, so a flip changes the matrices and not the count, and four
// lefts show 4 although the picture is back where it began.
TEST_F(TurnToolsTest, QuarterTurnsAndFlipsComposeAndCountOnBothMatrices) {
  loadPhoto(1200, 800);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();
  ASSERT_NE(view, nullptr);
  // The depth with the photo unturned, kept to compare with after turns and flips.
  const float restZ = view->imageZPosition();

  // Each press waits half a second, so the next finds the view at rest; a press during an
  // animation would be dropped and the count would fall short.
  for (int i = 0; i < 4; ++i) press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));
  EXPECT_FLOAT_EQ(view->imageZPosition(), restZ);

  press(*panel, "right90");
  // One less than 4, not a new count from 0: a right turn takes back a left one.
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 3);
  EXPECT_NE(view->imageZPosition(), restZ) << "the turned photo fits at another depth";
  press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  press(*panel, "fliph");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4) << "a flip keeps the count";
  EXPECT_FLOAT_EQ(view->imageZPosition(), restZ) << "and the depth at rest";
  EXPECT_FLOAT_EQ(view->fovY(), float(kPi / 40));
  EXPECT_FALSE(nearIdentity(view->getTransformMatrix()));
  // The same flip twice cancels itself, on both matrices.
  press(*panel, "fliph");
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  // "Original" and reset act at once.
  press(*panel, "left90");
  press(*panel, "none_mini", false);
  // Long enough for the delayed action, too short for an animation to run out, so a still view
  // means the change was made at once. The count also goes to 0 directly, without turning back.
  advanceTo(now() + 0.11);  // the item's action follows its release
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  press(*panel, "flipv");
  // Called on the panel and checked right after, with no time passing in between.
  panel->resetAction();
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  // Confirm with nothing pressed: identity and count 0, into the slot.
  confirm(*panel);
  // The slot is filled even when the setting changes nothing; an untouched tool that is confirmed
  // stores an identity, not an empty slot.
  ASSERT_NE(edits().rotateFilter(), nullptr);
  const PXFilterParameterValueContainer& stored = *edits().rotateFilter()->parameterValueContainer();
  EXPECT_EQ(stored.getIntValueForParameter("rotationCount"), 0);
  for (const char* name : {"transformMatrix", "previewTransformMatrix"}) {
    const auto m = stored.getFloat32CArrayValueForParameter(name);
    ASSERT_TRUE(m && m->size() == 16) << name;
    PXMatrix4 copy;
    std::copy_n(m->begin(), 16, copy.begin());
    EXPECT_TRUE(nearIdentity(copy)) << name;
  }
}

// An animation is a lock on the tool: until it ends, presses and reset have no effect and confirm
// returns false. The test starts a flip, tries all three while it runs, then follows it to its end
// frame by frame.
TEST_F(TurnToolsTest, AnAnimationRunsOnTheClockAndHoldsBackPressesResetAndConfirm) {
  loadPhoto(600, 400);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();

  press(*panel, "fliph", false);
  advanceTo(now() + 0.1);  // the action follows the release
  ASSERT_TRUE(view->isAnimating());
  // The clock stands 0.1 s after the press here, a moment the duration below has to allow for.
  const double start = now();
  press(*panel, "left90", false);
  advanceTo(now() + 0.1);
  // By now 0.2 s have passed since the flip was pressed and it runs until about 0.35 s, so the
  // press, the reset and the confirm all fall inside it.
  panel->resetAction();
  EXPECT_FALSE(panel->confirmAction()) << "refused: the bar stays";
  EXPECT_FALSE(panel->canConfirm());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0) << "the press was ignored";
  // A reset that got through would have ended the flip, so the animation type still being the flip
  // shows it did not.
  EXPECT_EQ(view->animationType(), PXRotate2PreviewView::kFlipHorizontal) << "reset was ignored";

  float widest = 0;
  while (view->isAnimating() && now() - start < 1) {
    widest = std::max(widest, view->fovY());
    // Steps of one frame are needed to catch the widest angle; one long step would jump over the
    // middle of the flip.
    advanceTo(now() + 1.0 / 60);
  }
  // Counts from the press: a flip seen to end 0.25 s after start gives 0.35. The loop notices the
  // end on a frame, so it can be late by up to 1/60 s.
  const double lasted = now() - start + 0.1;
  EXPECT_NEAR(lasted, 0.35, 1.0 / 60 + 1e-9) << "on the clock";
  EXPECT_NEAR(widest, kPi / 40 + kPi / 10, 2e-4) << "the field of view peaks half way";
  EXPECT_FLOAT_EQ(view->fovY(), float(kPi / 40));
  EXPECT_TRUE(panel->canConfirm());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  // The animation ends where it aimed, however few its ticks.
  press(*panel, "left90", false);
  // A single step of two seconds goes far past the end, and the displayed matrix must still land
  // exactly on the target and not beyond it.
  advanceTo(now() + 2.0);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->displayTransformMatrix(), view->getTransformMatrix());
}

// Two rules in one walk: a photo smaller than the target keeps its pixel size, and a turn stored
// in the slot is the starting point when the tool opens again, so a further left turn adds to it.
TEST_F(TurnToolsTest, ASmallPhotoIsDrawnOnePixelPerPixelAndAReopenedTurnComposes) {
  loadPhoto(300, 200);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();
  // Draws now, so the read-back below does not depend on a frame having been drawn already.
  view->redraw();
  const auto target = view->renderTarget();
  const auto box = paintedBox(targetPixels(*target), int(target->size().width), int(target->size().height));
  EXPECT_NEAR(box.size.width, 300, 1);
  EXPECT_NEAR(box.size.height, 200, 1);

  press(*panel, "left90");
  confirm(*panel);
  ASSERT_NE(edits().rotateFilter(), nullptr);
  EXPECT_EQ(edits().rotateFilter()->imageSizeAfterProcess({300, 200}), (gfx::Size{200, 300}));

  panel = open<PXRotate2PanelViewController>("rotate2");
  view = panel->rotatePreviewView();
  // The count comes back from the slot as 1, so the next left makes 2 and not 1.
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 1);
  EXPECT_FALSE(nearIdentity(view->getTransformMatrix())) << "shown turned at once";
  press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 2);
  PXMatrix4 half;
  matrixRotationZ(half.data(), float(kPi));
  for (int i = 0; i < 16; ++i) {
    // The view's and the panel's matrix are both held against a half turn, since the panel's must
    // also have started from the stored turn.
    EXPECT_NEAR(view->getTransformMatrix()[i], half[i], 1e-5) << i;
    EXPECT_NEAR(panel->transformMatrix()[i], half[i], 1e-5) << i;
  }
  panel->cancelAction();
}

// The grid is the part kept after straightening. It starts as the whole displayed photo and gets
// smaller as the angle grows, in either direction, because a turned photo has to fill it without
// empty corners.
TEST_F(TurnToolsTest, StraightenSlidesOverTheKeptGridAndConfirmsItsAngle) {
  loadPhoto(800, 600);
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto panel = open<PXStraightPanelViewController>("straight");
  ASSERT_NE(panel, nullptr);
  auto view = panel->straightPreviewView();
  PXSlider& slider = *panel->slider();
  // The slider works in radians and shows degrees: pi / 6 is 30, displayed as a whole number.
  EXPECT_DOUBLE_EQ(slider.minimumValue(), -kPi / 6);
  EXPECT_DOUBLE_EQ(slider.maximumValue(), kPi / 6);
  EXPECT_EQ(slider.displayMinimumValue(), -30);
  EXPECT_EQ(slider.displayMaximumValue(), 30);
  EXPECT_FALSE(slider.displayAsFloat());
  EXPECT_EQ(PXSliderActionEvents, 4288u);

  EXPECT_EQ(view->gridRectSize(), view->displaySizeOfImage()) << "at 0 the grid is the displayed photo";
  const gfx::Rect grid0 = view->gridRect();
  EXPECT_DOUBLE_EQ(grid0.size.width, 670);
  double last = grid0.size.width;
  // For 0.1 both signs are compared with the full 670, for 0.3 with the grid at 0.1, and so on.
  // The tiny allowance lets equal widths through.
  for (double a : {0.1, 0.3, kPi / 6}) {
    for (double sign : {1.0, -1.0}) {
      slide(slider, sign * a);
      EXPECT_LT(view->gridRectSize().width, last + 1e-9) << a;
      EXPECT_NEAR(view->gridRectSize().width / view->gridRectSize().height, 800.0 / 600, 1e-9);
    }
    last = view->gridRectSize().width;
  }
  EXPECT_FALSE(panel->isRenderPending()) << "sliding queues no render";
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  // The same object, not just the same pixels: sliding must not replace the preview result.
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), before);

  panel->resetAction();
  // Reset goes back to 0 and not to the angle last stored.
  EXPECT_EQ(slider.value(), 0);
  confirm(*panel);
  ASSERT_NE(edits().straightFilter(), nullptr);
  EXPECT_EQ(edits().straightFilter()->parameterValueContainer()->getFloatValueForParameter("rotationRadians"), 0);
  EXPECT_EQ(edits().imageSizeAfterEdited(), (gfx::Size{800, 600}));

  panel = open<PXStraightPanelViewController>("straight");
  slide(*panel->slider(), 0.2);
  confirm(*panel);
  panel = open<PXStraightPanelViewController>("straight");
  EXPECT_FLOAT_EQ(float(panel->slider()->value()), 0.2f);
  EXPECT_FLOAT_EQ(float(panel->straightPreviewView()->rotationRadians()), 0.2f);
  panel->cancelAction();
}

// Both corrections are one panel class opened under two names; the type, 0 or 1, decides which
// slot a confirm fills. The horizontal tool is confirmed first and the vertical slot must still be
// empty afterwards.
TEST_F(TurnToolsTest, PerspectiveToolsWriteTheirOwnSlotsWithTheGridRatios) {
  loadPhoto(800, 600);
  auto h = open<PXPerspectiveCorrectionPanelViewController>("horizontalPerspectiveCorrection");
  ASSERT_NE(h, nullptr);
  auto view = h->perspectivePreviewView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(h->perspectiveCorrectionType(), 0);
  EXPECT_EQ(view->perspectiveCorrectionType(), 0);
  EXPECT_FLOAT_EQ(view->fovY(), float(kPi / 4));
  // At 0 the grid is the photo's outline: centred, the photo's aspect, the
  // photo at one pixel per pixel (it fits the 750 x 1214 target).
  const gfx::Size target = view->renderTargetPixelSize();
  const gfx::Rect grid = view->gridRect();
  // The 800 x 600 photo is wider than the target, so it is fitted to 750, and 3/4 of that gives a
  // height of 562.5.
  EXPECT_NEAR(grid.size.width, 750, 0.5);
  EXPECT_NEAR(grid.size.height, 750 * 0.75, 0.5);
  EXPECT_NEAR(grid.midX(), target.width / 2, 0.5);
  EXPECT_NEAR(grid.midY(), target.height / 2, 0.5);
  const auto box = paintedBox(targetPixels(*view->renderTarget()), int(target.width), int(target.height));
  // The grid's border reaches 4 pixels out on each side.
  EXPECT_NEAR(box.size.width, grid.size.width, 9);
  EXPECT_NEAR(box.size.height, grid.size.height, 9);

  // Sliding only redraws: the photo is drawn turned at once, nothing is queued.
  slide(*h->slider(), 0.2);
  // Read without advancing the clock, so the redraw must have happened inside the slider's event.
  const auto turned = paintedBox(targetPixels(*view->renderTarget()), int(target.width), int(target.height));
  EXPECT_NE(turned, box);
  EXPECT_FALSE(h->isRenderPending());
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  h->resetAction();
  confirm(*h);
  ASSERT_NE(edits().horizontalPerspectiveCorrectionFilter(), nullptr);
  EXPECT_EQ(edits().verticalPerspectiveCorrectionFilter(), nullptr);
  const PXFilterParameterValueContainer& hs = *edits().horizontalPerspectiveCorrectionFilter()->parameterValueContainer();
  EXPECT_EQ(hs.getIntValueForParameter("perspectiveCorrectionType"), 0);
  EXPECT_EQ(hs.getFloatValueForParameter("rotationRadians"), 0);
  // With the grid at 0 degrees the width ratio is 750 / 750 = 1 and the height ratio 1214 / 562.5,
  // about 2.16.
  EXPECT_NEAR(hs.getFloatValueForParameter("widthRatioOfRenderTargetToGridRect"), target.width / grid.size.width, 1e-4);
  EXPECT_NEAR(hs.getFloatValueForParameter("heightRatioOfRenderTargetToGridRect"), target.height / grid.size.height,
              1e-4);

  auto v = open<PXPerspectiveCorrectionPanelViewController>("verticalPerspectiveCorrection");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->perspectiveCorrectionType(), 1);
  slide(*v->slider(), -0.15);
  confirm(*v);
  ASSERT_NE(edits().verticalPerspectiveCorrectionFilter(), nullptr);
  EXPECT_EQ(edits().verticalPerspectiveCorrectionFilter()->parameterValueContainer()->getIntValueForParameter(
                "perspectiveCorrectionType"),
            1);

  // Each reopens with its own slot's angle.
  h = open<PXPerspectiveCorrectionPanelViewController>("horizontalPerspectiveCorrection");
  // The vertical angle confirmed in between must not show up here.
  EXPECT_EQ(h->slider()->value(), 0);
  h->cancelAction();
  settle();
  v = open<PXPerspectiveCorrectionPanelViewController>("verticalPerspectiveCorrection");
  EXPECT_FLOAT_EQ(float(v->slider()->value()), -0.15f);
  EXPECT_FLOAT_EQ(float(v->perspectivePreviewView()->rotationRadians()), -0.15f);
  v->cancelAction();
}

// The tools can still be opened without a photo, but confirm has to refuse and leave the slots
// empty.
TEST_F(TurnToolsTest, WithoutAnImageNoToolChangesASlot) {
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  for (const char* name : {"rotate2", "straight", "horizontalPerspectiveCorrection", "verticalPerspectiveCorrection"}) {
    // Cast to the common base class, so one loop covers all the tools.
    auto panel = open<PXGeometryPanelViewController>(name);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->canConfirm()) << name;
    EXPECT_FALSE(panel->confirmAction()) << name;
    panel->cancelAction();
    settle();
  }
  EXPECT_EQ(edits().rotateFilter(), nullptr);
  EXPECT_EQ(edits().straightFilter(), nullptr);
  EXPECT_EQ(edits().horizontalPerspectiveCorrectionFilter(), nullptr);
  EXPECT_EQ(edits().verticalPerspectiveCorrectionFilter(), nullptr);
}

// The tools are cancelled and not confirmed, so the slots stay empty and each picture starts from
// the plain photo, not from the result of the tool before.
TEST_F(TurnToolsTest, Goldens) {
  loadPhoto(1200, 800, "chelsea.png");
  auto host = ui::HeadlessHost::create(uiGLContext());
  // The host takes its screenshots from the window it is given, so this has to be the fixture's
  // own.
  host->setWindow(window);

  auto rotate = open<PXRotate2PanelViewController>("rotate2");
  press(*rotate, "left90");
  press(*rotate, "fliph");
  // An extra second, so no animation is caught half way and the picture is the same on each run.
  advanceTo(now() + 1.0);
  expectGolden(*host, "rotate_left90_fliph");
  rotate->cancelAction();
  settle();

  auto straight = open<PXStraightPanelViewController>("straight");
  // 15 degrees are about 0.262 radians, half way to the slider's end.
  slide(*straight->slider(), 15 * kPi / 180);
  advanceTo(now() + 1.0);
  expectGolden(*host, "straighten_15");
  straight->cancelAction();
  settle();

  auto h = open<PXPerspectiveCorrectionPanelViewController>("horizontalPerspectiveCorrection");
  slide(*h->slider(), 20 * kPi / 180);
  advanceTo(now() + 1.0);
  expectGolden(*host, "horizontal_perspective_20");
  h->cancelAction();
}

}  // namespace
