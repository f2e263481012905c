// The command line's photo read ahead on a thread of its own: a run that ends
// before it takes the photo in (no window could be opened) does not wait for
// the decode.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "shell/top_toolbar_view_controller.h"
#include "tests/platform/graphics/graphics_test_util.h"
#include "tests/support/test_support.h"

namespace photo_read_ahead_test {

TEST(PhotoReadAhead, LetGoBeforeItIsTakenItsDecodeGivesUp) {
  testsupport::TempDir home;
  const std::string path = (home.path() / "photo.png").string();
  const auto picture = gfxtest::opaqueImage(64, 48, [](int x, int y) -> gfxtest::Rgba { return {x, y, 0, 255}; });
  ASSERT_TRUE(fnd::writeFileAtomically(path, gfx::encodePNG(*picture)));
  const PXIntakeScreen screen{2, 375, 607};

  fnd::LogCapture log;
  {
    // The decode is under way when the run ends.
    PXPhotoReadAheadTask task(path, screen, [](const std::string& photo, const PXIntakeScreen& on) {
      while (!gfx::decodesCancelled()) std::this_thread::yield();
      return readPhotoAhead(photo, on);
    });
  }
  EXPECT_EQ(log.countContaining("PNG: decode cancelled"), 1u);

  // Cancelled, what is taken has no picture: the intake decodes it again.
  PXPhotoReadAheadTask cancelled(path, screen, [](const std::string& photo, const PXIntakeScreen& on) {
    while (!gfx::decodesCancelled()) std::this_thread::yield();
    return readPhotoAhead(photo, on);
  });
  cancelled.cancel();
  const auto dropped = cancelled.take();
  ASSERT_NE(dropped, nullptr);
  EXPECT_NE(dropped->file, nullptr);
  EXPECT_EQ(dropped->decoded, nullptr);

  // Taken, it is the photo.
  PXPhotoReadAheadTask task(path, screen);
  const auto ahead = task.take();
  ASSERT_NE(ahead, nullptr);
  ASSERT_NE(ahead->decoded, nullptr);
  EXPECT_EQ(ahead->decoded->pixelWidth(), 64);
  EXPECT_EQ(task.take(), nullptr) << "taken once";
}

}  // namespace photo_read_ahead_test
