/*
 * Runs the crop, rotate, straighten and perspective filters on GL textures and checks the sizes,
 * pixels and log lines they produce. A typical test wraps a photo or a white picture, sets
 * parameters by name, calls process(), which changes the wrapper in place, and reads the result
 * back as plain bytes. Output sizes are asserted ahead of pixel comparisons because the comparing
 * helpers index without bounds checks. The perspective class operations are called in a fixed
 * order, depth first, then model matrix, then grid rectangle, since each takes the earlier
 * results. A projection computed on the CPU from those same operations serves as the reference for
 * the rendered pixels.
 */
#include "filters/geometry/geometry_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture read back to memory: four bytes per pixel, rows tightly packed with no padding, the
// first row at the top.
struct Pixels {
  int width = 0;
  int height = 0;
  Bytes bytes;

  // Returns a pointer to the four bytes of one pixel, valid while bytes is neither resized nor
  // destroyed. Nothing checks the range. In a picture 600 wide, at(37, 53) starts at byte (53 *
  // 600 + 37) * 4 = 127348.
  const uint8_t* at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A width of 0 keeps the file's own size; a positive width needs a height with it, as both go to
// the scaler. A file that can't be decoded gives null, so callers assert on the result before they
// use it.
std::shared_ptr<gfx::Image> photo(const char* name, int width = 0, int height = 0) {
  auto image = gfx::decodeImageFile((testsupport::testdataDir() / name).string());
  if (image && width > 0) image = gfx::scaleImage(*image, width, height, 1);
  return image;
}

// Each byte is 255, so any pixel drawn from outside the picture, such as a black surround, shows
// up as a darker byte in darkestByte().
std::shared_ptr<gfx::Image> white(int width, int height) {
  const Bytes bytes(static_cast<size_t>(width) * height * 4, 255);
  return gfx::Image::createFromPixels(bytes.data(), static_cast<size_t>(width) * 4, width, height,
                                      gfx::PixelLayout::RGBX);
}

// A wrapper in the texture form, as the filters meet their images.
std::shared_ptr<PXImageWrapper> textureImage(const std::shared_ptr<gfx::Image>& image) {
  auto wrapper = PXImageWrapper::initWithCGImage(image);
  // Called for its effect on the wrapper; the returned texture is not needed here. A null wrapper
  // is passed on to the caller.
  if (wrapper) wrapper->getTexture();
  return wrapper;
}

// Read through a clone, so the wrapper keeps its texture.
Pixels pixelsOf(const PXImageWrapper& image) {
  auto copy = image.clone();
  const uint8_t* p = copy->getPixelData();
  Pixels out{copy->getWidth(), copy->getHeight(), {}};
  // The bytes are copied out while the clone is still alive, since p points at pixel data obtained
  // from it. If there is no pixel data, bytes stays empty although width and height are set.
  if (p) out.bytes.assign(p, p + static_cast<size_t>(out.width) * out.height * 4);
  return out;
}

// Largest difference of the colour bytes between b and the region of a
// that starts at (dx, dy).
int maxDifference(const Pixels& a, const Pixels& b, int dx = 0, int dy = 0) {
  // The loops run over b, so a must reach at least dx + b.width by dy + b.height. With the offset
  // (37, 53), pixel (0, 0) of b is held against (37, 53) of a. The fourth byte is not compared,
  // and an empty b gives 0.
  int worst = 0;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.at(x + dx, y + dy)[c] - b.at(x, y)[c]));
    }
  }
  return worst;
}

// The minimum over the colour bytes. The fourth byte of each pixel is skipped, so alpha can't hide
// or cause a failure. An empty picture gives 255, which is why a size check is useful next to it.
int darkestByte(const Pixels& p) {
  int darkest = 255;
  for (size_t i = 0; i < p.bytes.size(); ++i) {
    if (i % 4 != 3) darkest = std::min<int>(darkest, p.bytes[i]);
  }
  return darkest;
}

// The count handed over is the vector's own size, so a test can pass too few floats on purpose and
// see how the filter answers.
void setFloats(PXFilter& filter, const char* name, const std::vector<float>& values) {
  filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(
      values.data(), static_cast<uint32_t>(values.size()), name);
}

