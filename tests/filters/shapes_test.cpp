/*
 * Tests shape lookup by name, the drawing of shapes and the patterns made by repeating them as
 * stamps. Names are turned into class names and looked up in registries, so the fixture registers
 * the classes before each test. Stamp positions are first checked as numbers from the layout and
 * then as pixels on a canvas. Drawings go to bitmap contexts, and pixelsOf copies them into one
 * tightly packed form that the pixel checks share. Refused input is judged by the return value,
 * the background left behind and the number of log lines captured.
 */
#include "filters/frame/shapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "tests/support/golden_picture.h"

namespace shapes_test {

struct Pixels {
  int width = 0;
  int height = 0;
  fnd::Data bytes;  // premultiplied RGBA, first row on top

  // Row y starts y * width pixels in, with no padding between rows. Coordinates are not checked,
  // so callers keep x below width and y below height.
  const uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<size_t>(y) * width + x) * 4; }
  uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
};

Pixels pixelsOf(const gfx::Image& image) {
  return {image.pixelWidth(), image.pixelHeight(), image.copyPixels(gfx::PixelLayout::RGBAPremultiplied)};
}

// The byte buffer must have its full size before readPixels fills it. The stride of width * 4
// gives the packed rows that Pixels::at counts on.
Pixels pixelsOf(const gfx::BitmapContext& context) {
  Pixels p{context.width(), context.height(), fnd::Data(static_cast<size_t>(context.width()) * context.height() * 4)};
  context.readPixels(p.bytes.data(), static_cast<size_t>(context.width()) * 4, gfx::PixelLayout::RGBAPremultiplied);
  return p;
}

// The tests rely on a new context being transparent: alpha above zero then marks what has been
// drawn.
std::shared_ptr<gfx::BitmapContext> canvas(int w, int h) {
  return gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBAPremultiplied);
}

