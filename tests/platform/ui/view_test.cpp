#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/pixel_pool.h"
#include "tests/platform/ui/ui_test_util.h"

namespace view_test {

using gfx::makeRect;
using ui::View;

class ViewTest : public uitest::UiTest {};

std::shared_ptr<View> makeView(double x, double y, double w, double h, int tag = 0) {
  auto v = std::make_shared<View>(makeRect(x, y, w, h));
  v->setTag(tag);
  return v;
}

std::vector<int> tags(const View& parent) {
  std::vector<int> out;
  for (const auto& v : parent.subviews()) out.push_back(v->tag());
  return out;
}

void expectPoint(gfx::Point actual, gfx::Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

void expectRect(const gfx::Rect& actual, const gfx::Rect& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
  EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST_F(ViewTest, SubviewOrderFollowsInsertsAndMoves) {
  auto parent = makeView(0, 0, 100, 100);
  auto a = makeView(0, 0, 10, 10, 1), b = makeView(0, 0, 10, 10, 2), c = makeView(0, 0, 10, 10, 3);
  auto d = makeView(0, 0, 10, 10, 4);
  parent->addSubview(a);
  parent->addSubview(b);
  parent->insertSubviewBelow(c, a.get());
  EXPECT_EQ(tags(*parent), (std::vector<int>{3, 1, 2}));
  parent->insertSubviewAbove(d, c.get());
  EXPECT_EQ(tags(*parent), (std::vector<int>{3, 4, 1, 2}));
  parent->insertSubviewAbove(c, b.get());  // moving a subview above a later sibling
  EXPECT_EQ(tags(*parent), (std::vector<int>{4, 1, 2, 3}));
  parent->insertSubviewBelow(b, d.get());
  EXPECT_EQ(tags(*parent), (std::vector<int>{2, 4, 1, 3}));
  parent->bringSubviewToFront(b.get());
  EXPECT_EQ(tags(*parent), (std::vector<int>{4, 1, 3, 2}));
  parent->sendSubviewToBack(c.get());
  EXPECT_EQ(tags(*parent), (std::vector<int>{3, 4, 1, 2}));
  parent->insertSubviewAt(a, 99);  // clamped: on top
  EXPECT_EQ(tags(*parent), (std::vector<int>{3, 4, 2, 1}));
  parent->addSubview(c);  // adding again brings to the front
  EXPECT_EQ(tags(*parent), (std::vector<int>{4, 2, 1, 3}));

  // Moving to another parent leaves the first.
  auto other = makeView(0, 0, 50, 50);
  other->addSubview(b);
  EXPECT_EQ(tags(*parent), (std::vector<int>{4, 1, 3}));
  EXPECT_EQ(b->superview(), other);
  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_TRUE(other->subviews().empty());
}

TEST_F(ViewTest, CyclesAreRefusedAndTagsFound) {
  auto root = makeView(0, 0, 100, 100, 1);
  auto child = makeView(0, 0, 50, 50, 2);
  auto grandchild = makeView(0, 0, 10, 10, 3);
  root->addSubview(child);
  child->addSubview(grandchild);

  fnd::LogCapture log;
  grandchild->addSubview(root);
  child->addSubview(child);
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(child->superview(), root);

  EXPECT_EQ(root->viewWithTag(3), grandchild);
  EXPECT_EQ(root->viewWithTag(1), root);
  EXPECT_EQ(child->viewWithTag(1), nullptr);  // only at or below
  EXPECT_TRUE(grandchild->isDescendantOf(root.get()));
  EXPECT_FALSE(root->isDescendantOf(grandchild.get()));
}

TEST_F(ViewTest, FrameCenterBoundsAndTransformAgree) {
  auto v = makeView(10, 20, 100, 50);
  EXPECT_EQ(v->center(), (gfx::Point{60, 45}));
  EXPECT_EQ(v->bounds(), makeRect(0, 0, 100, 50));
  v->setTransform(gfx::AffineTransform::makeScale(2, 2));
  EXPECT_EQ(v->frame(), makeRect(-40, -5, 200, 100));  // grows about its center
  EXPECT_EQ(v->bounds(), makeRect(0, 0, 100, 50));
  v->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
  expectRect(v->frame(), makeRect(35, -5, 50, 100));
  v->setTransform({});
  v->setBounds(makeRect(30, 40, 60, 50));  // scrolling and resizing keep the center
  EXPECT_EQ(v->frame(), makeRect(30, 20, 60, 50));
}

// Window -> A (rotated a quarter turn) -> B (scaled 2x), plus a sibling C.
TEST_F(ViewTest, PointsAndRectsConvertThroughNestedTransforms) {
  auto window = makeWindow();
  auto a = makeView(100, 100, 100, 100);
  auto b = makeView(10, 10, 20, 20);
  auto c = makeView(0, 0, 50, 50);
  a->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2));  // (x, y) -> (-y, x)
  b->setTransform(gfx::AffineTransform::makeScale(2, 2));
  window->addSubview(a);
  window->addSubview(c);
  a->addSubview(b);

  // B (15, 10) -> A: 2 * ((15, 10) - (10, 10)) + (20, 20) = (30, 20);
  // A -> window: turn (30, 20) - (50, 50) = (-20, -30) into (30, -20), add (150, 150).
  expectPoint(b->convertPointToView({15, 10}, nullptr), {180, 130});
  expectPoint(b->convertPointToView({15, 10}, a.get()), {30, 20});
  expectPoint(b->convertPointToView({15, 10}, c.get()), {180, 130});
  expectPoint(b->convertPointFromView({180, 130}, nullptr), {15, 10});
  expectPoint(c->convertPointFromView({15, 10}, b.get()), {180, 130});
  // B's bounds: 40 x 40 on screen about its center (10, 10) -> (20, 20) in A -> (180, 120).
  expectRect(b->convertRectToView(b->bounds(), nullptr), makeRect(160, 100, 40, 40));
  expectRect(b->convertRectFromView(makeRect(160, 100, 40, 40), nullptr), b->bounds());

  // A scroll offset moves what is inside by minus the offset.
  c->setBounds(makeRect(0, 30, 50, 50));
  auto d = makeView(0, 40, 10, 10);
  c->addSubview(d);
  expectPoint(d->convertPointToView({0, 0}, nullptr), {0, 10});
}

struct ResizeCase {
  const char* name;
  ui::AutoresizingMask mask;
  gfx::Rect expected;
};

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  using namespace ui::Autoresizing;
  // Child (10, 20, 30, 40) in 100 x 100: margins left 10, right 60, top 20, bottom 40.
  // The parent grows to 200 x 150: +100 across, +50 down.
  const ResizeCase cases[] = {
      {"none", None, makeRect(10, 20, 30, 40)},
      {"left", FlexibleLeftMargin, makeRect(110, 20, 30, 40)},
      {"right", FlexibleRightMargin, makeRect(10, 20, 30, 40)},
      {"width", FlexibleWidth, makeRect(10, 20, 130, 40)},
      {"left+right", FlexibleLeftMargin | FlexibleRightMargin, makeRect(10 + 100.0 * 10 / 70, 20, 30, 40)},
      {"left+width+right", FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, makeRect(20, 20, 60, 40)},
      {"top+height", FlexibleTopMargin | FlexibleHeight, makeRect(10, 20 + 50.0 * 20 / 60, 30, 40 + 50.0 * 40 / 60)},
      {"bottom", FlexibleBottomMargin, makeRect(10, 20, 30, 40)},
      {"width+height", FlexibleWidth | FlexibleHeight, makeRect(10, 20, 130, 90)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = makeView(0, 0, 100, 100);
    auto child = makeView(10, 20, 30, 40);
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(makeRect(0, 0, 200, 150));
    expectRect(child->frame(), c.expected);
  }

  // A view kept centred by its four flexible margins stays centred, and the
  // change reaches grandchildren through a resized child.
  auto screen = makeView(0, 0, 375, 667);
  auto badge = makeView(159.5, 305.5, 56, 56);
  badge->setAutoresizingMask(45);
  auto panel = makeView(0, 0, 375, 100);
  panel->setAutoresizingMask(FlexibleWidth);
  auto inner = makeView(0, 0, 375, 10);
  inner->setAutoresizingMask(FlexibleWidth);
  screen->addSubview(badge);
  screen->addSubview(panel);
  panel->addSubview(inner);
  screen->setFrame(makeRect(0, 0, 750, 1334));
  expectRect(badge->frame(), makeRect((750 - 56) / 2.0, (1334 - 56) / 2.0, 56, 56));
  EXPECT_DOUBLE_EQ(inner->frame().width(), 750);

  // A parent that does not autoresize leaves its subviews alone.
  panel->setAutoresizesSubviews(false);
  panel->setFrame(makeRect(0, 0, 100, 100));
  EXPECT_DOUBLE_EQ(inner->frame().width(), 750);
}

class CountingView : public View {
 public:
  using View::View;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    ++draws;
    drawnRect = rect;
    context.setFillColor(gfx::Color::rgb(1, 0, 0, 0.5));
    context.fillRect(makeRect(bounds().minX(), bounds().minY(), 1, 1));
  }
  int draws = 0;
  gfx::Rect drawnRect;
};

