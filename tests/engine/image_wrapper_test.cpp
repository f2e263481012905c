/*
 * Checks how an image wrapper moves one picture between a pixel buffer, an image and a GL texture,
 * and what each move does to bytes, size and ownership. Small helpers make a known byte pattern
 * and wrap it in one of the three forms; the tests then convert, clone, blend or scale it and
 * compare the bytes read back with the pattern. The getters convert the wrapper they are called
 * on, so many tests depend on call order, or work on a clone to leave the first wrapper alone.
 * Later tests cover the filter queue, baking orientations into pixels, and finding bundle images
 * by name.
 */
#include "engine/image_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/image_extensions.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/screen.h"
#include "tests/support/test_support.h"
#include "tests/support/engine_gl_test.h"

using testsupport::pixelsOf;

namespace image_wrapper_test {

using Bytes = std::vector<uint8_t>;
using Form = PXImageWrapper::Form;

// The channels are ints, so a failed check prints them as numbers; streamed as uint8_t they would
// come out as characters.
struct RGBA {
  int r, g, b, a;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};
std::ostream& operator<<(std::ostream& out, const RGBA& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Expects four bytes a pixel and no padding between rows. With width 140, pixel (3, 2) starts at
// byte (2 * 140 + 3) * 4 = 1132. The size_t cast keeps the row product out of int arithmetic.
// Nothing checks x and y against the size.
RGBA pixelAt(const uint8_t* pixels, int width, int x, int y) {
  const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Every byte different from its neighbours, the fourth byte included.
Bytes distinctBytes(int width, int height) {
  Bytes bytes(size_t(width) * height * 4);
  // 37 is odd, so the pattern runs through all 256 values before it repeats, which is every 64
  // pixels. The first pixel is (11, 48, 85, 122); several worked values below start from it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 37 + 11) % 256);
  return bytes;
}

// Takes its argument by value, so the caller's pattern stays as it was. Needed where the expected
// bytes pass through an image, since a buffer made from an image has 255 in every fourth byte.
Bytes opaque(Bytes bytes) {
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return bytes;
}

// The wrapper takes over the buffer it is given through a unique_ptr, so the test's vector can't
// be handed to it directly. With this copy the vector stays valid for the comparison afterwards.
std::unique_ptr<uint8_t[]> heapCopy(const Bytes& bytes) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

std::shared_ptr<PXImageWrapper> bufferWrapper(const Bytes& bytes, int width, int height) {
  return PXImageWrapper::initWithPixelData_width_height(heapCopy(bytes), width, height);
}

std::shared_ptr<gfx::Image> opaqueImage(const Bytes& bytes, int width, int height) {
  return gfx::Image::createFromPixels(bytes.data(), size_t(width) * 4, width, height, gfx::PixelLayout::RGBX);
}

// Uploads the bytes as they are, the fourth included, with no multiplying by alpha. The size is in
// pixels although its type holds doubles.
std::shared_ptr<PXTexture> textureOf(const Bytes& bytes, int width, int height) {
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), GL_CLAMP_TO_EDGE);
}

// For the tests that work with wrappers and textures. The tests further down that only handle
// images use plain TEST and do without this fixture.
class ImageWrappers : public EngineGLTest {};

// ---------------------------------------------------------------- forms and sizes

TEST_F(ImageWrappers, AnEmptyWrapperGivesNothingFromEveryConversion) {
  PXImageWrapper empty;
  EXPECT_EQ(empty.form(), Form::Empty);
  EXPECT_EQ(empty.getSize(), (gfx::Size{0, 0}));
  EXPECT_EQ(empty.getTexture(), nullptr);
  EXPECT_EQ(empty.getCGImage(), nullptr);
  EXPECT_EQ(empty.getPixelData(), nullptr);
  EXPECT_EQ(empty.createUIImage(1), nullptr);
  EXPECT_EQ(empty.generateSquareThumbnailImage(PXHistoryThumbnailDimension), nullptr);
  EXPECT_EQ(empty.generateSquareThumbnailImageWrapper(PXItemThumbnailDimension), nullptr);
  EXPECT_EQ(empty.generateSquareThumbnailTexture(PXItemThumbnailDimension), nullptr);
  // Unlike the conversions above, cloning an empty wrapper gives an object, itself empty, and not
  // null.
  ASSERT_NE(empty.clone(), nullptr);
  EXPECT_EQ(empty.clone()->form(), Form::Empty);
  empty.scaleToFitMaxSize({100, 100});
  EXPECT_EQ(empty.form(), Form::Empty);
  {
    // The braces end this capture before the next one starts, so its count covers the blend with
    // an empty original and nothing else.
    fnd::LogCapture log;
    PXImageWrapper other;
    empty.blendWithOriginal_alpha(other, 0.5f);
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(empty.form(), Form::Empty);
  }
  fnd::LogCapture log;
  EXPECT_EQ(PXImageWrapper::initWithPixelData_width_height(nullptr, 4, 4), nullptr);
  EXPECT_EQ(PXImageWrapper::initWithPixelData_width_height(std::make_unique<uint8_t[]>(4), 0, 1), nullptr);
  EXPECT_EQ(PXImageWrapper::initWithCGImage(nullptr), nullptr);
  EXPECT_EQ(PXImageWrapper::initWithTexture(nullptr), nullptr);
  // Four refused calls, two log lines. The test fixes the total and not which of the calls write
  // them.
  EXPECT_EQ(log.count(), 2u);
}

TEST_F(ImageWrappers, EachFormAnswersItsSizeAndKeepsOnlyTheFormItConvertedTo) {
  const Bytes bytes = opaque(distinctBytes(5, 3));
  const auto fromBuffer = bufferWrapper(bytes, 5, 3);
  const auto fromImage = PXImageWrapper::initWithCGImage(opaqueImage(bytes, 5, 3));
  const auto fromTexture = PXImageWrapper::initWithTexture(textureOf(bytes, 5, 3));
  // Starting once from each form makes the same chain of getters below cover different
  // conversions: buffer to texture, image to texture, and a texture that needs none.
  struct Case {
    const char* what;
    std::shared_ptr<PXImageWrapper> wrapper;
    Form form;
  } cases[] = {{"buffer", fromBuffer, Form::PixelData},
               {"image", fromImage, Form::CGImage},
               {"texture", fromTexture, Form::Texture}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PXImageWrapper& w = *c.wrapper;
    EXPECT_EQ(w.form(), c.form);
    EXPECT_EQ(w.getWidth(), 5);
    EXPECT_EQ(w.getHeight(), 3);
    EXPECT_EQ(w.size(), (gfx::Size{5, 3}));

    // This has to come before the getters, because they change the form and the check after it
    // would no longer see the one the wrapper began with.
    const auto shown = w.createUIImage(2);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->scale(), 2);
    EXPECT_EQ(shown->copyPixels(gfx::PixelLayout::RGBX), bytes);
    EXPECT_EQ(w.form(), c.form) << "createUIImage leaves the wrapper as it is";

    // From here each getter works on what the one before left behind: texture, then image, then
    // buffer. An error in one step therefore shows in the bytes of the later ones too.
    ASSERT_NE(w.getTexture(), nullptr);
    EXPECT_EQ(w.form(), Form::Texture);
    ASSERT_NE(w.getCGImage(), nullptr);
    EXPECT_EQ(w.form(), Form::CGImage);
    EXPECT_EQ(w.getCGImage()->copyPixels(gfx::PixelLayout::RGBX), bytes);
    ASSERT_NE(w.getPixelData(), nullptr);
    EXPECT_EQ(w.form(), Form::PixelData);
    EXPECT_EQ(Bytes(w.getPixelData(), w.getPixelData() + bytes.size()), bytes);
    EXPECT_EQ(w.size(), (gfx::Size{5, 3}));
  }
}

