// The photo picker at library scale: every photo listed, newest first, named,
// reachable by scrolling with a bounded number of views; thumbnails through
// the shared cache. And what the picker looks like.

#include "shell/photo_picker_view_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/thumbnails.h"
#include "platform/ui/button.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "shell/photo_album.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace photo_picker_test {

namespace fs = std::filesystem;

// Stands in as the picker's delegate and keeps each picked path in call order, so a test can check
// both how many picks arrived and which file each one was.
struct Picks : PXImagePickerDelegate {
  void imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController*, const PXImagePickerInfo& info) override {
    picked.push_back(info.filePath);
  }
  void imagePickerControllerDidCancel(ui::ViewController*) override { ++cancels; }
  std::vector<std::string> picked;
  int cancels = 0;
};

// Builds an opaque test image: red rises from 0 to 255 across the columns, blue does the same down
// the rows, and green is the constant shade. At 6 by 4, column 5 gives 5 * 255 / 5 = 255. The
// std::max calls prevent division by zero when a side is one pixel long.
std::shared_ptr<gfx::Image> photo(int w, int h, uint8_t shade) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = uint8_t(i / 4 % w * 255 / std::max(1, w - 1));
    px[i + 1] = shade;
    px[i + 2] = uint8_t(i / 4 / w * 255 / std::max(1, h - 1));
    px[i + 3] = 255;
  }
  return gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX, 1);
}

// A test writes its photos first, then calls open(), then waitForTheScreen(), and only then
// inspects cells, because thumbnails may still be pending when open() returns.
class PhotoPickerTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    fs::create_directories(picturesFolder());
  }
  void TearDown() override {
    // The window and picker are released before the queue is drained, so work already queued on
    // the main loop runs while the temporary folder and screen override still exist; those members
    // are destroyed only after TearDown.
    window_.reset();
    picker_.reset();
    dispatch::runPending();
  }

  // Writes the bytes as a photo, modified `age` seconds before a fixed moment.
  fs::path write(const fs::path& relative, const fnd::Data& bytes, int age) {
    const fs::path path = picturesFolder() / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // modification time must be set after that, or the late write would replace it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    fs::last_write_time(path, base_ - std::chrono::seconds(age));
    return path;
  }

  // Can be called again within a test: it replaces both picker and window, while picks_ is kept
  // and goes on accumulating.
  void open() {
    picker_ = std::make_shared<PXPhotoPickerViewController>(picturesFolder());
    picker_->setDelegate(picks_);
    window_ = std::make_shared<ui::Window>(gfx::makeRect(0, 0, ui::mainScreen().size.width, ui::mainScreen().size.height));
    window_->setRootViewController(picker_);
    window_->makeKeyAndVisible();
    window_->layoutAndDisplayIfNeeded();
  }
  // Touches down and up at the centre of the view, converted out of the view's own coordinates, so
  // the touch goes through the window rather than calling the cell directly.
  void tap(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    window_->handleTouch(0, ui::TouchPhase::Began, {r.midX(), r.midY()});
    window_->handleTouch(0, ui::TouchPhase::Ended, {r.midX(), r.midY()});
  }
  // Runs the main loop until no visible cell is waiting. The result must be asserted, since false
  // means the limit ran out first.
  bool waitForTheScreen() {
    return dispatch::runUntil([&] { return picker_->visibleCellsWaiting() == 0; }, 60);
  }

  // Members initialise in declaration order, so home_ has to come before fotaviaHome_, which takes
  // its path.
  testsupport::TempDir home_;
  ScopedEnv fotaviaHome_{"FOTAVIA_HOME", home_.path().string()};
  ui::ScopedScreenOverride screen_{ui::ScreenProfile{}};
  // Read once per fixture, so the differences between file ages are exact however long the writing
  // takes.
  const fs::file_time_type base_ = fs::file_time_type::clock::now();
  std::shared_ptr<Picks> picks_ = std::make_shared<Picks>();
  std::shared_ptr<PXPhotoPickerViewController> picker_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(PhotoPickerTest, FiveThousandPhotosAreAllListedNewestFirstAndReachable) {
  constexpr size_t kCount = 5000;
  const fnd::Data tiny = gfx::encodePNG(*photo(6, 4, 90));
  for (size_t i = 0; i < kCount; ++i) {
    // Names out of step with the ages, so the order is the ages'.
    const size_t age = (i * 7919) % kCount;
    write(fs::path(i % 2 ? "2023" : "2024") / ("IMG_" + std::to_string(i) + ".png"), tiny, int(age) + 1);
  }
  // These three are newer than every numbered photo, so listing a hidden one would change both the
  // count and the first entry.
  write(".hidden.png", tiny, 0);
  write(".cache/thumbnails/normal/x.png", tiny, 0);
  write("notes.txt", fnd::Data{'x'}, 0);

  open();
  const auto& files = picker_->files();
  ASSERT_EQ(files.size(), kCount);
  for (size_t i = 1; i < kCount; ++i) {
    ASSERT_GE(fs::last_write_time(files[i - 1]), fs::last_write_time(files[i])) << i;
  }
  EXPECT_EQ(files.front().filename(), "IMG_0.png") << "age 1: the newest";
  ASSERT_TRUE(waitForTheScreen());
  ASSERT_NE(picker_->cellAtIndex(0), nullptr);
  EXPECT_NE(picker_->cellAtIndex(0)->currentImage(), nullptr);
  EXPECT_EQ(picker_->nameLabelAtIndex(0)->text(), "IMG_0.png");
  EXPECT_EQ(picker_->cellAtIndex(kCount - 1), nullptr) << "no views far off the screen";

  // Scrolled to the end: the oldest is there, named, and can be picked.
  const auto& grid = picker_->gridView();
  // Moving the offset needs a layout pass before waiting, so that the cells for the new rows exist
  // and count as pending.
  grid->setContentOffset(grid->maximumContentOffset());
  window_->layoutAndDisplayIfNeeded();
  ASSERT_TRUE(waitForTheScreen());
  const auto last = picker_->cellAtIndex(kCount - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last->currentImage(), nullptr);
  EXPECT_EQ(picker_->nameLabelAtIndex(kCount - 1)->text(), files.back().filename().string());
  EXPECT_EQ(picker_->cellAtIndex(0), nullptr);
  // The bound does not grow with kCount, so a picker that kept views for rows scrolled past would
  // exceed it.
  EXPECT_LE(grid->subviews().size(), 12u * PXPhotoPickerViewController::kColumns * 2) << "views are reused";
  tap(*last);
  ASSERT_EQ(picks_->picked.size(), 1u);
  EXPECT_EQ(picks_->picked[0], files.back().string());
  EXPECT_TRUE(fs::is_regular_file(gfx::thumbnailFile(files.back(), gfx::ThumbnailSize::Large)))
      << "thumbnails go to the shared cache";
  EXPECT_LE(picker_->thumbnailsLoaded(), 200u) << "only the rows shown were thumbnailed";
}

