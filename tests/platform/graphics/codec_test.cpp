#include "platform/graphics/codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/foundation/log.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/platform/graphics/graphics_test_util.h"
#include "tests/support/made_photos.h"
#include "tests/support/test_support.h"

using gfx::Image;
using gfx::Orientation;
using gfx::PixelLayout;

namespace {

using gfxtest::withExifOrientation;

fnd::Data readTestFile(const std::string& name) {
  std::ifstream in(testsupport::testdataDir() / name, std::ios::binary);
  return fnd::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double meanAbsoluteDifference(const Image& a, const Image& b) {
  fnd::Data pa = a.copyPixels(PixelLayout::RGBX), pb = b.copyPixels(PixelLayout::RGBX);
  if (pa.size() != pb.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < pa.size(); ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
  return sum / double(pa.size());
}

// A smooth, asymmetric picture for round trips.
std::shared_ptr<Image> sample(int w, int h) {
  return gfxtest::opaqueImage(w, h, [&](int x, int y) -> gfxtest::Rgba {
    return {x * 255 / w, y * 255 / h, (x + y) * 127 / (w + h), 255};
  });
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void putBE32(fnd::Data& d, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
}

// A PNG whose header declares width x height, followed by nothing else.
fnd::Data pngHeaderOnly(uint32_t width, uint32_t height) {
  fnd::Data d = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  fnd::Data chunk = {'I', 'H', 'D', 'R'};
  putBE32(chunk, width);
  putBE32(chunk, height);
  chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
  putBE32(d, 13);
  d.insert(d.end(), chunk.begin(), chunk.end());
  putBE32(d, crc32(chunk.data(), chunk.size()));
  return d;
}

fnd::Data bytesOf(std::string_view text) { return fnd::Data(text.begin(), text.end()); }

fnd::Data operator+(fnd::Data a, const fnd::Data& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

fnd::Data deflated(const fnd::Data& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  fnd::Data out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// A chunk of that type and body, with its length and CRC.
fnd::Data pngChunk(std::string_view type, const fnd::Data& body) {
  fnd::Data typed = bytesOf(type) + body;
  fnd::Data d;
  putBE32(d, uint32_t(body.size()));
  putBE32(typed, crc32(typed.data(), typed.size()));
  return d + typed;
}

// The PNG with `chunks` put in just after its header chunk, or just before
// its end chunk (after the pixels).
fnd::Data withChunks(const fnd::Data& png, const fnd::Data& chunks, bool afterPixels) {
  const size_t at = afterPixels ? png.size() - 12 : 33;
  return fnd::Data(png.begin(), png.begin() + long(at)) + chunks + fnd::Data(png.begin() + long(at), png.end());
}

// The image as an Adam7-interlaced RGB PNG.
fnd::Data interlacedPng(const Image& image) {
  struct Out {
    fnd::Data bytes;
  } out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep b, png_size_t n) {
        static_cast<Out*>(png_get_io_ptr(p))->bytes.insert(static_cast<Out*>(png_get_io_ptr(p))->bytes.end(), b, b + n);
      },
      nullptr);
  const int w = image.pixelWidth(), h = image.pixelHeight();
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  fnd::Data pixels = image.copyPixels(PixelLayout::RGBAStraight);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * size_t(w) * 4;
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

long peakResidentKB() {
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A little-endian uncompressed RGB TIFF declaring width x height, with
// `pixelBytes` bytes of pixel data actually present.
fnd::Data minimalTiff(uint32_t width, uint32_t height, size_t pixelBytes) {
  fnd::Data d = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto le16 = [&](uint16_t v) { d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto le32 = [&](uint32_t v) { d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  const uint16_t entries = 9;
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    le16(tag);
    le16(type);
    le32(count);
    if (type == 3 && count == 1) {
      le16(uint16_t(value));
      le16(0);
    } else {
      le32(value);
    }
  };
  le16(entries);
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, 1, dataOffset);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, height);
  entry(279, 4, 1, uint32_t(uint64_t(width) * height * 3));
  le32(0);
  d.resize(d.size() + pixelBytes, 0x80);
  return d;
}

}  // namespace

TEST(Codec, RealPhotosDecodeToTheirSizesAndSurviveReencoding) {
  const struct {
    const char* file;
    int w, h;
    gfx::ImageFileType type;
  } photos[] = {
      {"astronaut.png", 512, 512, gfx::ImageFileType::PNG},
      {"coffee.png", 600, 400, gfx::ImageFileType::PNG},
      {"chelsea.png", 451, 300, gfx::ImageFileType::PNG},
      {"rocket.jpg", 640, 427, gfx::ImageFileType::JPEG},
  };
  for (const auto& p : photos) {
    SCOPED_TRACE(p.file);
    fnd::Data bytes = readTestFile(p.file);
    EXPECT_EQ(gfx::sniffImageType(bytes.data(), bytes.size()), p.type);
    auto image = gfx::decodeImage(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), p.w);
    EXPECT_EQ(image->pixelHeight(), p.h);
    EXPECT_TRUE(image->isOpaque());

    for (auto encode : {gfx::encodePNG, gfx::encodePNGFast}) {
      auto png = gfx::decodeImage(encode(*image));
      ASSERT_TRUE(png);
      EXPECT_EQ(png->copyPixels(PixelLayout::RGBX), image->copyPixels(PixelLayout::RGBX)) << "PNG is lossless";
    }
    auto tiff = gfx::decodeImage(gfx::encodeTIFF(*image));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->copyPixels(PixelLayout::RGBX), image->copyPixels(PixelLayout::RGBX)) << "TIFF is lossless";
    fnd::Data jpeg = gfx::encodeJPEG(*image, 92);
    auto reloaded = gfx::decodeImage(jpeg);
    ASSERT_TRUE(reloaded);
    EXPECT_LT(meanAbsoluteDifference(*image, *reloaded), 3.0);
    EXPECT_LT(jpeg.size(), gfx::encodeJPEG(*image, 100).size()) << "quality reaches the encoder";
  }
  auto fromFile = gfx::decodeImageFile((testsupport::testdataDir() / "rocket.jpg").string());
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->pixelWidth(), 640);
}

TEST(Codec, AlphaAndGrayRoundTrip) {
  // Straight RGBA with a ramp of alphas, and an 8-bit gray picture.
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 64; ++i) rgba.insert(rgba.end(), {uint8_t(i * 4), 200, 50, uint8_t(i * 4 + 3)});
  auto alpha = Image::createFromPixels(rgba.data(), 16 * 4, 16, 4, PixelLayout::RGBAStraight);
  std::vector<uint8_t> grayBytes(16 * 4);
  for (size_t i = 0; i < grayBytes.size(); ++i) grayBytes[i] = uint8_t(i * 4);
  auto gray = Image::createFromPixels(grayBytes.data(), 16, 16, 4, PixelLayout::Gray);
  for (const auto& image : {alpha, gray}) {
    for (auto encode : {gfx::encodePNG, gfx::encodePNGFast, gfx::encodeTIFF}) {
      auto back = gfx::decodeImage(encode(*image));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->isOpaque(), image->isOpaque());
      fnd::Data want = image->copyPixels(PixelLayout::RGBAPremultiplied);
      fnd::Data got = back->copyPixels(PixelLayout::RGBAPremultiplied);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1) << i;
    }
  }
  auto grayJpeg = gfx::decodeImage(gfx::encodeJPEG(*gray, 95));
  ASSERT_TRUE(grayJpeg);
  EXPECT_LT(meanAbsoluteDifference(*gray, *grayJpeg), 3.0);
}

