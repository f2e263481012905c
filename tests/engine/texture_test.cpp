/*
 * Checks how textures are made from raw data, images and look-up table files, and how released
 * ones are kept for reuse. Most tests create a PXTexture, then read back its name, size,
 * parameters or texels; a refused input gives name 0, size 0 x 0 and one log line. Releasing a
 * texture hands it to the pool of the current context, so the pool tests drain first and depend on
 * when the last shared_ptr goes. The fixtures build on one another: GL with pool limits, then a
 * temporary bundle folder, then a temporary home with a documents folder.
 */
#include "engine/texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/shader_manager.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using testsupport::readTexels;

namespace texture_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;


void writeFile(const fs::path& path, const fnd::Data& bytes) {
  // Binary mode keeps bytes that look like line ends unchanged. The stream closes on return, so a
  // test can load the file at once; empty data still leaves an empty file behind.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Draws `source` over the whole of `target` with the program "base"/"base".
void drawTexture(const PXTexture& source, const PXTexture& target) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "base");
  // A failure here leaves only this function, and the caller's comparison of the target then fails
  // as well.
  ASSERT_NE(program, 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, gl::currentFramebuffer());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture(), 0);
  glViewport(0, 0, static_cast<GLsizei>(target.size().width), static_cast<GLsizei>(target.size().height));
  glUseProgram(program);
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // Texture row 0 goes to the bottom row of the target, which is also its row 0 in memory, so
  // nothing is turned over. With equal sizes each pixel samples a texel centre, and linear
  // filtering returns the exact bytes.
  const GLfloat texcoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
  glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, identity);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source.texture());
  glUniform1i(glGetUniformLocation(program, "tex0"), 0);
  const GLint position = glGetAttribLocation(program, "position");
  const GLint texcoord = glGetAttribLocation(program, "texcoord0");
  // Client-side arrays: GL reads them during glDrawArrays, so both must still be in scope there.
  glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(static_cast<GLuint>(texcoord), 2, GL_FLOAT, GL_FALSE, 0, texcoords);
  glEnableVertexAttribArray(static_cast<GLuint>(position));
  glEnableVertexAttribArray(static_cast<GLuint>(texcoord));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(static_cast<GLuint>(position));
  glDisableVertexAttribArray(static_cast<GLuint>(texcoord));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLint texParameter(const PXTexture& texture, GLenum name) {
  GLint value = 0;
  // Parameters are read through the binding, so the texture stays bound to the active unit
  // afterwards.
  glBindTexture(GL_TEXTURE_2D, texture.texture());
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// Every byte differs, so a row or channel out of place shows.
Bytes distinctTexels(int width, int height) {
  Bytes texels(static_cast<size_t>(width) * height * 4);
  // Since 7 and 256 share no factor, values start over only after 256 bytes, that is 64 texels. A
  // 4 x 2 image runs 11, 18, 25 and so on up to 11 + 31 * 7 = 228.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(11 + i * 7);
  return texels;
}

// Without data the texels are unspecified, so a test has to draw over such a texture before it
// compares its contents.
std::shared_ptr<PXTexture> rgbaTexture(gfx::Size size, const void* data = nullptr) {
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(size, GL_RGBA, GL_RGBA,
                                                                          GL_UNSIGNED_BYTE, data, GL_CLAMP_TO_EDGE);
}

// The pool's limits outlive a test, so they are put back after each one; otherwise the small
// limits set by the pool tests would change how later tests reuse textures.
class Textures : public EngineGLTest {
 protected:
  void TearDown() override { PXTexturePool::resetLimits(); }
};

// ---------------------------------------------------------------- raw textures

TEST_F(Textures, RawTexturesRoundTheirSizeAndFilterByType) {
  // Sizes round to the nearest whole number: 255.6 x 1.2 becomes 256 x 1. Float and half-float
  // textures get nearest filtering, as OpenGL ES 2 offers linear filtering for them only through
  // extensions. The repeating case is 32 x 32 because ES 2 repeats only power-of-two sizes.
  struct Case {
    gfx::Size size;
    GLenum type;
    GLint wrap;
    gfx::Size expectedSize;
    GLint expectedFilter;
  };
  const Case cases[] = {
      {{255.6, 1.2}, GL_UNSIGNED_BYTE, GL_CLAMP_TO_EDGE, {256, 1}, GL_LINEAR},
      {{8, 8}, GL_FLOAT, GL_CLAMP_TO_EDGE, {8, 8}, GL_NEAREST},
      {{8, 8}, GL_HALF_FLOAT_OES, GL_CLAMP_TO_EDGE, {8, 8}, GL_NEAREST},
      {{32, 32}, GL_UNSIGNED_BYTE, GL_REPEAT, {32, 32}, GL_LINEAR},
  };
  for (const Case& c : cases) {
    auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(c.size, GL_RGBA, GL_RGBA, c.type,
                                                                                    nullptr, c.wrap);
    ASSERT_NE(texture->texture(), 0u);
    EXPECT_EQ(texture->size(), c.expectedSize);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_MIN_FILTER), c.expectedFilter);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_MAG_FILTER), c.expectedFilter);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_WRAP_T), c.wrap);
  }
  EXPECT_TRUE(gl::checkError("raw textures"));
}