// Sets the four parameters a perspective correction is given in these tests. A test that needs one
// of them missing removes it again afterwards.
void setPerspective(PXPerspectiveCorrectionFilter& filter, int type, float angle, float widthRatio,
                    float heightRatio) {
  auto& c = *filter.parameterValueContainer();
  c.setIntValue_forParameter(type, "perspectiveCorrectionType");
  c.setFloatValue_forParameter(angle, "rotationRadians");
  c.setFloatValue_forParameter(widthRatio, "widthRatioOfRenderTargetToGridRect");
  c.setFloatValue_forParameter(heightRatio, "heightRatioOfRenderTargetToGridRect");
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class GeometryFilterTest : public EngineGLTest {};

TEST_F(GeometryFilterTest, CropKeepsExactlyTheSourceRegion) {
  const auto source = photo("coffee.png");
  ASSERT_NE(source, nullptr);
  auto image = textureImage(source);
  const Pixels before = pixelsOf(*image);

  PXCropFilter crop;
  crop.parameterValueContainer()->setIntValue_forParameter(5, "cropAspectRatioType");
  setFloats(crop, "cropRect", {37, 53, 200, 120});
  // The size rule is asked with a bare size before any image is processed, so it has to agree with
  // the render from the settings alone.
  EXPECT_EQ(crop.imageSizeAfterProcess({600, 400}), (gfx::Size{200, 120}));
  crop.process(*image);

  const Pixels after = pixelsOf(*image);
  ASSERT_EQ(after.width, 200);
  ASSERT_EQ(after.height, 120);
  // Output pixel (0, 0) is compared with source pixel (37, 53), and the last one, (199, 119), with
  // (236, 172). One level of difference is allowed for rounding; a shift by a pixel would exceed
  // it in a detailed photo.
  EXPECT_LE(maxDifference(before, after, 37, 53), 1);
}

TEST_F(GeometryFilterTest, CropOfAspectTypeZeroChangesNothingButStillReportsTheRectangle) {
  auto image = textureImage(photo("coffee.png"));
  ASSERT_NE(image, nullptr);
  // Kept for comparison after process(): if the wrapper still has the same texture, the filter has
  // not replaced it with a rendered one.
  const auto texture = image->getTexture();

  PXCropFilter crop;
  crop.parameterValueContainer()->setIntValue_forParameter(0, "cropAspectRatioType");
  setFloats(crop, "cropRect", {10, 10, 300, 200});
  crop.process(*image);

  EXPECT_EQ(image->getTexture(), texture);
  // The size rule follows the rectangle even for type 0, so here it differs from what process()
  // leaves behind.
  EXPECT_EQ(crop.imageSizeAfterProcess({600, 400}), (gfx::Size{300, 200}));
}

TEST_F(GeometryFilterTest, CropRectangleIsKeptInsideTheImage) {
  const auto source = photo("coffee.png");
  ASSERT_NE(source, nullptr);
  const Pixels original = pixelsOf(*textureImage(source));
  // A requested rectangle and its intersection with the 600 x 400 photo. In the first case the
  // right edge falls from 700 to 600 and the bottom from 500 to 400, leaving 100 x 100. In the
  // second the left edge moves from -50 to 0 while the right edge stays at 100, so the width
  // shrinks from 150 to 100 instead of the rectangle sliding inwards.
  struct Case {
    std::vector<float> rect;
    int x, y, width, height;  // the region kept
  };
  const Case cases[] = {
      {{500, 300, 200, 200}, 500, 300, 100, 100},
      {{-50, 100, 150, 100}, 0, 100, 100, 100},
      // One step of a shared file must not ask for a 1 GiB target.
      {{-100, -100, 16384, 16384}, 0, 0, 600, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect[0] << ", " << c.rect[1] << ", " << c.rect[2] << " x " << c.rect[3]);
    PXCropFilter crop;
    crop.parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
    setFloats(crop, "cropRect", c.rect);
    // The size rule must clip in the same way as the render; both are held against the same
    // expected numbers.
    EXPECT_EQ(crop.imageSizeAfterProcess({600, 400}), (gfx::Size{double(c.width), double(c.height)}));
    auto image = textureImage(source);
    crop.process(*image);
    const Pixels out = pixelsOf(*image);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    EXPECT_LE(maxDifference(original, out, c.x, c.y), 1);
  }
}

// Which source corner each output corner shows.
enum Corner { TL, TR, BL, BR };
enum class Mirror { None, LeftRight, TopBottom };

// One combination of turn and mirroring. For count 1 without mirroring, the output's top left
// shows the source's bottom left. With LeftRight the source's bottom right has already moved to
// the bottom left before the turn, so that one appears at the top left.
struct TurnCase {
  int count;
  Mirror mirror;
  std::array<Corner, 4> shows;  // at output TL, TR, BL, BR
};

// Turns are clockwise as the picture is seen (the first row at the top);
// the mirroring is applied before the turn.
const TurnCase kTurnCases[] = {
    {0, Mirror::None, {TL, TR, BL, BR}},      {0, Mirror::LeftRight, {TR, TL, BR, BL}},
    {0, Mirror::TopBottom, {BL, BR, TL, TR}}, {1, Mirror::None, {BL, TL, BR, TR}},
    {1, Mirror::LeftRight, {BR, TR, BL, TL}}, {1, Mirror::TopBottom, {TL, BL, TR, BR}},
    {2, Mirror::None, {BR, BL, TR, TL}},      {2, Mirror::LeftRight, {BL, BR, TL, TR}},
    {2, Mirror::TopBottom, {TR, TL, BR, BL}}, {3, Mirror::None, {TR, BR, TL, BL}},
    {3, Mirror::LeftRight, {TL, BL, TR, BR}}, {3, Mirror::TopBottom, {BR, TR, BL, TL}},
};

TEST_F(GeometryFilterTest, QuarterTurnsAndMirroringsMoveTheCorners) {
  // An odd width, so a half-pixel slip between source and target shows.
  const auto source = photo("chelsea.png");
  ASSERT_NE(source, nullptr);
  const int w = source->pixelWidth();
  const int h = source->pixelHeight();
  const Pixels original = pixelsOf(*textureImage(source));
  // These pointers reach into original.bytes, so original has to stay alive and unchanged while
  // the cases run.
  const std::array<const uint8_t*, 4> corners = {original.at(0, 0), original.at(w - 1, 0), original.at(0, h - 1),
                                                 original.at(w - 1, h - 1)};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      // A sum above 12 over three channels means that at least one channel differs by 5 or more.
      // The corner check below tolerates 1 per channel, so a wrong corner can't pass for the right
      // one.
      ASSERT_GT(std::abs(corners[i][0] - corners[j][0]) + std::abs(corners[i][1] - corners[j][1]) +
                    std::abs(corners[i][2] - corners[j][2]),
                12)
          << "the photo's corners " << i << " and " << j << " are too much alike to tell apart";
    }
  }

  for (const TurnCase& turn : kTurnCases) {
    SCOPED_TRACE(testing::Message() << "count " << turn.count << ", mirror " << static_cast<int>(turn.mirror));
    float rotation[16], mirror[16], matrix[16];
    // The filter gets the turn twice, as a count and as a matrix, so both are derived from
    // turn.count; count 1 becomes an angle of pi / 2.
    matrixRotationZ(rotation, static_cast<float>(turn.count * std::numbers::pi / 2));
    matrixIdentity(mirror);
    // Elements 0 and 5 are the x and y scales on the matrix diagonal, so -1 in one of them flips
    // that axis.
    if (turn.mirror == Mirror::LeftRight) mirror[0] = -1;
    if (turn.mirror == Mirror::TopBottom) mirror[5] = -1;
    // The mirror is the right-hand factor and so acts on a point first. Swapping the factors would
    // mix up the LeftRight and TopBottom results for odd counts.
    matrixMultiply(rotation, mirror, matrix);

    PXRotateFilter rotate;
    rotate.parameterValueContainer()->setIntValue_forParameter(turn.count, "rotationCount");
    setFloats(rotate, "transformMatrix", std::vector<float>(matrix, matrix + 16));
    auto image = textureImage(source);
    rotate.process(*image);
    const Pixels out = pixelsOf(*image);

    // A quarter or three-quarter turn lays the picture on its side, so an output of count 1 is h
    // wide and w tall.
    const bool sidesSwap = turn.count % 2 != 0;
    ASSERT_EQ(out.width, sidesSwap ? h : w);
    ASSERT_EQ(out.height, sidesSwap ? w : h);
    const std::array<const uint8_t*, 4> outCorners = {out.at(0, 0), out.at(out.width - 1, 0),
                                                      out.at(0, out.height - 1),
                                                      out.at(out.width - 1, out.height - 1)};
    // turn.shows[k] names the source corner expected at output corner k, so a wrong turn
    // direction, a wrong mirror axis or a wrong order of the two is caught here.
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(outCorners[k][c], corners[turn.shows[k]][c], 1) << "corner " << k;
    }
    // The clear colour would show wherever the turned picture left a gap.
    int gaps = 0;
    for (size_t i = 0; i < out.bytes.size(); i += 4) {
      // Adds 1 for a pixel whose three colour bytes equal the clear colour exactly. The bytes are
      // tested for equality, so a gap blended with the photo would not be counted.
      gaps += out.bytes[i] == 51 && out.bytes[i + 1] == 255 && out.bytes[i + 2] == 51;
    }
    EXPECT_EQ(gaps, 0);
  }
}

