// What the turn tools share through the geometry panel: their previews
// fill the preview area, each tool's input runs through the slots before
// its own, none changes a slot without an image, and what they look like,
// on the root screen of the default 375 x 667 screen at scale 2.

#include "panels/geometry/perspective_correction_panels.h"
#include "tests/panels/geometry/turn_tool_test_util.h"

namespace geometry_panel_test {

using namespace geometrytest;

// Each slot gets a filter with a visible effect, so an input that leaves out a slot or runs one
// too many differs in size or in pixels.
TEST_F(TurnToolsTest, PreviewsFillThePreviewAreaAndInputsFollowTheSlotsBeforeTheirOwn) {
  loadPhoto(400, 300);
  // Every slot filled.
  auto crop = slotFilter("PXCropFilter", {});
  crop->parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  // The order is x, y, width, height. The rectangle ends at (310, 220), inside the 400 x 300
  // photo, so it needs no correction.
  const float rect[4] = {10, 20, 300, 200};
  crop->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  auto rotate = slotFilter("PXRotateFilter", {});
  float quarter[16];
  // One quarter turn, stored twice: as the matrix and as the count set below. The two have to
  // agree.
  matrixRotationZ(quarter, -float(kPi) / 2);
  rotate->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(quarter, 16, "transformMatrix");
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  auto straight = slotFilter("PXStraightFilter", {{"rotationRadians", 0.1f}});
  auto h = slotFilter("PXPerspectiveCorrectionFilter",
                      {{"rotationRadians", 0.2f}, {"widthRatioOfRenderTargetToGridRect", 1.2f},
                       {"heightRatioOfRenderTargetToGridRect", 1.1f}}, 0);
  // The opposite angle and the swapped ratios keep this correction distinct from the horizontal
  // one, so mixing up the two slots would show.
  auto v = slotFilter("PXPerspectiveCorrectionFilter",
                      {{"rotationRadians", -0.2f}, {"widthRatioOfRenderTargetToGridRect", 1.1f},
                       {"heightRatioOfRenderTargetToGridRect", 1.2f}}, 1);
  edits().setCropFilter(crop);
  edits().setRotateFilter(rotate);
  edits().setStraightFilter(straight);
  edits().setHorizontalPerspectiveCorrectionFilter(h);
  edits().setVerticalPerspectiveCorrectionFilter(v);

  const gfx::Size afterCrop = crop->imageSizeAfterProcess({400, 300});
  const gfx::Size afterRotate = rotate->imageSizeAfterProcess(afterCrop);
  const gfx::Size s = straight->imageSizeAfterProcess(afterRotate);
  // Straightening can give a fractional size, but an image has whole pixels. The fraction is cut
  // off, not rounded.
  const gfx::Size afterStraight{std::trunc(s.width), std::trunc(s.height)};
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Crop)->getSize(), (gfx::Size{400, 300}));
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Rotate)->getSize(), afterCrop);
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::Straight)->getSize(), afterRotate);
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::HorizontalPerspectiveCorrection)->getSize(), afterStraight);
  // The horizontal correction keeps the image's size, so the size alone cannot show whether it
  // ran. That is why the pixels are compared below.
  EXPECT_EQ(geometryToolInput(PXGeometrySlot::VerticalPerspectiveCorrection)->getSize(), afterStraight);

  // The horizontal tool's input never includes the vertical correction; the
  // vertical tool's includes the horizontal one.
  const auto pixels = [](PXGeometrySlot slot) { return testsupport::pixelsOf(*geometryToolInput(slot)); };
  // Both inputs are read while all slots are filled. The lambda builds the input anew at each
  // call, so later calls see the slots as they are by then.
  const auto hInput = pixels(PXGeometrySlot::HorizontalPerspectiveCorrection);
  const auto vInput = pixels(PXGeometrySlot::VerticalPerspectiveCorrection);
  // Slots are emptied from the last to the first. If the horizontal tool's input changed here, it
  // would have contained the vertical correction.
  edits().setVerticalPerspectiveCorrectionFilter(nullptr);
  EXPECT_EQ(pixels(PXGeometrySlot::HorizontalPerspectiveCorrection), hInput);
  edits().setHorizontalPerspectiveCorrectionFilter(nullptr);
  EXPECT_EQ(pixels(PXGeometrySlot::VerticalPerspectiveCorrection), hInput) << "without h, v's input is straighten's";
  EXPECT_NE(vInput, hInput);

  for (const char* name : {"rotate2", "straight", "horizontalPerspectiveCorrection"}) {
    auto panel = open<PXGeometryPanelViewController>(name);
    ASSERT_NE(panel, nullptr);
    // These previews are 607 points high, 60 more than the crop tool's 547.
    EXPECT_EQ(panel->previewViewController()->view()->frame(), gfx::makeRect(0, 0, 375, 607)) << name;
    // The panel is closed and the work it left is finished before the next one opens on the same
    // root screen.
    panel->cancelAction();
    settle();
  }
}

// Each tool is opened, refuses to confirm and is cancelled; the slots are checked once at the end,
// so a change made by any of the four would be found there.
TEST_F(TurnToolsTest, WithoutAnImageNoToolChangesASlot) {
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  for (const char* name : {"rotate2", "straight", "horizontalPerspectiveCorrection", "verticalPerspectiveCorrection"}) {
    auto panel = open<PXGeometryPanelViewController>(name);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->canConfirm()) << name;
    // A refused confirm leaves the panel open, so it still has to be cancelled.
    EXPECT_FALSE(panel->confirmAction()) << name;
    panel->cancelAction();
    settle();
  }
  EXPECT_EQ(edits().rotateFilter(), nullptr);
  EXPECT_EQ(edits().straightFilter(), nullptr);
  EXPECT_EQ(edits().horizontalPerspectiveCorrectionFilter(), nullptr);
  EXPECT_EQ(edits().verticalPerspectiveCorrectionFilter(), nullptr);
}

// The three shots share one host and one window. Each panel is cancelled after its shot, so its
// edit is not stored and the next tool starts from the plain photo.
TEST_F(TurnToolsTest, Goldens) {
  loadPhoto(1200, 800, "chelsea.png");
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window);

  auto rotate = open<PXRotate2PanelViewController>("rotate2");
  // The turn comes first and the flip acts on the turned image. A quarter turn and a flip do not
  // commute, so the other order would give a different picture.
  press(*rotate, "left90");
  press(*rotate, "fliph");
  advanceTo(now() + 1.0);
  expectGolden(*host, "rotate2_left90_fliph");
  rotate->cancelAction();
  settle();

  auto straight = open<PXStraightPanelViewController>("straight");
  // The slider works in radians: 15 degrees are about 0.262.
  slide(*straight->slider(), 15 * kPi / 180);
  advanceTo(now() + 1.0);
  expectGolden(*host, "straight_15");
  straight->cancelAction();
  settle();

  auto h = open<PXPerspectiveCorrectionPanelViewController>("horizontalPerspectiveCorrection");
  // 20 degrees, about 0.349 radians. Only the horizontal tool has a golden image here.
  slide(*h->slider(), 20 * kPi / 180);
  advanceTo(now() + 1.0);
  expectGolden(*host, "horizontal_perspective_correction_20");
  h->cancelAction();
}

}  // namespace