// The bytes must be treated as plain data both ways. If the upload multiplied by alpha, the first
// pixel's 11 would become 11 * 122 / 255, about 5, and could not be restored exactly.
TEST_F(ImageWrappers, ABufferSurvivesATripThroughATextureByteForByte) {
  for (auto [width, height] : {std::pair{7, 5}, {1, 1}, {640, 481}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const Bytes bytes = distinctBytes(width, height);  // alpha too, not premultiplied
    auto wrapper = bufferWrapper(bytes, width, height);
    ASSERT_NE(wrapper->getTexture(), nullptr);
    EXPECT_EQ(wrapper->form(), Form::Texture);
    const uint8_t* back = wrapper->getPixelData();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back, back + bytes.size()), bytes);
  }
}

TEST_F(ImageWrappers, ImagesBecomeOpaqueBuffersWithTheFourthByteAt255) {
  // Premultiplied pixels with partial alpha: the buffer shows them over black.
  const Bytes premultiplied = {100, 50, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 40};
  auto wrapper = PXImageWrapper::initWithCGImage(
      gfx::Image::createFromPixels(premultiplied.data(), 8, 2, 2, gfx::PixelLayout::RGBAPremultiplied));
  const uint8_t* pixels = wrapper->getPixelData();
  ASSERT_NE(pixels, nullptr);
  // Premultiplied colour over black is the colour itself, so the first pixel keeps 100, 50, 0 and
  // only its 128 becomes 255. Dividing by alpha instead would have given about 199 for the first
  // byte.
  const Bytes expected = {100, 50, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 10, 20, 30, 255};
  EXPECT_EQ(Bytes(pixels, pixels + 16), expected);
}