TEST_F(GeometryFilterTest, RotateSwapsTheSidesForAnOddCount) {
  // Negative counts are included because -3 % 2 is -1 in C++: a rule that tested the remainder for
  // 1 would miss them. The transform matrix is left unset, as the size rule depends on the count.
  for (const int count : {-3, -1, 1, 3, 5}) {
    PXRotateFilter rotate;
    rotate.parameterValueContainer()->setIntValue_forParameter(count, "rotationCount");
    EXPECT_EQ(rotate.imageSizeAfterProcess({4000, 3000}), (gfx::Size{3000, 4000})) << count;
  }
  // Zero and the even counts, negative ones too, must leave the sides as they are.
  for (const int count : {-2, 0, 2, 4}) {
    PXRotateFilter rotate;
    rotate.parameterValueContainer()->setIntValue_forParameter(count, "rotationCount");
    EXPECT_EQ(rotate.imageSizeAfterProcess({4000, 3000}), (gfx::Size{4000, 3000})) << count;
  }
}

TEST_F(GeometryFilterTest, StraightenReportsTheLargestUprightRectangleAndRendersItTruncated) {
  // Builds a fresh filter for each angle, so no setting carries over from one call to the next.
  const auto sizeAt = [](float angle) {
    PXStraightFilter straight;
    straight.parameterValueContainer()->setFloatValue_forParameter(angle, "rotationRadians");
    return straight.imageSizeAfterProcess({1000, 750});
  };
  const gfx::Size turned = sizeAt(0.1f);
  // The rectangle keeps the picture's 4:3 shape. Turned by 0.1, a 1000 x 750 frame needs a height
  // of 1000 * sin 0.1 + 750 * cos 0.1 = 846.09, but 750 is available; the factor 750 / 846.09 =
  // 0.88643 gives 886.43 x 664.83. The width would allow a larger factor, so the height decides.
  EXPECT_NEAR(turned.width, 886.43, 0.01);
  EXPECT_NEAR(turned.height, 664.83, 0.01);
  EXPECT_NEAR(turned.width / turned.height, 4.0 / 3.0, 1e-9);
  // The direction of the turn must not matter to the size, down to exact equality.
  EXPECT_EQ(sizeAt(-0.1f), turned);
  // An angle this small counts as no turn. Put through the formula it would give a width of about
  // 999.3, and the picture would lose a line for nothing visible.
  EXPECT_EQ(sizeAt(0.0005f), (gfx::Size{1000, 750}));

  PXStraightFilter straight;
  straight.parameterValueContainer()->setFloatValue_forParameter(0.1f, "rotationRadians");
  auto image = textureImage(photo("rocket.jpg", 1000, 750));
  ASSERT_NE(image, nullptr);
  straight.process(*image);
  EXPECT_EQ(image->getWidth(), 886);
  // 664.83 becomes 664, where rounding would give 665; this line is what tells truncation from
  // rounding.
  EXPECT_EQ(image->getHeight(), 664);

  // Every output pixel lies inside the turned picture: none is left at the
  // target's black.
  auto plain = textureImage(white(1000, 750));
  // The same filter object is used again with its settings intact, now on a picture where any
  // sample from outside would be darker than 255.
  straight.process(*plain);
  const Pixels out = pixelsOf(*plain);
  ASSERT_EQ(out.width, 886);
  EXPECT_EQ(darkestByte(out), 255);
}

// With no turn the chosen depth must make one image unit cover one target pixel, whatever the
// target's shape. For the 1500 x 750 target the grid then starts at x = (1500 - 1000) / 2 = 250
// and y = 0, and keeps the picture's size of 1000 x 750.
TEST_F(GeometryFilterTest, PerspectiveClassOperationsPlaceAnUnturnedImageAtOnePixelPerTexel) {
  using F = PXPerspectiveCorrectionFilter;
  const gfx::Size image{1000, 750};
  // Targets wider, taller and of the image's own shape.
  for (const gfx::Size target : {gfx::Size{1500, 750}, gfx::Size{1000, 1600}, gfx::Size{1250, 937.5}}) {
    SCOPED_TRACE(testing::Message() << target.width << " x " << target.height);
    const float z = F::calculateZOfImageSize_renderTargetSize_fovY(image, target, F::kFovY);
    // The camera looks along negative z, so the picture has to lie at a negative depth to be in
    // view.
    EXPECT_LT(z, 0);
    for (const int type : {0, 1}) {
      // Filled by the first operation and then read by the second, so the two calls can't change
      // places.
      float model[16];
      F::calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
          type, 0, z, image, F::kFovY, model);
      const gfx::Rect grid =
          F::calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
              type, 0, z, image, target, F::kFovY, model);
      EXPECT_NEAR(grid.origin.x, (target.width - 1000) / 2, 0.05);
      EXPECT_NEAR(grid.origin.y, (target.height - 750) / 2, 0.05);
      EXPECT_NEAR(grid.size.width, 1000, 0.05);
      EXPECT_NEAR(grid.size.height, 750, 0.05);
    }
  }
}

