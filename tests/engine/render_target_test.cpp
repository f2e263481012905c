/*
 * Checks how PXRenderTarget draws by reading real pixels back from GL. A typical test takes a
 * fresh target from clearedTarget, draws into it, and hands the bytes from readBack to pixelAt or
 * coverage, whose results must match values worked out by hand. The RenderTargets fixture discards
 * old GL errors before a test, fails a test that leaves a new one, and drops capability overrides.
 * OnScreenTargets adds a hand-made framebuffer with a renderbuffer in place of a texture. Draws
 * land in whichever target is current, so the order of binding matters, and some tests leave out a
 * rebind on purpose to catch state that leaked.
 */
#include "engine/render_target.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/gl/target.h"
#include "tests/support/engine_gl_test.h"

using testsupport::readTexels;

namespace render_target_test {

using Bytes = std::vector<uint8_t>;

// Channels are ints in 0..255 rather than bytes, so they print as numbers and EXPECT_NEAR can
// subtract them without wrapping. The defaulted == also supplies the != that coverage uses.
struct RGBA {
  int r, g, b, a;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

std::ostream& operator<<(std::ostream& out, const RGBA& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// The data must hold width * height * 4 bytes, rows packed without padding. Clamping to the edge
// keeps a sample near the border from mixing in the opposite side.
std::shared_ptr<PXTexture> rgbaTexture(int width, int height, const uint8_t* data) {
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, data, GL_CLAMP_TO_EDGE);
}

// Channels are cut to a byte, so callers must stay within 0..255; 256 would come out as 0.
std::shared_ptr<PXTexture> solidTexture(int width, int height, RGBA c) {
  Bytes texels(size_t(width) * height * 4);
  for (size_t i = 0; i < texels.size(); i += 4) {
    texels[i] = uint8_t(c.r);
    texels[i + 1] = uint8_t(c.g);
    texels[i + 2] = uint8_t(c.b);
    texels[i + 3] = uint8_t(c.a);
  }
  return rgbaTexture(width, height, texels.data());
}

// Every texel different, alpha included.
Bytes distinctTexels(int width, int height) {
  Bytes texels(size_t(width) * height * 4);
  // Since 37 is odd, the bytes run through all 256 values before repeating, so the pattern repeats
  // after 64 texels. The first texel is 11, 48, 85, 122 and the second 159, 196, 233, 14. A 7 x 5
  // picture has 35 texels, all different. In a 2501-wide one, each row starts 5 texels further
  // into the pattern than the row above, so a slip by one row still shows.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 37 + 11) % 256);
  return texels;
}

// The buffer is sized from the target's own size, which is already rounded to whole pixels. A
// failed read marks the test as failed but does not stop it; the caller then gets whatever the
// buffer holds, zeros where nothing was written.
Bytes readBack(PXRenderTarget& target) {
  Bytes pixels(size_t(target.size().width) * size_t(target.size().height) * 4);
  EXPECT_TRUE(target.fillPixelDataToBuffer(pixels.data()));
  return pixels;
}

// Rows are taken in the order they were read back, and width must be the row length of that
// buffer. Nothing checks x and y against the bounds.
RGBA pixelAt(const Bytes& pixels, int width, int x, int y) {
  const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Pixels whose colour is `c`, counted inside and outside a rectangle of
// the read-back.
struct Coverage {
  int inside = 0;
  int outside = 0;
};
// The rectangle is half-open: x1 and y1 lie just past it. A pixel counts only if all four channels
// match exactly, so a blended edge pixel is counted on neither side. Expecting the full area
// inside and 0 outside therefore pins down both position and sharpness. When the rectangle is the
// whole picture, outside is always 0 and inside alone carries the check.
Coverage coverage(const Bytes& pixels, int width, int height, RGBA c, int x0, int y0, int x1, int y1) {
  Coverage result;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixelAt(pixels, width, x, y) != c) continue;
      (x >= x0 && x < x1 && y >= y0 && y < y1 ? result.inside : result.outside)++;
    }
  }
  return result;
}

GLuint copyProgram() { return PXShaderManager::instance().getProgramVS_FS("base", "base"); }

class RenderTargets : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test draws with
    // a program that failed to build.
    ASSERT_NE(copyProgram(), 0u);
    // glGetError hands back one recorded error per call, so it is called until none is left.
    // Otherwise an error from the set-up would be blamed on the test when TearDown checks.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // Overrides are undone here and not at the end of the tests that set them, because a failed
    // ASSERT returns early and would carry a 1024 limit or a shortened extension list into the
    // next test.
    gl::Caps::resetOverrides();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // A target cleared to `clear`.
  static std::shared_ptr<PXRenderTarget> clearedTarget(int width, int height, RGBA clear = {0, 0, 0, 255}) {
    auto target = PXRenderTarget::initWithSize({double(width), double(height)});
    // A refused size gives null, and the caller has to check for it.
    if (!target) return nullptr;
    // The colour is set before the target is made current, because no separate clear call follows
    // and the tests count on the pixels holding this colour afterwards. Dividing by 255 maps
    // 0..255 to 0..1, so 255 becomes exactly 1.
    target->setClearColorRed_green_blue_alpha(clear.r / 255.0, clear.g / 255.0, clear.b / 255.0, clear.a / 255.0);
    target->setAsCurrentRenderTarget();
    return target;
  }
};

