/*
 * Checks the thumbnail cache on disk: where an entry lies, which text it carries, and when
 * loadThumbnail() reads it back, makes it again or gives up. The fixture points FOTAVIA_HOME at a
 * temporary directory, so photos and entries stay inside it. The cache tests write a photo, load
 * it, alter the photo or its entry and load again. ThumbnailSource then tells which path was
 * taken, and LogCapture whether anything was reported.
 */
#include "platform/graphics/thumbnails.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/platform/graphics/graphics_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace thumbnails_test {

namespace fs = std::filesystem;
using gfx::ThumbnailSize;
using gfx::ThumbnailSource;

// Blue jumps from 40 to 220 at the middle column, so a test can still tell left from right after
// scaling and JPEG compression.
std::shared_ptr<gfx::Image> sample(int w, int h) {
  return gfxtest::opaqueImage(w, h, [&](int x, int y) -> gfxtest::Rgba {
    return {x * 255 / w, y * 255 / h, x < w / 2 ? 40 : 220, 255};
  });
}

// Gives the value of the first text entry with this key. A file that does not decode and a key
// that is absent give different texts, so a failed comparison shows which of the two happened.
std::string textOf(const fs::path& png, const std::string& key) {
  const fnd::Data bytes = fnd::readFile(png, 1 << 20).value_or(fnd::Data{});
  gfx::PngText text;
  if (!gfx::decodePNG(bytes.data(), bytes.size(), &text)) return "(unreadable)";
  for (const auto& [k, v] : text) {
    if (k == key) return v;
  }
  return "(none)";
}

// Whole seconds, the unit in which the entry's Thumb::MTime is compared. The zeroed struct makes a
// failed stat give 0.
long long mtimeOf(const fs::path& file) {
  struct stat st{};
  ::stat(file.c_str(), &st);
  return st.st_mtime;
}

// The mask keeps the read, write and execute bits and drops the set-id and sticky bits.
unsigned permissionsOf(const fs::path& path) { return unsigned(fs::status(path).permissions()) & 0777; }

class ThumbnailsTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const fnd::Data& bytes) {
    const fs::path path = dir_.path() / "Pictures" / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(fnd::writeFileAtomically(path, bytes));
    return path;
  }
  // Moves the file's modification time, as an edit would.
  static void touch(const fs::path& file, int seconds) {
    // Steps are whole seconds because the entry records no finer time; a smaller shift could leave
    // the recorded value unchanged.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
  }

  // Declared before home_, whose initializer reads its path; members are built in declaration
  // order.
  testsupport::TempDir dir_;
  ScopedEnv home_{"FOTAVIA_HOME", dir_.path().string()};
};

