// The geometry tools' shared contract and the crop tool: the tables, the
// display fit, the starting rectangles, the drags with their limits, the
// rectangle handed back in photo pixels, and the confirm into the crop slot
// (with cancel, reopening, undo, redo and reset around it), on the root
// screen of the default 375 x 667 screen at scale 2.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/geometry/geometry_filters.h"
#include "filters/register_filters.h"
#include "panels/geometry/crop2_panel.h"
#include "panels/geometry/register_geometry_panels.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "shell/panel_gadget.h"
#include "tests/panels/geometry/geometry_tool_test.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace crop2_panel_test {

using Rect = PXCrop2PreviewView::CropRect;
using geometrytest::findItem;
using geometrytest::photo;

// Compares the four fields one by one, so a failure shows which of them is off, and `what` tells
// which case it was. A tolerance of 0 demands exact equality.
void expectRect(const Rect& got, const Rect& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.width, want.width, tolerance) << what;
  EXPECT_NEAR(got.height, want.height, tolerance) << what;
}

// The two lookups fail differently: an unknown number becomes "error", but an unknown or empty
// name becomes 0, which is also the number of "none_mini". A caller cannot tell a bad name from
// that item.
TEST(CropTables, TypesNamesAndRatios) {
  const std::vector<std::pair<int, std::string>> names = {
      {0, "none_mini"}, {1, "free"}, {2, "original"}, {3, "square"}, {4, "5x4"},   {5, "4x3"},
      {6, "3x2"},       {7, "16x10"}, {8, "5x3"},     {9, "16x9"},   {10, "4x5"}, {11, "3x4"},
      {12, "2x3"},      {13, "10x16"}, {14, "3x5"},   {15, "9x16"}};
  for (const auto& [type, name] : names) {
    EXPECT_EQ(PXCrop2PanelViewController::cropAspectRatioTypeToString(type), name);
    EXPECT_EQ(PXCrop2PanelViewController::stringToCropAspectRatioType(name), type);
  }
  EXPECT_EQ(PXCrop2PanelViewController::cropAspectRatioTypeToString(16), "error");
  EXPECT_EQ(PXCrop2PanelViewController::cropAspectRatioTypeToString(-1), "error");
  EXPECT_EQ(PXCrop2PanelViewController::stringToCropAspectRatioType("7x7"), 0);
  EXPECT_EQ(PXCrop2PanelViewController::stringToCropAspectRatioType(""), 0);

  // The bar: the four words first, then upright before landscape, every type once.
  const auto& items = PXCrop2PanelViewController::barItems();
  // Maps a position in the bar to its type number, since the two orders differ: position 4 holds
  // type 10 ("4x5"), while type 4 ("5x4") comes at position 10.
  const int barTypes[16] = {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 8, 9};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(PXCrop2PanelViewController::stringToCropAspectRatioType(items[i].internalName), barTypes[i]) << i;
  }

  const gfx::Size image{4000, 3000};
  // Ratios are height over width, the reverse of how the names read: "5x4" is 4 / 5 = 0.8 and
  // "4x5" is 1.25. "original" takes its value from the image, 3000 / 4000 = 0.75, and -1 stands
  // for no fixed ratio.
  const double ratios[16] = {-1,   -1,    0.75, 1,    0.8, 0.75,      2.0 / 3, 0.625,
                             0.6, 0.5625, 1.25, 4.0 / 3, 1.5, 1.6, 5.0 / 3, 16.0 / 9};
  for (int type = 0; type < 16; ++type) {
    EXPECT_DOUBLE_EQ(getAspectRatioFromCropAspectRatioType(type, image), ratios[type]) << type;
  }
  EXPECT_EQ(getAspectRatioFromCropAspectRatioType(16, image), -1);
  EXPECT_EQ(getAspectRatioFromCropAspectRatioType(-3, image), -1);
  EXPECT_EQ(getAspectRatioFromCropAspectRatioType(2, {0, 0}), -1) << "no division by an empty image";
}