// The size of the projection target as a multiple of the photo's sides. A ratio of 1.25 turns 600
// x 400 into a target of 750 x 500.
struct Ratios {
  float width, height;
};

// The image's own shape, targets stretched one way or the other, and ratios
// whose targets differ from the photo by an odd number of pixels: 1.4 x 400
// truncates to 559, 1.8 x 400 to 719, and 1.8 x 451 rounds to 812.
const Ratios kPerspectiveRatios[] = {{1, 1},       {1.25f, 1.25f}, {1, 2.16f},
                                     {1.5f, 1},    {1.4f, 1.4f},   {1.8f, 1.8f}};

TEST_F(GeometryFilterTest, PerspectiveAtAngleZeroIsTheIdentity) {
  // An even and an odd width.
  for (const char* name : {"coffee.png", "chelsea.png"}) {
    const auto source = photo(name);
    ASSERT_NE(source, nullptr);
    const Pixels original = pixelsOf(*textureImage(source));
    // The ratios change the size of the projection target but not the output. With no turn the
    // photo must come back unchanged for each of them, within one level, which also catches a
    // half-pixel shift when the margins come out uneven.
    for (const Ratios ratios : kPerspectiveRatios) {
      for (const int type : {0, 1}) {
        SCOPED_TRACE(testing::Message() << name << ", type " << type << ", ratios " << ratios.width << " x "
                                        << ratios.height);
        PXPerspectiveCorrectionFilter perspective;
        setPerspective(perspective, type, 0, ratios.width, ratios.height);
        auto image = textureImage(source);
        perspective.process(*image);
        const Pixels out = pixelsOf(*image);
        ASSERT_EQ(out.width, original.width);
        ASSERT_EQ(out.height, original.height);
        EXPECT_LE(maxDifference(original, out), 1);
      }
    }
  }
}

// Mean colour byte of a row (vertical false) or a column of p.
double lineMean(const Pixels& p, bool column, int index) {
  double sum = 0;
  const int length = column ? p.height : p.width;
  for (int i = 0; i < length; ++i) {
    const uint8_t* px = column ? p.at(index, i) : p.at(i, index);
    sum += px[0] + px[1] + px[2];
  }
  return sum / (3.0 * length);
}

TEST_F(GeometryFilterTest, PerspectiveEdgesAreAsBrightAsTheirNeighbours) {
  for (const char* name : {"coffee.png", "chelsea.png"}) {
    const auto source = photo(name);
    ASSERT_NE(source, nullptr);
    for (const Ratios ratios : kPerspectiveRatios) {
      for (const int type : {0, 1}) {
        // Both signs are needed, because the sign decides which edge stays in place and which one
        // is moved.
        for (const float angle : {-0.35f, 0.35f}) {
          SCOPED_TRACE(testing::Message() << name << ", type " << type << ", angle " << angle << ", ratios "
                                          << ratios.width << " x " << ratios.height);
          PXPerspectiveCorrectionFilter perspective;
          setPerspective(perspective, type, angle, ratios.width, ratios.height);
          auto image = textureImage(source);
          perspective.process(*image);
          const Pixels out = pixelsOf(*image);
          ASSERT_EQ(out.width, source->pixelWidth());
          // Neighbouring lines of a photo differ by a few levels; an edge
          // that took half its light from the black around the projection
          // is darker by half.
          for (const bool column : {false, true}) {
            const int last = (column ? out.width : out.height) - 1;
            // An edge line that lost half its light would reach about 0.5 of its neighbour's mean,
            // well under the limit of 0.9. The check is one-sided: an edge brighter than its
            // neighbour passes.
            EXPECT_GT(lineMean(out, column, 0), 0.9 * lineMean(out, column, 1)) << (column ? "left" : "top");
            EXPECT_GT(lineMean(out, column, last), 0.9 * lineMean(out, column, last - 1))
                << (column ? "right" : "bottom");
          }
        }
      }
    }
  }
}

// The four ways to turn the photo, and the edge that each keeps in place:
// the right edge for a horizontal correction by a positive angle, the left
// for a negative one; the bottom edge for a vertical correction by a
// positive angle, the top for a negative one.
enum class Edge { Left, Right, Top, Bottom };
// One direction of correction. The sign multiplies the angle in the tests that render, while the
// two edges tell the checks where to expect no movement and where to expect a clear one.
struct TurnAbout {
  int type;
  float sign;
  Edge fixed, opposite;
};
// The order matters beyond this table: the expected grid rectangles are listed in the same order
// and looked up by the same index, and the golden picture places its tiles by it.
const TurnAbout kTurns[] = {
    {0, 1, Edge::Right, Edge::Left},
    {0, -1, Edge::Left, Edge::Right},
    {1, 1, Edge::Bottom, Edge::Top},
    {1, -1, Edge::Top, Edge::Bottom},
};