TEST_F(Textures, RawTexturesRefuseSizesGLCannotMake) {
  // Kept as a double so that maxSide + 1 below is just one past the limit of the GL in use,
  // whatever that is.
  const double maxSide = gl::Caps::maxTextureSize();
  const gfx::Size sizes[] = {
      {0, 10}, {10, 0.4}, {-5, 4}, {std::nan(""), 1}, {1e300, 1}, {maxSide + 1, 1},
  };
  // Each size breaks in its own way: zero, 0.4 which rounds to zero, a negative side, not a
  // number, a value far outside the integer range, and one texel too many. The result is still an
  // object, never null, so callers tell failure by the name 0.
  for (const gfx::Size& size : sizes) {
    fnd::LogCapture capture;
    auto texture = rgbaTexture(size);
    EXPECT_EQ(texture->texture(), 0u) << size.width << " x " << size.height;
    EXPECT_EQ(texture->size(), (gfx::Size{0, 0}));
    EXPECT_EQ(capture.count(), 1u);
  }
}

TEST_F(Textures, RawDataIsUploadedRowForRow) {
  const Bytes rgba = distinctTexels(4, 2);
  EXPECT_EQ(readTexels(*rgbaTexture({4, 2}, rgba.data())), rgba);

  // Three-byte rows of an odd width are packed, not padded to four bytes.
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // A row is 3 * 3 = 9 bytes. With GL's default unpack alignment of 4 the second row would be read
  // from byte 12 and start with 13, 14, 15 instead of 10, 11, 12.
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({3, 2}, GL_RGB, GL_RGB,
                                                                                  GL_UNSIGNED_BYTE, rgb, GL_CLAMP_TO_EDGE);
  // RGB textures have no alpha, so reading them as RGBA gives 255 there.
  const Bytes expected = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
  EXPECT_EQ(readTexels(*texture), expected);
}

// ---------------------------------------------------------------- pool

// A queue may still give back or take a texture while the program exits: the
// pool must still be there after static destruction has begun.
TEST_F(Textures, ThePoolIsStillThereWhileTheProgramExits) {
  // The test process has other threads running. In this style the child starts the test program
  // afresh and runs up to the statement, instead of going on from a fork of a threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto pooled = rgbaTexture({16, 16});
  // Fills the pool first, so the child exits with a pool that is really in use.
  pooled.reset();
  ASSERT_GE(PXTexturePool::countForCurrentContext(), 1u);
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          for (;;) {
            (void)PXTexturePool::countForCurrentContext();
            started = true;
          }
        }).detach();
        while (!started) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Textures, ReleasedTexturesAreReusedForTheSameSizeAndFormat) {
  // Earlier tests may have left textures behind, and the exact counts below need an empty pool.
  PXTexturePool::drainCurrentContext();
  ASSERT_EQ(PXTexturePool::countForCurrentContext(), 0u);

  auto first = rgbaTexture({64, 64});
  const GLuint name = first->texture();
  first.reset();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 1u);
  // 64 * 64 texels of 4 bytes make 16384 bytes.
  EXPECT_EQ(PXTexturePool::bytesForCurrentContext(), 64u * 64 * 4);

  // The pool still holds the 64 x 64 texture here, so its name cannot have been handed out again
  // by GL. A match would mean that the pool ignored the size.
  EXPECT_NE(rgbaTexture({32, 64})->texture(), name) << "another size gets a texture of its own";
  auto floats = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({64, 64}, GL_RGBA, GL_RGBA,
                                                                                 GL_FLOAT, nullptr, GL_CLAMP_TO_EDGE);
  EXPECT_NE(floats->texture(), name) << "another type gets a texture of its own";
  floats.reset();
  // Clears the textures of the checks above, so that the pool holds a single candidate when the
  // reuse below is tested.
  PXTexturePool::drainCurrentContext();

  // A reused name takes the new data and the new parameters.
  const Bytes texels = distinctTexels(64, 64);
  // The texture is released when the lambda returns, after its name was read. Its name is then the
  // one waiting in the pool.
  const GLuint pooled = [] {
    auto t = rgbaTexture({64, 64});
    return t->texture();
  }();
  auto reused = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({64, 64}, GL_RGBA, GL_RGBA,
                                                                                 GL_UNSIGNED_BYTE, texels.data(),
                                                                                 GL_REPEAT);
  EXPECT_EQ(reused->texture(), pooled);
  EXPECT_EQ(readTexels(*reused), texels);
  // The pooled texture was made with GL_CLAMP_TO_EDGE, so the parameters must be set again on
  // reuse and not only on creation.
  EXPECT_EQ(texParameter(*reused, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 0u);
}