// The view is given in points and the result is in display pixels. The room is the view times the
// scale less 40 pixels on each side: 375 x 547 gives 750 - 80 = 670 by 1094 - 80 = 1014. The image
// is scaled by the smallest of 1, 670 / width and 1014 / height, so 300 x 200 stays as it is. A 30
// x 30 view has 60 - 80 pixels left, less than nothing, and the result is an empty size.
TEST(GeometryContract, DisplayFitLeavesAMarginAndNeverEnlarges) {
  const gfx::Size crop{375, 547};
  struct Case {
    gfx::Size image;
    gfx::Size view;
    gfx::Size want;
  } cases[] = {
      {{4000, 3000}, crop, {670, 502.5}},
      {{300, 200}, crop, {300, 200}},
      {{3000, 4000}, crop, {670, 670 * 4.0 / 3}},  // 893.3 < 1014: still the width
      {{1000, 4000}, crop, {1014 / 4.0, 1014}},   // the height limits
      {{4000, 3000}, {375, 607}, {670, 502.5}},
      {{0, 3000}, crop, {0, 0}},
      {{4000, 3000}, {30, 30}, {0, 0}},  // no room inside the margin
  };
  for (const Case& c : cases) {
    const gfx::Size got = PXGeometryPreviewView::displayFitSize(c.image, c.view, 2);
    EXPECT_DOUBLE_EQ(got.width, c.want.width) << c.image.width << " x " << c.image.height;
    EXPECT_DOUBLE_EQ(got.height, c.want.height) << c.image.width << " x " << c.image.height;
  }
}

// The flags form a growing prefix of the order crop, rotate, straighten, horizontal, vertical. A
// tool's own flag has to stay false, or its preview would apply the stored edit beneath the one
// being made. The horizontal correction counts as coming before the vertical one.
TEST(GeometryContract, EachToolsInputRunsThroughTheSlotsBeforeItsOwn) {
  using S = PXGeometrySlot;
  struct Row {
    S slot;
    PXGeometryInputFlags want;
  } rows[] = {
      {S::Rotate, {true, false, false, false, false}},
      {S::Straight, {true, true, false, false, false}},
      {S::HorizontalPerspectiveCorrection, {true, true, true, false, false}},
      {S::VerticalPerspectiveCorrection, {true, true, true, true, false}},
  };
  for (const Row& row : rows) {
    const PXGeometryInputFlags f = geometryInputFlags(row.slot);
    EXPECT_EQ(f.crop, row.want.crop);
    EXPECT_EQ(f.rotate, row.want.rotate);
    EXPECT_EQ(f.straight, row.want.straight);
    EXPECT_EQ(f.hCorrection, row.want.hCorrection);
    EXPECT_EQ(f.vCorrection, row.want.vCorrection);
  }
}

class CropTest : public geometrytest::GeometryToolTest {
 protected:
  // Display pixels per point, 2 on the default screen. Touches are in points while the crop
  // rectangle is in display pixels, so the tests below convert between them with this.
  static double s() { return screenScale(); }

  std::shared_ptr<PXCrop2PanelViewController> openCrop() { return open<PXCrop2PanelViewController>("crop2"); }

