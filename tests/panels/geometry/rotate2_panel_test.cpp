// The rotate and flip tool: quarter turns and flips on both matrices, its
// animation on the virtual clock, a small photo at one pixel per pixel and
// a reopened turn, on the root screen of the default 375 x 667 screen at
// scale 2.

#include "tests/panels/geometry/turn_tool_test_util.h"

namespace rotate2_panel_test {

using namespace geometrytest;

// The count goes up by one for a left turn and down by one for a right turn and does not wrap at
// 4, while the matrices do return to the identity: four lefts give 4, a right 3, another left 4.
// The view and the panel each hold a matrix, and both have to follow every press.
TEST_F(TurnToolsTest, QuarterTurnsAndFlipsComposeAndCountOnBothMatrices) {
  loadPhoto(1200, 800);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();
  ASSERT_NE(view, nullptr);
  const float restZ = view->imageZPosition();

  for (int i = 0; i < 4; ++i) press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));
  EXPECT_FLOAT_EQ(view->imageZPosition(), restZ);

  press(*panel, "right90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 3);
  // The photo is 1200 x 800, so after an odd number of quarter turns its long side stands upright
  // and a different depth is needed to fit it.
  EXPECT_NE(view->imageZPosition(), restZ) << "the turned photo fits at another depth";
  press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  press(*panel, "fliph");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 4) << "a flip keeps the count";
  EXPECT_FLOAT_EQ(view->imageZPosition(), restZ) << "and the depth at rest";
  // pi / 40 is 4.5 degrees, the angle at rest; a flip widens it while it runs and must bring it
  // back.
  EXPECT_FLOAT_EQ(view->fovY(), float(kPi / 40));
  EXPECT_FALSE(nearIdentity(view->getTransformMatrix()));
  press(*panel, "fliph");
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  // "Original" and reset act at once.
  press(*panel, "left90");
  // Does not wait out an animation: 0.11 s is enough for the action to arrive but not for a turn
  // to finish, so finding the view still shows that none was started.
  press(*panel, "none_mini", false);
  advanceTo(now() + 0.11);  // the item's action follows its release
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  EXPECT_TRUE(nearIdentity(view->getTransformMatrix()));
  press(*panel, "flipv");
  // The press before this has waited for the flip to end, as a reset during an animation is
  // ignored.
  panel->resetAction();
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  EXPECT_TRUE(nearIdentity(panel->transformMatrix()));

  // Confirm with nothing pressed: identity and count 0, into the slot.
  confirm(*panel);
  ASSERT_NE(edits().rotateFilter(), nullptr);
  const PXFilterParameterValueContainer& stored = *edits().rotateFilter()->parameterValueContainer();
  EXPECT_EQ(stored.getIntValueForParameter("rotationCount"), 0);
  for (const char* name : {"transformMatrix", "previewTransformMatrix"}) {
    const auto m = stored.getFloat32CArrayValueForParameter(name);
    // The size is asserted first because the copy below reads 16 floats whatever the array holds.
    ASSERT_TRUE(m && m->size() == 16) << name;
    PXMatrix4 copy;
    std::copy_n(m->begin(), 16, copy.begin());
    EXPECT_TRUE(nearIdentity(copy)) << name;
  }
}

TEST_F(TurnToolsTest, AnAnimationRunsOnTheClockAndHoldsBackPressesResetAndConfirm) {
  loadPhoto(600, 400);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();

  press(*panel, "fliph", false);
  advanceTo(now() + 0.1);  // the action follows the release
  ASSERT_TRUE(view->isAnimating());
  // Taken 0.1 s after the press, which is why 0.1 is added again when the duration is worked out.
  const double start = now();
  press(*panel, "left90", false);
  advanceTo(now() + 0.1);
  panel->resetAction();
  EXPECT_FALSE(panel->confirmAction()) << "refused: the bar stays";
  EXPECT_FALSE(panel->canConfirm());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0) << "the press was ignored";
  EXPECT_EQ(view->animationType(), PXRotate2PreviewView::kFlipHorizontal) << "reset was ignored";

  float widest = 0;
  // The limit of one second ends the loop even if the animation never does; the duration check
  // then fails.
  while (view->isAnimating() && now() - start < 1) {
    widest = std::max(widest, view->fovY());
    advanceTo(now() + 1.0 / 60);
  }
  const double lasted = now() - start + 0.1;
  EXPECT_NEAR(lasted, 0.35, 1.0 / 60 + 1e-9) << "on the clock";
  // pi / 40 + pi / 10 is pi / 8, or 22.5 degrees. Sampling once per frame can miss the exact peak,
  // hence the tolerance.
  EXPECT_NEAR(widest, kPi / 40 + kPi / 10, 2e-4) << "the field of view peaks half way";
  EXPECT_FLOAT_EQ(view->fovY(), float(kPi / 40));
  EXPECT_TRUE(panel->canConfirm());
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 0);
  // The animation ends where it aimed, however few its ticks.
  press(*panel, "left90", false);
  advanceTo(now() + 2.0);
  EXPECT_FALSE(view->isAnimating());
  // An exact comparison: the last displayed matrix has to be the target itself, not an
  // interpolated one close to it.
  EXPECT_EQ(view->displayTransformMatrix(), view->getTransformMatrix());
}

TEST_F(TurnToolsTest, ASmallPhotoIsDrawnOnePixelPerPixelAndAReopenedTurnComposes) {
  loadPhoto(300, 200);
  auto panel = open<PXRotate2PanelViewController>("rotate2");
  ASSERT_NE(panel, nullptr);
  auto view = panel->rotatePreviewView();
  view->redraw();
  const auto target = view->renderTarget();
  const auto box = paintedBox(targetPixels(*target), int(target->size().width), int(target->size().height));
  // The photo is narrower than the 750 pixel target and must not be enlarged to fill it. One pixel
  // is allowed for the edges.
  EXPECT_NEAR(box.size.width, 300, 1);
  EXPECT_NEAR(box.size.height, 200, 1);

  press(*panel, "left90");
  confirm(*panel);
  ASSERT_NE(edits().rotateFilter(), nullptr);
  EXPECT_EQ(edits().rotateFilter()->imageSizeAfterProcess({300, 200}), (gfx::Size{200, 300}));

  panel = open<PXRotate2PanelViewController>("rotate2");
  view = panel->rotatePreviewView();
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 1);
  EXPECT_FALSE(nearIdentity(view->getTransformMatrix())) << "shown turned at once";
  press(*panel, "left90");
  EXPECT_EQ(view->getRotationCountAroundZAxis(), 2);
  PXMatrix4 half;
  // Two quarter turns make a half turn, which is the same matrix in either direction, so the sign
  // of pi does not matter here.
  matrixRotationZ(half.data(), float(kPi));
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(view->getTransformMatrix()[i], half[i], 1e-5) << i;
    EXPECT_NEAR(panel->transformMatrix()[i], half[i], 1e-5) << i;
  }
  panel->cancelAction();
}

}  // namespace