TEST_F(Textures, PoolIsBoundedAndDrainable) {
  PXTexturePool::drainCurrentContext();
  std::vector<GLuint> names;
  // All three textures are alive together, which gives them three different names, and go back to
  // the pool when the vector is destroyed. names then lists the latest round only.
  auto releaseThree = [&names] {
    std::vector<std::shared_ptr<PXTexture>> textures;
    for (int i = 0; i < 3; ++i) textures.push_back(rgbaTexture({16, 16}));
    names.clear();
    for (const auto& t : textures) names.push_back(t->texture());
  };

  // A megabyte is far more than three textures of 1024 bytes, so here the count of 2 is the limit
  // that takes effect.
  PXTexturePool::setLimits(2, 1 << 20);
  releaseThree();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 2u);
  EXPECT_FALSE(glIsTexture(names[0])) << "the oldest release is deleted";
  PXTexturePool::drainCurrentContext();

  // The other way round: eight textures would be allowed, but 2048 bytes hold just two of 1024.
  PXTexturePool::setLimits(8, 16 * 16 * 4 * 2);
  releaseThree();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 2u);
  EXPECT_EQ(PXTexturePool::bytesForCurrentContext(), 16u * 16 * 4 * 2);

  PXTexturePool::drainCurrentContext();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 0u);
  for (GLuint n : names) EXPECT_FALSE(glIsTexture(n));

  // One byte less than the texture needs, so not even a single one fits.
  PXTexturePool::setLimits(8, 16 * 16 * 4 - 1);
  rgbaTexture({16, 16}).reset();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 0u) << "a texture above the byte limit is never kept";
}

