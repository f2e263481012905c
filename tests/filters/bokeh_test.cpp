/*
 * Tests a filter that scatters lights over an image, first its layout and records without GL, then
 * its drawing on the GL fixture. Setters change settings and colour lists,
 * prepareLayoutForImageSize turns them into per-vertex buffers, and process draws those onto the
 * image. Layouts come from the process-wide std::rand, so the helpers call std::srand and the
 * tests can compare whole buffers. Clones and copies keep the layout they were given, whereas a
 * filter loaded from a record starts without one and draws its own.
 */
#include "filters/effect/bokeh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

namespace bokeh_test {

using Buffers = PXBokeh2Filter::LightBuffers;
// The buffers hold values per vertex, so a light's data starts at light * kV times the number of
// floats per vertex: two for positions, four for colours, one for scales. The helpers below read
// the light's first vertex.
constexpr int kV = PXBokeh2Filter::kVerticesPerLight;

// Positions are fractions of the image measured from its centre, so -0.5 and 0.5 are the edges and
// adding 0.5 gives a fraction from the corner.
float positionX(const Buffers& b, int light) { return b.positionData[static_cast<size_t>(light) * kV * 2]; }
float positionY(const Buffers& b, int light) { return b.positionData[static_cast<size_t>(light) * kV * 2 + 1]; }
float scaleOf(const Buffers& b, int light) { return b.scaleData[static_cast<size_t>(light) * kV]; }

// A filter whose first layout on a W x H image is drawn from a seeded generator.
std::shared_ptr<PXBokeh2Filter> laidOut(int count, int distribution, double range, std::vector<int> colors,
                                        gfx::Size size, unsigned seed = 11) {
  auto filter = std::make_shared<PXBokeh2Filter>();
  filter->setCount(count);
  filter->setDistributionType(distribution);
  filter->setRange(range);
  for (int id : colors) filter->addColor(id);
  // Seeded last, right before the layout is drawn, so that nothing in between can use up random
  // numbers and shift the result.
  std::srand(seed);
  filter->prepareLayoutForImageSize(size);
  return filter;
}

// ---------------------------------------------------------------- placement

TEST(BokehPlacement, ColourListsIgnoreDuplicatesAndRefuseIdsOutsideThePalette) {
  auto filter = laidOut(100, 1, 0.35, {3, 7}, {640, 480});
  // A snapshot to compare against. The generator is not seeded again, so a needless redraw of 100
  // lights from two colours would almost surely give other buffers.
  const Buffers before = filter->lightBuffers();
  filter->addColor(7);   // already there: no new colour draw
  filter->addColor(16);  // not a palette id
  filter->addColor(-1);
  filter->prepareLayoutForImageSize({640, 480});
  EXPECT_EQ(filter->getColors(), (std::vector<int32_t>{3, 7}));
  EXPECT_TRUE(filter->lightBuffers() == before);
  // A real change draws the colours again.
  filter->removeColor(3);
  filter->prepareLayoutForImageSize({640, 480});
  const Buffers after = filter->lightBuffers();
  // With 3 removed, id 7 is the sole colour left, so all 100 lights must show its red of 1.0.
  for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(after.primaryColorData[static_cast<size_t>(i) * kV * 4], 1.0f);
}

TEST(BokehPlacement, EmptyListsGivePaletteEleven) {
  auto filter = laidOut(20, 1, 0.35, {}, {640, 480});
  const Buffers b = filter->lightBuffers();
  const float want[4] = {253 / 255.0f, 218 / 255.0f, 136 / 255.0f, 1};
  // Walks all vertices of the 20 lights, not just the first of each, because a colour has to be
  // the same across the whole sprite.
  for (size_t i = 0; i < 20 * kV; ++i) {
    for (int c = 0; c < 4; ++c) {
      ASSERT_FLOAT_EQ(b.primaryColorData[i * 4 + c], want[c]) << i;
      ASSERT_FLOAT_EQ(b.secondaryColorData[i * 4 + c], want[c]) << i;
      ASSERT_FLOAT_EQ(b.glowColorData[i * 4 + c], want[c]) << i;
    }
  }
  // Lights past the count stay as the zeroed buffers were.
  EXPECT_EQ(b.primaryColorData[20 * kV * 4], 0.0f);
}

// With range 0.35, types 2 and 3 take the first 35 % of the width or height (350 of 1000, 280 of
// 800), and types 4 and 5 the last 35 % (from 650, from 520). Type 1 and the unknown type 77 use
// the whole image.
TEST(BokehPlacement, BandsKeepEveryLightInsideTheirBand) {
  // Pixel bounds on a 1000 x 800 image with range 0.35, as fractions from the centre.
  struct Case {
    int type;
    double minX, maxX, minY, maxY;
  } cases[] = {
      {2, 0, 350, 0, 800},   {3, 0, 1000, 0, 280}, {4, 650, 1000, 0, 800},
      {5, 0, 1000, 520, 800}, {1, 0, 1000, 0, 800}, {77, 0, 1000, 0, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto filter = laidOut(10, c.type, 0.35, {}, {1000, 800});
    const Buffers b = filter->lightBuffers();
    double lowX = 1e9, highX = -1e9;
    // Goes past the count of 10 on purpose: positions are laid out for all kMaxLights, unlike the
    // colours. A zeroed position would be the centre (500, 400), which lies outside bands 2 to 5.
    for (int i = 0; i < PXBokeh2Filter::kMaxLights; ++i) {
      const double x = (positionX(b, i) + 0.5) * 1000, y = (positionY(b, i) + 0.5) * 800;
      ASSERT_GE(x, c.minX - 1e-3);
      ASSERT_LE(x, c.maxX + 1e-3);
      ASSERT_GE(y, c.minY - 1e-3);
      ASSERT_LE(y, c.maxY + 1e-3);
      lowX = std::min(lowX, x);
      highX = std::max(highX, x);
    }
    // The band is filled, not a corner of it.
    EXPECT_GT(highX - lowX, 0.9 * (c.maxX - c.minX));
  }
}

TEST(BokehPlacement, RingKeepsLightsOutsideTheShrunkImageAndGathersOnTheDiagonals) {
  auto filter = laidOut(10, 0, 0.35, {}, {1000, 800});
  const Buffers b = filter->lightBuffers();
  int nearDiagonal = 0;
  for (int i = 0; i < PXBokeh2Filter::kMaxLights; ++i) {
    // Doubling puts the image edges at -1 and 1 on both axes, so the hypot bound of 0.6 is an
    // ellipse reaching 60 % of the way to each edge.
    const double u = 2 * positionX(b, i), v = 2 * positionY(b, i);
    ASSERT_GE(std::hypot(u, v), 0.6) << i;
    // The angle is taken in pixels, using the half sizes 500 and 400, so that 45 degrees is a true
    // diagonal. The absolute values fold the four quadrants into one.
    const double degrees = std::fmod(std::atan2(std::fabs(v) * 400, std::fabs(u) * 500) * 180 / M_PI, 90);
    // This window covers half of the quadrant, so evenly spread angles would put about half of the
    // lights in it. The count expected below lies above 500 of 1000, which shows the gathering.
    if (std::fabs(degrees - 45) < 22.5) ++nearDiagonal;
    // The dispersion factor is 1 near the edges and 0 inside.
    const float dispersion = b.dispersionFactorData[static_cast<size_t>(i) * kV];
    // Lights between 0.6 and 0.8 are in the transition and their factor is left unchecked.
    if (std::hypot(u, v) >= 0.8) {
      ASSERT_FLOAT_EQ(dispersion, 1.0f);
    }
  }
  EXPECT_GT(nearDiagonal, 600);
}

TEST(BokehPlacement, SeededLayoutsRepeat) {
  auto a = laidOut(300, 0, 0.5, {1, 2, 3}, {800, 600}, 5);
  auto b = laidOut(300, 0, 0.5, {1, 2, 3}, {800, 600}, 5);
  // Differs from the other two in its seed alone. Without this case the equality would also pass
  // for a layout that ignored the generator.
  auto c = laidOut(300, 0, 0.5, {1, 2, 3}, {800, 600}, 6);
  EXPECT_TRUE(a->lightBuffers() == b->lightBuffers());
  EXPECT_FALSE(a->lightBuffers() == c->lightBuffers());
}

TEST(BokehPlacement, SizeFactorsGrowOverTheLightsAndOnlySmallLightsGetGradients) {
  auto filter = laidOut(100, 1, 0.35, {}, {640, 480});
  const Buffers b = filter->lightBuffers();
  EXPECT_GE(scaleOf(b, 0), 0.65f - 1e-6f);
  EXPECT_LE(scaleOf(b, 0), 0.70f + 1e-6f);
  // For light 99 of 100 the curve below gives s = 0.9997, so the largest size is 0.9999 and the
  // smallest, 0.05 less, is 0.9499.
  EXPECT_GE(scaleOf(b, 99), 0.9497f);
  EXPECT_LE(scaleOf(b, 99), 1.0f);
  int gradients = 0;
  for (int i = 0; i < 100; ++i) {
    // A smoothstep over the light's index divided by the count. Light 50 has t = 0.5 and s = 0.5,
    // so its glow scale is 0.85 and its own scale lies between 0.80 and 0.85.
    const float t = i / 100.0f, s = t * t * (3 - 2 * t);
    ASSERT_FLOAT_EQ(b.glowScaleData[static_cast<size_t>(i) * kV], 0.7f + 0.3f * s) << i;
    ASSERT_LE(scaleOf(b, i), 0.7f + 0.3f * s + 1e-6f) << i;
    ASSERT_GE(scaleOf(b, i), 0.7f + 0.3f * s - 0.05f - 1e-6f) << i;
    // A gradient shows as a nonzero index or angle. One whose values both came out as 0 cannot be
    // told from none, so this count is a lower bound.
    if (b.gradientIndexData[static_cast<size_t>(i) * kV] != 0 || b.gradientAngleData[static_cast<size_t>(i) * kV] != 0) {
      ASSERT_LT(scaleOf(b, i), 0.8f) << i;
      ++gradients;
    }
    const float secondary = b.secondaryColorIndexData[static_cast<size_t>(i) * kV];
    // The index is stored as a float like the other vertex data, but must be a whole number from 0
    // to 4.
    ASSERT_TRUE(secondary >= 0 && secondary <= 4 && secondary == std::floor(secondary));
  }
  EXPECT_GT(gradients, 0);
}

TEST(BokehPlacement, CountAndShapeAreHeldToWhatTheBuffersAndNamesAllow) {
  PXBokeh2Filter filter;
  const struct {
    // Values out of range are clamped to the nearest limit, not refused: a count of 5000 becomes
    // 1000 and shape 6 becomes 5. The last row shows that the limits themselves are allowed.
    int count, wantCount, shape, wantShape;
  } cases[] = {{5000, 1000, 6, 5}, {-3, 0, -1, 0}, {1000, 1000, 5, 5}};
  for (const auto& c : cases) {
    filter.setCount(c.count);
    filter.setShapeType(c.shape);
    EXPECT_EQ(filter.count(), c.wantCount);
    EXPECT_EQ(filter.shapeType(), c.wantShape);
  }
}

TEST(BokehPlacement, CloneAndCopyKeepTheirLayoutWhenTheSourceRegenerates) {
  auto source = laidOut(200, 0, 0.35, {4, 9}, {1000, 800});
  source->setRotation(12);
  source->addGlowColor(2);
  // Taken after the glow colour was added but before another prepare, so this is the layout that
  // both the clone and the copy must hold on to.
  const Buffers original = source->lightBuffers();
  const auto clone = std::dynamic_pointer_cast<PXBokeh2Filter>(source->clone());
  ASSERT_NE(clone, nullptr);
  PXBokeh2Filter copy;
  copy.copyFrom(*source);
  EXPECT_TRUE(clone->isClone());
  EXPECT_TRUE(copy.isClone());
  EXPECT_EQ(clone->settings(), source->settings());
  EXPECT_EQ(clone->getGlowColors(), (std::vector<int32_t>{2}));
  EXPECT_EQ(clone->bokehCount(), 200u);

  // Type, colours, count and size all change, so the source has to draw a new layout. If the clone
  // or the copy shared its buffers, their contents would change too.
  source->setDistributionType(1);
  source->addColor(1);
  source->setCount(300);
  source->prepareLayoutForImageSize({500, 500});
  EXPECT_FALSE(source->lightBuffers() == original);
  for (PXBokeh2Filter* frozen : {clone.get(), &copy}) {
    // Settings on a clone may still change, yet neither they nor a new image size may trigger a
    // layout.
    frozen->setDistributionType(3);
    frozen->setCount(50);
    frozen->prepareLayoutForImageSize({300, 200});
    EXPECT_TRUE(frozen->lightBuffers() == original);
  }
}

TEST(BokehPlacement, RecordRestoresEverySettingAndBothListsButNotTheLayout) {
  auto source = laidOut(321, 4, 0.4, {2, 5, 15}, {640, 480});
  // The numbers set here are exact in single precision, so they survive the record unchanged. The
  // range of 0.4 is not, and it alone needs narrowing in the comparison.
  source->setRotation(30);
  source->setSizeRatio(0.125);
  source->setBrightness(1.5);
  source->setDistortion(0.25);
  source->setDispersion(0.75);
  source->setSaturation(0.5);
  source->setShapeType(3);
  source->setBlendMode(1);
  source->setGlowSizeRatio(0.625);
  source->setGlowBrightness(0.375);
  source->setBlurMode(2);
  source->setBackgroundDarken(0.25);
  source->setBackgroundBrightness(0.5);
  source->setBackgroundBlur(0.125);
  source->addGlowColor(8);
  source->addGlowColor(0);
  const fnd::Data record = source->saveToData();

  PXBokeh2Filter loaded;
  // The return value is the number of bytes consumed, so equality means the whole record was read.
  ASSERT_EQ(loaded.loadFromData(record), record.size());
  PXBokeh2Filter::Settings want = source->settings();
  want.range = static_cast<float>(want.range);  // the record stores single precision
  EXPECT_EQ(loaded.settings(), want);
  EXPECT_EQ(loaded.getColors(), (std::vector<int32_t>{2, 5, 15}));
  EXPECT_EQ(loaded.getGlowColors(), (std::vector<int32_t>{8, 0}));
  // The layout is not part of the record, so a loaded filter must not count as a clone; if it did,
  // the prepare call below would leave its buffers empty.
  EXPECT_FALSE(loaded.isClone());
  EXPECT_EQ(loaded.bokehCount(), 0u);
  EXPECT_TRUE(loaded.lightBuffers() == PXBokeh2Filter().lightBuffers());
  // The loaded setters raised their flags: the first render draws a layout in the band.
  loaded.prepareLayoutForImageSize({1000, 800});
  const Buffers b = loaded.lightBuffers();
  EXPECT_EQ(loaded.bokehCount(), 321u);
  // x from the integer part of 0.6 W in single precision (599) to W.
  for (int i = 0; i < PXBokeh2Filter::kMaxLights; ++i) ASSERT_GE(positionX(b, i), 0.099f - 1e-4f);
}

TEST(BokehPlacement, RecordValuesOutsideWhatTheFilterHoldsAreBounded) {
  // A plain filter writes the record because the bokeh filter's own setters would clamp these
  // values first. The internal name makes it pass as a bokeh record.
  PXOriginalFilter writer;
  writer.setInternalName("bokeh2");
  auto& container = *writer.parameterValueContainer();
  container.setIntValue_forParameter(250000, "count");
  container.setIntValue_forParameter(42, "shapeType");
  container.setIntNSArrayValue_forParameter({3, 99, -4, 3, 12}, "colorArray");
  const fnd::Data record = writer.saveToData();
  PXBokeh2Filter loaded;
  ASSERT_NE(loaded.loadFromData(record), 0u);
  EXPECT_EQ(loaded.count(), 1000);
  EXPECT_EQ(loaded.shapeType(), 5);
  // 99 and -4 are outside the palette and the second 3 is a duplicate, so what remains is 3 and 12
  // in their stored order.
  EXPECT_EQ(loaded.getColors(), (std::vector<int32_t>{3, 12}));
  EXPECT_TRUE(loaded.getGlowColors().empty());
  // The writer stored no such number, and a missing one loads as 0.
  EXPECT_EQ(loaded.dispersion(), 0);
  loaded.prepareLayoutForImageSize({200, 100});  // stays inside the buffers
  EXPECT_EQ(loaded.bokehCount(), 1000u);
}

// The sliders cover a part of what a record may hold: a record loads every
// finite number as written, however far beyond its slider, and refuses
// only NaN and the infinities (which load as 0, as a missing number does).
TEST(BokehPlacement, RecordNumbersBeyondTheSlidersLoadAsWritten) {
  using F = PXBokeh2Filter;
  using S = PXBokeh2Filter::Settings;
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    std::string_view key;
    float stored;
    // A pointer to member ties each record key to the setting it must end up in, so one loop can
    // check the table.
    double S::* field;
  };
  const Case beyond[] = {
      {F::kSizeRatio, 0.5f, &S::sizeRatio},  // 320 on a slider that ends at 150
      {F::kRotation, -400, &S::rotation},
      {F::kBrightness, 7, &S::brightness},
      {F::kSaturation, -kMax, &S::saturation},
      {F::kDistortion, kMax, &S::distortion},
      {F::kDispersion, 1e-30f, &S::dispersion},
      {F::kRange, 3, &S::range},
      {F::kGlowSizeRatio, 12, &S::glowSizeRatio},
      {F::kGlowBrightness, -1, &S::glowBrightness},
      {F::kBackgroundDarken, 5, &S::backgroundDarken},
      {F::kBackgroundBrightness, -0.5f, &S::backgroundBrightness},
      {F::kBackgroundBlur, 1e20f, &S::backgroundBlur},
  };
  // Writes a record through a plain filter, which stores what it is told, then loads it into a new
  // bokeh filter. The callback decides which values go in.
  const auto load = [](const std::function<void(PXFilterParameterValueContainer&)>& fill) {
    PXOriginalFilter writer;
    writer.setInternalName("bokeh2");
    fill(*writer.parameterValueContainer());
    auto loaded = std::make_unique<PXBokeh2Filter>();
    EXPECT_NE(loaded->loadFromData(writer.saveToData()), 0u);
    return loaded;
  };
  {
    // Must exist before load runs in order to catch its messages. The block ends it before the
    // second load, which refuses values on purpose.
    fnd::LogCapture log;
    const auto loaded = load([&](auto& c) {
      for (const Case& k : beyond) c.setFloatValue_forParameter(k.stored, k.key);
      c.setIntValue_forParameter(900, F::kCount);  // beyond the slider's 500, inside the buffers
    });
    // Compared with the stored float widened to double: 1e-30f is not the same number as the
    // double 1e-30.
    for (const Case& k : beyond) EXPECT_EQ(loaded->settings().*k.field, double(k.stored)) << k.key;
    EXPECT_EQ(loaded->count(), 900);
    EXPECT_EQ(log.count(), 0u) << "nothing was adjusted";
  }
  const auto loaded = load([&](auto& c) {
    // Fills every key of the table with 1 first; the three calls after it replace single entries.
    // Brightness still being 1 at the end shows that a refused number does not spoil its
    // neighbours.
    for (const Case& k : beyond) c.setFloatValue_forParameter(1, k.key);
    c.setFloatValue_forParameter(std::numeric_limits<float>::quiet_NaN(), F::kRange);
    c.setFloatValue_forParameter(-std::numeric_limits<float>::infinity(), F::kDistortion);
    c.setIntValue_forParameter(-400, F::kRotation);  // a whole number stored as an int
  });
  EXPECT_EQ(loaded->range(), 0);
  EXPECT_EQ(loaded->distortion(), 0);
  EXPECT_EQ(loaded->rotation(), -400);
  EXPECT_EQ(loaded->brightness(), 1);
}

// Settings and lists change on one thread while another prepares and copies
// layouts: each side sees whole values (the sanitizer build checks the rest).
TEST(BokehPlacement, SettingsMayChangeWhileALayoutIsPrepared) {
  auto filter = laidOut(100, 0, 0.35, {1}, {640, 480});
  std::atomic<bool> stop{false};
  std::thread render([&] {
    while (!stop.load()) {
      filter->prepareLayoutForImageSize({640, 480});
      const auto copy = filter->clone();
      // A failed ASSERT here returns from the lambda and so ends this thread alone; the main loop
      // still runs to its end and joins.
      ASSERT_NE(copy, nullptr);
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Jumping between 1000 and 3 makes a layout that mixes an old count with new buffers as likely
    // as possible.
    filter->setCount(i % 2 == 0 ? 1000 : 3);
    filter->addColor(i % 16);
    // An id is removed 11 steps after it was added, so once the loop has settled the list holds 11
    // ids and changes at each step.
    filter->removeColor((i + 5) % 16);
    filter->setRange(0.1 + (i % 5) * 0.1);
    filter->setDistributionType(i % 6);
    (void)filter->saveToData();
  }
  // The flag has to be set before the join, or the thread would never leave its loop. The join
  // must come before the end of the test, because the lambda refers to local variables.
  stop = true;
  render.join();
}

// ---------------------------------------------------------------- rendering

class BokehRender : public EngineGLTest {
 protected:
  // An opaque picture of one grey, so whatever differs from that grey afterwards was drawn by the
  // filter. The pixel buffer is handed over to the wrapper.
  static std::shared_ptr<PXImageWrapper> solid(int w, int h, uint8_t grey) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(w) * h * 4]);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = grey;
      pixels[i * 4 + 3] = 255;
    }
    return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), w, h);
  }
  // Seeds the generator but draws no layout; that happens at the caller's first prepare or
  // process. Settings may be changed in between, but a call to std::rand there would move the
  // lights. The size ratio stands for 60 pixels at a width of 640.
  static std::shared_ptr<PXBokeh2Filter> lights(int count, unsigned seed = 3) {
    auto filter = std::make_shared<PXBokeh2Filter>();
    filter->setCount(count);
    filter->setDistributionType(1);
    filter->setRange(0.35);
    filter->setSaturation(1);
    filter->setSizeRatio(60.0 / 640);
    filter->addColor(0);
    filter->addColor(7);
    filter->addColor(12);
    std::srand(seed);
    return filter;
  }
  // Centre of the lit pixels (red above 40) as fractions of the image.
  static gfx::Point litCentre(const std::vector<uint8_t>& pixels, int w, int h) {
    // Lit pixels count equally, whatever their brightness. The 0.5 addresses pixel centres, which
    // keeps fractions comparable between image sizes. With nothing lit the result is (-1, -1),
    // which no real centre can be.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (pixels[(static_cast<size_t>(y) * w + x) * 4] > 40) {
          sx += x + 0.5;
          sy += y + 0.5;
          n += 1;
        }
      }
    }
    return n > 0 ? gfx::Point{sx / n / w, sy / n / h} : gfx::Point{-1, -1};
  }
};