::testing::AssertionResult onlyColour(const Pixels& p, std::array<uint8_t, 4> rgba) {
  // Stops at the first channel that is more than one step off and names its place, so a failure
  // reports one pixel instead of thousands. A picture without pixels passes.
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = p.at(x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(px[c] - rgba[c]) > 1) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c << " is "
                                               << int(px[c]) << ", not " << int(rgba[c]);
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The order matters: an index here picks the cell in the golden sheet, so moving a name moves its
// stamp. The length matters too, since it must equal the number of registered shape classes.
const std::vector<std::string> kShapeNames = {
    "shapeCircle",  "shapeSquare",         "shapeRoundCornerSquare",  "shapeRhombus",
    "shapeRoundCornerRhombus", "shapeTriangle", "shapeHandStandTriangle", "shapeHexagon",
    "shapeRoundCornerHexagon", "shapeOctagon", "shapeRoundCornerOctagon", "shapePentagram",
    "shapeFlower",  "shapeHeart",          "shapeYinYang",            "shapeHelix"};

class ShapesTest : public ::testing::Test {
 protected:
  // Registration runs again before every test of the process, yet the lookup test expects exactly
  // as many names as the list has. Registering a class twice must therefore not add a second
  // entry.
  void SetUp() override { registerShapeAndPatternClasses(); }
};

// The rule is "PX" plus the name with its first letter made a capital. The name ends at an
// embedded NUL, which is why that case passes an explicit length of 16. Of a 300-letter name 255
// letters are used, so the result is 257 characters long with the prefix.
TEST_F(ShapesTest, ClassNamesFollowTheInternalNameRule) {
  const struct {
    std::string internal, expected;
  } cases[] = {
      {"shapeFlower", "PXShapeFlower"},
      {"patternPlaid", "PXPatternPlaid"},
      {"ShapeHeart", "PXShapeHeart"},  // a capital stays as it is
      {"9shape", "PX9shape"},          // so does a digit
      {"", "PX"},
      {std::string("shapeCircle\0Evil", 16), "PXShapeCircle"},
      {std::string(300, 'a'), "PXA" + std::string(254, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(PXShape::getClassNameFromInternalName(c.internal), c.expected) << c.internal;
}

TEST_F(ShapesTest, NamesSelectRegisteredClassesOnly) {
  for (const auto& name : kShapeNames) EXPECT_NE(PXShape::shapeWithInternalName(name), nullptr) << name;
  EXPECT_EQ(fnd::ClassRegistry<PXShape>::shared().names().size(), kShapeNames.size());
  // The cast proves that the concrete class was made; a mere null check would accept another
  // pattern class.
  ASSERT_NE(std::dynamic_pointer_cast<PXPatternPlaid>(PXPattern::patternWithInternalName("patternPlaid")), nullptr);

  // Capturing starts after the successful lookups, so the six lines counted below belong to the
  // four shape names and two pattern names that are refused. Shapes and patterns have separate
  // name spaces: patternPlaid is no shape, and shapeCircle is no pattern.
  fnd::LogCapture log;
  for (const char* name : {"shapeStar", "shape", "../shapeCircle", "patternPlaid"}) {
    EXPECT_EQ(PXShape::shapeWithInternalName(name), nullptr) << name;
  }
  EXPECT_EQ(PXPattern::patternWithInternalName("pattern"), nullptr);
  EXPECT_EQ(PXPattern::patternWithInternalName("shapeCircle"), nullptr);
  EXPECT_EQ(log.count(), 6u);
}

// The leftmost and rightmost columns that the shape covers, with the box
// placed 20 pixels in from each side of a larger context.
std::pair<int, int> horizontalExtent(const PXShape& shape, double box) {
  // The margin keeps a shape that spills over its box visible: it shows as a left value below 0 or
  // a right value of at least the box size, where a canvas of the box's own size would clip it.
  const int margin = 20;
  auto context = canvas(static_cast<int>(box) + 2 * margin, static_cast<int>(box) + 2 * margin);
  context->setFillColor(gfx::Color::rgb(0, 0, 0));
  context->translateCTM(margin, margin);
  shape.drawInContext_size_scaleFactor_fill(*context, {box, box}, 1.0, true);
  const Pixels p = pixelsOf(*context);
  // Both start beyond the opposite edge, so the first covered pixel replaces them. If nothing is
  // drawn in a box of 200, the result is 220 and -21, which fails the checks that follow.
  int left = p.width, right = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The threshold skips the faintest antialiased pixels, which would otherwise widen the
      // extent.
      if (p.alpha(x, y) > 8) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return {left - margin, right - margin};
}

TEST_F(ShapesTest, SymmetricShapesSpanTheBoxWidthAtScaleOne) {
  for (const char* name :
       {"shapeCircle", "shapeSquare", "shapeRhombus", "shapeTriangle", "shapePentagram", "shapeFlower"}) {
    // A box of 200 covers columns 0 to 199 once the margin is taken off; one column of slack
    // allows for antialiased tips and edges.
    const auto [left, right] = horizontalExtent(*PXShape::shapeWithInternalName(name), 200);
    EXPECT_NEAR(left, 0, 1) << name;
    EXPECT_NEAR(right, 199, 1) << name;
  }
}

TEST_F(ShapesTest, ShapesAreUprightOnAPlainContext) {
  // The heart's lobes and the triangle's base are on top as a person sees
  // the bitmap: its first rows.
  auto widthOfRow = [](const Pixels& p, int y) {
    // Counts pixels more than about half covered. The background is clear in both images, so alpha
    // alone tells the shape from its surroundings.
    int n = 0;
    for (int x = 0; x < p.width; ++x) n += p.alpha(x, y) > 128;
    return n;
  };
  const auto heart = PXShape::shapeWithInternalName("shapeHeart")
                         ->createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
                             {100, 100}, 0.9, gfx::Color::clear(), gfx::Color::rgb(1, 0, 0), true);
  // Row 30 crosses the broad upper part and row 75 the part near the tip, so a heart drawn upside
  // down fails the comparison.
  const Pixels h = pixelsOf(*heart);
  // Two lobes: the middle column dips between them near the top.
  EXPECT_GT(widthOfRow(h, 30), widthOfRow(h, 75));
  const auto triangle = PXShape::shapeWithInternalName("shapeHandStandTriangle")
                            ->createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
                                {100, 100}, 0.9, gfx::Color::clear(), gfx::Color::rgb(1, 0, 0), true);
  const Pixels t = pixelsOf(*triangle);
  // The triangle stands on its point, so its width shrinks downwards; drawn the other way up, row
  // 80 would be the wider one.
  EXPECT_GT(widthOfRow(t, 20), 3 * widthOfRow(t, 80));
}

TEST_F(ShapesTest, CreatedImageCopiesTheShapeColourOverTheBackground) {
  // At scale 0.5 the circle covers the middle pixel (20, 15) but leaves (2, 2) to the opaque blue
  // background, so the two pixels show the shape and its surroundings separately.
  const auto image = PXShape::shapeWithInternalName("shapeCircle")
                         ->createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
                             {40, 30}, 0.5, gfx::Color::rgb(0, 0, 1), gfx::Color::clear(), true);
  ASSERT_NE(image, nullptr);
  const Pixels p = pixelsOf(*image);
  ASSERT_EQ(p.width, 40);
  ASSERT_EQ(p.height, 30);
  // Copy mode: a transparent shape colour cuts a hole instead of vanishing.
  EXPECT_EQ(p.alpha(20, 15), 0);
  EXPECT_EQ(p.alpha(2, 2), 255);
  EXPECT_EQ(p.at(2, 2)[2], 255);

  // A width of zero gives a null image and one log line. The class is constructed directly, so no
  // name lookup is involved in the count.
  fnd::LogCapture log;
  EXPECT_EQ(PXShapeCircle().createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
                {0, 10}, 1, gfx::Color::clear(), gfx::Color::clear(), true),
            nullptr);
  EXPECT_EQ(log.count(), 1u);
}