// ---------------------------------------------------------------- creation

TEST_F(RenderTargets, SidesRoundToTheNearestPixelAndTooLargeTargetsAreRefused) {
  // A fixed limit gives the same results whatever the driver's real maximum is. It must be in
  // place before the first target is made.
  gl::Caps::overrideMaxTextureSize(1024);
  // The limit applies to the rounded side: 1024.4 becomes 1024 and passes, while 1024.5 becomes
  // 1025 and is refused. A side of 0.4 rounds to 0, which leaves no pixels, and a NaN side has no
  // nearest pixel, so both are refused too.
  struct Case {
    gfx::Size asked;
    gfx::Size made;  // 0 x 0: refused
  } cases[] = {
      {{640.4, 480.6}, {640, 481}},
      {{1024.4, 1}, {1024, 1}},
      {{1024.5, 10}, {0, 0}},  // rounds to one more than the maximum
      {{10, 5000}, {0, 0}},
      {{0.4, 10}, {0, 0}},
      {{std::numeric_limits<double>::quiet_NaN(), 10}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked.width << " x " << c.asked.height);
    // Made anew for each case, so the counts below belong to one call: a refusal logs exactly one
    // message and a success logs none.
    fnd::LogCapture log;
    auto target = PXRenderTarget::initWithSize(c.asked);
    if (c.made.width == 0) {
      EXPECT_EQ(target, nullptr);
      EXPECT_EQ(log.count(), 1u);
      EXPECT_EQ(log.countContaining("refused"), 1u);
    } else {
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(target->size(), c.made);
      EXPECT_NE(target->texture(), 0u);
      EXPECT_EQ(log.count(), 0u);
    }
  }
}

TEST_F(RenderTargets, ANewTargetHasItsDefaultsAndClearsToOpaqueBlack) {
  auto target = PXRenderTarget::initWithSize({3, 2});
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->isOffscreen());
  EXPECT_EQ(target->blendMode(), 1);
  EXPECT_EQ(target->blendColor(), PXRenderTargetColor{});
  EXPECT_EQ(target->lineColor(), PXRenderTargetColor{});
  EXPECT_EQ(target->fillColor(), PXRenderTargetColor{});
  EXPECT_EQ(target->lineWidth(), 8.0f);
  EXPECT_EQ(target->lineTexture(), nullptr);
  EXPECT_EQ(target->circleSegmentCount(), 0);
  EXPECT_EQ(target->frameBuffer(), gl::currentFramebuffer());
  target->setAsCurrentRenderTarget();
  const Bytes pixels = readBack(*target);
  // With y at 0, x may run past the row length, so the buffer is walked as a flat list: 3 x 2
  // gives pixels 0 to 5.
  for (size_t i = 0; i < pixels.size(); i += 4) EXPECT_EQ(pixelAt(pixels, 1, int(i / 4), 0), (RGBA{0, 0, 0, 255}));
}

// ---------------------------------------------------------------- quads and textures

TEST_F(RenderTargets, ATextureDrawnOneToOneReadsBackInItsOwnRowOrder) {
  // Odd sides: a centred quad must still cover the last row and column.
  const int w = 7, h = 5;
  Bytes texels = distinctTexels(w, h);
  auto copied = clearedTarget(w, h);
  ASSERT_NE(copied, nullptr);
  auto source = rgbaTexture(w, h, texels.data());
  // The program is made current before its sampler is set, as glUniform calls act on the program
  // in use.
  PXRenderTarget::useProgram(copyProgram());
  PXRenderTarget::bindSampler_texName_texture_texUnit(copyProgram(), "tex0", *source, 0);
  // This quad is drawn without compositing, which is why varied alpha values survive here while
  // the drawTexture half below needs them at 255.
  copied->drawQuad_width_height(copyProgram(), w, h);
  EXPECT_EQ(readBack(*copied), texels) << "the plain copy keeps every byte, alpha included";

  for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;  // drawTexture composites over the target
  auto opaqueSource = rgbaTexture(w, h, texels.data());
  auto drawn = clearedTarget(w, h);
  drawn->drawTexture(*opaqueSource);
  EXPECT_EQ(readBack(*drawn), texels);

  const auto image = drawn->createCGImageFromPixelData();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), w);
  EXPECT_EQ(image->pixelHeight(), h);
  // With alpha at 255 throughout, premultiplied and plain colours are the same, so the image can
  // be compared byte for byte. It also shows that the image keeps the texture's row order.
  EXPECT_EQ(image->copyPixels(gfx::PixelLayout::RGBAPremultiplied), texels);
}