TEST_F(BokehRender, CountZeroGivesTheInputBackUnchanged) {
  auto image = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
  ASSERT_NE(image, nullptr);
  const auto before = testsupport::pixelsOf(*image);
  auto filter = lights(0);
  // With no lights even the background must come back byte for byte.
  filter->process(*image);
  EXPECT_EQ(testsupport::pixelsOf(*image), before);
}

TEST_F(BokehRender, ShapeAndBrightnessChangesRedrawTheSameLights) {
  auto filter = lights(40);
  auto first = solid(320, 240, 20);
  filter->process(*first);
  const Buffers layout = filter->lightBuffers();
  const auto firstPixels = testsupport::pixelsOf(*first);

  filter->setShapeType(PXBokehShapeTypeHeart);
  // The same size as the first image, so a new size cannot be the reason for a different layout.
  auto hearts = solid(320, 240, 20);
  filter->process(*hearts);
  const Buffers afterShape = filter->lightBuffers();
  EXPECT_EQ(afterShape.positionData, layout.positionData);
  EXPECT_EQ(afterShape.primaryColorData, layout.primaryColorData);
  EXPECT_EQ(afterShape.scaleData, layout.scaleData);
  // Equal buffers alone could mean that the shape was ignored, so the picture itself has to
  // differ.
  EXPECT_NE(testsupport::pixelsOf(*hearts), firstPixels);

  filter->setShapeType(PXBokehShapeTypeCircle);
  filter->setBrightness(0.5);
  auto dimmer = solid(320, 240, 20);
  filter->process(*dimmer);
  const Buffers afterBrightness = filter->lightBuffers();
  // Only the corner offsets of the sprite changed, back to the circle's.
  EXPECT_TRUE(afterBrightness == layout);
  const auto dimmerPixels = testsupport::pixelsOf(*dimmer);
  double lit = 0, dim = 0;
  for (size_t i = 0; i < dimmerPixels.size(); i += 4) {
    lit += firstPixels[i];
    dim += dimmerPixels[i];
  }
  EXPECT_LT(dim, lit);
  // 20 per pixel is the sum of the bare background. Exceeding it proves that the dimmed lights are
  // still there.
  EXPECT_GT(dim, 20.0 * dimmerPixels.size() / 4);
}