  // Touches through the window; the preview lies at the window's origin.
  void drag(gfx::Point from, gfx::Point to, int steps = 8) {
    // Sends one Began, then evenly spaced moves, then Ended at the place of the last move, so the
    // release adds no movement. The view handles the drag as several small changes and has to end
    // up with the right total.
    window->handleTouch(0, ui::TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
      const double t = double(i) / steps;
      window->handleTouch(0, ui::TouchPhase::Moved, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    window->handleTouch(0, ui::TouchPhase::Ended, to);
  }
  // A display-pixel point of the shown image, in window points.
  static gfx::Point atDisplay(const PXCrop2PreviewView& view, double x, double y) {
    // The origin is in display pixels too, so it is added before dividing by the scale. For the
    // 4000 x 3000 photo, (0, 0) becomes (40, 295.75) / 2 = (20, 147.875) in window points.
    const gfx::Point o = view.displayOrigin();
    return {(o.x + x) / s(), (o.y + y) / s()};
  }
  void tapItem(PXCrop2PanelViewController& panel, const std::string& name) {
    auto item = panel.actionBar()->getChooseListItem(name);
    // A failed ASSERT leaves only this helper, not the test that called it; the test carries on
    // with its next step.
    ASSERT_NE(item, nullptr) << name;
    // The bar scrolls, and the tap goes to the item's place on the screen, so the item is brought
    // into view first, without animation, so that its position is final when it is touched.
    panel.actionBar()->scrollView()->scrollRectToVisible(item->frame(), false);
    touchMiddleOf(*item);
    advanceTo(now() + 0.1);  // the item's action follows its release
  }
  void confirm(PXPanelViewController& panel) {
    // Presses the button in the panel's gadget instead of calling confirmAction(), so the wiring
    // from button to panel is tested too. The panel may be closed once this returns.
    auto item = findItem(*panel.panelGadget()->view(), "confirm");
    ASSERT_NE(item, nullptr);
    touchMiddleOf(*item);
    settle();
    advanceTo(now() + 0.5);
  }
};

// Every ratio item finds its icon under the name it asks for first: opening
// the panel logs no missing image (it logged one per ratio before finding
// the plain name), and no item falls back to the error icon.
TEST_F(CropTest, OpeningFindsEveryItemsIconAtTheFirstName) {
  loadPhoto(400, 300);
  // The capture has to exist before the panel opens, because the icons are looked up while the
  // panel is being built.
  fnd::LogCapture log;
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(log.countContaining("no image named"), 0u);
  const auto error = ui::imageNamed("res_error");
  for (const auto& entry : PXCrop2PanelViewController::barItems()) {
    const auto item = panel->actionBar()->getChooseListItem(entry.internalName);
    ASSERT_NE(item, nullptr) << entry.internalName;
    ASSERT_NE(item->image(), nullptr) << entry.internalName;
    EXPECT_NE(item->image(), error) << entry.internalName;
  }
  panel->cancelAction();
}

// A ratio type starts as the largest rectangle of that shape inside the displayed image, centred.
// "free" and, on its own photo, "original" start as the whole image, and "none_mini" has no
// rectangle at all.
TEST_F(CropTest, ThePreviewFitsThePhotoAndStartsEachTypeWhereItShould) {
  loadPhoto(4000, 3000);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame(), gfx::makeRect(0, 0, 375, 547)) << "60 points shorter than the preview area";
  EXPECT_EQ(view->shownImageSize(), (gfx::Size{4000, 3000})) << "the full-size photo itself";
  EXPECT_EQ(view->displaySizeOfImage(), (gfx::Size{670, 502.5}));
  EXPECT_EQ(view->displayOrigin(), (gfx::Point{40, (1094 - 502.5) / 2})) << "centred";
  EXPECT_EQ(panel->cropAspectRatioType(), 0);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none_mini");
  EXPECT_EQ(view->getAreaIndexOfTouchPoint(atDisplay(*view, 0, 0)), -1) << "no rectangle to take hold of";

  tapItem(*panel, "free");
  expectRect(view->cropRectInternal(), {0, 0, 670, 502.5}, 1e-9, "free");
  tapItem(*panel, "3x2");
  EXPECT_EQ(panel->cropAspectRatioType(), 6);
  // The width limits: 670 * 2 / 3 = 446.667 high, which leaves (502.5 - 446.667) / 2 = 27.917
  // above and below.
  expectRect(view->cropRectInternal(), {0, 27.9166, 670, 446.6667}, 1e-3, "3x2");
  tapItem(*panel, "9x16");
  // Here the height limits: 502.5 * 9 / 16 = 282.66 wide, which leaves 193.67 on either side.
  expectRect(view->cropRectInternal(), {(670 - 502.5 * 9 / 16) / 2, 0, 502.5 * 9 / 16, 502.5}, 1e-9, "9x16");
  tapItem(*panel, "original");
  expectRect(view->cropRectInternal(), {0, 0, 670, 502.5}, 1e-9, "original");

  // The whole displayed image is the whole photo.
  tapItem(*panel, "free");
  // getCropRect() scales display pixels back to photo pixels, here by 4000 / 670. The tolerance of
  // 0 shows that rounding loses no pixel at the far edges.
  const Rect all = view->getCropRect();
  expectRect(all, {0, 0, 4000, 3000}, 0, "getCropRect of the whole");
}

// Each case starts from a fresh rectangle, drags once and checks which part was held as well as
// where the rectangle ended. Among the indices used here, 0 is the top left corner, 2 the bottom
// right corner, 5 the right edge and 8 the inside.
TEST_F(CropTest, DragsMoveAndResizeWithinTheirLimits) {
  loadPhoto(4000, 3000);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  ASSERT_NE(view, nullptr);
  // The smallest side is 60 points, which is 120 display pixels at scale 2.
  const double S = 60 * s();
  EXPECT_EQ(view->minimumSide(), S);

  struct Case {
    const char* what;
    const char* type;
    gfx::Point from;  // display pixels
    gfx::Point by;    // display pixels
    Rect want;
    int index;  // what the touch took hold of
  };
  // A corner moves by the drag's distance and does not jump to the finger: held at (25, 25) and
  // dragged by (100, 60), it lands on (100, 60). A full-size "free" rectangle has no room to move,
  // so dragging its inside changes nothing. With a locked ratio the shorter side meets the minimum
  // first: "3x2" stops at a height of 120 and a width of 180. A locked type has no edge handles,
  // so touching the middle of its edge moves the whole rectangle.
  const Case cases[] = {
      {"free corner, even inside the rectangle", "free", {25, 25}, {100, 60}, {100, 60, 570, 442.5}, 0},
      {"free edge", "free", {670, 250}, {-200, 0}, {0, 0, 470, 502.5}, 5},
      {"free inside", "free", {200, 200}, {50, 50}, {0, 0, 670, 502.5}, 8},
      {"free corner past the minimum", "free", {670, 502.5}, {-800, -800}, {0, 0, S, S}, 2},
      {"free corner past the border", "free", {0, 0}, {-300, -300}, {0, 0, 670, 502.5}, 0},
      {"locked corner along the diagonal", "3x2", {670, 474.58}, {-150, -100}, {0, 27.9167, 520, 346.667}, 2},
      {"locked edge middle moves the rectangle", "3x2", {335, 27.92}, {0, 20}, {0, 47.9167, 670, 446.667}, 8},
      {"locked corner stops at the minimum", "3x2", {670, 474.58}, {-900, -600}, {0, 27.9167, 180, 120}, 2},
      {"locked rectangle moved against the border", "square", {335, 251}, {-400, 400}, {0, 0, 502.5, 502.5}, 8},
  };
  for (const Case& c : cases) {
    // Tapping the item already chosen keeps the rectangle as it was dragged. Going through
    // "none_mini" drops it, so that the next tap builds the starting rectangle again, which
    // matters for the "free" cases in a row.
    tapItem(*panel, "none_mini");
    tapItem(*panel, c.type);
    const gfx::Point from = atDisplay(*view, c.from.x, c.from.y);
    drag(from, {from.x + c.by.x / s(), from.y + c.by.y / s()});
    EXPECT_EQ(view->currentTouchAreaIndex(), c.index) << c.what;
    expectRect(view->cropRectInternal(), c.want, 0.01, c.what);
    const Rect r = view->cropRectInternal();
    // These limits hold whatever the case expects: the rectangle stays on the image and no side
    // goes below the minimum. The 1e-9 only allows for rounding in floating point.
    EXPECT_GE(r.x, 0) << c.what;
    EXPECT_GE(r.y, 0) << c.what;
    EXPECT_LE(r.x + r.width, 670 + 1e-9) << c.what;
    EXPECT_LE(r.y + r.height, 502.5 + 1e-9) << c.what;
    EXPECT_GE(std::min(r.width, r.height), S - 1e-9) << c.what;
  }
}

// Repeated drags must not let a locked shape drift, so the ratio is checked after shrinking and
// again after the rectangle has been stopped by a border.
TEST_F(CropTest, ALockedCornerKeepsItsRatioExactlyAndIgnoresCrossDrags) {
  loadPhoto(4000, 3000);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  tapItem(*panel, "square");
  // Shrink from the top-left corner, then push it out past the left border.
  gfx::Point at = atDisplay(*view, 83.75, 0);
  // 100 points are 200 display pixels, so the square shrinks from 502.5 to 302.5 and its top left
  // corner goes from (83.75, 0) to (283.75, 200).
  drag(at, {at.x + 100, at.y + 100});
  Rect r = view->cropRectInternal();
  EXPECT_NEAR(r.width, r.height, 1e-9);
  at = atDisplay(*view, r.x, r.y);
  // The opposite corner is fixed, so the square can grow by 200 pixels before it meets the top and
  // by 283.75 before it meets the left side. The top stops it first, and both sides have to stop
  // together to keep the ratio.
  drag(at, {at.x - 300, at.y - 30});
  r = view->cropRectInternal();
  EXPECT_DOUBLE_EQ(r.width, r.height) << "the ratio exact at the border";
  EXPECT_TRUE(r.x == 0 || r.y == 0) << "stopped at a border";
  EXPECT_DOUBLE_EQ(r.x + r.width, 83.75 + 502.5) << "the opposite corner stays";

  // At right angles to the diagonal: nothing changes, _lastPoint stays.
  const Rect before = view->cropRectInternal();
  at = atDisplay(*view, before.x + before.width, before.y + before.height);
  window->handleTouch(0, ui::TouchPhase::Began, at);
  // The square's diagonal runs along (1, 1), and (10, -10) has no part in that direction: 10 - 10
  // = 0.
  window->handleTouch(0, ui::TouchPhase::Moved, {at.x + 10, at.y - 10});
  expectRect(view->cropRectInternal(), before, 0, "cross drag");
  EXPECT_EQ(view->lastPoint(), at);
  window->handleTouch(0, ui::TouchPhase::Ended, {at.x + 10, at.y - 10});

  // Handles: 60 px corners; only "free" has the 40 px edge handles.
  EXPECT_EQ(std::floor(30 * s()), 60);
  EXPECT_EQ(std::floor(20 * s()), 40);
}

TEST_F(CropTest, GetCropRectStaysOnThePhotoAndAStoredRectangleIsHeldInside) {
  loadPhoto(4000, 3000);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  // The rectangle is given in photo pixels and leaves the 4000 x 3000 photo on three sides: it
  // starts at -50, reaches across to 8950 and down to 3390. The view has to bring it inside before
  // showing it or handing it back.
  view->setCropAspectRatioType_cropRect(1, {-50, 2990, 9000, 400});
  const Rect r = view->cropRectInternal();
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x + r.width, 670);
  EXPECT_LE(r.y + r.height, 502.5);
  const Rect c = view->getCropRect();
  // The rectangle handed back has at least one pixel each way and consists of whole pixels, so it
  // can be used as an image size without further checks.
  EXPECT_GE(c.width, 1);
  EXPECT_GE(c.height, 1);
  EXPECT_LE(c.x + c.width, 4000);
  EXPECT_LE(c.y + c.height, 3000);
  EXPECT_EQ(c.x, std::floor(c.x));
  EXPECT_EQ(c.width, std::floor(c.width));
}