// The fast PNG of a screen-sized picture is deflated in bands of rows side
// by side: every band, and the seams between them, decode to the pixels.
TEST(Codec, AFastPNGInBandsDecodesToItsPixels) {
  const int width = 1001, height = 1337;  // odd sizes: bands of uneven rows
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    seed = seed * 1664525u + 1013904223u;
    const uint8_t a = uint8_t(seed >> 24 | 1);
    rgba[i] = uint8_t((i / 4 % size_t(width)) * a / 1000);
    rgba[i + 1] = uint8_t((seed >> 8) % (a + 1u));
    rgba[i + 2] = uint8_t((i / 4 / size_t(width)) * a / 1400);
    rgba[i + 3] = a;
  }
  std::vector<uint8_t> gray(size_t(width + 3) / 4 * 4 * height);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t(i * 7 + i / 997);
  const auto opaque = Image::createFromPixels(rgba.data(), size_t(width) * 4, width, height, PixelLayout::RGBX);
  const auto translucent =
      Image::createFromPixels(rgba.data(), size_t(width) * 4, width, height, PixelLayout::RGBAPremultiplied);
  const auto grayImage =
      Image::createFromPixels(gray.data(), size_t(width + 3) / 4 * 4, width, height, PixelLayout::Gray);
  for (const auto& image : {opaque, translucent, grayImage}) {
    const fnd::Data png = gfx::encodePNGFast(*image);
    auto back = gfx::decodeImage(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isOpaque(), image->isOpaque());
    const fnd::Data want = image->copyPixels(PixelLayout::RGBAPremultiplied);
    const fnd::Data got = back->copyPixels(PixelLayout::RGBAPremultiplied);
    ASSERT_EQ(got.size(), want.size());
    size_t off = 0;
    // Premultiplied colour comes back through straight alpha, a level off.
    for (size_t i = 0; i < got.size(); ++i) off += std::abs(int(got[i]) - int(want[i])) > 1;
    EXPECT_EQ(off, 0u);
  }
}

TEST(Codec, JpegReportsItsExifOrientation) {
  fnd::Data plain = gfx::encodeJPEG(*sample(24, 16), 90);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(gfx::jpegExifOrientation(plain.data(), plain.size()), std::nullopt);
  const struct {
    int exif;
    Orientation orientation;
  } cases[] = {
      {1, Orientation::Up},           {3, Orientation::Down},         {6, Orientation::Right},
      {8, Orientation::Left},         {2, Orientation::UpMirrored},   {4, Orientation::DownMirrored},
      {5, Orientation::LeftMirrored}, {7, Orientation::RightMirrored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exif);
    fnd::Data tagged = withExifOrientation(plain, c.exif);
    EXPECT_EQ(gfx::jpegExifOrientation(tagged.data(), tagged.size()), c.orientation);
    auto image = gfx::decodeJPEG(tagged.data(), tagged.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->orientation(), c.orientation);
    EXPECT_EQ(image->pixelWidth(), 24) << "pixels stay as stored";
    EXPECT_EQ(gfx::exifFromOrientation(c.orientation), c.exif);
  }
  for (int bad : {0, 9, 300}) {
    fnd::Data tagged = withExifOrientation(plain, bad);
    EXPECT_EQ(gfx::jpegExifOrientation(tagged.data(), tagged.size()), std::nullopt) << bad;
    EXPECT_EQ(gfx::decodeImage(tagged)->orientation(), Orientation::Up) << bad;
  }
}