// ---------------------------------------------------------------- stamp layouts

TEST_F(ShapesTest, CrossLayoutOfCirclesForty) {
  // The stamp side is 640 / 40 = 16 and the step along a row 640 / 20 = 32. Rows are 16 apart,
  // which makes 40 of them: 20 even rows of 20 stamps and 20 odd rows of 21.
  const auto layout = PXPattern::stampLayout({640, 640}, 40, "distributionCross", 20);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.stampSide, 16);
  ASSERT_EQ(layout.origins.size(), 20u * 20 + 20u * 21);
  // The index runs on across rows, so the loop also fixes the order of the origins: row by row,
  // left to right.
  size_t i = 0;
  for (int row = 0; row < 40; ++row) {
    const bool odd = row % 2 == 1;
    const int n = odd ? 21 : 20;
    for (int k = 0; k < n; ++k, ++i) {
      // Even rows start at 8 and odd rows at -8, half a step apart. The extra stamp of an odd row
      // starts at -8 + 32 * 20 = 632 and hangs over the right edge.
      ASSERT_DOUBLE_EQ(layout.origins[i].x, (odd ? -8 : 8) + 32 * k) << row << " " << k;
      ASSERT_DOUBLE_EQ(layout.origins[i].y, 16 * row) << row << " " << k;
    }
  }
}

TEST_F(ShapesTest, GridLayoutOfHelixesTwenty) {
  const auto layout = PXPattern::stampLayout({640, 640}, 20, "distributionGrid", 20);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.stampSide, 32);
  ASSERT_EQ(layout.origins.size(), 400u);
  for (size_t i = 0; i < layout.origins.size(); ++i) {
    // Index 45 is column 5 of row 2, so its origin is (160, 64). The row comes from an integer
    // division, which must happen before the result becomes a double.
    EXPECT_DOUBLE_EQ(layout.origins[i].x, 32.0 * (i % 20));
    EXPECT_DOUBLE_EQ(layout.origins[i].y, 32.0 * (i / 20));
  }
}

