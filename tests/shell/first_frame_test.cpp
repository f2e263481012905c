// The program's first screen before GL has started: the editor launched and
// a photo taken in without a UI context, the screen composed on the CPU,
// then GL started behind it, as the headless program does. The screen GL
// then draws is the one the CPU drew, byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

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
    host_->setGLStarter([this] { return startUIContext(); });
  }

  std::shared_ptr<gl::Context> startUIContext() {
    ++glStarts_;
    PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
    manager.setUIGLContext(uiContext_);
    manager.setGLStartsLater(false);
    return useUIGLContext();
  }

  void TearDown() override {
    host_->startGL();
    PXCoreDataManager::sharedSingleton().setGLStartsLater(false);
    LaunchedEditorTest::TearDown();
  }

  // The test photo at that size, as a JPEG or a PNG, in the test's home.
  std::string photoFile(const std::string& name, int width, int height) {
    const auto bytes = fnd::readFile(testsupport::testdataDir() / "chelsea.png", 64 << 20);
    EXPECT_TRUE(bytes);
    if (!bytes) return {};
    const auto photo = gfx::decodeImage(*bytes);
    EXPECT_NE(photo, nullptr);
    if (!photo) return {};
    const auto scaled = gfx::scaleImage(*photo, width, height, 1);
    const std::string path = (home_.path() / name).string();
    const bool jpeg = name.ends_with(".jpg");
    EXPECT_TRUE(fnd::writeFileAtomically(path, jpeg ? gfx::encodeJPEG(*scaled, 90) : gfx::encodePNG(*scaled)));
    return path;
  }

  // The photo read ahead and handed over as the program does, until the
  // intake is done. The first look read ahead, when there is one.
  std::shared_ptr<gfx::Image> takeIn(const std::string& path) {
    const auto ahead = readPhotoAhead(path, currentIntakeScreen());
    EXPECT_TRUE(openPhotoFile(path, ahead));
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    EXPECT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(1.0);
    EXPECT_TRUE(PXCoreDataManager::sharedSingleton().hasOriginalImage());
    return ahead->preview;
  }

  std::shared_ptr<gl::Context> uiContext_;
  int glStarts_ = 0;
};

// R, G, B at the middle of the preview area.
std::array<int, 3> previewCentre(const gfx::Image& screen) {
  const fnd::Data pixels = screen.copyPixels(gfx::PixelLayout::RGBX);
  const size_t x = size_t(screen.pixelWidth() / 2);
  const size_t y = size_t(previewAreaHeight() * screenScale() / 2);
  const size_t i = (y * size_t(screen.pixelWidth()) + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

// A photo shown from its reduced decode (a large JPEG) and photos decoded in
// full (a JPEG under twice the preview, a PNG) alike: on the CPU before GL,
// and then by GL the same, byte for byte, with the photo at its full size.
TEST_F(FirstFrameTest, TheScreenDrawnOnTheCPUIsTheOneGLDrawsOnceItStarts) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  for (const Case& photo : {Case{"large.jpg", 2400, 1800}, Case{"small.jpg", 1000, 667},
                            Case{"photo.png", 1000, 667}}) {
    SCOPED_TRACE(photo.name);
    const std::string path = photoFile(photo.name, photo.width, photo.height);
    ASSERT_FALSE(path.empty());
    const auto firstLook = takeIn(path);
    EXPECT_EQ(firstLook != nullptr, std::string(photo.name) == "large.jpg") << "shown from a reduced decode";

    const auto cpu = host_->screenshot();
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(glStarts_, 0) << "the first screen waited for GL";
    EXPECT_EQ(host_->glContext(), nullptr);
    // The photo is on it (a cat's fur at the middle, far from the grey).
    const auto decoded = gfx::decodeImageFile(path);
    ASSERT_NE(decoded, nullptr);
    const fnd::Data source = decoded->copyPixels(gfx::PixelLayout::RGBX);
    const size_t middle = (size_t(photo.height / 2) * size_t(photo.width) + size_t(photo.width / 2)) * 4;
    const auto shown = previewCentre(*cpu);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[size_t(c)], source[middle + size_t(c)], 12) << "channel " << c;

    ASSERT_TRUE(host_->startGL());
    EXPECT_EQ(glStarts_, 1);
    const auto gl = host_->screenshot();
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->pixelWidth(), cpu->pixelWidth());
    ASSERT_EQ(gl->pixelHeight(), cpu->pixelHeight());
    const fnd::Data drawn = gl->copyPixels(gfx::PixelLayout::RGBX);
    const fnd::Data onCPU = cpu->copyPixels(gfx::PixelLayout::RGBX);
    size_t differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != onCPU[i];
    EXPECT_EQ(differing, 0u) << "bytes of the GL screen that differ from the CPU's";
    const auto original = PXCoreDataManager::sharedSingleton().originalImage();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->size(), (gfx::Size{double(photo.width), double(photo.height)}));
    advanceBy(1.0);

    // The next photo is taken in before GL again.
    host_ = ui::HeadlessHost::create(nullptr);
    host_->setWindow(window);
    host_->setGLStarter([this] { return startUIContext(); });
    glStarts_ = 0;
    clearCurrentGLContext();
    PXCoreDataManager::sharedSingleton().setUIGLContext(nullptr);
    PXCoreDataManager::sharedSingleton().setGLStartsLater(true);
  }
}

// A PNG larger than the largest texture, taken in before GL can tell that
// limit: shown at once, and held to the limit once GL has started.
TEST_F(FirstFrameTest, APhotoTakenInBeforeGLIsHeldToTheLargestTextureOnceItStarts) {
  gl::Caps::overrideMaxTextureSize(1024);
  const std::string path = photoFile("wide.png", 1600, 1200);
  ASSERT_FALSE(path.empty());
  takeIn(path);
  ASSERT_NE(host_->screenshot(), nullptr);
  EXPECT_EQ(glStarts_, 0);
  ASSERT_TRUE(host_->startGL());
  const auto original = PXCoreDataManager::sharedSingleton().originalImage();
  gl::Caps::resetOverrides();
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->size(), (gfx::Size{1024, 768}));
}

// A person clicks as soon as the photo shows: the tool's menu opens on the
// CPU's frames.
TEST_F(FirstFrameTest, AToolChosenBeforeGLHasStartedOpens) {
  const std::string path = photoFile("photo.png", 1000, 667);
  ASSERT_FALSE(path.empty());
  takeIn(path);
  ASSERT_NE(host_->screenshot(), nullptr);
  const auto geometry = PXShellControllers::shared().topPanelViewController()->groupItem("edit2");
  ASSERT_NE(geometry, nullptr);
  const gfx::Rect item = geometry->convertRectToView(geometry->bounds(), nullptr);
  host_->tap({item.midX(), item.midY()});
  advanceBy(0.5);
  host_->renderFrameIfNeeded();
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u) << "the geometry menu did not open";
  EXPECT_EQ(PXShellControllers::shared().topPanelViewController()->currentChooseItem(), geometry);
}

}  // namespace first_frame_test
