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
#include "platform/dispatch/queue.h"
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
#include "shell/shell_controllers.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/platform/graphics/exif_test_util.h"
#include "tests/support/launched_editor.h"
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

class EditorTest : public testsupport::LaunchedEditorTest {
 protected:
  EditorTest() : LaunchedEditorTest(registerAll) {}

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path fotaviaHome() const { return home_.path() / "fotavia"; }
  std::filesystem::path album() const { return photoAlbumFolder(); }

  void finishRenders() {
    ASSERT_TRUE(dispatch::runUntil(
        [] {
          filterQueue()->sync([] {});
          return !ActivityIndicator::isCurrentIndicatorShowing();
        },
        120));
    dispatch::runPending();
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
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60));
    advanceBy(1.0);
    // A large JPEG is shown from a reduced decode until its full decode,
    // which begins after a frame, is in: the tests look at the full photo.
    if (PXCoreDataManager::sharedSingleton().pendingOriginalImage()) {
      host_->renderFrame();
      dispatch::runPending();
      PXCoreDataManager::sharedSingleton().originalImage();
      dispatch::globalQueue()->sync([] {});
      dispatch::runPending();
    }
    ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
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
};

}  // namespace sharetest