TEST_F(ShapesTest, BeehiveLayoutTen) {
  // The distance scale of 10 gives a step of 660 / 10 = 66 along a row. Rows lie closer together,
  // at 66 times half the square root of 3, the spacing of a triangular grid.
  const auto layout = PXPattern::stampLayout({660, 660}, 1, "distributionBeehive", 10);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.stampSide, 69);
  const double F = 66 * 0.8660254037844387;
  EXPECT_NEAR(F, 57.1577, 1e-4);
  ASSERT_EQ(layout.origins.size(), 7u * 10 + 6u * 11);  // 13 rows
  size_t i = 0;
  for (int row = 0; row < 13; ++row) {
    const bool odd = row % 2 == 1;
    for (int k = 0; k < (odd ? 11 : 10); ++k, ++i) {
      // Odd rows start 33 to the left of even ones, half of the 66 step, and need an eleventh
      // stamp to reach the right edge.
      ASSERT_NEAR(layout.origins[i].x, (odd ? -30 : 3) + 66 * k, 1e-9);
      // The first row starts above zero by 0.55 of a row height, at -31.4367. Row 12 starts at
      // 11.45 * F, about 654.5, which is still inside 660; a further row would start outside.
      ASSERT_NEAR(layout.origins[i].y, -0.55 * F + row * F, 1e-9);
    }
  }
  EXPECT_NEAR(layout.origins.front().y, -31.4367, 1e-4);
}

TEST_F(ShapesTest, CrossStampsLandWhereTheLayoutSays) {
  // Row k of the layout counts from the canvas's bottom edge.
  auto context = canvas(640, 640);
  // The name carries the same scales as the 40/20 cross layout above, so stamps are 16 wide and 32
  // apart, and the first one has its centre at (16, 8).
  ASSERT_TRUE(PXPattern::drawPatternNamed(*context, {640, 640}, gfx::Color::rgb(0, 0, 0),
                                          {gfx::Color::rgb(1, 1, 1)}, "pattern_shapeCircle_40_distributionCross_20",
                                          true));
  const Pixels p = pixelsOf(*context);
  // Takes y upwards from the bottom edge and flips it for the top-first rows: a height of 8 reads
  // row 631. White stamps on black make the red channel enough to tell them apart.
  auto white = [&](double x, double yUp) { return p.at(int(x), 639 - int(yUp))[0] > 200; };
  EXPECT_TRUE(white(16, 8));      // row 0, first stamp
  // The last stamp of row 0, with its centre at x = 624.
  EXPECT_TRUE(white(16 + 32 * 19, 8));
  EXPECT_FALSE(white(32, 8));     // between stamps of row 0
  EXPECT_TRUE(white(32, 16 + 8));  // row 1 is shifted half a step
  EXPECT_TRUE(white(0, 16 + 8));   // and starts half off the canvas
  EXPECT_TRUE(white(16, 16 * 39 + 8 - 16));  // row 38
  EXPECT_FALSE(white(16, 16 * 39 + 8));      // row 39 is odd: nothing at x = 16
  // Row 39's second stamp starts at -8 + 32 = 24, so its centre is at x = 32.
  EXPECT_TRUE(white(32, 16 * 39 + 8));
}

TEST_F(ShapesTest, PlaidBandsCycleColoursAndMultiply) {
  // The side of 590 takes 29 bands whose centres are 20 apart, from 15 to 575, and the gap after
  // the last one still has its centre inside, at 585.
  auto context = canvas(590, 590);
  const std::vector<gfx::Color> colours = {gfx::Color::rgb(1, 0.5, 0.5), gfx::Color::rgb(0.5, 1, 0.5),
                                           gfx::Color::rgb(0.5, 0.5, 1)};
  ASSERT_TRUE(PXPattern::drawPatternNamed(*context, {590, 590}, gfx::Color::white(1), colours, "patternPlaid", true));
  const Pixels p = pixelsOf(*context);
  // Flips y as in the stamp test. The strip at 5 lies before the first band, so y = 5 meets
  // vertical bands alone and x = 5 horizontal ones alone.
  auto rgb = [&](int x, int yUp) {
    const uint8_t* px = p.at(x, 589 - yUp);
    return std::array<int, 3>{px[0], px[1], px[2]};
  };
  EXPECT_EQ(rgb(5, 5), (std::array<int, 3>{255, 255, 255}));  // no band
  for (int i = 0; i < 29; ++i) {
    // The three colours repeat along the bands: band 3 has the first colour again and band 28 the
    // second.
    const gfx::Color& c = colours[i % 3];
    const int mid = 15 + 20 * i;
    const std::array<int, 3> band = {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                                     int(std::lround(c.b * 255))};
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(rgb(mid, 5)[ch], band[ch], 1) << "vertical band " << i;
      EXPECT_NEAR(rgb(5, mid)[ch], band[ch], 1) << "horizontal band " << i;
    }
    EXPECT_EQ(rgb(mid + 10, 5), (std::array<int, 3>{255, 255, 255})) << "gap after band " << i;
  }
  // Where bands cross they multiply: band 0 over band 1.
  EXPECT_NEAR(rgb(15, 35)[0], 128, 2);
  // At (15, 35) vertical band 0, (1, 0.5, 0.5), meets horizontal band 1, (0.5, 1, 0.5). Their
  // product (0.5, 0.5, 0.25) gives 128, 128 and 64. Green and red alone would not show that blue
  // is multiplied twice.
  EXPECT_NEAR(rgb(15, 35)[1], 128, 2);
  EXPECT_NEAR(rgb(15, 35)[2], 64, 2);
}

