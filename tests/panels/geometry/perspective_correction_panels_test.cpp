// The perspective correction tools: the angles and grid ratios in their
// slots, on the root screen of the default 375 x 667 screen at scale 2.

#include "panels/geometry/perspective_correction_panels.h"
#include "tests/panels/geometry/turn_tool_test_util.h"

namespace perspective_correction_panels_test {

using namespace geometrytest;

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
  EXPECT_EQ(h->slider()->value(), 0);
  h->cancelAction();
  settle();
  v = open<PXPerspectiveCorrectionPanelViewController>("verticalPerspectiveCorrection");
  EXPECT_FLOAT_EQ(float(v->slider()->value()), -0.15f);
  EXPECT_FLOAT_EQ(float(v->perspectivePreviewView()->rotationRadians()), -0.15f);
  v->cancelAction();
}

}  // namespace