TEST_F(ViewTest, ContentIsRedrawnOnlyWhenMarkedOrResized) {
  auto v = std::make_shared<CountingView>(makeRect(0, 0, 10, 5));
  EXPECT_EQ(v->contents(), nullptr);
  v->displayIfNeeded();
  ASSERT_NE(v->contents(), nullptr);
  EXPECT_EQ(v->draws, 1);
  EXPECT_EQ(v->contentsGeneration(), 1u);
  EXPECT_EQ(v->contents()->pixelWidth(), 20);  // screen scale 2
  EXPECT_EQ(v->contents()->pixelHeight(), 10);
  EXPECT_EQ(v->contents()->scale(), 2);

  // Cairo's own premultiplied words, as they stand: B, G, R, A bytes.
  const uint8_t* px = v->contents()->data();
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0);
  EXPECT_NEAR(px[2], 128, 1);
  EXPECT_NEAR(px[3], 128, 1);
  EXPECT_EQ(px[2 * 4 + 3], 0);  // the point covers 2 x 2 pixels only

  v->displayIfNeeded();
  v->setAlpha(0.5);
  v->setCenter({40, 40});
  v->setBounds(makeRect(3, 0, 10, 5));  // scrolled, same size
  v->displayIfNeeded();
  EXPECT_EQ(v->draws, 1);

  v->setNeedsDisplay();
  v->displayIfNeeded();
  EXPECT_EQ(v->draws, 2);
  EXPECT_EQ(v->drawnRect, makeRect(3, 0, 10, 5));
  // The bounds' origin is the bitmap's top-left corner.
  EXPECT_NEAR(v->contents()->data()[3], 128, 1);

  v->setBounds(makeRect(3, 0, 20, 5));
  v->displayIfNeeded();
  EXPECT_EQ(v->draws, 3);
  EXPECT_EQ(v->contents()->pixelWidth(), 40);
  EXPECT_EQ(v->contentsGeneration(), 3u);
}