// ---------------------------------------------------------------- refusals

TEST_F(ShapesTest, BadPatternNamesLeaveTheBackgroundAndOneLogLine) {
  const char* names[] = {
      "pattern_shapeCircle_40_distributionCross",       // too few fields
      "pattern_",                                        // far too few
      "pattern_shapeCircle_0_distributionGrid_20",      // stamp scale 0
      "pattern_shapeCircle_-4_distributionCross_20",    // negative stamp scale
      "pattern_shapeCircle_40_distributionGrid_0",      // distance scale 0
      "pattern_shapeCircle_40_distributionBeehive_-1",  // negative distance scale
      "pattern_shapeCircle_abc_distributionGrid_20",    // not a number
      "pattern_shapeCircle_nan_distributionGrid_20",    // not a finite number
      "pattern_shapeCircle_40_distributionGrid_1e9",    // far more stamps than pixels
      "pattern_shapeCircle_100000_distributionGrid_20", // stamps under a pixel
      "pattern_shapeStar_40_distributionGrid_20",       // no such shape
      "pattern_../../x_40_distributionGrid_20",         // not a class name at all
      "patternTartan",                                   // no such pattern class
      "xpattern_shapeCircle_40_distributionCross_20",    // "pattern_" only counts at the start
  };
  for (const char* name : names) {
    // A new canvas and log capture for each name keep the background or the log line of one
    // refusal from counting for the next.
    auto context = canvas(64, 64);
    fnd::LogCapture log;
    // A refused pattern returns false but still paints the background, so a frame with a bad name
    // comes out blue here and not transparent.
    EXPECT_FALSE(PXPattern::drawPatternNamed(*context, {64, 64}, gfx::Color::rgb(0, 0, 1),
                                             {gfx::Color::rgb(1, 0, 0)}, name, true))
        << name;
    EXPECT_EQ(log.count(), 1u) << name;
    EXPECT_TRUE(onlyColour(pixelsOf(*context), {0, 0, 255, 255})) << name;
  }
}

// A frame's pattern name is read once, when its record is loaded: what a
// record may hold, and what the parser makes of it.
TEST_F(ShapesTest, PatternNamesParseOnceIntoTheirFields) {
  // The distance scale of 2.5 shows that the scales may be fractions. The first field after
  // "pattern_" names the shape, and the last one is the distance scale.
  const auto stamp = PXPatternName::parse("pattern_shapeHeart_40_distributionCross_2.5");
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(stamp->stamped);
  EXPECT_EQ(stamp->shapeName, "shapeHeart");
  EXPECT_EQ(stamp->shapeScale, 40);
  EXPECT_EQ(stamp->distributionName, "distributionCross");
  EXPECT_EQ(stamp->distributionScale, 2.5);
  const auto plaid = PXPatternName::parse("patternPlaid");
  ASSERT_TRUE(plaid);
  EXPECT_FALSE(plaid->stamped);
  EXPECT_EQ(plaid->patternInternalName, "patternPlaid");
  // The prefix counts at the start of the name alone, so this parses as the plain name of a
  // pattern class. Parsing does not ask whether such a class exists; isDrawableName does and
  // refuses it below.
  EXPECT_FALSE(PXPatternName::parse("xpattern_shapeHeart_40_distributionCross_2")->stamped);

  struct Case {
    const char* name;
    bool drawable;
  };
  const Case cases[] = {
      {"pattern_shapeHeart_40_distributionCross_20", true},
      {"patternPlaid", true},
      {"pattern_shapeHeart_40_distributionCross", false},
      {"pattern_shapeHeart_4x_distributionCross_20", false},
      {"pattern_shapeStar_40_distributionCross_20", false},
      {"xpattern_shapeHeart_40_distributionCross_20", false},
      {"patternTartan", false},
      {"", false},
  };
  // Being drawable takes more than correct fields: shapeStar has all of them but no registered
  // class. The answer thus depends on the registration done in SetUp.
  for (const Case& c : cases) EXPECT_EQ(PXPatternName::isDrawableName(c.name), c.drawable) << c.name;
}

