#pragma once
// The launched editor for the share sheet and settings suites: a home of
// its own, the virtual clock, the default screen, a headless host, and
// photos made from the test photos at the size a case needs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
#include "history/register_history.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "share/register_share.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/photo_album.h"
#include "shell/root_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace sharetest {

inline void registerAll() {
  registerHistoryClasses();
  registerShareClasses();
}

// A label under the view whose text is `text` (or begins with it).
inline bool showsLabel(const ui::View& view, const std::string& text, bool prefix = false) {
  for (const auto& sub : view.subviews()) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(sub);
        label && (prefix ? label->text().starts_with(text) : label->text() == text)) {
      return true;
    }
    if (showsLabel(*sub, text, prefix)) return true;
  }
  return false;
}

// The files of a folder with that extension, sorted.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class EditorTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    dispatch::runPending();
    fnd::UserDefaults::shared().reload();
    app_->setDelegate(delegate_);
    ASSERT_TRUE(app_->launch());
    window = delegate_->window();
    root = delegate_->rootViewController();
    host_ = ui::HeadlessHost::create(uiGLContext());
    host_->setWindow(window);
    advanceBy(0.3);
  }

  void TearDown() override {
    while (auto alert = ui::AlertView::visibleAlert()) alert->clickButtonAtIndex(0);
    ActivityIndicator::currentIndicator()->hide();
    settle();
    advanceBy(5.0);
    PXCoreDataManager::sharedSingleton().setRootViewController(nullptr);
    PXCoreDataManager::sharedSingleton().reset();
    PXFilterManager::sharedSingleton().reset();
    setApplicationWindow(nullptr);
  }

  void advanceBy(double seconds) { clock_->advance(seconds); }
  PXFilterManager& edits() const { return PXFilterManager::sharedSingleton(); }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path fotaviaHome() const { return home_.path() / "fotavia"; }
  std::filesystem::path album() const { return photoAlbumFolder(); }

  void touch(ui::TouchPhase phase, gfx::Point p) { window->handleTouch(0, phase, p); }
  void tapAt(gfx::Point p) {
    touch(ui::TouchPhase::Began, p);
    touch(ui::TouchPhase::Ended, p);
  }
  void tap(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    tapAt({r.midX(), r.midY()});
  }
  void finishRenders() {
    ASSERT_TRUE(dispatch::runUntil(
        [] {
          filterQueue()->sync([] {});
          return !ActivityIndicator::isCurrentIndicatorShowing();
        },
        120));
    dispatch::runPending();
  }
  void settle() {
    for (int i = 0; i < 6; ++i) {
      filterQueue()->sync([] {});
      dispatch::runPending();
      advanceBy(0.02);
    }
  }

  // A test photo stretched to w x h and written as a JPEG (with that EXIF
  // orientation when not 0) into the home; its path.
  std::filesystem::path makePhoto(const char* source, int w, int h, int exifOrientation = 0) {
    const auto photo = gfx::decodeImageFile((testsupport::testdataDir() / source).string());
    EXPECT_NE(photo, nullptr) << source;
    if (!photo) return {};
    const auto scaled = gfx::scaleImage(*photo, w, h, 1);
    fnd::Data jpeg = gfx::encodeJPEG(*scaled, 95);
    if (exifOrientation) jpeg = gfxtest::withExifOrientation(jpeg, exifOrientation);
    const auto path = home() / ("photo_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    EXPECT_TRUE(fnd::writeFileAtomically(path, jpeg));
    return path;
  }
  void openPhoto(const std::filesystem::path& path) {
    ASSERT_TRUE(openPhotoFile(path.string()));
    auto toolbar = PXCoreDataManager::sharedSingleton().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60));
    advanceBy(1.0);
    ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
  }
  std::shared_ptr<PXFilter> addStep(const char* className, float value) {
    auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
    EXPECT_NE(filter, nullptr) << className;
    if (!filter) return nullptr;
    filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
    edits().addFilter(filter);
    edits().updatePreviewImage({});
    finishRenders();
    return filter;
  }
  template <class T>
  std::shared_ptr<T> childOfRoot() const {
    for (const auto& child : root->childViewControllers()) {
      if (auto found = std::dynamic_pointer_cast<T>(child)) return found;
    }
    return nullptr;
  }
  bool strip(const std::string& text) const { return showsLabel(*root->view(), text); }
  bool stripStartsWith(const std::string& text) const { return showsLabel(*root->view(), text, true); }
  ::testing::AssertionResult screenMatchesGolden(const std::string& name) {
    const auto shot = host_->screenshot();
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    PXImageWrapper image;
    image.copyPixelData_width_height(pixels.data(), shot->pixelWidth(), shot->pixelHeight());
    return testsupport::matchesGolden(image, name, 3);
  }

  testsupport::TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.path().string()};
  ScopedEnv fotaviaHomeEnv_{"FOTAVIA_HOME", (home_.path() / "fotavia").string()};
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_{ui::ScreenProfile{}};
  std::shared_ptr<ui::Application> app_ = ui::Application::create();
  std::shared_ptr<PXAppDelegate> delegate_ = std::make_shared<PXAppDelegate>(registerAll);
  std::unique_ptr<ui::HeadlessHost> host_;
  std::shared_ptr<PXWindow> window;
  std::shared_ptr<PXRootViewController> root;
};

}  // namespace sharetest