TEST_F(GeometryFilterTest, PerspectiveClassOperationsTurnAboutTheFixedEdge) {
  using F = PXPerspectiveCorrectionFilter;
  const gfx::Size image{600, 400};
  const gfx::Size target{750, 500};
  const float z = F::calculateZOfImageSize_renderTargetSize_fovY(image, target, F::kFovY);
  // Window coordinates, y upwards, of a corner of the image turned by M.
  const auto project = [&](const float* model, float x, float y) {
    float perspective[16], projection[16];
    matrixPerspective(perspective, static_cast<float>(F::kFovY), 1.5f, 0.1f, 1000000.0f);
    matrixMultiply(perspective, model, projection);
    const float viewport[4] = {0, 0, 750, 500};
    // The picture's plane lies at depth z before the turn, so its points enter with that z. The
    // model matrix turns them from there.
    const float point[3] = {x, y, z};
    std::array<float, 3> out;
    projectPointToViewport(projection, viewport, point, out.data());
    return out;
  };
  // Corners at a quarter turn of the unturned picture, which fills
  // (75, 50) to (675, 450) of the target.
  struct EdgeCorners {
    float x0, y0, x1, y1;  // image coordinates of its two corners
  };
  // Corners in image coordinates, with the origin at the centre and y upwards: a 600 x 400 picture
  // spans -300 to 300 and -200 to 200, so the top edge has y = 200.
  const auto cornersOf = [](Edge edge) {
    switch (edge) {
      case Edge::Left: return EdgeCorners{-300, 200, -300, -200};
      case Edge::Right: return EdgeCorners{300, 200, 300, -200};
      case Edge::Top: return EdgeCorners{-300, 200, 300, 200};
      case Edge::Bottom: return EdgeCorners{-300, -200, 300, -200};
    }
    // No Edge value gets this far; the line gives the lambda a result on the path after the
    // switch.
    return EdgeCorners{};
  };
  // What each case keeps: at a moderate angle the turned edge comes nearer
  // and overhangs the target, so the whole unturned frame is kept; at a
  // steep one it swings in and the kept part shrinks about the fixed edge.
  struct Kept {
    float angle;
    gfx::Rect grid;
  };
  // Indexed like kTurns, with a moderate and a steep angle for each direction. At the steep angle
  // the fixed edge can be read off the numbers: 227.0865 + 447.9135 = 675 is the right edge, and
  // 213.5538 + 236.4462 = 450 the bottom, as grid y counts downwards. The other axis stays
  // centred, 100.6955 + 298.6090 / 2 = 250, and the 3:2 shape is kept.
  const std::array<std::array<Kept, 2>, 4> kept = {{
      {{{0.35f, gfx::makeRect(75, 50, 600, 400)}, {1, gfx::makeRect(227.0865, 100.6955, 447.9135, 298.6090)}}},
      {{{-0.35f, gfx::makeRect(75, 50, 600, 400)}, {-1, gfx::makeRect(75, 100.6955, 447.9136, 298.6090)}}},
      {{{0.35f, gfx::makeRect(75, 50, 600, 400)}, {1, gfx::makeRect(197.6654, 213.5538, 354.6693, 236.4462)}}},
      {{{-0.35f, gfx::makeRect(75, 50, 600, 400)}, {-1, gfx::makeRect(197.6654, 50, 354.6692, 236.4461)}}},
  }};
  for (size_t i = 0; i < std::size(kTurns); ++i) {
    const TurnAbout& turn = kTurns[i];
    // The placement at angle 0, made for the same type, is what the fixed corners are compared
    // with.
    float unturned[16];
    F::calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
        turn.type, 0, z, image, F::kFovY, unturned);
    for (const Kept& k : kept[i]) {
      SCOPED_TRACE(testing::Message() << "type " << turn.type << ", angle " << k.angle);
      float model[16];
      F::calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
          turn.type, k.angle, z, image, F::kFovY, model);
      const EdgeCorners fixed = cornersOf(turn.fixed);
      const EdgeCorners opposite = cornersOf(turn.opposite);
      // For the first turn these are (300, 200) and (300, -200), which the unturned matrix puts at
      // about (675, 450) and (675, 50) in the window. The turned matrix must put them at the same
      // places.
      for (const auto& [x, y] : {std::pair{fixed.x0, fixed.y0}, std::pair{fixed.x1, fixed.y1}}) {
        const auto before = project(unturned, x, y);
        const auto after = project(model, x, y);
        EXPECT_NEAR(after[0], before[0], 0.01) << "fixed corner " << x << ", " << y;
        EXPECT_NEAR(after[1], before[1], 0.01) << "fixed corner " << x << ", " << y;
      }
      // The turned edge comes nearer the camera: it grows along itself.
      const auto a = project(model, opposite.x0, opposite.y0);
      const auto b = project(model, opposite.x1, opposite.y1);
      const bool vertical = turn.opposite == Edge::Left || turn.opposite == Edge::Right;
      // The lengths 400 and 600 are those of the unturned edges in target pixels. A turn in the
      // wrong direction would move the edge away from the camera and make it shorter.
      EXPECT_GT(vertical ? std::fabs(a[1] - b[1]) : std::fabs(a[0] - b[0]), vertical ? 400 : 600);

      // The grid operation needs the matrix of the same type and angle, as it is given all three.
      const gfx::Rect grid =
          F::calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
              turn.type, k.angle, z, image, target, F::kFovY, model);
      EXPECT_NEAR(grid.origin.x, k.grid.origin.x, 0.05);
      EXPECT_NEAR(grid.origin.y, k.grid.origin.y, 0.05);
      EXPECT_NEAR(grid.size.width, k.grid.size.width, 0.05);
      EXPECT_NEAR(grid.size.height, k.grid.size.height, 0.05);
    }
  }
}

// Mean difference of the colour bytes along one edge line of a and b.
double edgeDifference(const Pixels& a, const Pixels& b, Edge edge) {
  const bool column = edge == Edge::Left || edge == Edge::Right;
  const int length = column ? a.height : a.width;
  const int index = edge == Edge::Right ? a.width - 1 : edge == Edge::Bottom ? a.height - 1 : 0;
  double sum = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t* p = column ? a.at(index, i) : a.at(i, index);
    const uint8_t* q = column ? b.at(index, i) : b.at(i, index);
    for (int c = 0; c < 3; ++c) sum += std::abs(p[c] - q[c]);
  }
  return sum / (3.0 * length);
}

TEST_F(GeometryFilterTest, PerspectiveKeepsTheFixedEdgeOfThePhotoInPlace) {
  const auto source = photo("chelsea.png");
  ASSERT_NE(source, nullptr);
  const Pixels original = pixelsOf(*textureImage(source));
  for (const TurnAbout& turn : kTurns) {
    SCOPED_TRACE(testing::Message() << "type " << turn.type << ", sign " << turn.sign);
    PXPerspectiveCorrectionFilter perspective;
    setPerspective(perspective, turn.type, 0.35f * turn.sign, 1.25f, 1.25f);
    auto image = textureImage(source);
    perspective.process(*image);
    const Pixels out = pixelsOf(*image);
    ASSERT_EQ(out.width, original.width);
    ASSERT_EQ(out.height, original.height);
    // The fixed edge must match almost exactly, while the opposite edge must clearly differ.
    // Without the second check a filter that left the photo untouched would pass.
    EXPECT_LT(edgeDifference(original, out, turn.fixed), 2);
    EXPECT_GT(edgeDifference(original, out, turn.opposite), 10);
  }
}