TEST_F(ViewTest, OnlyViewsThatDrawGetBitmapsAndHiddenOnesWait) {
  auto window = makeWindow();
  auto plain = makeView(0, 0, 50, 50);
  auto shown = std::make_shared<CountingView>(makeRect(0, 0, 10, 10));
  auto hiddenParent = makeView(0, 0, 50, 50);
  auto hidden = std::make_shared<CountingView>(makeRect(0, 0, 10, 10));
  window->addSubview(plain);
  plain->addSubview(shown);
  window->addSubview(hiddenParent);
  hiddenParent->addSubview(hidden);
  hiddenParent->setHidden(true);

  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(plain->contents(), nullptr);
  EXPECT_EQ(plain->contentsGeneration(), 0u);
  EXPECT_EQ(shown->draws, 1);
  EXPECT_EQ(hidden->draws, 0);

  plain->setNeedsDisplay();
  hiddenParent->setHidden(false);
  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(plain->contents(), nullptr);
  EXPECT_EQ(shown->draws, 1);
  EXPECT_EQ(hidden->draws, 1);

  // A view without drawing may still show an image as it is.
  auto image = gfx::Image::createFromPixels(std::vector<uint8_t>(4 * 4, 255).data(), 8, 2, 2,
                                            gfx::PixelLayout::RGBAPremultiplied);
  plain->setContents(image);
  EXPECT_EQ(plain->contents(), image);
  EXPECT_EQ(plain->contentsGeneration(), 1u);
}

// Fills its bounds with a colour at half strength: over what a part held
// before, that would show as another colour than over a part cleared first.
class PaintingView : public View {
 public:
  using View::View;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    drawnRects.push_back(rect);
    // Unmatched: the cut to the part must hold all the same.
    context.restoreGState();
    context.setFillColor(colour);
    context.fillRect(bounds());
  }
  // Marks nothing now; says what to draw once asked.
  void markLater(std::optional<gfx::Rect> part) {
    later = part;
    setNeedsDisplayCheck();
  }
  void willDisplay() override {
    if (later) setNeedsDisplayInRect(*later);
    later.reset();
  }
  gfx::Color colour = gfx::Color::rgb(1, 0, 0, 0.5);
  std::vector<gfx::Rect> drawnRects;
  std::optional<gfx::Rect> later;
};

// The bitmap's pixels (B, G, R, A words) of blue and red at half strength.
constexpr uint32_t kHalfRed = 0x80800000;
constexpr uint32_t kHalfBlue = 0x80000080;

