// The frame panel's preview: the closed form of its starting zoom and
// offset, and the view's zoom limits and reports.

#include "tests/panels/frame_panel_test_util.h"

namespace frame_preview_test {

using namespace frametest;

// The expected zoom is the larger of the two window-to-source ratios, and the offset is half of
// what then overflows. For 640 x 480 in a 320 x 320 window the ratios are 0.5 and 2/3, so the zoom
// is 2/3, the scaled width 426.67 and the x offset 53.33. A window or source with a zero side
// gives zoom 0 and no offset, even when the other side is not zero.
TEST(FrameScrollStart, ClosedFormCentresTheSmallestCoveringZoom) {
  struct Case {
    gfx::Size source, window;
    double zoom;
    gfx::Point offset;
  };
  for (const Case& c : {Case{{640, 480}, {480, 480}, 1, {80, 0}}, Case{{480, 640}, {480, 480}, 1, {0, 80}},
                        Case{{640, 480}, {320, 320}, 2.0 / 3, {(640 * 2.0 / 3 - 320) / 2, 0}},
                        Case{{640, 480}, {0, 480}, 0, {0, 0}}, Case{{0, 0}, {100, 100}, 0, {0, 0}}}) {
    const PXFrameScrollStart s = frameScrollStart(c.source, c.window);
    EXPECT_DOUBLE_EQ(s.zoom, c.zoom) << c.source.width << "x" << c.source.height;
    EXPECT_NEAR(s.offset.x, c.offset.x, 1e-9);
    EXPECT_NEAR(s.offset.y, c.offset.y, 1e-9);
  }
}

// The view takes its window in device pixels but holds frames and offsets in points, so the checks
// multiply or divide by the screen scale e before comparing.
TEST_F(FramePanelsTest, PreviewViewZoomsWithinItsLimitsAndReportsEveryChange) {
  auto view = PXPreviewView::makePreviewView<PXFramePreviewView>(gfx::makeRect(0, 0, 375, 600));
  ASSERT_NE(view, nullptr);
  const double e = screenScale();
  auto recorder = std::make_shared<DelegateRecorder>();

  // No window: zoom 0 and offset (0, 0).
  view->setSizeofOriginalPreviewImage({640, 480});
  view->setInitScrollAreaRect(gfx::makeRect(0, 0, 0, 0));
  EXPECT_EQ(view->getZoomScale(), 0);
  EXPECT_EQ(view->getContentOffset(), (gfx::Point{0, 0}));

  // The view agrees with the closed form (offsets in device pixels).
  struct Case {
    gfx::Size source;
    gfx::Rect window;
  };
  // The last two cases have a fractional zoom. 640 x 960 in 300 x 500 is limited by height (0.5208
  // against 0.4688), and 750 x 500 in 730 x 200 by width (0.9733 against 0.4).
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
  view->setInitScrollAreaRect(gfx::makeRect(80, 0, 480, 480));
  EXPECT_EQ(view->getZoomScale(), 1);
  EXPECT_EQ(view->getContentOffset().x * e, 80);
  view->setDelegate(recorder);
  // The starting zoom z0 is 1 here, so 10 is held to 3 and 0.1 is raised to 1.
  view->setZoomScale(10);
  EXPECT_EQ(view->getZoomScale(), 3);
  view->setZoomScale(0.1);
  EXPECT_EQ(view->getZoomScale(), 1);
  const int afterZoom = recorder->reports;
  EXPECT_GE(afterZoom, 2);
  // At zoom 1 the image overflows its window by 160 pixels across and by nothing down, yet y = 7
  // is kept: an offset set by code is not pulled back into the overflow.
  view->setContentOffset({12, 7});
  EXPECT_EQ(view->getContentOffset(), (gfx::Point{12, 7}));
  EXPECT_GT(recorder->reports, afterZoom);
  // An empty window takes the inner scroll view away, so a caller has to expect null from
  // imageScrollView() afterwards.
  view->setInitScrollAreaRect({});
  EXPECT_EQ(view->imageScrollView(), nullptr);
}

}  // namespace