// Where the correction must sample the photo, worked out without GL: each
// output pixel's centre goes back through the grid rectangle and the
// projection of the photo's plane (a homography, inverted in double
// precision) to a point of the photo, which is sampled bilinearly, clamped
// at the photo's edges.
Pixels perspectiveReference(const Pixels& photo, int type, float angle, Ratios ratios) {
  using F = PXPerspectiveCorrectionFilter;
  const double w = photo.width, h = photo.height;
  const gfx::Size size{w, h};
  // Rounds the margin on one side and doubles it, so that the photo sits at whole pixels in the
  // target. At ratio 1.8 a width of 451 gives (811.8 - 451) / 2 = 180.4, rounded to 180, and a
  // target width of 811. The difference stays even, which an odd one would spoil by half a pixel.
  const gfx::Size target{w + 2 * std::round((ratios.width * w - w) / 2),
                         h + 2 * std::round((ratios.height * h - h) / 2)};
  const float z = F::calculateZOfImageSize_renderTargetSize_fovY(size, target, F::kFovY);
  float model[16], perspective[16], turned[16], atDepth[16], projection[16];
  F::calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
      type, angle, z, size, F::kFovY, model);
  const gfx::Rect grid =
      F::calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
          type, angle, z, size, target, F::kFovY, model);
  // The aspect ratio must come from the rounded target, not from the ratios, or the projection and
  // the grid rectangle would disagree.
  matrixPerspective(perspective, static_cast<float>(F::kFovY), static_cast<float>(target.width / target.height),
                    0.1f, 1000000.0f);
  // A point of the photo's plane is first moved to depth z, then turned, then projected. The
  // translation is therefore the rightmost factor, and photo points can be written with z = 0.
  const float depth[3] = {0, 0, z};
  matrixTranslation(depth, atDepth);
  matrixMultiply(perspective, model, turned);
  matrixMultiply(turned, atDepth, projection);
  // (x, y, 1) of the plane to clip x, y, w.
  const double H[3][3] = {{projection[0], projection[4], projection[12]},
                          {projection[1], projection[5], projection[13]},
                          {projection[3], projection[7], projection[15]}};
  // Expansion along the first row. It must not be 0, which would mean that the plane is seen
  // edge-on and has no inverse mapping.
  const double det = H[0][0] * (H[1][1] * H[2][2] - H[1][2] * H[2][1]) -
                     H[0][1] * (H[1][0] * H[2][2] - H[1][2] * H[2][0]) +
                     H[0][2] * (H[1][0] * H[2][1] - H[1][1] * H[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The inverse is the transposed cofactor matrix over the determinant: rows are picked by c
      // and columns by r. Going round cyclically with % 3 brings in the signs, so no separate -1
      // is needed: inv[0][1] comes out as (H[2][1] * H[0][2] - H[2][2] * H[0][1]) / det.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (H[r1][c1] * H[r2][c2] - H[r1][c2] * H[r2][c1]) / det;
    }
  }
  // Filled with 255 so that the fourth bytes are defined; the loops below write the colour bytes.
  Pixels out{photo.width, photo.height, Bytes(photo.bytes.size(), 255)};
  for (int v = 0; v < out.height; ++v) {
    for (int u = 0; u < out.width; ++u) {
      // Pixel u covers u to u + 1, so its centre is u + 0.5. The factor grid width / w stretches
      // the kept part over the full output.
      const double xw = grid.origin.x + (u + 0.5) * grid.size.width / w;
      // Grid and output rows count downwards but window y goes upwards, so the position is taken
      // from the target's height. With height 500, a grid from 50 and 400 high and h = 400, row 0
      // lies at 500 - 50 - 0.5 = 449.5.
      const double yw = target.height - grid.origin.y - (v + 0.5) * grid.size.height / h;
      // Scales the window position to the range -1 to 1. Setting the third component to 1 is
      // enough, as the unknown scale cancels when p is divided by p[2].
      const double n[3] = {2 * xw / target.width - 1, 2 * yw / target.height - 1, 1};
      double p[3];
      for (int r = 0; r < 3; ++r) p[r] = inv[r][0] * n[0] + inv[r][1] * n[1] + inv[r][2] * n[2];
      // Moves from centred coordinates to sample indices, where 0 is the centre of the first
      // pixel. With w = 600, x = -299.5 becomes 0 and x = -300 becomes -0.5, which is clamped to
      // 0, as a texture clamped at its edge would be. The y axis is flipped on the next line.
      const double sx = std::clamp(p[0] / p[2] + w / 2 - 0.5, 0.0, w - 1);
      const double sy = std::clamp(h / 2 - p[1] / p[2] - 0.5, 0.0, h - 1);
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      // On the last column or row the neighbour would lie outside the photo, so it is limited to
      // the line itself. Its weight is 0 there, because the clamped position is a whole number.
      const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c) {
        const double top = photo.at(x0, y0)[c] * (1 - fx) + photo.at(x1, y0)[c] * fx;
        const double bottom = photo.at(x0, y1)[c] * (1 - fx) + photo.at(x1, y1)[c] * fx;
        // Rounds to the nearest level; a plain cast would cut the fraction off and make the
        // reference darker on average.
        out.bytes[(size_t(v) * out.width + u) * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return out;
}

TEST_F(GeometryFilterTest, PerspectiveSamplesThePhotoOnceWhereTheProjectionSays) {
  const auto source = photo("chelsea.png");
  ASSERT_NE(source, nullptr);
  const Pixels original = pixelsOf(*textureImage(source));
  struct Case {
    int type;
    float angle;
    Ratios ratios;
  };
  // Kept parts whose sides fall between pixels of the projection as well as
  // on them: steep angles, and targets no wider than the photo.
  const Case cases[] = {
      {0, 0.6f, {1.4f, 1.4f}}, {0, -0.35f, {1.25f, 1.25f}}, {1, -0.6f, {1, 2.16f}}, {1, 0.35f, {1.8f, 1.8f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", angle " << c.angle << ", ratios " << c.ratios.width
                                    << " x " << c.ratios.height);
    PXPerspectiveCorrectionFilter perspective;
    setPerspective(perspective, c.type, c.angle, c.ratios.width, c.ratios.height);
    auto image = textureImage(source);
    perspective.process(*image);
    const Pixels out = pixelsOf(*image);
    ASSERT_EQ(out.width, original.width);
    ASSERT_EQ(out.height, original.height);
    // The reference starts from the pixels read back from the source, so both results share the
    // same input bytes.
    const Pixels reference = perspectiveReference(original, c.type, c.angle, c.ratios);
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < out.bytes.size(); ++i) {
      if (i % 4 == 3) continue;
      const int d = std::abs(out.bytes[i] - reference.bytes[i]);
      worst = std::max(worst, d);
      sum += d;
    }
    // Two limits work together: the worst byte catches local slips, and the mean catches a small
    // error spread over the picture, such as the softening from a second interpolation.
    EXPECT_LE(worst, 2);
    // Three of four bytes were compared, so the sum is divided by 0.75 of the byte count.
    EXPECT_LT(sum / (static_cast<double>(out.bytes.size()) * 0.75), 0.3);
  }
}

// The four corrections of one photo side by side, as the user sees them.
TEST_F(GeometryFilterTest, PerspectiveCorrectionLooksAsItsGolden) {
  constexpr int kW = 180, kH = 120;
  const auto source = photo("coffee.png", kW, kH);
  ASSERT_NE(source, nullptr);
  // Four tiles in two rows and two columns, with four bytes per pixel: 4 * 180 * 120 * 4 = 345600
  // bytes.
  Pixels mosaic{2 * kW, 2 * kH, Bytes(size_t{4} * kW * kH * 4)};
  for (size_t i = 0; i < std::size(kTurns); ++i) {
    PXPerspectiveCorrectionFilter perspective;
    setPerspective(perspective, kTurns[i].type, 0.35f * kTurns[i].sign, 1.25f, 1.25f);
    auto image = textureImage(source);
    perspective.process(*image);
    const Pixels out = pixelsOf(*image);
    ASSERT_EQ(out.width, kW);
    ASSERT_EQ(out.height, kH);
    // The tiles fill the mosaic row by row: index 0 is at the top left, 1 at the top right, 2 and
    // 3 below them.
    const int left = static_cast<int>(i % 2) * kW;
    const int top = static_cast<int>(i / 2) * kH;
    for (int y = 0; y < kH; ++y) {
      // Copied one row at a time, because a mosaic row is twice as long as a tile row. Row 0 of
      // tile 3 starts at byte (120 * 360 + 180) * 4 = 173520.
      std::copy_n(out.at(0, y), kW * 4, &mosaic.bytes[(size_t(top + y) * mosaic.width + left) * 4]);
    }
  }
  PXImageWrapper picture;
  picture.copyPixelData_width_height(mosaic.bytes.data(), mosaic.width, mosaic.height);
  EXPECT_TRUE(testsupport::matchesGolden(picture, "geometry_filters_perspective_correction", 1));
}

TEST_F(GeometryFilterTest, PerspectiveKeepsTheSizeAndOnlyPartsOfThePicture) {
  const auto photoImage = photo("coffee.png");
  ASSERT_NE(photoImage, nullptr);
  const Pixels original = pixelsOf(*textureImage(photoImage));
  for (const int type : {0, 1}) {
    // Angle 0 is left out on purpose of the check below: it would return the photo unchanged and
    // fail the demand for a visible difference.
    for (const float angle : {-1.0f, -0.8f, -0.5f, -0.2f, 0.2f, 0.5f, 0.8f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", angle " << angle);
      PXPerspectiveCorrectionFilter perspective;
      setPerspective(perspective, type, angle, 1.25f, 1.25f);

      auto image = textureImage(photoImage);
      perspective.process(*image);
      const Pixels out = pixelsOf(*image);
      ASSERT_EQ(out.width, 600);
      ASSERT_EQ(out.height, 400);
      // Makes the white check that follows meaningful, since a filter that did nothing would keep
      // a white picture white as well.
      EXPECT_GT(maxDifference(original, out), 40) << "the picture was not turned";

      // A white picture stays white, up to its very edges: the kept part
      // lies inside the projection, never on the black around it.
      auto plain = textureImage(white(600, 400));
      perspective.process(*plain);
      // One level below 255 is accepted for rounding; a blend with the black surround would go
      // much lower.
      EXPECT_GE(darkestByte(pixelsOf(*plain)), 254);
    }
  }
}

// A render at 12 megapixels must not cost a fresh texture for each
// intermediate picture: one output of the photo's size, from the pool.
TEST_F(GeometryFilterTest, PerspectiveDrawsOnlyItsOutputAndReusesItsTexture) {
  // Empties the pool first, so the counts below cover just the textures returned during this test.
  PXTexturePool::drainCurrentContext();
  // Stays alive to the end and is processed through clones, so its own texture is in use and not
  // among those counted in the pool.
  const auto input = textureImage(white(600, 400));
  PXPerspectiveCorrectionFilter perspective;
  setPerspective(perspective, 1, 0.35f, 1.25f, 1.25f);
  GLuint first = 0;
  {
    auto image = input->clone();
    perspective.process(*image);
    // Keeps the bare GL name and not the texture object: a reference held here would outlive the
    // block and keep the texture from going back to the pool.
    first = image->getTexture()->texture();
  }
  // When the block ends the clone is gone and its output texture is back in the pool. Exactly one
  // texture of 600 * 400 * 4 = 960000 bytes means that no intermediate picture was left there.
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 1u);
  EXPECT_EQ(PXTexturePool::bytesForCurrentContext(), size_t{600} * 400 * 4);
  auto image = input->clone();
  perspective.process(*image);
  // The second render must take the pooled texture out again: the name is the same and the pool is
  // empty while image holds it.
  EXPECT_EQ(image->getTexture()->texture(), first);
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 0u);
}