TEST(Codec, DamagedFilesAreRejectedWithOneLogLine) {
  fnd::Data png = gfx::encodePNG(*sample(64, 64));
  fnd::Data jpeg = gfx::encodeJPEG(*sample(64, 64), 90);
  fnd::Data tiff = gfx::encodeTIFF(*sample(64, 64));
  fnd::Data photo = readTestFile("rocket.jpg");
  auto cut = [](const fnd::Data& d, size_t n) { return fnd::Data(d.begin(), d.begin() + std::min(n, d.size())); };
  auto flipped = [](fnd::Data d, size_t at) {
    for (size_t i = at; i < at + 16 && i < d.size(); ++i) d[i] ^= 0x5A;
    return d;
  };
  // SOF0 of our own JPEG with height and width set to 60000.
  fnd::Data hugeJpeg = jpeg;
  for (size_t i = 2; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
      hugeJpeg[i + 5] = 0xEA, hugeJpeg[i + 6] = 0x60, hugeJpeg[i + 7] = 0xEA, hugeJpeg[i + 8] = 0x60;
      break;
    }
  }
  const struct {
    const char* what;
    fnd::Data bytes;
  } cases[] = {
      {"empty", {}},
      {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
      {"PNG signature only", cut(png, 8)},
      {"PNG cut in the pixel data", cut(png, png.size() / 2)},
      {"PNG with damaged pixel data", flipped(png, png.size() / 2)},
      {"PNG of 100000 x 100000", pngHeaderOnly(100000, 100000)},
      {"PNG of 20000 x 1", pngHeaderOnly(20000, 1)},
      {"JPEG header only", cut(jpeg, 20)},
      {"JPEG cut in the scan", cut(jpeg, jpeg.size() / 2)},
      {"photo cut in the scan", cut(photo, photo.size() * 3 / 4)},
      {"JPEG of 60000 x 60000", hugeJpeg},
      {"JPEG with damaged tables", flipped(jpeg, 2)},
      {"TIFF header only", cut(tiff, 8)},
      {"TIFF cut in the pixel data", cut(tiff, tiff.size() / 3)},
      {"TIFF declaring more pixels than it has", minimalTiff(64, 64, 100)},
      {"TIFF of 100000 x 100000", minimalTiff(100000, 100000, 16)},
      {"TIFF of 10000 x 10000 (above the pixel cap)", minimalTiff(10000, 10000, 16)},
  };
  // The hand-made TIFF itself is sound when its pixels are all there.
  fnd::Data soundTiff = minimalTiff(4, 2, 4 * 2 * 3);
  auto sound = gfx::decodeImage(soundTiff);
  ASSERT_TRUE(sound);
  EXPECT_TRUE(gfxtest::near(gfxtest::pixelAt(*sound, 3, 1), {128, 128, 128, 255}, 0));

  for (const auto& c : cases) {
    fnd::LogCapture log;
    EXPECT_FALSE(gfx::decodeImage(c.bytes)) << c.what;
    EXPECT_EQ(log.count(), 1u) << c.what;
  }
  fnd::LogCapture log;
  EXPECT_FALSE(gfx::decodeImageFile("/nonexistent/photo.jpg"));
  EXPECT_EQ(log.count(), 1u);
}

