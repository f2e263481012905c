// The straighten tool: the slider over the kept grid and the angle in its
// slot, on the root screen of the default 375 x 667 screen at scale 2.

#include <cmath>

#include "tests/panels/geometry/turn_tool_test_util.h"

namespace straight_panel_test {

using namespace geometrytest;

// Follows one angle from the slider through the preview's grid into the slot and back into a
// reopened tool. While sliding, only the preview may change: no render is queued and the preview
// result stays the same object.
TEST_F(TurnToolsTest, StraightenSlidesOverTheKeptGridAndConfirmsItsAngle) {
  loadPhoto(800, 600);
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto panel = open<PXStraightPanelViewController>("straight");
  ASSERT_NE(panel, nullptr);
  auto view = panel->straightPreviewView();
  PXSlider& slider = *panel->slider();
  EXPECT_DOUBLE_EQ(slider.minimumValue(), -kPi / 6);
  EXPECT_DOUBLE_EQ(slider.maximumValue(), kPi / 6);
  EXPECT_EQ(slider.displayMinimumValue(), -30);
  EXPECT_EQ(slider.displayMaximumValue(), 30);
  EXPECT_FALSE(slider.displayAsFloat());
  EXPECT_EQ(PXSliderActionEvents, 4288u);

  EXPECT_EQ(view->gridRectSize(), view->displaySizeOfImage()) << "at 0 the grid is the displayed photo";
  const gfx::Rect grid0 = view->gridRect();
  // 670 of the target's 750 pixels, so 80 are left over across the width.
  EXPECT_DOUBLE_EQ(grid0.size.width, 670);
  double last = grid0.size.width;
  for (double a : {0.1, 0.3, kPi / 6}) {
    for (double sign : {1.0, -1.0}) {
      slide(slider, sign * a);
      EXPECT_LT(view->gridRectSize().width, last + 1e-9) << a;
      EXPECT_NEAR(view->gridRectSize().width / view->gridRectSize().height, 800.0 / 600, 1e-9);
    }
    // Updated after both signs, so +a and -a are each measured against the previous, smaller angle
    // and not against each other. The grid may shrink or stay but never grow, and it keeps the
    // photo's 4:3.
    last = view->gridRectSize().width;
  }
  EXPECT_FALSE(panel->isRenderPending()) << "sliding queues no render";
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), before);

  panel->resetAction();
  EXPECT_EQ(slider.value(), 0);
  confirm(*panel);
  ASSERT_NE(edits().straightFilter(), nullptr);
  EXPECT_EQ(edits().straightFilter()->parameterValueContainer()->getFloatValueForParameter("rotationRadians"), 0);
  // A confirmed angle of 0 still fills the slot, but must leave the photo's size alone.
  EXPECT_EQ(edits().imageSizeAfterEdited(), (gfx::Size{800, 600}));

  panel = open<PXStraightPanelViewController>("straight");
  slide(*panel->slider(), 0.2);
  confirm(*panel);
  panel = open<PXStraightPanelViewController>("straight");
  // The slot holds a float, so the slider's double is narrowed before it is compared with 0.2f.
  EXPECT_FLOAT_EQ(float(panel->slider()->value()), 0.2f);
  EXPECT_FLOAT_EQ(float(panel->straightPreviewView()->rotationRadians()), 0.2f);
  panel->cancelAction();
}

// A stored angle comes back through the straighten row: past the slider's
// ends it stands at the nearer end, not a number or missing it is 0.
TEST_F(TurnToolsTest, AStoredAngleIsHeldToTheSlidersRange) {
  loadPhoto(800, 600);
  const struct {
    float stored;
    double shown;
  } cases[] = {{0.2f, 0.2f}, {2.0f, kPi / 6}, {-2.0f, -kPi / 6}, {std::nanf(""), 0.0}};
  // The slot is filled before the tool opens, since the angle is taken up on opening. The slider
  // ends at pi / 6, about 0.524, so 2.0 is shown as 0.524 and -2.0 as -0.524, while 0.2 passes
  // unchanged.
  for (const auto& c : cases) {
    edits().setStraightFilter(slotFilter("PXStraightFilter", {{"rotationRadians", c.stored}}));
    auto panel = open<PXStraightPanelViewController>("straight");
    ASSERT_NE(panel, nullptr);
    EXPECT_NEAR(panel->rotationRadians(), c.shown, 1e-7) << c.stored;
    EXPECT_NEAR(panel->straightPreviewView()->rotationRadians(), c.shown, 1e-7) << c.stored;
    panel->cancelAction();
    // Gives the cancelled panel time to leave before the next case opens its own.
    advanceTo(now() + 0.5);
  }
}

}  // namespace