// A photo with alpha at intake: made opaque in the decoded pixels when the
// intake hands the photo over (no second buffer, as for a JPEG), with the
// same bytes as the copy made when something else still holds the photo.
TEST_F(ImageWrappers, APhotoWithAlphaBecomesOpaqueInItsOwnPixelsAtIntake) {
  constexpr int w = 40, h = 24;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // i goes up in fours, so alpha takes the values 0, 4, 8 up to 252 and never reaches 255. The
    // picture thus surely has alpha, which the decoded image must still have for the test to mean
    // anything.
    rgba[i] = uint8_t(i * 3), rgba[i + 1] = uint8_t(i / 7), rgba[i + 2] = 200, rgba[i + 3] = uint8_t(i % 256);
  }
  const auto made = gfx::Image::createFromPixels(rgba.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBAStraight);
  ASSERT_TRUE(made);
  const fnd::Data png = gfx::encodePNG(*made);

  // Passed by reference below while this pointer keeps it alive, so the function may not touch its
  // pixels and has to make a copy.
  auto held = gfx::decodeImage(png);
  ASSERT_TRUE(held && !held->isOpaque());
  const auto copied = imageByScalingAndRotatingOrientedImage_toSize(*held, {double(w), double(h)});

  auto handedOver = gfx::decodeImage(png);
  // Read before the move, since handedOver is null afterwards. The address is the evidence that no
  // second buffer was made.
  const uint8_t* decodedPixels = handedOver->data();
  const auto inPlace = imageByScalingAndRotatingOrientedImage_toSize(std::move(handedOver), {double(w), double(h)});
  ASSERT_TRUE(copied && inPlace);
  EXPECT_EQ(inPlace->data(), decodedPixels);
  EXPECT_NE(copied->data(), held->data());
  EXPECT_TRUE(inPlace->isOpaque() && copied->isOpaque());
  EXPECT_EQ(inPlace->copyPixels(gfx::PixelLayout::RGBX), copied->copyPixels(gfx::PixelLayout::RGBX));
  // Compares the stored bytes directly, the fourth one of each pixel included, and so relies on
  // both images having rows of exactly w * 4 bytes.
  EXPECT_EQ(0, std::memcmp(inPlace->data(), copied->data(), size_t(w) * h * 4));
}

TEST_F(ImageWrappers, AdoptingAndCopyingBuffers) {
  const Bytes bytes = distinctBytes(4, 2);
  auto wrapper = bufferWrapper(bytes, 4, 2);
  // The wrapper still owns this buffer when the next call wraps the same pointer in a second
  // unique_ptr. The setter must notice that and release the incoming pointer without freeing it,
  // or the buffer would be freed twice.
  uint8_t* held = wrapper->getPixelData();

  // Handing back the buffer it holds changes nothing, not even the size.
  wrapper->setPixelDataPointer_width_height(std::unique_ptr<uint8_t[]>(held), 2, 1);
  EXPECT_EQ(wrapper->getPixelData(), held);
  EXPECT_EQ(wrapper->getSize(), (gfx::Size{4, 2}));
  // Copying from its own buffer is also ignored, together with the 2 x 1 passed along; taking the
  // new size would misdescribe the 4 x 2 pixels still held.
  wrapper->copyPixelData_width_height(held, 2, 1);
  EXPECT_EQ(wrapper->getPixelData(), held);
  EXPECT_EQ(wrapper->getSize(), (gfx::Size{4, 2}));

  // A copy is the wrapper's own.
  Bytes source = distinctBytes(3, 3);
  wrapper->copyPixelData_width_height(source.data(), 3, 3);
  EXPECT_NE(wrapper->getPixelData(), source.data());
  EXPECT_EQ(wrapper->getSize(), (gfx::Size{3, 3}));
  // The pattern starts with 11, so the source now starts with 244 while the wrapper's copy must
  // still have 11.
  source[0] ^= 0xff;
  EXPECT_NE(wrapper->getPixelData()[0], source[0]);

  // Refused buffers leave it as it was, with one line each.
  fnd::LogCapture log;
  wrapper->setPixelDataPointer_width_height(nullptr, 3, 3);
  wrapper->setPixelDataPointer_width_height(std::make_unique<uint8_t[]>(4), -1, 1);
  wrapper->copyPixelData_width_height(nullptr, 3, 3);
  // The source has just 36 bytes and the call passes no length, so a 1 x 100000 buffer has to be
  // refused before any copying: it would read 400000 bytes.
  wrapper->copyPixelData_width_height(source.data(), 1, 100000);
  EXPECT_EQ(log.count(), 4u);
  EXPECT_EQ(wrapper->getSize(), (gfx::Size{3, 3}));
  EXPECT_EQ(wrapper->form(), Form::PixelData);

  // Setting an image or a texture drops the buffer; nothing empties.
  wrapper->setCGImage(opaqueImage(opaque(bytes), 4, 2));
  EXPECT_EQ(wrapper->form(), Form::CGImage);
  wrapper->setTexture(nullptr);
  EXPECT_EQ(wrapper->form(), Form::Empty);
}