TEST_F(GeometryFilterTest, PerspectiveTargetIsLimitedToTheLargestTexture) {
  // Resets the override in a destructor, because a failed ASSERT returns from the test at once and
  // the limit would otherwise remain for the tests that follow.
  struct CapsGuard {
    ~CapsGuard() { gl::Caps::resetOverrides(); }
  } guard;
  // The 750 x 500 projection target must shrink to 700 x 466.67.
  gl::Caps::overrideMaxTextureSize(700);
  PXPerspectiveCorrectionFilter perspective;
  setPerspective(perspective, 0, 0.2f, 1.25f, 1.25f);
  auto image = textureImage(white(600, 400));
  // Starts after the input texture is made, so the count covers process() alone. Shrinking the
  // target is expected to happen without a log line.
  fnd::LogCapture log;
  perspective.process(*image);
  EXPECT_EQ(log.count(), 0u);
  const Pixels out = pixelsOf(*image);
  ASSERT_EQ(out.width, 600);
  ASSERT_EQ(out.height, 400);
  EXPECT_GE(darkestByte(out), 254);
}

// A label for the failure trace and a factory, so that each filter is built when its case runs.
struct BadSetting {
  const char* what;
  std::function<std::shared_ptr<PXFilter>()> make;
};

// An empty vector means that cropRect is not set at all. The aspect type is 1 because type 0
// leaves the image alone for a reason of its own, which would hide the case being tested.
std::shared_ptr<PXFilter> cropWith(std::vector<float> rect) {
  auto crop = std::make_shared<PXCropFilter>();
  crop->parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  if (!rect.empty()) setFloats(*crop, "cropRect", rect);
  return crop;
}