TEST_F(BokehRender, LightWidthFollowsTheSizeRatio) {
  // One light of a known size factor in the middle band of a black 640 x 480 image.
  std::shared_ptr<PXBokeh2Filter> filter;
  Buffers b;
  // Tries seeds until the light is within 0.3 of the centre on both axes. At 640 x 480 that leaves
  // at least 128 pixels to the sides and 96 to the top and bottom, more than half of the 77-pixel
  // light, so it is not cut off.
  for (unsigned seed = 1; seed < 200; ++seed) {
    filter = lights(1, seed);
    filter->setSizeRatio(77.0 / 640);
    // A glow around the light would count as lit pixels and widen the measurement.
    filter->setGlowBrightness(0);
    filter->prepareLayoutForImageSize({640, 480});
    b = filter->lightBuffers();
    if (std::fabs(positionX(b, 0)) < 0.3 && std::fabs(positionY(b, 0)) < 0.3) break;
  }
  auto image = solid(640, 480, 0);
  filter->process(*image);
  const auto pixels = testsupport::pixelsOf(*image);
  // The row through the light's centre, where it is widest: a position of 0.1 gives 0.6 * 480 =
  // 288.
  const int row = static_cast<int>(std::lround((positionY(b, 0) + 0.5) * 480));
  // The light's own shading varies across it; its edge is where it falls below 40 % of its peak.
  const auto level = [&](int x) {
    const uint8_t* p = &pixels[(static_cast<size_t>(row) * 640 + x) * 4];
    return std::max({p[0], p[1], p[2]});
  };
  int peak = 0, lit = 0;
  for (int x = 0; x < 640; ++x) peak = std::max<int>(peak, level(x));
  // Needed before the relative threshold: in a black row the peak is 0 and all 640 pixels would
  // count as lit.
  ASSERT_GT(peak, 100);
  for (int x = 0; x < 640; ++x) lit += level(x) >= 0.4 * peak ? 1 : 0;
  // The first light's factor lies between 0.65 and 0.70, so the expected width is about 50 to 54
  // pixels.
  EXPECT_NEAR(lit, 77 * scaleOf(b, 0), 2.0);
}