TEST_F(CropTest, APhotoSmallerThanTheMinimumSideKeepsTheRectangleInside) {
  loadPhoto(90, 60);  // 45 x 30 points on screen
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  EXPECT_EQ(view->displaySizeOfImage(), (gfx::Size{90, 60})) << "never enlarged";
  // The usual minimum would be 120 pixels, more than this photo is high. It drops to the shorter
  // side, 60, since otherwise no rectangle could satisfy both the minimum and the border.
  EXPECT_EQ(view->minimumSide(), 60);
  tapItem(*panel, "free");
  const gfx::Point at = atDisplay(*view, 90, 60);
  // The drag is 80 display pixels each way. The width would fall to 10 and is held at 60; the
  // height is already at its minimum and cannot shrink.
  drag(at, {at.x - 40, at.y - 40});
  EXPECT_EQ(view->currentTouchAreaIndex(), 2);
  expectRect(view->cropRectInternal(), {0, 0, 60, 60}, 1e-9, "shrunk to the image's shorter side");
  const Rect c = view->getCropRect();
  EXPECT_LE(c.x + c.width, 90);
  EXPECT_LE(c.y + c.height, 60);
}

// The steps build on each other: the slot stays empty through a cancel and an empty confirm, is
// filled by the dragged crop, and is then reopened, so their order matters.
TEST_F(CropTest, ConfirmStoresTheCropAndCancelResetUndoRedoBehave) {
  loadPhoto(4000, 3000);
  // A copy of the pixels, taken before any panel opens, to compare with the preview after the
  // cancel.
  const auto previewBefore = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());

  // Cancel after editing: slot and preview as before.
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  tapItem(*panel, "free");
  auto view = panel->cropPreviewView();
  gfx::Point at = atDisplay(*view, 0, 0);
  drag(at, {at.x + 50, at.y + 40});
  auto cancel = findItem(*panel->panelGadget()->view(), "cancel");
  ASSERT_NE(cancel, nullptr);
  // With no target view the rectangle comes out in window coordinates, which is what handleTouch
  // expects.
  const gfx::Rect cr = cancel->convertRectToView(cancel->bounds(), nullptr);
  window->handleTouch(0, ui::TouchPhase::Began, {cr.midX(), cr.midY()});
  window->handleTouch(0, ui::TouchPhase::Ended, {cr.midX(), cr.midY()});
  settle();
  EXPECT_EQ(edits().cropFilter(), nullptr);
  EXPECT_EQ(testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), previewBefore);

  // "none_mini" right away leaves the slot empty.
  panel = openCrop();
  confirm(*panel);
  // Confirming "none_mini" is accepted and closes the panel, but puts no filter into the slot.
  EXPECT_TRUE(panel->isClosed());
  EXPECT_EQ(edits().cropFilter(), nullptr);

  // "free" with a dragged corner: -1 and the rectangle in whole photo pixels.
  panel = openCrop();
  view = panel->cropPreviewView();
  tapItem(*panel, "free");
  at = atDisplay(*view, 670, 502.5);
  // 134 of 670 and 100.5 of 502.5 are both a fifth, so four fifths of the photo remain: 3200 x
  // 2400.
  drag(at, {at.x - 67, at.y - 50.25});  // 134 x 100.5 display pixels in
  const Rect dragged = view->getCropRect();
  expectRect(dragged, {0, 0, 3200, 2400}, 0, "dragged");
  EXPECT_TRUE(panel->canConfirm());
  confirm(*panel);
  ASSERT_NE(edits().cropFilter(), nullptr);
  const PXFilterParameterValueContainer& stored = *edits().cropFilter()->parameterValueContainer();
  EXPECT_EQ(stored.getIntValueForParameter("cropAspectRatioType"), 1);
  // The stored ratio is the table's -1 for a type with no fixed shape; the type number beside it
  // tells "free" from "none_mini".
  EXPECT_EQ(stored.getFloatValueForParameter("aspectRatio"), -1);
  // Each key is declared, so that a record brings it back held to its row.
  for (const std::string& key : stored.parameterNames()) {
    const auto row = edits().cropFilter()->parameterRow(key);
    ASSERT_TRUE(row) << key << " has no row";
    EXPECT_EQ(row->type, stored.valueForParameter(key)->type()) << key;
  }
  const auto rect = stored.getFloat32CArrayValueForParameter("cropRect");
  // The order is x, y, width, height. The values are whole numbers that a 32-bit float holds
  // exactly, so they can be compared without a tolerance.
  ASSERT_TRUE(rect && rect->size() == 4);
  EXPECT_EQ(std::vector<float>(rect->begin(), rect->end()), (std::vector<float>{0, 0, 3200, 2400}));
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  ASSERT_NE(result, nullptr);
  // Only the shape is compared, as the preview need not have the crop's full size; the tolerance
  // covers sides rounded to whole pixels.
  EXPECT_NEAR(double(result->getWidth()) / result->getHeight(), 4.0 / 3, 0.01);
  EXPECT_EQ(edits().count(), 0u) << "no history step";

  // Reopened: the same rectangle and item; tapping the chosen item keeps a moved rectangle.
  panel = openCrop();
  view = panel->cropPreviewView();
  EXPECT_EQ(panel->cropAspectRatioType(), 1);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "free");
  expectRect(view->getCropRect(), dragged, 0, "reopened");
  at = atDisplay(*view, 100, 100);
  // The reopened rectangle is 536 x 402 in a 670 x 502.5 image, so a move of 40 display pixels
  // fits and really changes it. Without that, the next check would prove nothing.
  drag(at, {at.x + 20, at.y + 20});
  const Rect moved = view->cropRectInternal();
  tapItem(*panel, "free");
  expectRect(view->cropRectInternal(), moved, 0, "the chosen item again");
  panel->cancelAction();
  settle();
  // The first value is x. It would no longer be 0 if the move had reached the slot.
  EXPECT_EQ(edits().cropFilter()->parameterValueContainer()->getFloat32CArrayValueForParameter("cropRect")->front(), 0)
      << "a cancelled move keeps the stored crop";

  // Undo and redo leave the slot; the edit stack's reset empties it.
  const auto slot = edits().cropFilter();
  edits().undo();
  settle();
  edits().redo();
  settle();
  // Compares the filter object itself, so replacing it with an equal one would fail as well.
  EXPECT_EQ(edits().cropFilter(), slot);
  edits().reset();
  EXPECT_EQ(edits().cropFilter(), nullptr);
}