uint32_t pixelAt(const gfx::Image& image, int x, int y) {
  uint32_t word;
  std::memcpy(&word, image.data() + size_t(y) * image.stride() + size_t(x) * 4, 4);
  return word;
}

// Which pixels hold blue: each row of the bitmap as a string of 'b' and '.'.
std::vector<std::string> bluePixels(const gfx::Image& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    std::string row;
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const uint32_t p = pixelAt(image, x, y);
      row += p == kHalfBlue ? 'b' : p == kHalfRed ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ViewTest, APartMarkedIsDrawnAgainAloneOverWhatWasDrawn) {
  auto v = std::make_shared<PaintingView>(makeRect(0, 0, 6, 4));
  v->displayIfNeeded();
  ASSERT_NE(v->contents(), nullptr);
  ASSERT_EQ(pixelAt(*v->contents(), 0, 0), kHalfRed);
  const std::shared_ptr<const gfx::Image> before = v->contents();

  // At scale 2 the part grows to whole pixels: x 4.6 to 8.6 is pixels 4 to
  // 8, y 2.4 to 4.4 rows 2 to 4; a second part adds up to the box around
  // both.
  v->colour = gfx::Color::rgb(0, 0, 1, 0.5);
  v->setNeedsDisplayInRect(makeRect(2.3, 1.2, 2, 1));
  v->setNeedsDisplayInRect(makeRect(3, 2, 1, 0.1));
  EXPECT_TRUE(v->needsDisplay());
  v->displayIfNeeded();
  ASSERT_EQ(v->drawnRects.size(), 2u);
  EXPECT_EQ(v->drawnRects.back(), makeRect(2, 1, 2.5, 1.5));
  EXPECT_EQ(v->contentsGeneration(), 2u);
  const std::vector<std::string> expected = {
      "............",  //
      "............",  //
      "....bbbbb...",  // cleared before it was drawn: blue over nothing
      "....bbbbb...",  //
      "....bbbbb...",  //
      "............",  //
      "............",  //
      "............",  //
  };
  EXPECT_EQ(bluePixels(*v->contents()), expected);
  // The bitmap shown before is left as it was (a compositor compares the
  // next one with it).
  EXPECT_EQ(bluePixels(*before), std::vector<std::string>(8, "............"));

  // Marks that reach nothing of the bounds, or are no rectangles, draw
  // nothing.
  v->setNeedsDisplayInRect(makeRect(0, 0, 0, 3));
  v->setNeedsDisplayInRect(makeRect(NAN, 0, 1, 1));
  v->setNeedsDisplayInRect(makeRect(0, INFINITY, 1, 1));
  EXPECT_FALSE(v->needsDisplay());
  v->setNeedsDisplayInRect(makeRect(7, 0, 2, 2));
  v->displayIfNeeded();
  EXPECT_EQ(v->drawnRects.size(), 2u);
  EXPECT_EQ(v->contentsGeneration(), 2u);

  // A view that learns what changed only when asked: nothing, then a part.
  v->markLater(std::nullopt);
  EXPECT_TRUE(v->needsDisplay());
  v->displayIfNeeded();
  EXPECT_FALSE(v->needsDisplay());
  EXPECT_EQ(v->drawnRects.size(), 2u);
  v->colour = gfx::Color::rgb(1, 0, 0, 0.5);
  v->markLater(makeRect(4, 1, 1, 0.5));
  v->displayIfNeeded();
  ASSERT_EQ(v->drawnRects.size(), 3u);
  EXPECT_EQ(v->drawnRects.back(), makeRect(4, 1, 1, 0.5));
  EXPECT_EQ(bluePixels(*v->contents())[2], "....bbbb....");
}