TEST_F(PhotoPickerTest, ThumbnailsComeFromTheCacheAndUnreadablePhotosShowAMark) {
  // Ages 3, 2 and 1 put c.png at index 0, b.jpg at 1 and a.jpg at 2, the reverse of name order.
  write("a.jpg", gfx::encodeJPEG(*photo(1200, 800, 200), 90), 3);
  write("b.jpg", fnd::Data{'n', 'o', 'p', 'e'}, 2);
  const fs::path c = write("c.png", gfx::encodePNG(*photo(80, 120, 30)), 1);
  open();
  ASSERT_TRUE(waitForTheScreen());
  ASSERT_EQ(picker_->files().size(), 3u);
  EXPECT_EQ(picker_->files()[0], c);
  // Fitted to the cell at the screen's scale.
  const double side = picker_->cellFrame(0).width();
  const auto a = picker_->cellAtIndex(2)->currentImage();
  ASSERT_NE(a, nullptr);
  // The photo is wider than tall, so its width fills the cell, rounded down to whole pixels at two
  // per point: a side of 100.3 becomes 200 pixels, or 100 points.
  EXPECT_DOUBLE_EQ(a->size().width, std::floor(side * 2) / 2);
  EXPECT_EQ(picker_->cellAtIndex(1)->currentImage(), nullptr);
  EXPECT_EQ(picker_->cellAtIndex(1)->currentTitle(), "?");
  EXPECT_EQ(picker_->cellAtIndex(0)->currentImage()->pixelWidth(), 80) << "not enlarged";

  // Read back by the next picker: the cached file is what it shows.
  const fs::path cached = gfx::thumbnailFile(picker_->files()[2], gfx::ThumbnailSize::Large);
  ASSERT_TRUE(fs::is_regular_file(cached));
  gfx::PngText text;
  const fnd::Data bytes = fnd::readFile(cached, 1 << 20).value();
  // The text entries are read out so they can be written back with the replacement, leaving the
  // picture as the only thing changed in the cached file.
  auto marked = gfx::decodePNG(bytes.data(), bytes.size(), &text);
  ASSERT_NE(marked, nullptr);
  const uint8_t red[4] = {255, 0, 0, 255};
  auto redImage = gfx::Image::createFromPixels(red, 4, 1, 1, gfx::PixelLayout::RGBX);
  // 256 by 170 keeps the 3:2 shape of the 1200 by 800 original.
  ASSERT_TRUE(fnd::writeFileAtomically(cached, gfx::encodePNG(*gfx::scaleImage(*redImage, 256, 170, 1), text)));
  open();
  ASSERT_TRUE(waitForTheScreen());
  const fnd::Data shown = picker_->cellAtIndex(2)->currentImage()->copyPixels(gfx::PixelLayout::RGBX);
  // The original's top left pixel has red near 0 and green near 200, so pure red can only have
  // come from the replaced cache file.
  EXPECT_EQ(shown[0], 255);
  EXPECT_EQ(shown[1], 0);
}

TEST_F(PhotoPickerTest, LooksLikeAGridOfNamedThumbnails) {
  // Must precede open(), which sizes the window from the main screen. It temporarily overrides the
  // fixture's own screen for this test.
  ui::ScopedScreenOverride small(ui::ScreenProfile{{200, 160}, 1, 1});
  write("sunset.jpg", gfx::encodeJPEG(*photo(300, 200, 60), 95), 4);
  write("portrait.png", gfx::encodePNG(*photo(100, 150, 220)), 3);
  write("broken.jpg", fnd::Data{'x'}, 2);
  // The distinct ages fix the grid order as long name, broken, portrait, sunset, so the picture
  // compared is the same on each run.
  write("a rather long file name.png", gfx::encodePNG(*photo(60, 60, 140)), 1);
  open();
  // A screenshot taken earlier could catch cells still without their thumbnails.
  ASSERT_TRUE(waitForTheScreen());
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window_);
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "photo_picker", 8));
}

}  // namespace