TEST_F(CropTest, WithoutAnImageConfirmChangesNothing) {
  // No photo at all: the preview shows nothing, nothing divides by zero.
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->displaySizeOfImage(), (gfx::Size{0, 0}));
  tapItem(*panel, "free");
  drag({100, 100}, {150, 150});
  const Rect c = view->getCropRect();
  // With no image the rectangle is empty; the minimum of one pixel applies only when there is a
  // photo.
  EXPECT_EQ(c.width, 0);
  EXPECT_FALSE(panel->canConfirm());
  // confirmAction() has to refuse by itself, since a caller may not have asked canConfirm() first.
  EXPECT_FALSE(panel->confirmAction());
  EXPECT_EQ(edits().cropFilter(), nullptr);
  panel->cancelAction();
}

TEST_F(CropTest, GoldenOfThreeByTwoWithADraggedCorner) {
  // At 1200 x 900 the photo has the same 4:3 shape as in the other tests and is still larger than
  // the room, so it too is shown at 670 x 502.5 and the corner of "3x2" lies at the same place.
  PXCoreDataManager::sharedSingleton().setOriginalImage(photo(1200, 900, "coffee.png"));
  edits().reset();
  root->hideLogo();
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window);
  auto panel = openCrop();
  ASSERT_NE(panel, nullptr);
  auto view = panel->cropPreviewView();
  tapItem(*panel, "3x2");
  const gfx::Point at = atDisplay(*view, 670, 474.58);
  // In display pixels this is (-120, -80), which lies along the 3:2 diagonal, so the rectangle
  // becomes 550 x 366.67.
  drag(at, {at.x - 60, at.y - 40});
  advanceTo(now() + 1.0);
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  // The comparison is made at half the shot's width and height, so the stored image has a quarter
  // of its pixels.
  const auto half = gfx::scaleImage(*shot, shot->pixelWidth() / 2, shot->pixelHeight() / 2, 1);
  const fnd::Data pixels = half->copyPixels(gfx::PixelLayout::RGBX);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), half->pixelWidth(), half->pixelHeight());
  EXPECT_TRUE(testsupport::matchesGolden(image, "crop2_3x2_dragged", 3));
  panel->cancelAction();
}

}  // namespace