TEST_F(Textures, AWorkingSetWidensThePoolUntilItIsForgotten) {
  PXTexturePool::drainCurrentContext();
  // 1024 bytes, the size of one texture in this test. It is also the byte limit set below, so
  // without a working set the pool would keep one.
  constexpr size_t kOne = 16 * 16 * 4;
  PXTexturePool::setLimits(8, kOne);
  const auto releaseThree = [] {
    std::vector<std::shared_ptr<PXTexture>> textures;
    for (int i = 0; i < 3; ++i) textures.push_back(rgbaTexture({16, 16}));
  };
  PXTexturePool::keepWorkingSet(3 * kOne);
  PXTexturePool::keepWorkingSet(kOne);  // a narrower ask does not narrow it
  // Three textures' worth although the limit is one: a request for a working set raises the
  // current maximum, and the larger of the two requests stands.
  EXPECT_EQ(PXTexturePool::maxBytesNow(), 3 * kOne);
  releaseThree();
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 3u);
  // The allocation counter is compared before and after the second round, because reuse shows as
  // no new allocations.
  const auto before = PXTexture::counters().allocations;
  releaseThree();
  EXPECT_EQ(PXTexture::counters().allocations, before) << "all three came from the pool";

  std::atomic<bool> done{false};
  size_t onTheQueue = 0;
  renderOnFilterQueue([] { return PXTexturePool::maxBytesNow(); },
                      [&](size_t bytes) {
                        onTheQueue = bytes;
                        done = true;
                      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  EXPECT_EQ(onTheQueue, kOne) << "another context's pool keeps to the limits";

  PXTexturePool::forgetWorkingSet();
  // The maximum drops at once, but the three pooled textures are still there. The next line takes
  // one of them and releases it again, and that release trims the pool to a single texture.
  EXPECT_EQ(PXTexturePool::maxBytesNow(), kOne);
  rgbaTexture({16, 16}).reset();
  EXPECT_EQ(PXTexturePool::bytesForCurrentContext(), kOne) << "trimmed to the limits at the next release";

  // The shift is done in size_t because 64 << 30 does not fit a 32-bit int. A request for 64 GiB
  // is cut down to the fixed ceiling.
  PXTexturePool::keepWorkingSet(size_t{64} << 30);
  EXPECT_EQ(PXTexturePool::maxBytesNow(), PXTexturePool::kMaxWorkingBytes);
}

// The texture is made in the render queue's context and its last owner lets go in the UI context.
// It must enter neither pool by that path but be deleted, which glIsTexture can see from here
// because names are shared.
TEST_F(Textures, ATextureIsPooledOnlyOnTheContextThatMadeIt) {
  PXTexturePool::drainCurrentContext();
  std::atomic<bool> done{false};
  std::shared_ptr<PXTexture> madeOnQueue;
  renderOnFilterQueue([] { return rgbaTexture({16, 16}); },
                      [&](std::shared_ptr<PXTexture> texture) {
                        madeOnQueue = std::move(texture);
                        done = true;
                      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  // Read before the reset, since the name is needed afterwards to ask GL about it.
  const GLuint name = madeOnQueue->texture();
  ASSERT_NE(name, 0u);
  madeOnQueue.reset();  // on the main thread, in the UI context
  EXPECT_EQ(PXTexturePool::countForCurrentContext(), 0u);
  EXPECT_FALSE(glIsTexture(name)) << "deleted through the share group instead";
}

// ---------------------------------------------------------------- across threads

TEST_F(Textures, TextureFilledOnTheRenderQueueIsSampledOnTheMainThread) {
  const Bytes texels = distinctTexels(4, 2);
  std::atomic<bool> done{false};
  std::shared_ptr<PXTexture> made;
  renderOnFilterQueue(
      [texels] {
        auto texture = rgbaTexture({4, 2}, texels.data());
        glFinish();  // as the image wrapper does before handing a texture over
        return texture;
      },
      [&](std::shared_ptr<PXTexture> texture) {
        made = std::move(texture);
        done = true;
      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  ASSERT_NE(made->texture(), 0u);

  auto target = rgbaTexture({4, 2});
  // Sampling in the UI context is the point here: the bytes were uploaded in the other context,
  // and the copy through the shader must bring them over unchanged.
  drawTexture(*made, *target);
  EXPECT_EQ(readTexels(*target), texels);
}

// ---------------------------------------------------------------- images

class ImageTextures : public Textures {
 protected:
  void SetUp() override {
    // The base fixture goes first, then the folder is made before the environment points to it.
    Textures::SetUp();
    fs::create_directories(bundle());
    bundle_.emplace("FOTAVIA_BUNDLE", bundle().string());
  }

  fs::path bundle() const { return dir_.path() / "bundle"; }

  // Declared before the override, so it is destroyed after it and the path is never set to a
  // folder that is already gone.
  testsupport::TempDir dir_;
  std::optional<ScopedEnv> bundle_;
};

// A 4 x 4 image with partial alpha, premultiplied.
std::shared_ptr<gfx::Image> translucentImage() {
  // Alpha runs from 40 to 235, and no colour exceeds it, as premultiplied pixels require. Pixel 5
  // has alpha 40 + 5 * 13 = 105, red 105 * 1 / 4 = 26, green 52 and blue 105.
  Bytes pixels(4 * 4 * 4);
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t alpha = static_cast<uint8_t>(40 + i * 13);
    pixels[i * 4 + 0] = static_cast<uint8_t>(alpha * (i % 4) / 4);
    pixels[i * 4 + 1] = static_cast<uint8_t>(alpha / 2);
    pixels[i * 4 + 2] = alpha;
    pixels[i * 4 + 3] = alpha;
  }
  return gfx::Image::createFromPixels(pixels.data(), 16, 4, 4, gfx::PixelLayout::RGBAPremultiplied);
}

TEST_F(ImageTextures, BundleImagesUploadPremultipliedRGBA) {
  auto translucent = translucentImage();
  const Bytes opaquePixels = distinctTexels(4, 4);
  // RGBX because the fourth bytes from distinctTexels are arbitrary and must not count as alpha.
  auto opaque = gfx::Image::createFromPixels(opaquePixels.data(), 16, 4, 4, gfx::PixelLayout::RGBX);
  writeFile(bundle() / "sprite.tif", gfx::encodeTIFF(*translucent));
  writeFile(bundle() / "sprite.png", gfx::encodePNG(*translucent));
  writeFile(bundle() / "photo.jpg", gfx::encodeJPEG(*opaque, 95));

  for (const char* name : {"sprite.tif", "sprite.png", "photo.jpg"}) {
    auto texture = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(name, GL_CLAMP_TO_EDGE, false, false);
    ASSERT_NE(texture->texture(), 0u) << name;
    EXPECT_EQ(texture->size(), (gfx::Size{4, 4}));
    // The expected texels come from decoding the same file, not from the source pixels, so the
    // losses of JPEG do not matter. What is tested is the upload and its premultiplied layout.
    const auto decoded = gfx::decodeImageFile((bundle() / name).string());
    EXPECT_EQ(readTexels(*texture), decoded->copyPixels(gfx::PixelLayout::RGBAPremultiplied)) << name;
  }
  const Bytes jpegTexels =
      readTexels(*PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter("photo.jpg", GL_CLAMP_TO_EDGE, false,
                                                                              false));
  // Starts at 3 and steps by 4 to look at the alpha bytes alone.
  for (size_t i = 3; i < jpegTexels.size(); i += 4) ASSERT_EQ(jpegTexels[i], 255) << "an opaque image is opaque";

  fnd::LogCapture capture;
  auto missing = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter("none.png", GL_CLAMP_TO_EDGE, false,
                                                                              false);
  EXPECT_EQ(missing->texture(), 0u);
  EXPECT_EQ(capture.count(), 1u);
}

TEST_F(ImageTextures, ImageTexturesTakeTheirParametersAsAsked) {
  struct Case {
    bool mipmap;
    bool mipmapMinFilter;
    GLint wrap;
    GLint expectedMinFilter;
  };
  // Only asking for both gives the mipmap filter. Without mip levels such a filter would leave the
  // texture incomplete and it would sample as black, so the second case falls back to GL_LINEAR.
  // Repeating works because 4 x 4 is a power of two.
  const Case cases[] = {
      {false, false, GL_CLAMP_TO_EDGE, GL_LINEAR},
      {false, true, GL_REPEAT, GL_LINEAR},
      {true, false, GL_CLAMP_TO_EDGE, GL_LINEAR},
      {true, true, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR},
  };
  // Scale 2 and a turned orientation are attached to the image to show that neither changes the
  // uploaded size.
  auto image = translucentImage()->withScaleAndOrientation(2, gfx::Orientation::Right);
  for (const Case& c : cases) {
    auto texture = PXTexture::initWithUIImage_wrapMode_mipmap_mipmapMinFilter(*image, c.wrap, c.mipmap,
                                                                             c.mipmapMinFilter);
    ASSERT_NE(texture->texture(), 0u);
    EXPECT_EQ(texture->size(), (gfx::Size{4, 4})) << "stored pixels, neither scaled nor turned";
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_MIN_FILTER), c.expectedMinFilter);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texParameter(*texture, GL_TEXTURE_WRAP_T), c.wrap);
  }
  EXPECT_TRUE(gl::checkError("image textures"));
}

// ---------------------------------------------------------------- look-up tables

fnd::Data lutFile(uint8_t seed, std::string_view version = "1.0", int32_t width = 256, int32_t height = 1) {
  // Builds a table file: 8 bytes of magic, a version with a 4-byte length in front, width, height,
  // then 256 RGBA entries. The entry count stays at 256 whatever size is declared, so 16 x 16
  // matches the data and 128 x 1 does not.
  fnd::BinaryWriter writer;
  writer.writeMagic("PXLUTTEX");
  writer.writeString(version);
  writer.writeInt32(width);
  writer.writeInt32(height);
  for (int i = 0; i < 256; ++i) {
    // The third byte is the seed in every entry, so a test can tell from one texel which file was
    // loaded. The first byte wraps around past 255.
    const uint8_t entry[4] = {static_cast<uint8_t>(i + seed), static_cast<uint8_t>(255 - i), seed, 255};
    writer.writeBytes(entry, 4);
  }
  return writer.take();
}

// Adds a home folder of its own, so that tables in its documents folder can be told from those in
// the bundle and the user's real files stay out of the test.
class LutTextures : public ImageTextures {
 protected:
  void SetUp() override {
    ImageTextures::SetUp();
    home_.emplace("FOTAVIA_HOME", homeDir_.path().string());
    documents_ = homeDir_.path() / "Documents";
    fs::create_directories(documents_);
  }

  testsupport::TempDir homeDir_;
  std::optional<ScopedEnv> home_;
  fs::path documents_;
};

TEST_F(LutTextures, ATableFileLoadsAs256By1) {
  const fnd::Data file = lutFile(7);
  // 8 + 4 + 3 + 4 + 4 + 1024 = 1047. The tests below that cut the file or change single bytes
  // depend on this layout.
  ASSERT_EQ(file.size(), 1047u);
  writeFile(bundle() / "lut_cafe.tex", file);

  auto texture = PXTexture::initWithLutTexFile("lut_cafe.tex");
  ASSERT_NE(texture->texture(), 0u);
  EXPECT_EQ(texture->size(), (gfx::Size{256, 1}));
  // The last 1024 bytes are the 256 entries, which must arrive unchanged.
  EXPECT_EQ(readTexels(*texture), Bytes(file.end() - 1024, file.end()));
  EXPECT_EQ(texParameter(*texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(texParameter(*texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

  writeFile(bundle() / "lut_square.tex", lutFile(7, "1.0", 16, 16));
  EXPECT_EQ(PXTexture::initWithLutTexFile("lut_square.tex")->size(), (gfx::Size{16, 16}));
}

TEST_F(LutTextures, BadTableFilesGiveNoTextureAndOneLogLine) {
  const fnd::Data good = lutFile(0);
  fnd::Data hugeVersionLength = good;
  // Bytes 8 to 11 hold the length of the version, lowest byte first. It becomes 0x7fffffff, far
  // past the end of the file, so the reader must compare it with what is left before using it.
  hugeVersionLength[8] = 0xff;
  hugeVersionLength[9] = 0xff;
  hugeVersionLength[10] = 0xff;
  hugeVersionLength[11] = 0x7f;
  fnd::Data badMagic = good;
  // Byte 7 is the last letter of the magic.
  badMagic[7] = 'Z';
  struct Case {
    const char* what;
    fnd::Data bytes;
  };
  // The cut at 20 bytes falls inside the height, which starts at byte 19. The declared sizes test
  // the arithmetic: -16 * -16 is 256, so checking the product alone would let it pass, and 65536 *
  // 65536 is 2^32, which wraps to 0 in 32 bits.
  const Case cases[] = {
      {"version 1.1", lutFile(0, "1.1")},
      {"one byte short", fnd::Data(good.begin(), good.end() - 1)},
      {"cut in the header", fnd::Data(good.begin(), good.begin() + 20)},
      {"empty", fnd::Data{}},
      {"wrong magic", badMagic},
      {"version length past the end", hugeVersionLength},
      {"128 x 1", lutFile(0, "1.0", 128, 1)},
      {"-16 x -16", lutFile(0, "1.0", -16, -16)},
      {"65536 x 65536", lutFile(0, "1.0", 65536, 65536)},
  };
  for (const Case& c : cases) {
    writeFile(bundle() / "lut_bad.tex", c.bytes);
    fnd::LogCapture capture;
    auto texture = PXTexture::initWithLutTexFile("lut_bad.tex");
    EXPECT_EQ(texture->texture(), 0u) << c.what;
    EXPECT_EQ(texture->size(), (gfx::Size{0, 0})) << c.what;
    EXPECT_EQ(capture.count(), 1u) << c.what;
  }
}

TEST_F(LutTextures, AVersionFromAFileIsLoggedEscapedAndShort) {
  // A version string of 60 KiB that starts with a newline and an escape character: logged as it
  // is, it would break the line, send control codes to a terminal and flood the log.
  std::string version(60 * 1024, 'v');
  version[0] = '\n';
  version[1] = '\x1b';
  writeFile(bundle() / "lut_long.tex", lutFile(0, version));
  fnd::LogCapture capture;
  EXPECT_EQ(PXTexture::initWithLutTexFile("lut_long.tex")->texture(), 0u);
  ASSERT_EQ(capture.count(), 1u);
  const std::string line = capture.lines()[0];
  EXPECT_LT(line.size(), 200u);
  // The control characters must appear as the visible text \x0A and \x1B inside the quotes, and
  // the cut is marked with dots before the closing quote.
  EXPECT_NE(line.find("\"\\x0A\\x1Bvv"), std::string::npos) << line;
  EXPECT_NE(line.find("...\""), std::string::npos) << line;
  // The cast matters where char is signed, since bytes above 0x7f would otherwise compare as
  // negative.
  for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
}

// Filters sample a table as one row of 256: their loader refuses every other
// shape, which the file reader alone lets through.
TEST_F(LutTextures, TheFiltersLoaderTakesOnlyOneRowOf256SampledNearest) {
  writeFile(bundle() / "lut_row.tex", lutFile(3));
  writeFile(bundle() / "lut_square.tex", lutFile(3, "1.0", 16, 16));
  // Width 1 and height 256 hold the same 256 entries as a row, so only the shape is wrong.
  writeFile(bundle() / "lut_column.tex", lutFile(3, "1.0", 1, 256));
  writeFile(bundle() / "lut_newer.tex", lutFile(3, "1.1"));

  const auto row = PXTexture::loadLookupTable("lut_row.tex");
  // This loader reports failure with a null pointer, unlike initWithLutTexFile, which returns an
  // object with name 0.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->size(), (gfx::Size{256, 1}));
  // Nearest here, while the plain file reader leaves the table on linear filtering: each lookup
  // returns one entry as stored, not a mix of two neighbours.
  EXPECT_EQ(texParameter(*row, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(texParameter(*row, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

  for (const char* name : {"lut_square.tex", "lut_column.tex", "lut_newer.tex", "lut_missing.tex", "../lut_row.tex"}) {
    fnd::LogCapture capture;
    EXPECT_EQ(PXTexture::loadLookupTable(name), nullptr) << name;
    EXPECT_EQ(capture.count(), 1u) << name;
    // The single line has to contain the requested name, so the log tells which table a filter
    // went without.
    EXPECT_EQ(capture.countContaining(name), 1u) << name;
  }
}

// A table name must start with "lut_", end in ".tex" and name a file directly in the folder. The
// first three names below lead to valid tables, so there the refusal can only come from the check
// of the name.
TEST_F(LutTextures, OnlyTableNamesAreLookedUp) {
  // A valid table right beside the bundle, where "../" would reach it.
  writeFile(bundle().parent_path() / "x.tex", lutFile(0));
  writeFile(bundle().parent_path() / "lut_x.tex", lutFile(0));
  fs::create_directories(bundle() / "lut_a");
  writeFile(bundle() / "lut_a" / "b.tex", lutFile(0));

  // The others cover an empty middle part, other endings, a wrong case, a hyphen, a space and an
  // absolute path. Each is refused with one log line.
  for (const char* name : {"../x.tex", "../lut_x.tex", "lut_a/b.tex", "lut_.tex", "lut_a.png", "lut_a.tex.bak",
                           "LUT_a.tex", "lut_a-b.tex", "lut_a .tex", "/tmp/lut_a.tex", ""}) {
    fnd::LogCapture capture;
    EXPECT_EQ(PXTexture::initWithLutTexFile(name)->texture(), 0u) << name;
    EXPECT_EQ(capture.count(), 1u) << name;
  }
}

// The same name lies in both folders with different seeds, 10 in the bundle and 200 in the
// documents folder, and the seed read back tells which file was used.
TEST_F(LutTextures, TheBundleWinsOverDocuments) {
  writeFile(bundle() / "lut_both.tex", lutFile(10));
  writeFile(documents_ / "lut_both.tex", lutFile(200));
  writeFile(documents_ / "lut_mine.tex", lutFile(200));

  // Index 2 is the blue byte of the first texel, where lutFile stores the seed.
  EXPECT_EQ(readTexels(*PXTexture::initWithLutTexFile("lut_both.tex"))[2], 10);
  // This table is not in the bundle, so the loader must go on to the documents folder.
  EXPECT_EQ(readTexels(*PXTexture::initWithLutTexFile("lut_mine.tex"))[2], 200);

  fnd::LogCapture capture;
  EXPECT_EQ(PXTexture::initWithLutTexFile("lut_nowhere.tex")->texture(), 0u);
  // Looking in two places must still end in one line for the name, not one for each folder.
  EXPECT_EQ(capture.countContaining("lut_nowhere.tex"), 1u);
  EXPECT_EQ(capture.count(), 1u);
}

}  // namespace