TEST_F(BokehRender, CloneDrawsItsLightsAtTheSameFractionsAtAnySizeAndKeepsNoTarget) {
  auto source = lights(1, 9);
  source->setDistributionType(0);
  source->setGlowBrightness(0);
  // The clone keeps the layout drawn here, and it alone is rendered at both sizes below.
  source->prepareLayoutForImageSize({640, 480});
  const auto clone = std::dynamic_pointer_cast<PXBokeh2Filter>(source->clone());
  ASSERT_NE(clone, nullptr);
  auto large = solid(640, 480, 0);
  auto small = solid(320, 240, 0);
  clone->process(*large);
  clone->process(*small);
  const gfx::Point a = litCentre(testsupport::pixelsOf(*large), 640, 480);
  const gfx::Point b = litCentre(testsupport::pixelsOf(*small), 320, 240);
  // If neither picture were lit, both centres would be -1 and the comparisons below would pass.
  ASSERT_GE(a.x, 0);
  // A tolerance of 0.01 is about 3 pixels of the small image's width.
  EXPECT_NEAR(a.x, b.x, 0.01);
  EXPECT_NEAR(a.y, b.y, 0.01);
  EXPECT_FALSE(clone->holdsRenderTarget());
}

TEST_F(BokehRender, TargetsAlternateSoAResultIsNeverDrawnOver) {
  auto filter = lights(30);
  auto one = solid(320, 240, 10);
  auto two = solid(320, 240, 10);
  auto three = solid(320, 240, 10);
  filter->process(*one);
  // Read before the later calls, because the third one draws into this texture again.
  const auto onePixels = testsupport::pixelsOf(*one);
  // Makes the second picture differ from the first, so that drawing over the first would be
  // noticed.
  filter->setBrightness(3);
  filter->process(*two);
  EXPECT_NE(one->getTexture(), two->getTexture());
  EXPECT_EQ(testsupport::pixelsOf(*one), onePixels);
  filter->process(*three);
  // Two targets take turns: a result outlives the next call at the same size, but not the one
  // after it.
  EXPECT_EQ(three->getTexture(), one->getTexture());  // same size: the older target is reused
  EXPECT_TRUE(filter->holdsRenderTarget());

  auto other = solid(300, 200, 10);
  filter->process(*other);
  // Neither of the 320 x 240 targets may serve a 300 x 200 image, so the result must be in a
  // different texture.
  EXPECT_NE(other->getTexture(), two->getTexture());
  EXPECT_NE(other->getTexture(), three->getTexture());
  EXPECT_EQ(other->getSize(), (gfx::Size{300, 200}));
}