TEST_F(RenderTargets, ReadingLeavesTheCurrentTargetDrawing) {
  auto other = clearedTarget(4, 4, {0, 0, 255, 255});
  const auto texture = solidTexture(4, 4, {9, 9, 9, 255});
  // Created last, so this is the target left current. The reads below have to attach something
  // else to get at their pixels and must then put this one back.
  auto current = clearedTarget(4, 4);
  Bytes pixels(4 * 4 * 4);
  other->fillPixelDataToBuffer(pixels.data());
  other->flush();
  ASSERT_NE(other->createCGImageFromPixelData(), nullptr);
  ASSERT_TRUE(PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, pixels.data()));
  EXPECT_EQ(pixelAt(pixels, 4, 0, 0), (RGBA{9, 9, 9, 255}));

  // There is deliberately no setAsCurrentRenderTarget before this fill. If a read had left its own
  // attachment in place, the red would land in the other target or the texture, and one of the
  // counts below would drop under 16.
  current->setFillColor({1, 0, 0, 1});
  current->fillRectOrigin_size({0, 0}, {4, 4});
  EXPECT_EQ(coverage(readBack(*current), 4, 4, {255, 0, 0, 255}, 0, 0, 4, 4).inside, 16);
  EXPECT_EQ(coverage(readBack(*other), 4, 4, {0, 0, 255, 255}, 0, 0, 4, 4).inside, 16);
  ASSERT_TRUE(PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, pixels.data()));
  EXPECT_EQ(coverage(pixels, 4, 4, {9, 9, 9, 255}, 0, 0, 4, 4).inside, 16);
}

TEST_F(RenderTargets, DrawTextureOfASmallerTextureCoversOnlyTheCentre) {
  auto target = clearedTarget(200, 200);
  ASSERT_NE(target, nullptr);
  target->drawTexture(*solidTexture(100, 50, {255, 0, 0, 255}));
  // Centring leaves (200 - 100) / 2 = 50 columns on either side and (200 - 50) / 2 = 75 rows above
  // and below, hence 50..150 by 75..125.
  const Coverage red = coverage(readBack(*target), 200, 200, {255, 0, 0, 255}, 50, 75, 150, 125);
  EXPECT_EQ(red.inside, 100 * 50);
  EXPECT_EQ(red.outside, 0);
}