TEST_F(ShapesTest, AnUnknownDistributionDrawsTheBackgroundOnly) {
  auto context = canvas(32, 32);
  fnd::LogCapture log;
  // Unlike the refused names above, an unknown distribution returns true: the name is well formed,
  // there are just no positions to stamp.
  EXPECT_TRUE(PXPattern::drawPatternNamed(*context, {32, 32}, gfx::Color::rgb(0, 1, 0), {gfx::Color::rgb(1, 0, 0)},
                                          "pattern_shapeCircle_4_distributionSpiral_4", true));
  EXPECT_TRUE(onlyColour(pixelsOf(*context), {0, 255, 0, 255}));
  EXPECT_EQ(log.count(), 1u);
}

TEST_F(ShapesTest, AnEmptyColourListDrawsTheBackgroundOnly) {
  for (const char* name : {"pattern_shapeCircle_4_distributionGrid_4", "patternPlaid"}) {
    auto context = canvas(32, 32);
    fnd::LogCapture log;
    // The return value is left open here; the background and the single log line are what the test
    // holds fixed, for stamped and plain patterns alike.
    PXPattern::drawPatternNamed(*context, {32, 32}, gfx::Color::rgb(1, 0, 0), {}, name, true);
    EXPECT_TRUE(onlyColour(pixelsOf(*context), {255, 0, 0, 255})) << name;
    EXPECT_EQ(log.count(), 1u) << name;
  }
}

TEST_F(ShapesTest, ShapesLeaveTheCallersStateAsTheyFoundIt) {
  // The yin-yang sets its own colours and line width, the helix its line
  // width; the next drawing of the caller must not see them.
  auto context = canvas(40, 40);
  context->setFillColor(gfx::Color::rgb(0, 1, 0));
  // At scale 0.5 both shapes stay clear of the corners, so the pixels read below show the small
  // rectangle or nothing.
  PXShapeYinYang().drawInContext_size_scaleFactor_fill(*context, {40, 40}, 0.5, true);
  PXShapeHelix().drawInContext_size_scaleFactor_fill(*context, {40, 40}, 0.5, true);
  context->fillRect(gfx::makeRect(0, 0, 4, 4));
  const Pixels p = pixelsOf(*context);
  EXPECT_EQ(p.at(1, 1)[1], 255);
  EXPECT_EQ(p.at(1, 1)[0], 0);
  // Drawn in the box flipped, the rectangle is still in the caller's space.
  EXPECT_EQ(p.alpha(1, 38), 0);
}

// Four floats make a colour, and the result has the smaller of the declared count and the whole
// colours available. Seven floats hold one whole colour, so two declared give one and a log line.
// Declaring fewer than there are is no error, and a negative count acts as zero.
TEST_F(ShapesTest, PatternColoursAreReadOnlyAsFarAsTheyGo) {
  const std::vector<float> two = {1, 0, 0, 1, 0, 0, 1, 0.5f};
  const struct {
    size_t floats;
    int declared;
    size_t expected;
    size_t logLines;
  } cases[] = {
      {8, 2, 2, 0}, {8, 1, 1, 0}, {8, 5, 2, 1}, {7, 2, 1, 1}, {8, 0, 0, 0}, {8, -3, 0, 0}, {0, 4, 0, 1},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    const auto colours =
        PXPattern::colorArrayFromComponents(std::span<const float>(two.data(), c.floats), c.declared);
    EXPECT_EQ(colours.size(), c.expected) << c.floats << " floats, " << c.declared << " declared";
    EXPECT_EQ(log.count(), c.logLines) << c.floats << " floats, " << c.declared << " declared";
  }
  const auto colours = PXPattern::colorArrayFromComponents(two, 2);
  // The second colour comes from floats 4 to 7 and keeps its blue at 1 beside an alpha of 0.5, so
  // the components are not multiplied by alpha.
  EXPECT_EQ(colours[1], gfx::Color::rgb(0, 0, 1, 0.5));
}