TEST_F(BokehRender, FramebufferFetchIsReportedFromTheDriversList) {
  // Replaces the driver's extension list for the whole process. The checks use EXPECT so that a
  // failure still reaches the reset at the end; otherwise later tests would see the made-up list.
  gl::Caps::overrideExtensions("GL_OES_texture_npot GL_EXT_blend_minmax");
  EXPECT_FALSE(PXBokeh2Filter::GPUSupported());
  gl::Caps::overrideExtensions("GL_OES_texture_npot GL_EXT_shader_framebuffer_fetch");
  EXPECT_TRUE(PXBokeh2Filter::GPUSupported());
  gl::Caps::resetOverrides();
}

TEST_F(BokehRender, SpritesAreInTheBundleAndLoad) {
  struct Case {
    const char* name;
    // Marks the light shapes, whose outline is examined below. The other files need only load with
    // a width above 0.
    bool shape;
  } cases[] = {{"bokeh_circle.tif", true},   {"bokeh_heart.tif", true},    {"bokeh_pentagon.tif", true},
               {"bokeh_hexagon.tif", true},  {"bokeh_enneagon.tif", true}, {"bokeh_pentagram.tif", true},
               {"bokeh_glow.png", false},    {"color_dispersion.png", false}, {"lensblur_bokeh.tif", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texture = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(c.name, GL_CLAMP_TO_EDGE,
                                                                                     false, false);
    ASSERT_NE(texture, nullptr);
    ASSERT_GT(texture->size().width, 0);
    if (!c.shape) continue;
    // Anti-aliased, and touching the box on its wider axis.
    const auto texels = testsupport::readTexels(*texture);
    const int w = texture->size().width, h = texture->size().height;
    int partial = 0, leftEdge = 0, rightEdge = 0, topEdge = 0, bottomEdge = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The shape is in the alpha channel: 0 is outside, 255 inside, and values between them
        // form the smoothed edge.
        const uint8_t a = texels[(static_cast<size_t>(y) * w + x) * 4 + 3];
        if (a > 0 && a < 255) ++partial;
        if (a > 0 && x == 0) ++leftEdge;
        if (a > 0 && x == w - 1) ++rightEdge;
        if (a > 0 && y == 0) ++topEdge;
        if (a > 0 && y == h - 1) ++bottomEdge;
      }
    }
    EXPECT_GT(partial, 100);
    // Touching one pair of opposite edges is enough, because a shape that is not square fills its
    // box along one axis only.
    EXPECT_TRUE((leftEdge > 0 && rightEdge > 0) || (topEdge > 0 && bottomEdge > 0));
  }
}

TEST_F(BokehRender, Looks) {
  struct Case {
    const char* golden;
    int shape, blendMode;
  } cases[] = {{"bokeh_circles_add", PXBokehShapeTypeCircle, 0},
               {"bokeh_hearts_screen", PXBokehShapeTypeHeart, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    auto image = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
    ASSERT_NE(image, nullptr);
    // Seed 21 fixes the lights at the first layout, which process draws. Using std::rand between
    // these two calls would shift them away from the stored picture.
    auto filter = lights(60, 21);
    filter->setDistributionType(0);
    filter->setShapeType(c.shape);
    filter->setBlendMode(c.blendMode);
    filter->setSizeRatio(0.12);
    filter->setDispersion(1);
    filter->setGlowBrightness(0.4);
    filter->setBrightness(0.8);
    filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 3));
  }
}

}  // namespace
