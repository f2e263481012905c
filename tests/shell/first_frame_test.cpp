// The program's first screen before GL has started: the editor launched and
// a large JPEG taken in without a UI context, the screen composed on the CPU,
// then GL started behind it, as the headless program does. The screen GL
// then draws is the one the CPU drew, byte for byte.

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/file_io.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/launched_editor.h"

namespace first_frame_test {

class FirstFrameTest : public testsupport::LaunchedEditorTest {
 protected:
  // The launch of LaunchedEditorTest, with the UI context held back until
  // the host asks for it.
  void SetUp() override {
    PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
    if (!core.UIGLContext()) core.initOpenGLES();
    ASSERT_NE(core.UIGLContext(), nullptr);
    uiContext_ = core.UIGLContext();
    clearCurrentGLContext();
    core.setUIGLContext(nullptr);
    core.setGLStartsLater(true);

    dispatch::runPending();
    fnd::UserDefaults::shared().reload();
    app_->setDelegate(delegate_);
    ASSERT_TRUE(app_->launch());
    window = delegate_->window();
    root = delegate_->rootViewController();
    host_ = ui::HeadlessHost::create(nullptr);
    host_->setWindow(window);
    host_->setGLStarter([this] {
      ++glStarts_;
      PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
      manager.setUIGLContext(uiContext_);
      manager.setGLStartsLater(false);
      return useUIGLContext();
    });
  }

  void TearDown() override {
    host_->startGL();
    PXCoreDataManager::sharedSingleton().setGLStartsLater(false);
    LaunchedEditorTest::TearDown();
  }

  // A JPEG of the test photo at 2400 x 1800: large enough to be shown from
  // its reduced decode.
  std::string largeJPEG() {
    const auto bytes = fnd::readFile(testsupport::testdataDir() / "chelsea.png", 64 << 20);
    EXPECT_TRUE(bytes);
    if (!bytes) return {};
    const auto photo = gfx::decodeImage(*bytes);
    EXPECT_NE(photo, nullptr);
    if (!photo) return {};
    const auto large = gfx::scaleImage(*photo, 2400, 1800, 1);
    const std::string path = (home_.path() / "large.jpg").string();
    EXPECT_TRUE(fnd::writeFileAtomically(path, gfx::encodeJPEG(*large, 90)));
    return path;
  }

  std::shared_ptr<gl::Context> uiContext_;
  int glStarts_ = 0;
};

TEST_F(FirstFrameTest, TheScreenDrawnOnTheCPUIsTheOneGLDrawsOnceItStarts) {
  const std::string path = largeJPEG();
  ASSERT_FALSE(path.empty());
  const auto ahead = readPhotoAhead(path, currentIntakeScreen());
  ASSERT_NE(ahead->preview, nullptr);
  ASSERT_TRUE(openPhotoFile(path, ahead));
  auto toolbar = PXShellControllers::shared().topToolbarViewController();
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
  advanceBy(1.0);
  ASSERT_TRUE(PXCoreDataManager::sharedSingleton().hasOriginalImage());

  const auto cpu = host_->screenshot();
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(glStarts_, 0) << "the first screen waited for GL";
  EXPECT_EQ(host_->glContext(), nullptr);

  // The photo is on it: the preview's centre pixel is the first look's.
  const auto preview = ahead->preview;
  const fnd::Data shown = cpu->copyPixels(gfx::PixelLayout::RGBX);
  const fnd::Data look = preview->copyPixels(gfx::PixelLayout::RGBX);
  const int cx = cpu->pixelWidth() / 2;
  const int cy = int(previewAreaHeight() * screenScale() / 2);
  const int lx = preview->pixelWidth() / 2;
  const int ly = preview->pixelHeight() / 2;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(shown[(size_t(cy) * size_t(cpu->pixelWidth()) + size_t(cx)) * 4 + size_t(c)],
              look[(size_t(ly) * size_t(preview->pixelWidth()) + size_t(lx)) * 4 + size_t(c)])
        << "channel " << c;
  }

  ASSERT_TRUE(host_->startGL());
  EXPECT_EQ(glStarts_, 1);
  const auto gl = host_->screenshot();
  ASSERT_NE(gl, nullptr);
  ASSERT_EQ(gl->pixelWidth(), cpu->pixelWidth());
  ASSERT_EQ(gl->pixelHeight(), cpu->pixelHeight());
  const fnd::Data drawn = gl->copyPixels(gfx::PixelLayout::RGBX);
  size_t differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != shown[i];
  EXPECT_EQ(differing, 0u) << "bytes of the GL screen that differ from the CPU's";
}

}  // namespace first_frame_test