TEST_F(RenderTargets, CentredAndCornerQuadsCoverWhatTheirConventionSays) {
  constexpr int W = 40, H = 20;
  const auto red = solidTexture(4, 4, {255, 0, 0, 255});
  struct Case {
    const char* what;
    bool centred;
    gfx::Rect rect;
    int x0, y0, x1, y1;  // expected red pixels
  } cases[] = {
      {"centred, origin 0", true, gfx::makeRect(0, 0, W, H), 0, 0, W, H},
      {"corner, origin 0", false, gfx::makeRect(0, 0, W, H), 0, 0, W, H},
      {"centred quad in the bottom-right quarter", true, gfx::makeRect(W / 4.0, H / 4.0, W / 2.0, H / 2.0), W / 2,
       H / 2, W, H},
      {"corner quad from -W/2: the top-left quarter", false, gfx::makeRect(-W / 2.0, -H / 2.0, W, H), 0, 0, W / 2,
       H / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = clearedTarget(W, H);
    PXRenderTarget::useProgram(copyProgram());
    PXRenderTarget::bindSampler_texName_texture_texUnit(copyProgram(), "tex0", *red, 0);
    if (c.centred) {
      target->drawQuad_inRect(copyProgram(), c.rect);
    } else {
      target->newDrawQuad_inRect(copyProgram(), c.rect);
    }
    const Coverage covered = coverage(readBack(*target), W, H, {255, 0, 0, 255}, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(covered.inside, (c.x1 - c.x0) * (c.y1 - c.y0));
    EXPECT_EQ(covered.outside, 0);
  }
}

TEST_F(RenderTargets, TextureRectanglesMapSourceTexelsAndDestinationsByConvention) {
  // Left half red, right half green, drawn 1:1 so no texel is blended.
  constexpr int W = 20, H = 10;
  Bytes texels(W * H * 4, 255);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint8_t* p = texels.data() + (y * W + x) * 4;
      p[0] = x < W / 2 ? 255 : 0;
      p[1] = x < W / 2 ? 0 : 255;
      p[2] = 0;
    }
  }
  const auto texture = rgbaTexture(W, H, texels.data());
  constexpr RGBA green{0, 255, 0, 255};
  // The first case moves source columns 10..20 to 0..10, so the rest of the target stays black.
  // The last puts the centre at column 10 + 5 = 15 and squeezes the 20 source columns into 10..20.
  // Each pixel then spans two source columns, and the colour edge falls exactly between pixels 14
  // and 15, so the green stays pure even at half size.
  struct Case {
    const char* what;
    std::function<void(PXRenderTarget&)> draw;
    int x0, x1;  // green columns
  } cases[] = {
      {"source's right half onto the left half",
       [&](PXRenderTarget& t) { t.drawTexture_srcRect_dstRect(*texture, gfx::makeRect(10, 0, 10, 10),
                                                              gfx::makeRect(0, 0, 10, 10)); },
       0, 10},
      {"corner rectangle", [&](PXRenderTarget& t) { t.newDrawTexture_inRect(*texture, gfx::makeRect(0, 0, W, H)); },
       10, 20},
      {"centred rectangle moved right by a quarter",
       [&](PXRenderTarget& t) { t.drawTexture_inRect(*texture, gfx::makeRect(W / 4.0, 0, W / 2.0, H)); }, 15, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = clearedTarget(W, H);
    c.draw(*target);
    const Coverage covered = coverage(readBack(*target), W, H, green, c.x0, 0, c.x1, H);
    EXPECT_EQ(covered.inside, (c.x1 - c.x0) * H);
    EXPECT_EQ(covered.outside, 0);
  }
}

TEST_F(RenderTargets, ATextureWithoutANameDrawsNothing) {
  fnd::LogCapture log;
  // A table that cannot be loaded still gives an object, with texture name 0, rather than null.
  // That is why the draws below can take it by reference and must notice the missing name
  // themselves.
  const auto missing = PXTexture::initWithLutTexFile("lut_thereisnosuchtable.tex");
  ASSERT_EQ(missing->texture(), 0u);
  auto target = clearedTarget(8, 8, {0, 0, 255, 255});
  target->drawTexture(*missing);
  target->drawTexture_inRect(*missing, gfx::makeRect(0, 0, 8, 8));
  target->newDrawTexture_inRect(*missing, gfx::makeRect(0, 0, 8, 8));
  target->drawTexture_srcRect_dstRect(*missing, gfx::makeRect(0, 0, 1, 1), gfx::makeRect(0, 0, 8, 8));
  EXPECT_EQ(coverage(readBack(*target), 8, 8, {0, 0, 255, 255}, 0, 0, 8, 8).inside, 64);
}

TEST_F(RenderTargets, BlendModesCombineTheDrawnColourWithTheTarget) {
  // The texture is first multiplied by the blend colour, then combined by mode. Mode 1 lays it
  // over the target: white at opacity 0.5 on black gives 127.5, about 128. Mode 2 adds: 50 + 100 =
  // 150, while 200 + 100 stops at 255. Mode 3 multiplies: 200 * 128 / 255 is about 100. With an
  // all-zero colour, mode 0 leaves zeros in alpha as well, where mode 1 would leave the target
  // unchanged.
  struct Case {
    int mode;
    RGBA target;
    RGBA texture;
    PXRenderTargetColor colour;
    RGBA expected;
  } cases[] = {
      {1, {0, 0, 0, 255}, {255, 255, 255, 255}, {1, 1, 1, 0.5f}, {128, 128, 128, 255}},  // colour alpha = opacity
      {1, {10, 20, 30, 255}, {200, 100, 50, 255}, {1, 1, 1, 1}, {200, 100, 50, 255}},    // plain draw
      {1, {0, 0, 255, 255}, {255, 0, 0, 255}, {1, 1, 1, 1}, {255, 0, 0, 255}},
      {7, {0, 0, 0, 255}, {255, 255, 255, 255}, {1, 0, 0, 1}, {255, 0, 0, 255}},  // unknown modes draw as 1
      {2, {50, 50, 50, 255}, {100, 0, 0, 255}, {1, 1, 1, 1}, {150, 50, 50, 255}},
      {2, {200, 0, 0, 255}, {100, 0, 0, 255}, {1, 1, 1, 1}, {255, 0, 0, 255}},  // plus-lighter clamps
      {3, {200, 100, 50, 255}, {128, 128, 128, 255}, {1, 1, 1, 1}, {100, 50, 25, 255}},
      {0, {200, 100, 50, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // a transparent hole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " over " << c.target);
    auto target = clearedTarget(4, 4, c.target);
    target->setBlendMode(c.mode);
    target->setBlendColor(c.colour);
    target->drawTexture(*solidTexture(4, 4, c.texture));
    const RGBA got = pixelAt(readBack(*target), 4, 1, 1);
    // One step of tolerance allows for drivers rounding values such as 127.5 either way.
    EXPECT_NEAR(got.r, c.expected.r, 1);
    EXPECT_NEAR(got.g, c.expected.g, 1);
    EXPECT_NEAR(got.b, c.expected.b, 1);
    EXPECT_NEAR(got.a, c.expected.a, 1);
    // GL_BLEND belongs to the context and not to the target, so leaving it on would affect later
    // draws into other targets.
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is off again after the draw";
  }
}

// A region of a target drawn just before, copied by the driver between
// textures (in strips on helper contexts where the region is large) and
// through the framebuffer (the driver's copy taken away): both give the
// region's bytes, on an odd-sized picture whose strips are uneven, from a
// corner, the middle, one row and one column.
TEST_F(RenderTargets, ARegionCopiesTheSameBytesInStripsAsThroughTheFramebuffer) {
  const int w = 2501, h = 1679;
  const Bytes texels = distinctTexels(w, h);
  const auto source = rgbaTexture(w, h, texels.data());
  ASSERT_NE(source, nullptr);
  const std::string extensions = gl::Caps::extensions();
  std::string withoutCopies;
  // Rebuilds the space-separated extension list without the names that contain "_copy_image": "A
  // B_copy_image C" becomes "A C ". The copy taken above keeps the full list independent of the
  // override set later.
  for (size_t start = 0; start < extensions.size();) {
    size_t end = extensions.find(' ', start);
    // The last name has no space after it. Without this, end + 1 would wrap from npos to 0 and the
    // loop would start over without end.
    if (end == std::string::npos) end = extensions.size();
    const std::string name = extensions.substr(start, end - start);
    if (name.find("_copy_image") == std::string::npos) withoutCopies += name + " ";
    start = end + 1;
  }
  ASSERT_TRUE(gl::canCopyTextureRegions()) << "the driver here copies between textures";
  struct Region {
    const char* name;
    int x, y, width, height;
  } const regions[] = {{"whole", 0, 0, w, h},
                       {"odd origin and sides", 13, 7, 2301, 1601},
                       {"last row", 0, h - 1, w, 1},
                       {"last column", w - 1, 0, 1, h}};
  // The strips pass has to come first, because the override made for the second pass stays in
  // force until TearDown.
  for (const bool strips : {true, false}) {
    if (!strips) gl::Caps::overrideExtensions(withoutCopies);
    // Confirms that the override took effect; otherwise both passes could use the same path and
    // the comparison would prove nothing.
    ASSERT_EQ(gl::canCopyTextureRegions(), strips);
    for (const Region& r : regions) {
      SCOPED_TRACE(std::string(r.name) + (strips ? ", in strips" : ", through the framebuffer"));
      // Drawn now, not finished: the helpers must see it all the same.
      auto drawn = clearedTarget(w, h);
      ASSERT_NE(drawn, nullptr);
      PXRenderTarget::useProgram(copyProgram());
      PXRenderTarget::bindSampler_texName_texture_texUnit(copyProgram(), "tex0", *source, 0);
      drawn->drawQuad_width_height(copyProgram(), w, h);
      const auto copy = PXRenderTarget::initWithRegion_ofTexture(
          {{double(r.x), double(r.y)}, {double(r.width), double(r.height)}}, *drawn);
      ASSERT_NE(copy, nullptr);
      Bytes expected;
      for (int y = r.y; y < r.y + r.height; ++y) {
        // Cuts the expected region out of the source row by row. For the region at (13, 7), the
        // first row starts at byte (7 * 2501 + 13) * 4 = 70080 and runs for 2301 * 4 bytes.
        const auto row = texels.begin() + (ptrdiff_t(y) * w + r.x) * 4;
        expected.insert(expected.end(), row, row + ptrdiff_t(r.width) * 4);
      }
      EXPECT_TRUE(readTexels(*copy) == expected);
    }
  }
  // Equal bytes do not tell which path produced them, so this checks separately that helper
  // contexts were in use.
  EXPECT_GT(gl::Context::current()->helperCount(), 0) << "the strips were copied on helper contexts";
}

// ---------------------------------------------------------------- lines, rings, fills

TEST_F(RenderTargets, TheLineTextureFadesAcrossItsRowsAsTabulated) {
  auto target = clearedTarget(4, 4);
  // The texture is made on demand: a new target has none until this call.
  target->createLineTextureWhenNeeded();
  ASSERT_NE(target->lineTexture(), nullptr);
  const Bytes texels = readTexels(*target->lineTexture());
  const int expected[16] = {52, 100, 138, 169, 193, 212, 226, 236, 243, 248, 251, 253, 254, 254, 254, 254};
  for (int row = 0; row < 32; ++row) {
    // The table holds the upper 16 rows and the lower ones mirror it: rows 0 and 31 have alpha 52,
    // rows 15 and 16 have 254. Three columns are sampled to show that alpha changes only across
    // the line and not along it.
    const int alpha = expected[row < 16 ? row : 31 - row];
    for (int column : {0, 17, 31}) {
      EXPECT_EQ(pixelAt(texels, 32, column, row), (RGBA{255, 255, 255, alpha})) << "row " << row;
    }
  }
  target->createFillTextureWhenNeeded();
  const Bytes fill = readTexels(*target->fillTexture());
  EXPECT_EQ(fill, Bytes(32 * 32 * 4, 255));
}

TEST_F(RenderTargets, LinesAreSoftEdgedRectanglesAlongTheSegment) {
  auto target = clearedTarget(60, 40);
  target->drawLineFrom_to({10, 20}, {50, 20});
  Bytes pixels = readBack(*target);
  EXPECT_GE(pixelAt(pixels, 60, 30, 20).r, 240) << "the middle of the line is nearly opaque white";
  // An 8-pixel line around y = 20 covers rows 16 to 23, with 4 of the texture's 32 rows to a
  // pixel. Row 16 falls on texture rows 0 to 3, with alpha 52 to 169, and row 19 on rows 12 to 15,
  // with alpha 254.
  EXPECT_LT(pixelAt(pixels, 60, 30, 16).r, pixelAt(pixels, 60, 30, 19).r) << "and fades towards its edges";
  EXPECT_EQ(pixelAt(pixels, 60, 30, 25).r, 0) << "8 pixels wide";
  EXPECT_EQ(pixelAt(pixels, 60, 5, 20).r, 0) << "no cap before the start";
  EXPECT_EQ(pixelAt(pixels, 60, 55, 20).r, 0) << "no cap after the end";

  // A vertical line lies across the other axis.
  target = clearedTarget(60, 40);
  target->setLineColor({1, 0, 0, 1});
  target->drawLineFrom_to({30, 5}, {30, 35});
  pixels = readBack(*target);
  EXPECT_GE(pixelAt(pixels, 60, 30, 20).r, 240);
  // No green means that the line texture, which is white, was tinted by the line colour.
  EXPECT_EQ(pixelAt(pixels, 60, 30, 20).g, 0);
  EXPECT_EQ(pixelAt(pixels, 60, 40, 20).r, 0);

  // A point-to-itself line has no length: nothing shows, nothing divides by 0.
  target = clearedTarget(60, 40);
  target->drawLineFrom_to({30, 20}, {30, 20});
  // All 2400 pixels must still have the clear colour.
  EXPECT_EQ(coverage(readBack(*target), 60, 40, {0, 0, 0, 255}, 0, 0, 60, 40).inside, 60 * 40);
}

TEST_F(RenderTargets, RingSegmentsFollowTheCircumferenceWithinBounds) {
  // The cases fit one segment per 10 units of circumference, held between 25 and 4096. Radius 1000
  // gives 6283 / 10 = 628, and 39 gives 24.5, which is raised to 25. Infinity goes to the upper
  // bound; NaN and negative radii go to the lower one.
  struct Case {
    float radius;
    int32_t segments;
  } cases[] = {{10, 25}, {0, 25}, {-40, 25}, {39, 25}, {40, 25}, {1000, 628}, {1e9f, 4096},
               {std::numeric_limits<float>::infinity(), 4096}, {std::numeric_limits<float>::quiet_NaN(), 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(PXRenderTarget::circleSegmentsForRadius(c.radius), c.segments) << "radius " << c.radius;
  }

  // circleSegmentCount tells how many segments there is room for, not how many the last ring used:
  // radius 100 needs only 62, yet the count stays at 500. Going past the room, as 628 does, makes
  // it grow.
  auto target = clearedTarget(100, 100);
  target->drawCircleAt_radius({50, 50}, 10);
  EXPECT_EQ(target->circleSegmentCount(), 500) << "room for 500 from the first ring";
  target->drawCircleAt_radius({50, 50}, 100);
  EXPECT_EQ(target->circleSegmentCount(), 500);
  target->drawCircleAt_radius({50, 50}, 1000);
  EXPECT_EQ(target->circleSegmentCount(), 628) << "grown to the larger ring";
  target->drawCircleAt_radius({50, 50}, 1e30f);
  EXPECT_EQ(target->circleSegmentCount(), 4096) << "a huge radius stays bounded";
  // Started just before the NaN ring, so only that call is counted. The ring is reported once and
  // leaves the room for segments as it was.
  fnd::LogCapture log;
  target->drawCircleAt_radius({50, 50}, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(target->circleSegmentCount(), 4096);
}

TEST_F(RenderTargets, ARingIsDrawnAroundItsCentre) {
  auto target = clearedTarget(100, 100);
  target->setLineColor({0, 1, 0, 1});
  target->drawCircleAt_radius({50, 40}, 30);
  const Bytes pixels = readBack(*target);
  // These are the four points 30 pixels right, left, above and below the centre (50, 40). The
  // floor is 230 rather than 255 because a pixel's centre lies half a pixel off the exact radius.
  for (auto [x, y] : {std::pair{80, 40}, {20, 40}, {50, 10}, {50, 70}}) {
    EXPECT_GE(pixelAt(pixels, 100, x, y).g, 230) << x << ", " << y;
  }
  EXPECT_EQ(pixelAt(pixels, 100, 50, 40).g, 0) << "the centre stays clear";
  // Had y been flipped, the centre would sit at row 60 and the ring would pass through row 90, so
  // green here would reveal it.
  EXPECT_EQ(pixelAt(pixels, 100, 50, 90).g, 0) << "corner convention: y grows down the rows";
}

TEST_F(RenderTargets, FillsColourTheirRectangleInTheBlendMode) {
  auto target = clearedTarget(40, 30, {0, 0, 255, 255});
  target->setFillColor({1, 0, 0, 1});
  target->fillRectOrigin_size({10, 5}, {20, 10});
  Coverage covered = coverage(readBack(*target), 40, 30, {255, 0, 0, 255}, 10, 5, 30, 15);
  EXPECT_EQ(covered.inside, 200);
  EXPECT_EQ(covered.outside, 0);

  // A colour with alpha 0 would change nothing in mode 1, so the zeros below can only come from
  // the mode having switched. The 5 x 5 corner does not touch the red rectangle.
  target->setBlendMode(0);
  target->setFillColor({0, 0, 0, 0});
  target->fillRectOrigin_size({0, 0}, {5, 5});
  covered = coverage(readBack(*target), 40, 30, {0, 0, 0, 0}, 0, 0, 5, 5);
  EXPECT_EQ(covered.inside, 25) << "mode 0 punches a transparent hole";
  EXPECT_EQ(covered.outside, 0);
}

// ---------------------------------------------------------------- samplers

TEST_F(RenderTargets, SamplersAreBoundToTheirUnitsByName) {
  const char* vertex = "attribute vec2 position; void main() { gl_Position = vec4(position, 0.0, 1.0); }";
  // The shader reads all four samplers because the linker may drop a uniform that is not used, and
  // its location would then be -1.
  const char* fragment =
      "precision mediump float; uniform sampler2D strokes[3]; uniform sampler2D mask;"
      "void main() { gl_FragColor = texture2D(strokes[0], vec2(0.0)) + texture2D(strokes[1], vec2(0.0))"
      " + texture2D(strokes[2], vec2(0.0)) + texture2D(mask, vec2(0.0)); }";
  // Compile errors are not checked here; a shader that failed to compile makes the link fail, and
  // the link status is checked.
  const auto compile = [](GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint program = glCreateProgram();
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  const auto a = solidTexture(1, 1, {1, 1, 1, 1});
  const auto b = solidTexture(1, 1, {2, 2, 2, 2});
  const auto c = solidTexture(1, 1, {3, 3, 3, 3});
  PXRenderTarget::useProgram(program);
  // The array takes consecutive units from the start: strokes[0] to [2] go to 2, 3 and 4. The mask
  // goes to 6 and shares a texture with strokes[0], so one texture must be able to sit on two
  // units.
  PXRenderTarget::bindSamplers_texName_textureArray_startTexUnit(program, "strokes", {a, b, c}, 2);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "mask", *a, 6);
  for (auto [name, unit, texture] : {std::tuple{"strokes[0]", 2, a.get()}, {"strokes[1]", 3, b.get()},
                                     {"strokes[2]", 4, c.get()}, {"mask", 6, a.get()}}) {
    GLint value = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &value);
    EXPECT_EQ(value, unit) << name;
    GLint bound = 0;
    // GL_TEXTURE_BINDING_2D answers for the active unit only, so the unit is selected before the
    // query.
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture->texture()) << name;
  }
  // Later glBindTexture calls act on the active unit, so unit 0 is put back for the code that runs
  // next.
  glActiveTexture(GL_TEXTURE0);
  glDeleteShader(vs);
  glDeleteShader(fs);
  // The program is still in use, so GL only marks it for deletion and frees it once another one is
  // made current.
  glDeleteProgram(program);
}

// ---------------------------------------------------------------- on screen

class OnScreenTargets : public RenderTargets {
 protected:
  // Builds an 8 x 6 framebuffer backed by a renderbuffer. GL_RGBA4 keeps 4 bits per channel, which
  // stores 0 and 255 exactly but rounds most values between, so pixel checks on this fixture
  // should keep to fully on or off channels.
  void SetUp() override {
    RenderTargets::SetUp();
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 8, 6);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  // The objects are deleted before the base TearDown so that its error check covers these calls as
  // well.
  void TearDown() override {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteRenderbuffers(1, &renderbuffer_);
    RenderTargets::TearDown();
  }
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
};

TEST_F(OnScreenTargets, TheTopOfAnImageIsTheTopOfTheView) {
  auto screen = PXRenderTarget::initWithFrameBuffer_renderBuffer_size(framebuffer_, renderbuffer_, {8, 6});
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->isOffscreen());
  // An on-screen target draws into the buffers it was given, so it has no texture to offer and
  // reports the framebuffer passed in.
  EXPECT_EQ(screen->texture(), 0u);
  EXPECT_EQ(screen->frameBuffer(), framebuffer_);
  EXPECT_EQ(screen->blendMode(), 1);
  screen->setAsCurrentRenderTarget();
  // Top row red, bottom row blue.
  Bytes texels(8 * 6 * 4, 0);
  for (int x = 0; x < 8; ++x) {
    texels[x * 4] = 255;
    // Row 5 is the last of six; its texel x starts at byte (5 * 8 + x) * 4, and + 2 selects blue.
    texels[(5 * 8 + x) * 4 + 2] = 255;
  }
  for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  screen->drawTexture(*rgbaTexture(8, 6, texels.data()));
  const Bytes pixels = readBack(*screen);
  // GL reads a window bottom row first: the view's top is the last row.
  EXPECT_EQ(pixelAt(pixels, 8, 3, 5), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(pixels, 8, 3, 0), (RGBA{0, 0, 255, 255}));
}

TEST_F(OnScreenTargets, PresentingGoesThroughTheHook) {
  auto screen = PXRenderTarget::initWithFrameBuffer_renderBuffer_size(framebuffer_, renderbuffer_, {8, 6});
  {
    // The inner scope ends this capture before the later one begins, so each counts a single
    // refusal.
    fnd::LogCapture log;
    EXPECT_FALSE(screen->presentFrameBuffer()) << "no drawable to show it on yet";
    EXPECT_EQ(log.count(), 1u);
  }
  GLuint presented = 0;
  GLint boundWhenPresented = 0;
  // The hook records what was bound at the moment it ran, since the binding may have changed by
  // the time presentFrameBuffer returns.
  screen->setPresentHook([&](GLuint renderBuffer) {
    presented = renderBuffer;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundWhenPresented);
    return true;
  });
  // Unbinding first means the renderbuffer can only be bound inside the hook if presentFrameBuffer
  // bound it.
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_TRUE(screen->presentFrameBuffer());
  EXPECT_EQ(presented, renderbuffer_);
  EXPECT_EQ(GLuint(boundWhenPresented), renderbuffer_);

  fnd::LogCapture log;
  // An offscreen target has nothing to present, so it too returns false and logs once.
  EXPECT_FALSE(PXRenderTarget::initWithSize({4, 4})->presentFrameBuffer());
  EXPECT_EQ(log.count(), 1u);
}

// ---------------------------------------------------------------- threads

TEST_F(RenderTargets, EachContextDrawsThroughItsOwnFramebuffer) {
  // A target stays bound on the main context while the render queue draws
  // into one of its own: with one framebuffer object for both, the queue's
  // attachment would take the main thread's drawing. Both draw with the fill
  // program at different sizes first, so a projection one context stored
  // in a program shared with the other would show here too.
  auto mainTarget = clearedTarget(40, 30);
  mainTarget->fillRectOrigin_size({0, 0}, {40, 30});
  // Replaces the 40 x 30 target with the 16 x 16 one that stays bound while the queue works. Its
  // red clear colour differs from both fills, so a missing draw would show.
  mainTarget = clearedTarget(16, 16, {255, 0, 0, 255});
  ASSERT_NE(mainTarget, nullptr);
  std::atomic<bool> done{false};
  Bytes queuePixels;
  std::shared_ptr<PXRenderTarget> queueTarget;
  // The first function makes and draws the target on the queue; the second receives what it
  // returned.
  renderOnFilterQueue(
      [] {
        auto target = PXRenderTarget::initWithSize({16, 16});
        target->setAsCurrentRenderTarget();
        target->setFillColor({0, 0, 1, 1});
        target->fillRectOrigin_size({0, 0}, {16, 16});
        return target;
      },
      [&](std::shared_ptr<PXRenderTarget> target) {
        // The target is stored before the flag is raised. The atomic store and load order the two,
        // so code that sees done as true also sees the target, whichever thread runs this.
        queueTarget = std::move(target);
        done = true;
      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  ASSERT_NE(queueTarget, nullptr);

  // Still bound here: no setAsCurrentRenderTarget in between.
  mainTarget->setFillColor({0, 1, 0, 1});
  mainTarget->fillRectOrigin_size({0, 0}, {16, 16});
  EXPECT_EQ(coverage(readBack(*mainTarget), 16, 16, {0, 255, 0, 255}, 0, 0, 16, 16).inside, 256);
  // The queue's target, drawn there and finished, is whole here.
  EXPECT_EQ(coverage(readBack(*queueTarget), 16, 16, {0, 0, 255, 255}, 0, 0, 16, 16).inside, 256);
  auto onMain = clearedTarget(16, 16);
  // Drawing the queue's texture here shows that its contents can be used by another context, not
  // only read back.
  onMain->drawTexture(*queueTarget);
  EXPECT_EQ(coverage(readBack(*onMain), 16, 16, {0, 0, 255, 255}, 0, 0, 16, 16).inside, 256);
}

// Nearest sampling lasts as long as the 1:1 draw it is for, and touches
// neither draws at another size nor textures that are not linear.
TEST_F(RenderTargets, NearestSamplingIsForOneToOneDrawsOfLinearTexturesAndIsPutBack) {
  // Reading the filters binds the texture to the active unit, so whatever was bound there is
  // replaced.
  const auto filterOf = [](const PXTexture& texture) {
    glBindTexture(GL_TEXTURE_2D, texture.texture());
    GLint min = 0, mag = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    return std::pair<GLint, GLint>{min, mag};
  };
  const std::pair<GLint, GLint> linear{GL_LINEAR, GL_LINEAR}, nearest{GL_NEAREST, GL_NEAREST};
  const auto texture = solidTexture(8, 4, {10, 20, 30, 255});
  {
    // The size passed in is that of the draw. It equals the texture's 8 x 4, so the draw is 1:1
    // and sampling switches to nearest.
    PXScopedNearestSampling scope(*texture, {8, 4});
    EXPECT_EQ(filterOf(*texture), nearest);
    {
      // Scopes may nest on one texture. If the inner one set linear when it ended, the rest of the
      // outer draw would be sampled wrongly; only the scope that made the change undoes it.
      PXScopedNearestSampling inner(*texture, {8, 4});  // the same texture on a second unit
    }
    EXPECT_EQ(filterOf(*texture), nearest) << "the inner scope found it nearest and leaves it so";
  }
  EXPECT_EQ(filterOf(*texture), linear);
  {
    PXScopedNearestSampling scaled(*texture, {4, 2});
    EXPECT_EQ(filterOf(*texture), linear);
  }
  // This comes after the other cases for this texture, because once it is marked as shared a scope
  // no longer changes its filters.
  texture->setSharedBetweenThreads();
  {
    PXScopedNearestSampling shared(*texture, {8, 4});
    EXPECT_EQ(filterOf(*texture), linear) << "another thread may be drawing from it";
  }
  // Null data allocates the float texture without contents, which is enough because only its
  // filters are examined.
  const auto table = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {8, 4}, GL_RGBA, GL_RGBA, GL_FLOAT, nullptr, GL_CLAMP_TO_EDGE);
  {
    PXScopedNearestSampling scope(*table, {8, 4});
  }
  // Checked after the scope has ended: one that restored linear without regard to the earlier
  // state would fail here.
  EXPECT_EQ(filterOf(*table), nearest) << "float textures stay as they were made";
}

}  // namespace