// ---------------------------------------------------------------- clone and blend

TEST_F(ImageWrappers, ClonesCopyBuffersAndShareImagesAndTextures) {
  const Bytes bytes = opaque(distinctBytes(6, 4));
  auto buffer = bufferWrapper(bytes, 6, 4);
  auto bufferClone = buffer->clone();
  // Stops the test if the buffers are shared, because the next line writes through the clone and
  // would then change the first wrapper as well.
  ASSERT_NE(bufferClone->getPixelData(), buffer->getPixelData());
  bufferClone->getPixelData()[0] ^= 0xff;
  EXPECT_EQ(Bytes(buffer->getPixelData(), buffer->getPixelData() + bytes.size()), bytes);

  auto image = PXImageWrapper::initWithCGImage(opaqueImage(bytes, 6, 4));
  EXPECT_EQ(image->clone()->getCGImage(), image->getCGImage());

  auto texture = PXImageWrapper::initWithTexture(textureOf(bytes, 6, 4));
  auto textureClone = texture->clone();
  EXPECT_EQ(textureClone->getTexture(), texture->getTexture());
  // A filter run on the clone makes a texture of its own.
  auto other = PXImageWrapper::initWithTexture(textureOf(Bytes(6 * 4 * 4, 0), 6, 4));
  textureClone->blendWithOriginal_alpha(*other, 0.5f);
  textureClone->scaleToFitMaxSize({3, 2});
  EXPECT_NE(textureClone->getTexture(), texture->getTexture());
  EXPECT_EQ(textureClone->getSize(), (gfx::Size{3, 2}));
  // Read last, after both passes over the clone: neither may have drawn into the texture the two
  // wrappers shared at first.
  EXPECT_EQ(pixelsOf(*texture), bytes);
}

// The photo is the largest image there is: once its resident texture is
// made, the texture is its only copy, and whatever asks for its pixels on
// the CPU gets them read back, exactly as the image held them.
TEST_F(ImageWrappers, AResidentPhotoLetsItsImageGoAndReadsItBackByteForByte) {
  constexpr int W = 33, H = 21;
  const Bytes colour = distinctBytes(W, H);
  Bytes premultiplied = colour;
  for (size_t i = 0; i < premultiplied.size(); i += 4) {
    // Makes valid premultiplied pixels, with no colour above its alpha. The first pixel (11, 48,
    // 85, 122) becomes (5, 22, 40, 122), as the integer division rounds down; the loop stops at 3
    // to leave alpha alone.
    for (size_t c = 0; c < 3; ++c) premultiplied[i + c] = uint8_t(premultiplied[i + c] * premultiplied[i + 3] / 255);
  }
  const Bytes gray(size_t(W) * H, 77);
  struct Case {
    const char* name;
    // A function and not an image, because each case needs two equal ones: a reference that lives
    // through the test and one that the wrapper may let go of.
    std::function<std::shared_ptr<gfx::Image>()> make;
    bool letGo;
  } cases[] = {
      {"opaque", [&] { return opaqueImage(colour, W, H); }, true},
      {"premultiplied, scale 2, turned right",
       [&] {
         return gfx::Image::createFromPixels(premultiplied.data(), W * 4, W, H, gfx::PixelLayout::RGBAPremultiplied,
                                             2, gfx::Orientation::Right);
       },
       true},
      // A texture would give a gray image back as colour: it is kept.
      {"gray", [&] { return gfx::Image::createFromPixels(gray.data(), W, W, H, gfx::PixelLayout::Gray); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reference = c.make();
    auto image = c.make();
    // A weak pointer watches the image without keeping it alive. The move below leaves the wrapper
    // as its only owner, so it expires exactly when the wrapper drops it; one more shared_ptr here
    // would hide that.
    const std::weak_ptr<gfx::Image> held = image;
    auto photo = PXImageWrapper::initWithCGImage(std::move(image));
    photo->keepTextureResident();
    ASSERT_FALSE(held.expired()) << "kept until the texture is made";

    // Asks a clone, because getTexture would turn the photo itself into the texture form. The
    // texture made this way still serves the photo, as the last check of the loop shows.
    const auto texture = photo->clone()->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(held.expired(), c.letGo);
    EXPECT_EQ(photo->form(), Form::CGImage);
    // The size counts stored pixels: scale 2 does not halve it and the turn to the right does not
    // swap its sides.
    EXPECT_EQ(photo->getSize(), (gfx::Size{W, H}));

    auto back = photo->getCGImage();
    ASSERT_NE(back, nullptr);
    // A texture holds only pixels, so the storage, scale and orientation have to be remembered
    // apart from it for the read-back to match the image that was let go.
    EXPECT_EQ(back->storage(), reference->storage());
    EXPECT_EQ(back->scale(), reference->scale());
    EXPECT_EQ(back->orientation(), reference->orientation());
    EXPECT_EQ(back->copyPixels(gfx::PixelLayout::RGBAPremultiplied),
              reference->copyPixels(gfx::PixelLayout::RGBAPremultiplied));
    EXPECT_EQ(photo->clone()->getCGImage(), back) << "one read-back while it is held";
    // Drops the test's hold on the read-back image, so that the checks below don't depend on the
    // test keeping it alive.
    back.reset();

    // Buffers, thumbnails and copies at another scale, as from the image.
    const auto expectedBuffer = PXImageWrapper::getPixelDataFromCGImage(*reference);
    // Another clone, since getPixelData changes the form of the wrapper it is called on and the
    // photo must still be in the image form at the end.
    const auto copy = photo->clone();
    const uint8_t* buffer = copy->getPixelData();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + size_t(W) * H * 4), Bytes(expectedBuffer.get(), expectedBuffer.get() + W * H * 4));
    const auto thumbnail = photo->generateSquareThumbnailImage(8);
    const auto expectedThumbnail = PXImageWrapper::initWithCGImage(reference)->generateSquareThumbnailImage(8);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->copyPixels(gfx::PixelLayout::RGBAPremultiplied),
              expectedThumbnail->copyPixels(gfx::PixelLayout::RGBAPremultiplied));
    EXPECT_EQ(photo->createUIImage(3)->scale(), 3);
    EXPECT_EQ(photo->form(), Form::CGImage) << "reading leaves the photo as it is";
    EXPECT_EQ(photo->clone()->getTexture(), texture) << "and uploads nothing again";
  }
}