TEST(Codec, TheHeaderTellsTheSizeOfAPhotoEvenWhenItIsTooLargeToDecode) {
  using Size = std::optional<std::pair<int64_t, int64_t>>;
  const struct {
    const char* what;
    fnd::Data bytes;
    Size size;
  } cases[] = {
      {"PNG", gfx::encodePNG(*sample(3, 2)), std::pair{3, 2}},
      {"JPEG", gfx::encodeJPEG(*sample(3, 2), 90), std::pair{3, 2}},
      {"TIFF", gfx::encodeTIFF(*sample(3, 2)), std::pair{3, 2}},
      {"PNG of 100000 x 100000", pngHeaderOnly(100000, 100000), std::pair{100000, 100000}},
      {"JPEG of 10000 x 7000", testsupport::jpegDeclaringSize(10000, 7000), std::pair{10000, 7000}},
      {"TIFF of 100000 x 100000", minimalTiff(100000, 100000, 16), std::pair{100000, 100000}},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
      {"JPEG signature only", {0xFF, 0xD8, 0xFF}, std::nullopt},
      {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
      {"TIFF header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    const auto found = gfx::imageSizeInHeader(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(found ? Size(std::pair{found->width, found->height}) : std::nullopt, c.size) << c.what;
    EXPECT_EQ(log.count(), 0u) << c.what;
  }
}

// A refused file's header says why, without decoding a pixel: a size of 0 is
// no photo rather than too large, and a kind of JPEG the decoder does not
// have, or too many scans, is no damage.
TEST(Codec, TheHeaderTellsWhyAFileIsRefused) {
  using gfx::ImageRefusal;
  const auto cut = [](const fnd::Data& bytes, size_t keep) {
    return fnd::Data(bytes.begin(), bytes.begin() + long(keep));
  };
  const fnd::Data png = gfx::encodePNG(*sample(8, 4));
  const fnd::Data jpeg = gfx::encodeJPEG(*sample(8, 4), 90);
  const struct {
    const char* what;
    fnd::Data bytes;
    ImageRefusal why;
  } cases[] = {
      {"not an image", {'h', 'e', 'l', 'l', 'o'}, ImageRefusal::NotAnImage},
      {"PNG cut short", cut(png, png.size() / 2), ImageRefusal::Damaged},
      {"PNG of width 0", testsupport::pngDeclaringSize(0, 48), ImageRefusal::NoPixels},
      {"PNG of height 0", testsupport::pngDeclaringSize(48, 0), ImageRefusal::NoPixels},
      {"PNG of 100000 x 100000", pngHeaderOnly(100000, 100000), ImageRefusal::TooLarge},
      {"JPEG of width 0", testsupport::jpegDeclaringSize(0, 8), ImageRefusal::NoPixels},
      {"JPEG of height 0", testsupport::jpegDeclaringSize(8, 0), ImageRefusal::NoPixels},
      {"TIFF of width 0", minimalTiff(0, 48, 0), ImageRefusal::NoPixels},
      {"TIFF of height 0", minimalTiff(48, 0, 0), ImageRefusal::NoPixels},
      {"TIFF of 100000 x 100000", minimalTiff(100000, 100000, 16), ImageRefusal::TooLarge},
      {"TIFF header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, ImageRefusal::Damaged},
      {"JPEG of 10000 x 7000", testsupport::jpegDeclaringSize(10000, 7000), ImageRefusal::TooLarge},
      {"12-bit JPEG", testsupport::jpegOfFrame(0xC1, 12), ImageRefusal::DeepJpeg},
      {"12-bit progressive JPEG", testsupport::jpegOfFrame(0xC2, 12), ImageRefusal::DeepJpeg},
      {"lossless JPEG", testsupport::jpegOfFrame(0xC3, 8), ImageRefusal::UnreadableJpeg},
      {"hierarchical JPEG", testsupport::jpegOfFrame(0xC5, 8), ImageRefusal::UnreadableJpeg},
      {"JPEG of 101 scans", testsupport::progressiveJpeg(100), ImageRefusal::TooManyScans},
      {"JPEG cut short", cut(jpeg, jpeg.size() - 20), ImageRefusal::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      fnd::LogCapture log;
      EXPECT_EQ(gfx::decodeImage(c.bytes), nullptr);
    }
    fnd::LogCapture log;
    EXPECT_EQ(gfx::refusalInHeader(c.bytes.data(), c.bytes.size()), c.why);
    EXPECT_EQ(log.count(), 0u);
  }
  // The most scans that still decode.
  EXPECT_NE(gfx::decodeImage(testsupport::progressiveJpeg(gfx::kMaxJpegScans - 1)), nullptr);
}

// A JPEG opens when every pixel of every component comes from its data, and
// the report says so when its end marker is missing; one whose data ends
// before its picture does (cut inside a scan, a frame header claiming more
// rows than its data holds, a component without any scan) is refused for
// that reason instead of opening with made-up pixels. An arithmetic decoder
// cannot tell a cut scan from a whole one (it reads zeros past the data, as
// a whole scan whose last bytes were zeros needs), so an arithmetic-coded
// file without its end marker is refused; with it, the file opens as its
// data gives it, flat regions and all.
TEST(Codec, AJpegOpensWhenItsDataGivesEveryPixel) {
  using testsupport::JpegScans;
  const auto photo = gfx::decodeImage(readTestFile("rocket.jpg"));
  ASSERT_NE(photo, nullptr);
  fnd::Data blackBelow = photo->copyPixels(PixelLayout::RGBX);
  std::fill(blackBelow.begin() + long(blackBelow.size() / 2), blackBelow.end(), 0);
  const auto flatBottom = Image::createFromPixels(blackBelow.data(), size_t(photo->pixelWidth()) * 4,
                                                  photo->pixelWidth(), photo->pixelHeight(), PixelLayout::RGBX);
  ASSERT_NE(flatBottom, nullptr);
  const fnd::Data baseline = gfx::encodeJPEG(*photo, 90);
  const fnd::Data progressive = testsupport::progressiveJpegOf(*photo);
  const fnd::Data dcApart = testsupport::progressiveJpegOf(*photo, true);
  const fnd::Data restarts = testsupport::jpegOf(*photo, {JpegScans::Sequential, false, 4});
  const fnd::Data scanApart = testsupport::jpegOf(*photo, {JpegScans::SequentialApart});
  const fnd::Data arithmetic = testsupport::jpegOf(*photo, {JpegScans::Sequential, true});
  const fnd::Data arithmeticProgressive = testsupport::jpegOf(*photo, {JpegScans::Progressive, true});
  const fnd::Data arithmeticRestarts = testsupport::jpegOf(*photo, {JpegScans::Sequential, true, 4});
  const fnd::Data arithmeticFlatBottom = testsupport::jpegOf(*flatBottom, {JpegScans::Sequential, true});
  const std::vector<size_t> scans = testsupport::jpegScanStarts(progressive);
  const std::vector<size_t> dcApartScans = testsupport::jpegScanStarts(dcApart);
  const std::vector<size_t> scanApartScans = testsupport::jpegScanStarts(scanApart);
  const std::vector<size_t> arithmeticScans = testsupport::jpegScanStarts(arithmeticProgressive);
  ASSERT_GE(scans.size(), 4u);
  ASSERT_EQ(dcApartScans.size(), 6u);
  ASSERT_EQ(scanApartScans.size(), 3u);
  ASSERT_GE(arithmeticScans.size(), 4u);
  const auto cut = [](const fnd::Data& bytes, size_t keep) {
    return fnd::Data(bytes.begin(), bytes.begin() + long(keep));
  };
  // Cut just before the first restart marker past the middle: the data ends
  // where a restart interval does.
  const auto atRestart = [&](const fnd::Data& bytes) {
    for (size_t i = bytes.size() / 2; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) return cut(bytes, i);
    }
    ADD_FAILURE() << "no restart marker past the middle";
    return bytes;
  };
  const auto with = [](fnd::Data bytes, const fnd::Data& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  // The tables the third scan is coded with, cut in their middle.
  size_t tables = 0;
  for (size_t i = scans[2]; i > scans[1]; --i) {
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xC4) {
      tables = i;
      break;
    }
  }
  ASSERT_NE(tables, 0u) << "no tables before the third scan";
  const fnd::Data taller = testsupport::jpegClaimingHeight(baseline, 8 * 427);

  enum Outcome { Whole, EndMissing, LowerDetail, Refused };
  const struct {
    const char* what;
    fnd::Data bytes;
    Outcome outcome;
    const char* log;  // the one line a decode writes, if any
  } cases[] = {
      {"whole, baseline", baseline, Whole, nullptr},
      {"whole, progressive", progressive, Whole, nullptr},
      {"bytes after the end marker", with(baseline, {0x00, 0x11, 0xFF, 0xD8, 0x42}), Whole, nullptr},
      {"no end marker, baseline", cut(baseline, baseline.size() - 2), EndMissing, "end marker is missing"},
      {"half an end marker", cut(baseline, baseline.size() - 1), EndMissing, "end marker is missing"},
      {"no end marker, progressive", cut(progressive, progressive.size() - 2), EndMissing, "end marker is missing"},
      {"cut between progressive scans", cut(progressive, scans[2]), LowerDetail, "end marker is missing"},
      {"cut in the tables between progressive scans", cut(progressive, tables + 10), LowerDetail,
       "end marker is missing"},
      {"cut before two components have any scan", cut(dcApart, testsupport::jpegScanStarts(dcApart)[1]), Refused,
       "the data ends early"},
      {"cut inside a scan, baseline", cut(baseline, baseline.size() / 2), Refused, "the data ends early"},
      {"cut inside a scan, progressive", cut(progressive, (scans[1] + scans[2]) / 2), Refused,
       "the data ends early"},
      {"cut three bytes short", cut(baseline, baseline.size() - 3), Refused, "the data ends early"},
      {"a header claiming eight times the rows", taller, Refused, "the data ends early"},
      {"restart intervals, whole", restarts, Whole, nullptr},
      {"restart intervals, no end marker", cut(restarts, restarts.size() - 2), EndMissing, "end marker is missing"},
      {"restart intervals, cut inside one", cut(restarts, restarts.size() / 2), Refused, "the data ends early"},
      {"restart intervals, cut where one ends", atRestart(restarts), Refused, "the data ends early"},
      {"a scan per component, whole", scanApart, Whole, nullptr},
      {"a scan per component, no end marker", cut(scanApart, scanApart.size() - 2), EndMissing,
       "end marker is missing"},
      {"a scan per component, cut inside the last", cut(scanApart, (scanApartScans[2] + scanApart.size()) / 2),
       Refused, "the data ends early"},
      {"a scan per component, cut after the first", cut(scanApart, scanApartScans[1]), Refused,
       "the data ends early"},
      {"progressive, cut after the DC scans", cut(dcApart, dcApartScans[3]), LowerDetail, "end marker is missing"},
      {"arithmetic, whole", arithmetic, Whole, nullptr},
      {"arithmetic, progressive, whole", arithmeticProgressive, Whole, nullptr},
      {"arithmetic, restart intervals, whole", arithmeticRestarts, Whole, nullptr},
      {"arithmetic, bottom half flat, whole", arithmeticFlatBottom, Whole, nullptr},
      {"arithmetic, bytes after the end marker", with(arithmetic, {0x00, 0x11, 0xFF, 0xD8, 0x42}), Whole, nullptr},
      {"arithmetic, cut inside a scan", cut(arithmetic, arithmetic.size() / 2), Refused, "end marker is missing"},
      {"arithmetic, progressive, cut inside a scan",
       cut(arithmeticProgressive, (arithmeticScans[1] + arithmeticScans[2]) / 2), Refused, "end marker is missing"},
      {"arithmetic, restart intervals, cut where one ends", atRestart(arithmeticRestarts), Refused,
       "end marker is missing"},
      {"arithmetic, bottom half flat, 40 bytes short",
       cut(arithmeticFlatBottom, arithmeticFlatBottom.size() - 40), Refused, "end marker is missing"},
      {"arithmetic, no end marker", cut(arithmetic, arithmetic.size() - 2), Refused, "end marker is missing"},
      {"arithmetic, cut inside a scan and closed with an end marker",
       with(cut(arithmetic, arithmetic.size() / 2), {0xFF, 0xD9}), Whole, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int minLongSide : {0, 8}) {
      SCOPED_TRACE(minLongSide ? "reduced" : "full size");
      fnd::LogCapture log;
      gfx::DecodeReport report;
      report.endMissing = true;  // stale: every decode sets its own
      const auto image = minLongSide ? gfx::decodeImageForSize(c.bytes.data(), c.bytes.size(), minLongSide, &report)
                                     : gfx::decodeImage(c.bytes, &report);
      if (c.log) {
        EXPECT_EQ(log.count(), 1u);
        EXPECT_EQ(log.countContaining(c.log), 1u) << (log.count() ? log.lines()[0] : "");
      } else {
        EXPECT_EQ(log.count(), 0u) << log.lines()[0];
      }
      if (c.outcome == Refused) {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(report.refusal, gfx::ImageRefusal::EndsEarly);
        continue;
      }
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(report.endMissing, c.outcome != Whole);
      EXPECT_EQ(image->pixelWidth(), minLongSide ? 80 : 640);
      EXPECT_EQ(image->pixelHeight(), minLongSide ? 54 : 427);
    }
  }
  // Without its end marker a file gives the same pixels as whole; cut
  // between progressive scans, the first passes show the photo at lower
  // detail.
  const auto decoded = [](const fnd::Data& bytes) { return gfx::decodeImage(bytes); };
  EXPECT_EQ(decoded(cut(baseline, baseline.size() - 2))->copyPixels(PixelLayout::RGBX),
            decoded(baseline)->copyPixels(PixelLayout::RGBX));
  EXPECT_EQ(decoded(cut(progressive, progressive.size() - 2))->copyPixels(PixelLayout::RGBX),
            decoded(progressive)->copyPixels(PixelLayout::RGBX));
  const double lower = meanAbsoluteDifference(*decoded(cut(progressive, scans[2])), *decoded(progressive));
  EXPECT_GT(lower, 0.0);
  EXPECT_LT(lower, 12.0);
  // Each block its mean colour alone: 4.4 of 255 on average from the whole.
  const double dcOnly = meanAbsoluteDifference(*decoded(cut(dcApart, dcApartScans[3])), *decoded(dcApart));
  EXPECT_GT(dcOnly, 0.0);
  EXPECT_LT(dcOnly, 8.0);
  // The same coefficients give the same pixels however they are coded: in
  // arithmetic coding, in restart intervals, in a scan per component.
  const auto sequential = decoded(testsupport::jpegOf(*photo, {JpegScans::Sequential}));
  const auto samePixels = [&](const fnd::Data& bytes, const Image& as) {
    const auto image = decoded(bytes);
    return image && image->copyPixels(PixelLayout::RGBX) == as.copyPixels(PixelLayout::RGBX);
  };
  EXPECT_TRUE(samePixels(arithmetic, *sequential));
  EXPECT_TRUE(samePixels(arithmeticRestarts, *sequential));
  EXPECT_TRUE(samePixels(restarts, *sequential));
  EXPECT_TRUE(samePixels(scanApart, *sequential));
  EXPECT_TRUE(samePixels(arithmeticProgressive, *decoded(progressive)));
  EXPECT_TRUE(samePixels(arithmeticFlatBottom, *decoded(testsupport::jpegOf(*flatBottom, {JpegScans::Sequential}))));
  EXPECT_EQ(gfx::refusalInHeader(taller.data(), taller.size()), gfx::ImageRefusal::Damaged)
      << "the header alone cannot tell";
}

TEST(Codec, PngTextEntriesRoundTripAndBadKeywordsAreRefused) {
  const gfx::PngText text = {{"Thumb::URI", "file:///a%20b.jpg"}, {"Thumb::MTime", "1700000000"}, {"Empty", ""}};
  const fnd::Data png = gfx::encodePNG(*sample(8, 4), text);
  gfx::PngText read = {{"stale", "entry"}};
  auto image = gfx::decodePNG(png.data(), png.size(), &read);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(read, text);
  EXPECT_EQ(gfx::decodeImage(png)->pixelWidth(), 8) << "other readers skip the text";

  for (const std::string& keyword : {std::string(), std::string(80, 'k'), std::string("a\0b", 3)}) {
    fnd::LogCapture log;
    EXPECT_TRUE(gfx::encodePNG(*sample(8, 4), {{keyword, "x"}}).empty()) << keyword.size();
    EXPECT_EQ(log.count(), 1u);
  }
  fnd::LogCapture log;
  const fnd::Data cut(png.begin(), png.begin() + long(png.size() / 2));
  EXPECT_EQ(gfx::decodePNG(cut.data(), cut.size(), &read), nullptr);
  EXPECT_TRUE(read.empty());
}

// 96 bytes whose chunk claims 0x7ffffff0 bytes: nothing is allocated for
// it. A chunk libpng keeps (the pixel data) is refused at its header; one it
// skips (text) is skipped, and the file ends long before. Photo intake and the
// picker's thumbnails decode through here; the peak memory of the whole
// process shows what was allocated.
TEST(Codec, AChunkClaimingGigabytesIsRefusedBeforeAnythingIsAllocated) {
  const struct {
    const char* type;
    const char* why;
  } cases[] = {{"IDAT", "IDAT: chunk data is too large"}, {"tEXt", "the data ends early"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    fnd::Data png = pngHeaderOnly(1, 1);
    putBE32(png, 0x7ffffff0u);
    for (const char ch : std::string(c.type) + "Comment") png.push_back(uint8_t(ch));
    png.push_back(0);
    png.resize(96, 'x');
    struct rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    {
      fnd::LogCapture log;
      EXPECT_EQ(gfx::decodeImage(png), nullptr);
      EXPECT_EQ(log.count(), 1u);
      EXPECT_EQ(log.countContaining(c.why), 1u) << (log.count() ? log.lines()[0] : "");
    }
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
  }

  // Text of a size any real file carries still reads.
  const gfx::PngText large = {{"Comment", std::string(1 << 20, 'a')}};
  const fnd::Data sound = gfx::encodePNG(*sample(8, 4), large);
  gfx::PngText read;
  EXPECT_NE(gfx::decodePNG(sound.data(), sound.size(), &read), nullptr);
  EXPECT_EQ(read, large);
}

// Chunks the decoder does not use are skipped whatever their length: an XMP
// packet, a private chunk or a colour profile of megabytes before the pixels
// once had the file refused as damaged at the chunk's header. The text kept
// for thumbnail-cache keys stays within its own bound.
TEST(Codec, ALongChunkTheDecoderSkipsIsSkipped) {
  using namespace std::string_literals;
  fnd::Data noise(12u << 20);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 24);
  const fnd::Data nineMB(noise.begin(), noise.begin() + (9 << 20));
  fnd::Data profile = bytesOf("Big profile\0\0"s);
  {
    // Stored deflate blocks: 12 MB in the chunk, as a profile of 12 MB that
    // does not pack takes.
    uLongf size = compressBound(uLong(noise.size()));
    fnd::Data packed(size);
    ASSERT_EQ(compress2(packed.data(), &size, noise.data(), uLong(noise.size()), 0), Z_OK);
    packed.resize(size);
    profile = profile + packed;
  }
  const struct {
    const char* what;
    fnd::Data chunk;
  } cases[] = {
      {"a 9 MB XMP packet", pngChunk("iTXt", bytesOf("XML:com.adobe.xmp\0\0\0\0\0"s) + fnd::Data(9 << 20, ' '))},
      {"a 9 MB private chunk", pngChunk("prVt", nineMB)},
      {"a 12 MB colour profile", pngChunk("iCCP", profile)},
  };
  const fnd::Data plain = gfx::encodePNG(*sample(64, 48), {{"Thumb::URI", "file:///a.png"}});
  const fnd::Data pixels = gfx::decodeImage(plain)->copyPixels(PixelLayout::RGBX);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.chunk.size(), size_t(8) << 20);
    const fnd::Data png = withChunks(plain, c.chunk, false);
    fnd::LogCapture log;
    const auto photo = gfx::decodeImage(png);
    EXPECT_NE(photo, nullptr) << (log.count() ? log.lines()[0] : "");
    if (photo) {
      EXPECT_EQ(photo->copyPixels(PixelLayout::RGBX), pixels);
    }
    gfx::PngText text;
    EXPECT_NE(gfx::decodePNG(png.data(), png.size(), &text), nullptr);
    EXPECT_EQ(log.count(), 0u);
  }
}