// ---------------------------------------------------------------- how they look

::testing::AssertionResult matchesGolden(const gfx::Image& image, const std::string& name, int tolerance) {
  return testsupport::matchesGoldenPicture(image, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / (name + ".png"),
                                           {tolerance});
}

TEST_F(ShapesTest, SixteenShapesFilledAndStrokedMatchTheGolden) {
  // Top four rows filled, bottom four stroked, each stamp made as the
  // patterns make theirs and laid on white.
  const int cell = 48;
  auto sheet = canvas(4 * cell, 8 * cell);
  sheet->setFillColor(gfx::Color::white(1));
  // Stamps have a clear background, so without the white base the comparison would involve
  // transparent pixels.
  sheet->fillRect(gfx::makeRect(0, 0, 4 * cell, 8 * cell));
  for (size_t i = 0; i < kShapeNames.size(); ++i) {
    const auto shape = PXShape::shapeWithInternalName(kShapeNames[i]);
    ASSERT_NE(shape, nullptr);
    for (int stroked = 0; stroked < 2; ++stroked) {
      const auto stamp = shape->createImageSize_scaleFactor_backgroundColor_shapeColor_fill(
          {double(cell), double(cell)}, 0.8, gfx::Color::clear(), gfx::Color::rgb(0.1, 0.2, 0.5), stroked == 0);
      ASSERT_NE(stamp, nullptr);
      const int col = static_cast<int>(i % 4);
      // Shape 5 goes to column 1, in row 1 when filled and in row 5 when stroked.
      const int row = static_cast<int>(i / 4) + 4 * stroked;
      sheet->drawImage(gfx::makeRect(col * cell, row * cell, cell, cell), *stamp);
    }
  }
  EXPECT_TRUE(matchesGolden(*sheet->makeImage(), "shapes_sheet", 8));
}

TEST_F(ShapesTest, PatternsMatchTheGolden) {
  const int cell = 160;
  auto sheet = canvas(2 * cell, 2 * cell);
  const struct {
    const char* name;
    std::vector<gfx::Color> colours;
  } patterns[] = {
      {"pattern_shapeCircle_10_distributionCross_5", {gfx::Color::rgb(0.1, 0.2, 0.5)}},
      {"pattern_shapeHelix_8_distributionGrid_8", {gfx::Color::rgb(0.5, 0.1, 0.2)}},
      {"pattern_shapeHeart_1_distributionBeehive_3", {gfx::Color::rgb(0.8, 0.1, 0.3)}},
      {"patternPlaid",
       {gfx::Color::rgb(0.9, 0.5, 0.5), gfx::Color::rgb(0.5, 0.8, 0.5), gfx::Color::rgb(0.5, 0.6, 0.9)}},
  };
  for (size_t i = 0; i < std::size(patterns); ++i) {
    // Each pattern gets a canvas of its own, whose edges clip the stamps that start outside it;
    // drawn straight onto the sheet they would run into the neighbouring tile.
    auto tile = canvas(cell, cell);
    ASSERT_TRUE(PXPattern::drawPatternNamed(*tile, {double(cell), double(cell)}, gfx::Color::rgb(1, 0.95, 0.8),
                                            patterns[i].colours, patterns[i].name, true))
        << patterns[i].name;
    // i / 2 is an integer division made before the conversion, so patterns 2 and 3 share the
    // second row.
    sheet->drawImage(gfx::makeRect(double(i % 2) * cell, double(i / 2) * cell, cell, cell), *tile->makeImage());
  }
  EXPECT_TRUE(matchesGolden(*sheet->makeImage(), "shapes_patterns_sheet", 8));
}

}  // namespace