TEST_F(ImageWrappers, BlendingMixesTowardsTheOriginalAtItsSize) {
  const Bytes originalBytes = opaque(distinctBytes(8, 6));
  // White stays white however it is enlarged, so the expected bytes need no allowance for the
  // interpolation between 4 x 3 and 8 x 6.
  Bytes filteredBytes(4 * 3 * 4, 255);  // white, and half the size
  for (float alpha : {0.0f, 0.5f}) {
    SCOPED_TRACE(alpha);
    auto original = bufferWrapper(originalBytes, 8, 6);
    auto filtered = bufferWrapper(filteredBytes, 4, 3);
    filtered->blendWithOriginal_alpha(*original, alpha);
    EXPECT_EQ(filtered->form(), Form::Texture);
    EXPECT_EQ(filtered->getSize(), (gfx::Size{8, 6}));
    const Bytes mixed = pixelsOf(*filtered);
    ASSERT_EQ(mixed.size(), originalBytes.size());
    if (alpha == 0.0f) {
      EXPECT_EQ(mixed, originalBytes);
    } else {
      // Samples the 192 bytes at 0 and 97, where the pattern has 11 and 16. Halfway to white that
      // is 133 and 135.5, and the tolerance of 1 allows for rounding on the GPU.
      for (size_t i = 0; i < mixed.size(); i += 97) {
        EXPECT_NEAR(mixed[i], (originalBytes[i] + 255) / 2.0, 1) << "byte " << i;
      }
    }
  }
}

TEST_F(ImageWrappers, BlendingAtOneChangesNothingAndNeedsNoGL) {
  const Bytes bytes = distinctBytes(4, 4);
  // All zeros, so even a slight mix with the original would show in the filtered bytes.
  auto original = bufferWrapper(Bytes(4 * 4 * 4, 0), 4, 4);
  auto filtered = bufferWrapper(bytes, 4, 4);
  const uint8_t* before = filtered->getPixelData();
  // With no current context, a blend that needed GL could not do its work. The context is made
  // current again straight after the call, before the test goes on.
  ASSERT_TRUE(gl::Context::clearCurrent());
  {
    fnd::LogCapture log;
    filtered->blendWithOriginal_alpha(*original, 1.0f);
    EXPECT_EQ(log.count(), 0u);
  }
  ASSERT_NE(useUIGLContext(), nullptr);
  EXPECT_EQ(filtered->form(), Form::PixelData);
  EXPECT_EQ(original->form(), Form::PixelData) << "not even the original is converted";
  EXPECT_EQ(filtered->getPixelData(), before);
  EXPECT_EQ(Bytes(before, before + bytes.size()), bytes);
}

// ---------------------------------------------------------------- thumbnails and scaling