// Forty compressed text chunks before the pixels, each inflating to 8 MB
// (within the limit of one chunk): libpng inflated and kept every one, 320 MB
// for a file of 300 KB. Photos are read with no text at all; thumbnail-cache
// entries, whose keys are text, with all the text of a file bounded together.
TEST(Codec, CompressedTextIsNeverInflatedPastABoundForTheWholeFile) {
  using namespace std::string_literals;
  const fnd::Data bomb = pngChunk("zTXt", bytesOf("Comment\0\0"s) +
                                              deflated(fnd::Data(8'000'000, 0)));
  fnd::Data chunks = pngChunk("tEXt", bytesOf("Thumb::URI\0file:///a.png"s));
  for (int i = 0; i < 40; ++i) chunks = chunks + bomb;
  const fnd::Data plain = gfx::encodePNG(*sample(8, 4));
  const fnd::Data png = withChunks(plain, chunks, false);
  const gfx::PngText kept = {{"Thumb::URI", "file:///a.png"}};
  const long peakBefore = peakResidentKB();

  const auto photo = gfx::decodeImage(png);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->copyPixels(PixelLayout::RGBX), gfx::decodeImage(plain)->copyPixels(PixelLayout::RGBX));
  gfx::PngText text, early;
  EXPECT_NE(gfx::decodePNG(png.data(), png.size(), &text,
                           [&](const gfx::PngText& before, uint32_t, uint32_t) {
                             early = before;
                             return true;
                           }),
            nullptr);
  EXPECT_EQ(text, kept);
  EXPECT_EQ(early, kept);
  EXPECT_LT(peakResidentKB() - peakBefore, 64 * 1024) << "kilobytes more at the peak";
}