TEST(ThumbnailNames, UrisArePercentEncodedAbsolutePaths) {
  const struct {
    fs::path path;
    const char* uri;
  } cases[] = {
      {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
      {"/a b/caf\xc3\xa9 #1%.jpg", "file:///a%20b/caf%C3%A9%20%231%25.jpg"},
      {"/x/./y/../it's (1)+[2];@=~.jpg", "file:///x/it's%20(1)+%5B2%5D%3B@=~.jpg"},
  };
  // Dot segments are resolved by text alone, so /x/./y/../ becomes /x/ though no such folder
  // exists. Escaping works byte by byte: the two UTF-8 bytes of é give %C3%A9. A semicolon is
  // escaped while ' ( ) + @ = ~ stay as they are.
  for (const auto& c : cases) EXPECT_EQ(gfx::fileURI(c.path), c.uri);
  EXPECT_EQ(gfx::fileURI("rel.jpg"), gfx::fileURI(fs::current_path() / "rel.jpg"));

  ScopedEnv cache("FOTAVIA_HOME", "/scratch");
  // The name is pinned as a literal: if its derivation changed, entries already in a cache would
  // no longer be found.
  EXPECT_EQ(gfx::thumbnailFile("/home/jens/photos/me.png", ThumbnailSize::Normal),
            fs::path("/scratch/cache/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
  EXPECT_EQ(gfx::thumbnailFile("/home/jens/photos/me.png", ThumbnailSize::Large).parent_path().filename(), "large");
  // 128 is the last request that Normal covers. Beyond Large there is nothing bigger, so 1000 also
  // gets Large.
  EXPECT_EQ(gfx::thumbnailSizeFor(128), ThumbnailSize::Normal);
  EXPECT_EQ(gfx::thumbnailSizeFor(129), ThumbnailSize::Large);
  EXPECT_EQ(gfx::thumbnailSizeFor(1000), ThumbnailSize::Large);
}

TEST_F(ThumbnailsTest, AThumbnailIsMadeOnceAndReadBackWhileThePhotoIsUnchanged) {
  const fs::path photo = write("wide.jpg", gfx::encodeJPEG(*sample(1200, 600), 90));
  // Each size has an entry of its own, so the second round must go back to the photo although the
  // first has already filled the cache.
  for (ThumbnailSize size : {ThumbnailSize::Large, ThumbnailSize::Normal}) {
    const int side = gfx::thumbnailPixels(size);
    SCOPED_TRACE(side);
    ThumbnailSource source;
    auto made = gfx::loadThumbnail(photo, size, &source);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(source, ThumbnailSource::Photo);
    EXPECT_EQ(made->pixelWidth(), side);
    // The photo is 1200 by 600, so the longer side fills the box and the other is half: 256 by
    // 128, then 128 by 64.
    EXPECT_EQ(made->pixelHeight(), side / 2);
    // The picture itself: dark blue on the left, light on the right.
    EXPECT_LT(gfxtest::pixelAt(*made, side / 8, side / 4)[2], 90);
    // For Large the probes are at x = 32 and x = 224 in the middle row. The limits 90 and 170
    // leave room for compression around 40 and 220.
    EXPECT_GT(gfxtest::pixelAt(*made, side * 7 / 8, side / 4)[2], 170);

    const fs::path file = gfx::thumbnailFile(photo, size);
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(textOf(file, "Thumb::URI"), gfx::fileURI(photo));
    EXPECT_EQ(textOf(file, "Thumb::MTime"), std::to_string(mtimeOf(photo)));
    EXPECT_EQ(textOf(file, "Thumb::Mimetype"), "image/jpeg");
    EXPECT_EQ(permissionsOf(file), 0600u);
    EXPECT_EQ(permissionsOf(file.parent_path()), 0700u);
    EXPECT_EQ(permissionsOf(file.parent_path().parent_path()), 0700u);

    auto cached = gfx::loadThumbnail(photo, size, &source);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(source, ThumbnailSource::Cache);
    EXPECT_EQ(cached->pixelWidth(), side);
  }
  // Changed photo, or an entry that is not this photo's, or damaged: made again.
  ThumbnailSource source;
  const fs::path file = gfx::thumbnailFile(photo, ThumbnailSize::Large);
  // The bytes stay the same; the new time alone must make the entry stale. The path does not
  // change, so the new thumbnail replaces the old entry.
  touch(photo, 5);
  gfx::loadThumbnail(photo, ThumbnailSize::Large, &source);
  EXPECT_EQ(source, ThumbnailSource::Photo) << "a new modification time";
  EXPECT_EQ(textOf(file, "Thumb::MTime"), std::to_string(mtimeOf(photo)));

  // Each of these entries is wrong in one respect: another URI with the right time, no time at
  // all, or a matching URI and time with a size of 1 byte.
  const gfx::PngText foreign = {{"Thumb::URI", "file:///elsewhere.jpg"},
                                {"Thumb::MTime", std::to_string(mtimeOf(photo))}};
  const gfx::PngText noMTime = {{"Thumb::URI", gfx::fileURI(photo)}};
  const gfx::PngText otherSize = {{"Thumb::URI", gfx::fileURI(photo)},
                                  {"Thumb::MTime", std::to_string(mtimeOf(photo))},
                                  {"Thumb::Size", "1"}};
  // Another photo's entry is told by the text before its pixels, which are
  // never decoded: damaged ones say nothing (a huge one would cost nothing).
  fnd::Data foreignDamaged = gfx::encodePNG(*sample(64, 32), foreign);
  const std::string bytes(foreignDamaged.begin(), foreignDamaged.end());
  const size_t idat = bytes.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The pixel data start 4 bytes after the chunk name, and 2 more skip the zlib header. The damage
  // thus lies in the compressed pixels and leaves the text ahead of them whole.
  for (size_t i = idat + 6; i < idat + 20; ++i) foreignDamaged[i] ^= 0x5A;
  for (const fnd::Data& entry : {gfx::encodePNG(*sample(64, 32), foreign), gfx::encodePNG(*sample(64, 32), noMTime),
                                 gfx::encodePNG(*sample(64, 32), otherSize), fnd::Data{'P', 'N', 'G'},
                                 foreignDamaged}) {
    // Overwrites the good entry that the previous round has just made, so each bad one is met on
    // its own.
    ASSERT_TRUE(fnd::writeFileAtomically(file, entry));
    fnd::LogCapture log;
    auto again = gfx::loadThumbnail(photo, ThumbnailSize::Large, &source);
    EXPECT_EQ(source, ThumbnailSource::Photo);
    ASSERT_NE(again, nullptr);
    // The planted pictures are 64 wide, so 256 proves that the photo was read.
    EXPECT_EQ(again->pixelWidth(), 256);
    EXPECT_EQ(log.count(), 0u) << "a stale entry is no fault";
  }
}

TEST_F(ThumbnailsTest, ThumbnailsAreUprightAndNeverLargerThanThePhoto) {
  const struct {
    const char* name;
    fnd::Data bytes;
    int width, height;
  } cases[] = {
      {"turned.jpg", gfxtest::withExifOrientation(gfx::encodeJPEG(*sample(800, 400), 90), 6), 128, 256},
      {"small.png", gfx::encodePNG(*sample(100, 50)), 100, 50},
      {"tall.tif", gfx::encodeTIFF(*sample(300, 600)), 128, 256},
  };
  // Orientation 6 shows the 800 by 400 photo as 400 by 800, which fits as 128 by 256. The 100 by
  // 50 picture is not enlarged, and 300 by 600 scales to 300 * 256 / 600 = 128.
  for (const auto& c : cases) {
    auto thumbnail = gfx::loadThumbnail(write(c.name, c.bytes), ThumbnailSize::Large);
    ASSERT_NE(thumbnail, nullptr) << c.name;
    EXPECT_EQ(thumbnail->pixelWidth(), c.width) << c.name;
    EXPECT_EQ(thumbnail->pixelHeight(), c.height) << c.name;
    // The turn is made in the pixels; a flag left on the thumbnail would turn it a second time.
    EXPECT_EQ(thumbnail->orientation(), gfx::Orientation::Up) << c.name;
  }
}

TEST_F(ThumbnailsTest, AnUnreadablePhotoIsTriedOnceUntilItChanges) {
  const fs::path photo = write("notes.jpg", fnd::Data{'n', 'o', 't', 'e', 's'});
  ThumbnailSource source;
  {
    fnd::LogCapture log;
    EXPECT_EQ(gfx::loadThumbnail(photo, ThumbnailSize::Large, &source), nullptr);
    EXPECT_EQ(source, ThumbnailSource::Failed);
    EXPECT_GE(log.count(), 1u);
  }
  EXPECT_FALSE(fs::exists(gfx::thumbnailFile(photo, ThumbnailSize::Large)));
  {
    // A second capture counts this load apart from the first, which did log.
    fnd::LogCapture log;
    EXPECT_EQ(gfx::loadThumbnail(photo, ThumbnailSize::Large, &source), nullptr);
    EXPECT_EQ(log.count(), 0u) << "remembered as failed, not read again";
  }
  ASSERT_TRUE(fnd::writeFileAtomically(photo, gfx::encodeJPEG(*sample(60, 40), 90)));
  // The rewrite may fall in the same second as the failed try, so the time is moved on to make the
  // change visible.
  touch(photo, 5);
  EXPECT_NE(gfx::loadThumbnail(photo, ThumbnailSize::Large, &source), nullptr);
  EXPECT_EQ(source, ThumbnailSource::Photo);

  fnd::LogCapture log;
  EXPECT_EQ(gfx::loadThumbnail(dir_.path() / "missing.jpg", ThumbnailSize::Large, &source), nullptr);
  EXPECT_EQ(log.count(), 1u);
  // The cache's own files are not thumbnailed into the cache.
  const fs::path own = gfx::thumbnailFile(photo, ThumbnailSize::Large);
  // The entry can be loaded like any picture, but loading it must add nothing to the cache.
  EXPECT_NE(gfx::loadThumbnail(own, ThumbnailSize::Normal, &source), nullptr);
  EXPECT_FALSE(fs::exists(gfx::thumbnailFile(own, ThumbnailSize::Normal)));
}

}  // namespace