TEST_F(ImageWrappers, SquareThumbnailsShowTheCentreFromEveryForm) {
  // 3000 x 2000: red and blue bands outside the central square, a yellow
  // band along the top of it, green elsewhere.
  constexpr int W = 3000, H = 2000;
  // Filled with 255 so that the fourth byte is already opaque; the loop below writes only the
  // first three. The central square spans columns 500 to 2499, which leaves 100 columns of green
  // between it and the red and blue bands.
  Bytes bytes(size_t(W) * H * 4, 255);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint8_t* p = bytes.data() + (size_t(y) * W + x) * 4;
      const RGBA c = x < 400 ? RGBA{255, 0, 0, 255}
                     : x >= 2600 ? RGBA{0, 0, 255, 255}
                     : y < 200   ? RGBA{255, 255, 0, 255}
                                 : RGBA{0, 255, 0, 255};
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
    }
  }
  // The plain scale counts for thumbnails, not the native one.
  ui::ScopedScreenOverride screen({{375, 667}, 2, 3});
  // An ASSERT in here leaves only the lambda and not the test. That is enough to skip the loop,
  // which would read outside the pixels if the size were not 140 x 140.
  const auto check = [](const gfx::Image& thumbnail) {
    ASSERT_EQ(thumbnail.pixelWidth(), 140);
    ASSERT_EQ(thumbnail.pixelHeight(), 140);
    EXPECT_EQ(thumbnail.scale(), 2);
    const fnd::Data pixels = thumbnail.copyPixels(gfx::PixelLayout::RGBX);
    for (int y = 0; y < 140; ++y) {
      for (int x = 0; x < 140; ++x) {
        const RGBA got = pixelAt(pixels.data(), 140, x, y);
        // The yellow band is 14 rows high; its last row may blend into green.
        const RGBA expected = y < 13 ? RGBA{255, 255, 0, 255} : RGBA{0, 255, 0, 255};
        // The square shrinks from 2000 to 140, a factor of 0.07, so the 200 yellow rows become 14.
        // Row 13 shows source rows from about 186 up to the edge at 200, where filtering can reach
        // into green.
        if (y == 13) continue;
        EXPECT_TRUE(std::abs(got.r - expected.r) <= 2 && std::abs(got.g - expected.g) <= 2 &&
                    std::abs(got.b - expected.b) <= 2)
            << x << ", " << y << ": " << got << " for " << expected;
      }
    }
  };
  // The plus turns each lambda into a plain function pointer. Without it the three would have
  // different types and could not stand in one list. W and H are constexpr, so they are used
  // without a capture.
  const auto makers = {
      +[](const Bytes& b) { return bufferWrapper(b, W, H); },
      +[](const Bytes& b) { return PXImageWrapper::initWithTexture(textureOf(b, W, H)); },
      +[](const Bytes& b) { return PXImageWrapper::initWithCGImage(opaqueImage(b, W, H)); },
  };
  for (auto make : makers) {
    auto wrapper = make(bytes);
    SCOPED_TRACE(int(wrapper->form()));
    const Form form = wrapper->form();
    const auto image = wrapper->generateSquareThumbnailImage(PXHistoryThumbnailDimension);
    ASSERT_NE(image, nullptr);
    check(*image);
    // A buffer is converted to a texture on the way and stays one, while an image is scaled as an
    // image and keeps its form.
    EXPECT_EQ(wrapper->form(), form == Form::CGImage ? Form::CGImage : Form::Texture);

    // Starts from a fresh wrapper, because the call above may have changed the form of the first
    // one.
    const auto thumbnail = make(bytes)->generateSquareThumbnailImageWrapper(PXHistoryThumbnailDimension);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->getSize(), (gfx::Size{140, 140}));
    check(*thumbnail->createUIImage(2));
  }
  EXPECT_EQ(bufferWrapper(bytes, W, H)->generateSquareThumbnailImage(PXItemThumbnailDimension)->pixelWidth(), 120);
}