// The text entries of every kind, compressed or not, before and after the
// pixels, come back in file order; damaged ones are left out.
TEST(Codec, PngTextOfEveryKindIsReadInFileOrder) {
  using namespace std::string_literals;
  const auto body = [](const std::string& head, const fnd::Data& rest) { return bytesOf(head) + rest; };
  const fnd::Data before =
      pngChunk("tEXt", bytesOf("Title\0plain"s)) +
      pngChunk("zTXt", body("Note\0\0"s, deflated(bytesOf("squeezed")))) +
      pngChunk("zTXt", body("Broken\0\0"s, bytesOf("not a zlib stream")));
  fnd::Data badCrc = pngChunk("tEXt", bytesOf("Lost\0crc"s));
  badCrc.back() ^= 1;
  const fnd::Data after =
      pngChunk("iTXt", body("Intl\0\1\0en\0Intl\0"s, deflated(bytesOf("gr\xc3\xbc\xc3\x9f")))) +
      badCrc + pngChunk("iTXt", bytesOf("Raw\0\0\0\0\0as is"s));
  const fnd::Data png = withChunks(withChunks(gfx::encodePNG(*sample(8, 4)), before, false), after, true);
  gfx::PngText text;
  ASSERT_NE(gfx::decodePNG(png.data(), png.size(), &text), nullptr);
  const gfx::PngText expected = {
      {"Title", "plain"}, {"Note", "squeezed"}, {"Intl", "gr\xc3\xbc\xc3\x9f"}, {"Raw", "as is"}};
  EXPECT_EQ(text, expected);
}

