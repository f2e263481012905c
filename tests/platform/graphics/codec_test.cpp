#include "platform/graphics/codec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/foundation/log.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/platform/graphics/graphics_test_util.h"
#include "tests/support/declared_size_jpeg.h"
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
      {"PNG missing its end", cut(png, png.size() - 12)},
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

// 96 bytes whose text chunk claims 0x7ffffff0 bytes: the length is refused at
// the chunk's header, before libpng would allocate and zero 2 GB only to find
// the file short. Photo intake and the picker's thumbnails decode through
// here; the peak memory of the whole process shows what was allocated.
TEST(Codec, AChunkClaimingGigabytesIsRefusedBeforeAnythingIsAllocated) {
  fnd::Data png = pngHeaderOnly(1, 1);
  putBE32(png, 0x7ffffff0u);
  for (const char c : std::string("tEXtComment")) png.push_back(uint8_t(c));
  png.push_back(0);
  png.resize(96, 'x');
  struct rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  {
    fnd::LogCapture log;
    EXPECT_EQ(gfx::decodeImage(png), nullptr);
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.countContaining("chunk data is too large"), 1u) << (log.count() ? log.lines()[0] : "");
  }
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";

  // Text of a size any real file carries still reads.
  const gfx::PngText large = {{"Comment", std::string(1 << 20, 'a')}};
  const fnd::Data sound = gfx::encodePNG(*sample(8, 4), large);
  gfx::PngText read;
  EXPECT_NE(gfx::decodePNG(sound.data(), sound.size(), &read), nullptr);
  EXPECT_EQ(read, large);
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