TEST_F(ImageWrappers, ScalingFitsTheBoxKeepingTheAspectAndNeverEnlarges) {
  // The smaller of the two side ratios decides, and it is capped at 1. For 4000 x 3000 into 2000 x
  // 1000 the ratios are 0.5 and 0.333, so the height decides and the width of 1333.3 becomes 1333.
  // A box of 10000 x 10000 would give 2.5 and so leaves the image alone.
  struct Case {
    gfx::Size image;
    gfx::Size box;
    gfx::Size fitted;
  } cases[] = {
      {{4000, 3000}, {640, 1136}, {640, 480}},
      {{3000, 4000}, {640, 1136}, {640, 853}},
      {{4000, 3000}, {2000, 1000}, {1333, 1000}},
      {{4000, 3000}, {10000, 10000}, {4000, 3000}},
      {{451, 300}, {451, 300}, {451, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height << " into " << c.box.width
                                    << " x " << c.box.height);
    // Made without pixel data: these cases look only at the size and at which texture the wrapper
    // holds, so the contents don't matter.
    auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        c.image, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
    auto wrapper = PXImageWrapper::initWithTexture(texture);
    wrapper->scaleToFitMaxSize(c.box);
    EXPECT_EQ(wrapper->form(), Form::Texture);
    EXPECT_EQ(wrapper->getSize(), c.fitted);
    if (c.fitted == c.image) {
      EXPECT_EQ(wrapper->getTexture(), texture) << "nothing to draw when it fits";
    } else {
      EXPECT_NE(wrapper->getTexture(), texture);
    }
  }

  // The copy at the same size is exact.
  const Bytes bytes = distinctBytes(9, 7);
  auto wrapper = bufferWrapper(bytes, 9, 7);
  wrapper->scaleToFitMaxSize({100, 100});
  EXPECT_EQ(pixelsOf(*wrapper), bytes);

  fnd::LogCapture log;
  // A box with a zero side has no usable ratio. The call is refused with one log line and the
  // wrapper keeps its size.
  wrapper->scaleToFitMaxSize({0, 100});
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(wrapper->getSize(), (gfx::Size{9, 7}));
}

// ---------------------------------------------------------------- threads

TEST_F(ImageWrappers, AnImageRenderedOnTheQueueIsShownRightOnTheMainThread) {
  const Bytes bytes = opaque(distinctBytes(33, 17));
  std::atomic<bool> done{false};
  std::shared_ptr<PXImageWrapper> result;
  // The first function owns a copy of the bytes for its work on the queue. The second writes to
  // this test's locals by reference, which the wait below keeps in scope until done is set.
  renderOnFilterQueue(
      [bytes] {
        auto original = bufferWrapper(bytes, 33, 17);
        auto image = original->clone();
        image->scaleToFitMaxSize({1000, 1000});       // a redraw at the same size
        image->blendWithOriginal_alpha(*original, 0);  // and one more pass
        return image;
      },
      [&](std::shared_ptr<PXImageWrapper> image) {
        result = std::move(image);
        // Set after result, so once the wait sees it the wrapper is already in place.
        done = true;
      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->form(), Form::Texture) << "handed over ready to draw";

  // The target has the image's own size, so each texture pixel lands on one target pixel. As a
  // blend at 0 gives the original unchanged, the bytes read back must equal the input.
  auto screen = PXRenderTarget::initWithSize({33, 17});
  screen->setAsCurrentRenderTarget();
  screen->drawTexture(*result->getTexture());
  Bytes shown(bytes.size());
  screen->fillPixelDataToBuffer(shown.data());
  EXPECT_EQ(shown, bytes);
}

// ---------------------------------------------------------------- image helpers

// The stored pixel (column, row) that an output pixel of a baked
// orientation shows; ws x hs is the stored size.
std::pair<int, int> storedPixelFor(gfx::Orientation o, int x, int y, int ws, int hs) {
  // For a stored 451 x 300 image tagged Right, the output is 300 x 451 and its corner (0, 0) shows
  // the stored pixel (0, 299), the bottom left one. Where the sides swap, x runs along the stored
  // height and y along the stored width, so the subtractions stay inside the image.
  switch (o) {
    case gfx::Orientation::Up: return {x, y};
    case gfx::Orientation::Down: return {ws - 1 - x, hs - 1 - y};
    case gfx::Orientation::Left: return {ws - 1 - y, x};                  // turned a quarter anticlockwise
    case gfx::Orientation::Right: return {y, hs - 1 - x};                 // turned a quarter clockwise
    case gfx::Orientation::UpMirrored: return {ws - 1 - x, y};
    case gfx::Orientation::DownMirrored: return {x, hs - 1 - y};
    case gfx::Orientation::LeftMirrored: return {y, x};                     // transposed
    case gfx::Orientation::RightMirrored: return {ws - 1 - y, hs - 1 - x};  // transposed the other way
  }
  return {x, y};
}

TEST(ImageExtensions, EveryOrientationIsTurnedIntoThePixels) {
  const auto photo = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  ASSERT_NE(photo, nullptr);
  const int ws = photo->pixelWidth();
  const int hs = photo->pixelHeight();
  const fnd::Data stored = photo->copyPixels(gfx::PixelLayout::RGBX);
  for (int value = 0; value < 8; ++value) {
    // Counts on the enum values running from 0 to 7, one for each of the eight cases in
    // storedPixelFor.
    const auto orientation = gfx::Orientation(value);
    SCOPED_TRACE(value);
    // Changes only the tag: the pixels stay as stored, so the same stored bytes serve as the
    // reference for every orientation.
    const auto tagged = photo->withScaleAndOrientation(1, orientation);
    const bool turned = gfx::orientationSwapsSides(orientation);
    const int w = turned ? hs : ws;
    const int h = turned ? ws : hs;
    const auto baked = imageByScalingAndRotatingOrientedImage_toSize(*tagged, {double(w), double(h)});
    ASSERT_NE(baked, nullptr);
    ASSERT_EQ(baked->pixelWidth(), w);
    ASSERT_EQ(baked->pixelHeight(), h);
    EXPECT_EQ(baked->orientation(), gfx::Orientation::Up);
    EXPECT_EQ(baked->scale(), 1);
    const fnd::Data pixels = baked->copyPixels(gfx::PixelLayout::RGBX);
    // Counts mismatches instead of checking pixel by pixel, so a wrong turn gives one failure and
    // not one for each of 135300 pixels.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const auto [sx, sy] = storedPixelFor(orientation, x, y, ws, hs);
        if (pixelAt(pixels.data(), w, x, y) != pixelAt(stored.data(), ws, sx, sy)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);

    // Limited to a longer side of 200, the other side rounded.
    const auto small = imageByScalingAndRotatingOrientedImage_maxDimension(*tagged, 200);
    ASSERT_NE(small, nullptr);
    // The stored 451 x 300 is reduced by 200 / 451, which makes the shorter side 133.04 and so
    // 133. The limit applies to the longer side, whichever way the image is turned.
    EXPECT_EQ(small->pixelWidth(), turned ? 133 : 200);
    EXPECT_EQ(small->pixelHeight(), turned ? 200 : 133);
  }
}

TEST(ImageExtensions, ScalingStretchesTheStoredPixelsAndKeepsScalesAboveOne) {
  const Bytes premultiplied = {200, 0, 0, 200, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0, 50, 255};
  const auto image = gfx::Image::createFromPixels(premultiplied.data(), 8, 2, 2, gfx::PixelLayout::RGBAPremultiplied,
                                                  1, gfx::Orientation::Right);
  // A scale below one is raised to one, as 0.5 shows, while the pixel size stays 4 x 2 for every
  // scale.
  struct Case {
    double uiScale;
    double scale;
  } cases[] = {{3, 3}, {1, 1}, {0.5, 1}};
  for (const Case& c : cases) {
    const auto scaled = imageByScalingCGImage_toSize_uiScale(*image, {4, 2}, c.uiScale);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->pixelWidth(), 4) << "the orientation is not applied";
    EXPECT_EQ(scaled->pixelHeight(), 2);
    EXPECT_EQ(scaled->scale(), c.scale);
    EXPECT_TRUE(scaled->isOpaque());
  }
  fnd::LogCapture log;
  EXPECT_EQ(imageByScalingImage_toSize_uiScale(*image, {0, 2}, 1), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

TEST(ImageExtensions, ImageThumbnailsUseThePlainScreenScale) {
  // Here the plain scale is the larger of the two, the reverse of the thumbnail test above. 180
  // pixels at scale 3 means 60 points; the other scale of 2 would have given 120.
  ui::ScopedScreenOverride screen({{320, 568}, 3, 2});
  const Bytes bytes(300 * 200 * 4, 128);
  const auto image = gfx::Image::createFromPixels(bytes.data(), 1200, 300, 200, gfx::PixelLayout::RGBX);
  const auto thumbnail = generateSquareThumbnailFromImage_dimension(*image, PXItemThumbnailDimension);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->pixelWidth(), 180);
  EXPECT_EQ(thumbnail->scale(), 3);
}

TEST(ImageWrapperNames, BundleImagesAreFoundByNameOnly) {
  testsupport::TempDir bundle;
  std::filesystem::copy_file(testsupport::testdataDir() / "chelsea.png", bundle.path() / "chelsea.png");
  const char* previous = std::getenv("FOTAVIA_BUNDLE");
  // Copied into a string because setenv may invalidate the pointer from getenv. The optional keeps
  // a variable that was not set apart from one that was set but empty.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("FOTAVIA_BUNDLE", bundle.path().c_str(), 1);
  const auto found = PXImageWrapper::initWithImageName("chelsea.png");
  // Starts after the successful lookup, so the two lines counted at the end belong to the two
  // lookups that fail.
  fnd::LogCapture log;
  const auto missing = PXImageWrapper::initWithImageName("nothing.png");
  const auto outside = PXImageWrapper::initWithImageName("../chelsea.png");
  // Put back before the first ASSERT, since a failing one returns at once and would leave the
  // variable pointing at the temporary directory for later tests.
  if (saved) {
    setenv("FOTAVIA_BUNDLE", saved->c_str(), 1);
  } else {
    unsetenv("FOTAVIA_BUNDLE");
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->form(), Form::CGImage);
  EXPECT_EQ(found->getSize(), (gfx::Size{451, 300}));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(outside, nullptr);
  EXPECT_EQ(log.count(), 2u);
}

}  // namespace