// Once its last row is decoded nothing more of a PNG is read: neither the
// rest of a stream that goes on inflating (a 1 x 1 picture followed by 8 MB
// of compressed zeros took 24 s) nor any chunk after it, damaged or missing.
TEST(Codec, APngIsReadNoFurtherThanItsLastRow) {
  using namespace std::string_literals;
  fnd::Data stream = {0, 0x80, 0x40, 0x20};  // the row: no filter, one RGB pixel
  stream.resize(4 + (4 << 20), 0);
  fnd::Data chunks = pngChunk("IDAT", deflated(stream));
  fnd::Data damaged = pngChunk("IDAT", deflated(fnd::Data(1000, 0)));
  damaged.back() ^= 1;
  chunks = chunks + damaged + pngChunk("tEXt", bytesOf("After\0the pixels"s));
  const fnd::Data header = pngHeaderOnly(1, 1);
  const fnd::Data png = header + chunks + pngChunk("IEND", {});
  const fnd::Data whole = gfx::encodePNG(*sample(64, 64));
  const struct {
    const char* what;
    fnd::Data bytes;
  } cases[] = {
      {"1 x 1 with trailing data and a damaged chunk", png},
      {"cut before its end chunk", fnd::Data(whole.begin(), whole.end() - 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fnd::LogCapture log;
    const auto image = gfx::decodeImage(c.bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(log.count(), 0u);
  }
  const auto pixel = gfx::decodeImage(png);
  EXPECT_TRUE(gfxtest::near(gfxtest::pixelAt(*pixel, 0, 0), {0x80, 0x40, 0x20, 255}, 0));
  gfx::PngText text;
  ASSERT_NE(gfx::decodePNG(png.data(), png.size(), &text), nullptr);
  EXPECT_EQ(text, (gfx::PngText{{"After", "the pixels"}}));

  // Interlaced pictures end after their last pass, whichever passes their
  // size leaves empty.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{3, 5}, std::pair{33, 17}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const auto image = sample(w, h);
    const auto back = gfx::decodeImage(interlacedPng(*image));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->copyPixels(PixelLayout::RGBX), image->copyPixels(PixelLayout::RGBX));
  }
}

// Progressive scans may repeat without end, each a pass over every block:
// 2000 of them in 500 KB held a decoder for minutes. The full and the
// reduced decode (thumbnails) both refuse such a file; the header still reads.
TEST(Codec, AJpegOfEndlessProgressiveScansIsRefused) {
  for (const int scans : {3, 30}) {
    const fnd::Data jpeg = testsupport::progressiveJpeg(scans);
    const auto image = gfx::decodeImage(jpeg);
    ASSERT_NE(image, nullptr) << scans;
    EXPECT_TRUE(gfxtest::near(gfxtest::pixelAt(*image, 15, 15), {128, 128, 128, 255}, 1)) << scans;
  }
  const fnd::Data endless = testsupport::progressiveJpeg(2000);
  for (const int minLongSide : {0, 2}) {
    fnd::LogCapture log;
    EXPECT_EQ(minLongSide ? gfx::decodeImageForSize(endless.data(), endless.size(), minLongSide)
                          : gfx::decodeImage(endless),
              nullptr);
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining("progressive scans"), 1u) << (log.count() ? log.lines()[0] : "");
  }
  const auto size = gfx::imageSizeInHeader(endless.data(), endless.size());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 16);
}