// Whatever moves every pixel, or leaves no bitmap of the view's own to keep,
// draws the whole view however little was marked.
TEST_F(ViewTest, APartIsDrawnWholeWhenTheBitmapCannotBeKept) {
  const auto image = gfx::Image::createFromPixels(std::vector<uint8_t>(12 * 8 * 4, 0).data(), 12 * 4, 12, 8,
                                                  gfx::PixelLayout::RGBAPremultiplied);
  const struct {
    const char* what;
    std::function<void(PaintingView&)> change;
    gfx::Rect drawn;
  } cases[] = {
      {"all marked too", [](PaintingView& v) { v.setNeedsDisplay(); }, makeRect(0, 0, 6, 4)},
      {"resized", [](PaintingView& v) { v.setBounds(makeRect(0, 0, 7, 4)); }, makeRect(0, 0, 7, 4)},
      {"another scale", [](PaintingView& v) { v.setContentScaleFactor(3); }, makeRect(0, 0, 6, 4)},
      {"scrolled", [](PaintingView& v) { v.setBounds(makeRect(1, 0, 6, 4)); }, makeRect(1, 0, 6, 4)},
      {"an image shown meanwhile", [&](PaintingView& v) { v.setContents(image); }, makeRect(0, 0, 6, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = std::make_shared<PaintingView>(makeRect(0, 0, 6, 4));
    v->displayIfNeeded();
    v->colour = gfx::Color::rgb(0, 0, 1, 0.5);
    v->setNeedsDisplayInRect(makeRect(1, 1, 1, 1));
    c.change(*v);
    v->displayIfNeeded();
    ASSERT_EQ(v->drawnRects.size(), 2u);
    EXPECT_EQ(v->drawnRects.back(), c.drawn);
    const auto& shown = *v->contents();
    EXPECT_EQ(pixelAt(shown, 0, 0), kHalfBlue);
    EXPECT_EQ(pixelAt(shown, shown.pixelWidth() - 1, shown.pixelHeight() - 1), kHalfBlue);
  }
}

// A large view that draws nothing (a window, a container) takes no bitmap of
// its size to find that out; a large view that draws gets its bitmap, and
// once known to draw is drawn once a display.
TEST_F(ViewTest, ALargeViewThatDrawsNothingTakesNoBitmapOfItsSize) {
  auto largeBuffersTaken = [] {
    const gfx::PixelPool::Counters counters = gfx::PixelPool::counters();
    return counters.freshBuffers + counters.reusedBuffers;
  };
  auto plain = makeView(0, 0, 375, 667);
  const uint64_t before = largeBuffersTaken();
  plain->displayIfNeeded();
  EXPECT_EQ(plain->contents(), nullptr);
  EXPECT_EQ(largeBuffersTaken(), before);

  auto drawing = std::make_shared<CountingView>(makeRect(0, 0, 375, 667));
  drawing->displayIfNeeded();
  ASSERT_NE(drawing->contents(), nullptr);
  EXPECT_EQ(drawing->contents()->pixelWidth(), 750);
  EXPECT_EQ(largeBuffersTaken(), before + 1);
  EXPECT_NEAR(drawing->contents()->data()[3], 128, 1);
  EXPECT_EQ(drawing->contents()->data()[2 * 4 + 3], 0);
  const int draws = drawing->draws;
  drawing->setNeedsDisplay();
  drawing->displayIfNeeded();
  EXPECT_EQ(drawing->draws, draws + 1);
}

TEST_F(ViewTest, SceneRevisionMovesWithEveryVisibleChange) {
  auto parent = makeView(0, 0, 100, 100);
  auto child = makeView(0, 0, 10, 10);
  parent->addSubview(child);
  parent->layoutIfNeeded();
  const std::function<void()> changes[] = {
      [&] { child->setHidden(true); },
      [&] { child->setCornerRadius(4); },
      [&] { child->setShadowOpacity(0.5); },
      [&] { child->setBorderWidth(1); },
      [&] { child->setAlpha(0.5); },
      [&] { child->setCenter({20, 20}); },
      [&] { child->setBackgroundColor(gfx::Color::white(1)); },
      [&] { child->setNeedsDisplay(); },
      [&] { parent->sendSubviewToBack(child.get()); },
      [&] { child->removeFromSuperview(); },
      [&] { parent->addSubview(child); },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    const uint64_t before = ui::sceneRevision();
    changes[i]();
    EXPECT_NE(ui::sceneRevision(), before) << "change " << i;
  }
  const uint64_t settled = ui::sceneRevision();
  (void)child->frame();
  (void)child->presentationAlpha();
  parent->layoutIfNeeded();
  EXPECT_EQ(ui::sceneRevision(), settled);
}

class LayoutView : public View {
 public:
  using View::View;
  void layoutSubviews() override { ++layouts; }
  int layouts = 0;
};

TEST_F(ViewTest, LayoutRunsOnceWhenMarked) {
  auto parent = std::make_shared<LayoutView>(makeRect(0, 0, 100, 100));
  auto child = std::make_shared<LayoutView>(makeRect(0, 0, 10, 10));
  parent->addSubview(child);
  parent->layoutIfNeeded();
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);
  EXPECT_EQ(child->layouts, 1);
  parent->setCenter({70, 70});  // a move is no resize
  child->setFrame(makeRect(0, 0, 20, 10));
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);
  EXPECT_EQ(child->layouts, 2);
}

}  // namespace