// Passes the first floats of an identity matrix, so a wrong count is the single thing amiss. The
// argument must not exceed 16, the size of the array; 0 leaves the parameter out.
std::shared_ptr<PXFilter> rotateWith(size_t floats) {
  auto rotate = std::make_shared<PXRotateFilter>();
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  float identity[16];
  matrixIdentity(identity);
  if (floats > 0) setFloats(*rotate, "transformMatrix", std::vector<float>(identity, identity + floats));
  return rotate;
}

TEST_F(GeometryFilterTest, MissingOrShortSettingsLeaveTheImageAloneWithOneLogLine) {
  // Each case spoils one setting and keeps the others usable. The rectangle that starts at y = 400
  // touches the 400-row photo without covering a row of it, so it tests the boundary itself. NaN
  // has a case of its own because comparisons with it are false, and a simple range test can let
  // it through.
  const BadSetting cases[] = {
      {"crop without cropRect", [] { return cropWith({}); }},
      {"crop with 3 floats", [] { return cropWith({0, 0, 10}); }},
      {"crop with a NaN", [] { return cropWith({NAN, 0, 10, 10}); }},
      {"crop of no area", [] { return cropWith({0, 0, 0, 10}); }},
      {"crop beside the image", [] { return cropWith({700, 0, 100, 100}); }},
      {"crop below the image", [] { return cropWith({0, 400, 600, 100}); }},
      {"rotate without transformMatrix", [] { return rotateWith(0); }},
      {"rotate with 15 floats", [] { return rotateWith(15); }},
      {"straighten without rotationRadians", [] { return std::make_shared<PXStraightFilter>(); }},
      {"perspective without a ratio",
       [] {
         auto p = std::make_shared<PXPerspectiveCorrectionFilter>();
         setPerspective(*p, 0, 0.2f, 1.25f, 1.25f);
         // Removed after the helper has set all four parameters, so this is the one that is
         // missing.
         p->parameterValueContainer()->removeParameter("heightRatioOfRenderTargetToGridRect");
         return p;
       }},
      {"perspective with a ratio of 0",
       [] {
         auto p = std::make_shared<PXPerspectiveCorrectionFilter>();
         setPerspective(*p, 1, 0.2f, 1.25f, 0);
         return p;
       }},
      {"perspective of an unknown type",
       [] {
         auto p = std::make_shared<PXPerspectiveCorrectionFilter>();
         setPerspective(*p, 7, 0.2f, 1.25f, 1.25f);
         return p;
       }},
  };
  const auto source = photo("coffee.png");
  ASSERT_NE(source, nullptr);
  for (const BadSetting& bad : cases) {
    SCOPED_TRACE(bad.what);
    auto image = textureImage(source);
    const auto texture = image->getTexture();
    const auto filter = bad.make();
    // Opened after the image and the filter exist, so that lines logged while making them would
    // not be counted.
    fnd::LogCapture log;
    filter->process(*image);
    // The same texture as before shows that the refusal came before any output replaced it.
    // Exactly one line means the problem is reported, and not repeated by later steps.
    EXPECT_EQ(image->getTexture(), texture);
    EXPECT_EQ(log.count(), 1u);
  }
}

// The size rules answer for the share screen's size choices: a setting that
// process() refuses must not report a size that process() never makes.
TEST_F(GeometryFilterTest, SizeRulesOfUnusableSettingsKeepTheSizeGiven) {
  const auto straightenBy = [](float angle) {
    auto straight = std::make_shared<PXStraightFilter>();
    straight->parameterValueContainer()->setFloatValue_forParameter(angle, "rotationRadians");
    return straight;
  };
  // The aspect type is not set here, as the size rule goes by the rectangle.
  const auto cropOf = [](std::vector<float> rect) {
    auto crop = std::make_shared<PXCropFilter>();
    setFloats(*crop, "cropRect", rect);
    return crop;
  };
  struct Case {
    const char* what;
    std::function<gfx::Size(gfx::Size)> sizeRule;
  };
  // The lambdas refer to the two helpers above by reference, which holds because both live as long
  // as this array. Infinity stands beside NaN because it has no sine or cosine either, yet passes
  // a test made for NaN alone.
  const Case cases[] = {
      {"crop with 3 floats", [&](gfx::Size s) { return cropOf({1, 2, 3})->imageSizeAfterProcess(s); }},
      {"crop beside the image", [&](gfx::Size s) { return cropOf({700, 0, 10, 10})->imageSizeAfterProcess(s); }},
      {"straighten by NaN", [&](gfx::Size s) { return straightenBy(NAN)->imageSizeAfterProcess(s); }},
      {"straighten by infinity", [&](gfx::Size s) { return straightenBy(INFINITY)->imageSizeAfterProcess(s); }},
      {"straighten without an angle",
       [](gfx::Size s) { return std::make_shared<PXStraightFilter>()->imageSizeAfterProcess(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fnd::LogCapture log;
    // The size must come back exactly as given. The crop at x = 700 lies beyond the width of 640,
    // so nothing of it would remain after clipping.
    EXPECT_EQ(c.sizeRule({640, 480}), (gfx::Size{640, 480}));
    EXPECT_EQ(log.count(), 1u);
  }
}

}  // namespace