// The scan count that refuses such a file before any scan is decoded: it
// follows segment lengths and entropy data (stuffed bytes, restart markers) as
// a decoder does, and stops counting past its limit.
TEST(Codec, JpegScansAreCountedFromTheMarkers) {
  const fnd::Data progressive = testsupport::progressiveJpeg(30);
  EXPECT_EQ(gfx::jpegScanCountUpTo(progressive.data(), progressive.size(), 100), 31);
  const fnd::Data endless = testsupport::progressiveJpeg(2000);
  EXPECT_EQ(gfx::jpegScanCountUpTo(endless.data(), endless.size(), 100), 101);
  // A baseline photo's one scan, its entropy data full of stuffed 0xFF bytes.
  const fnd::Data baseline = gfx::encodeJPEG(*sample(64, 48), 95);
  ASSERT_FALSE(baseline.empty());
  const uint8_t stuffed[] = {0xFF, 0x00};
  ASSERT_NE(std::search(baseline.begin(), baseline.end(), std::begin(stuffed), std::end(stuffed)), baseline.end());
  EXPECT_EQ(gfx::jpegScanCountUpTo(baseline.data(), baseline.size(), 100), 1);
  // Cut inside its entropy data, or inside a segment's length.
  EXPECT_EQ(gfx::jpegScanCountUpTo(baseline.data(), baseline.size() - 40, 100), 1);
  EXPECT_EQ(gfx::jpegScanCountUpTo(progressive.data(), 7, 100), 0);
}

TEST(Codec, JpegDecodesAtTheSmallestReducedSizeThatReachesTheAskedSide) {
  const fnd::Data jpeg = gfx::encodeJPEG(*sample(2000, 1000), 90);
  const struct {
    int minLongSide;
    int width, height;
  } cases[] = {{1, 250, 125}, {250, 250, 125}, {251, 500, 250}, {500, 500, 250},
               {999, 1000, 500}, {1001, 2000, 1000}, {5000, 2000, 1000}};
  const auto full = gfx::decodeImage(jpeg);
  ASSERT_NE(full, nullptr);
  for (const auto& c : cases) {
    auto image = gfx::decodeImageForSize(jpeg.data(), jpeg.size(), c.minLongSide);
    ASSERT_NE(image, nullptr) << c.minLongSide;
    EXPECT_EQ(image->pixelWidth(), c.width) << c.minLongSide;
    EXPECT_EQ(image->pixelHeight(), c.height) << c.minLongSide;
    // The same picture, smaller: the centre pixel agrees with the full decode.
    EXPECT_TRUE(gfxtest::near(gfxtest::pixelAt(*image, c.width / 2, c.height / 2),
                              gfxtest::pixelAt(*full, 1000, 500), 12))
        << c.minLongSide;
  }
  // The orientation is kept; other types decode whole.
  const fnd::Data turned = withExifOrientation(jpeg, 6);
  EXPECT_EQ(gfx::decodeImageForSize(turned.data(), turned.size(), 200)->orientation(), Orientation::Right);
  const fnd::Data png = gfx::encodePNG(*sample(300, 100));
  EXPECT_EQ(gfx::decodeImageForSize(png.data(), png.size(), 50)->pixelWidth(), 300);
}

// A decode nobody will wait for gives up: with its thread's cancellation set
// (here once the PNG's header is read, as it would come while rows are being
// decoded), each decoder returns nothing with one line saying so; other
// threads, and the thread once the scope ends, decode as before.
TEST(Codec, ACancelledDecodeGivesUp) {
  const auto image = sample(64, 48);
  const struct {
    const char* what;
    fnd::Data bytes;
  } cases[] = {
      {"PNG", gfx::encodePNG(*image)},
      {"interlaced PNG", interlacedPng(*image)},
      {"JPEG", gfx::encodeJPEG(*image, 90)},
      {"progressive JPEG", testsupport::progressiveJpeg(3)},
      {"TIFF", gfx::encodeTIFF(*image)},
  };
  for (const auto& c : cases) {
    std::atomic<bool> cancelled{false};
    {
      const gfx::CancellableDecodes cancellable(cancelled);
      EXPECT_NE(gfx::decodeImage(c.bytes), nullptr) << c.what << ": not cancelled yet";
      cancelled = true;
      std::shared_ptr<Image> fromOtherThread;
      std::thread([&] { fromOtherThread = gfx::decodeImage(c.bytes); }).join();
      EXPECT_NE(fromOtherThread, nullptr) << c.what;
      fnd::LogCapture log;
      EXPECT_EQ(gfx::decodeImage(c.bytes), nullptr) << c.what;
      EXPECT_EQ(gfx::decodeImageForSize(c.bytes.data(), c.bytes.size(), 8), nullptr) << c.what;
      EXPECT_EQ(log.count(), 2u) << c.what;
      EXPECT_EQ(log.countContaining("decode cancelled"), 2u) << c.what << ": " << (log.count() ? log.lines()[0] : "");
    }
    EXPECT_NE(gfx::decodeImage(c.bytes), nullptr) << c.what << ": after the scope";
  }
  // Cancelled between the header and the first row.
  const fnd::Data png = gfx::encodePNG(*image);
  std::atomic<bool> cancelled{false};
  const gfx::CancellableDecodes cancellable(cancelled);
  fnd::LogCapture log;
  gfx::PngText text;
  EXPECT_EQ(gfx::decodePNG(png.data(), png.size(), &text, [&](const gfx::PngText&, uint32_t, uint32_t) {
              cancelled = true;
              return true;
            }),
            nullptr);
  EXPECT_EQ(log.countContaining("PNG: decode cancelled"), 1u);
}
