#pragma once
// What the crop and the turn tool suites share: a test photo stretched to a
// size, the action bar item found by name, and the root screen with the
// geometry panels registered, a photo opened and a tool pushed by its
// internal name.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/action_bar.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "panels/geometry/register_geometry_panels.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/test_support.h"

namespace geometrytest {

// A test photo stretched to w x h, as a pixel buffer.
inline std::shared_ptr<PXImageWrapper> photo(int w, int h, const char* file = "chelsea.png") {
  const auto picture = gfx::decodeImageFile((testsupport::testdataDir() / file).string());
  if (!picture) {
    ADD_FAILURE() << "no test photo " << file;
    return nullptr;
  }
  const auto scaled = gfx::scaleImage(*picture, w, h, 1);
  const fnd::Data data = scaled->copyPixels(gfx::PixelLayout::RGBX);
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(data.data(), w, h);
  return image;
}

inline std::shared_ptr<PXActionBarItem> findItem(const ui::View& view, const std::string& name) {
  for (const auto& sub : view.subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(sub); item && item->internalName() == name) return item;
    if (auto found = findItem(*sub, name)) return found;
  }
  return nullptr;
}

class GeometryToolTest : public shelltest::RootScreenTest {
 protected:
  void SetUp() override {
    RootScreenTest::SetUp();
    registerAllFilterClasses();
    registerGeometryPanelClasses();
    edits().reset();
  }
  void TearDown() override {
    settle();
    edits().reset();
    PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
    RootScreenTest::TearDown();
  }

  static PXFilterManager& edits() { return PXFilterManager::sharedSingleton(); }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      filterQueue()->sync([] {});
      dispatch::runPending();
      advanceTo(now() + 0.05);
    }
  }

  // The photo in, as the intake leaves it: full size, and at preview size as
  // the preview result.
  void loadPhoto(int w, int h, const char* file = "chelsea.png") {
    PXCoreDataManager::sharedSingleton().setOriginalImage(photo(w, h, file));
    edits().reset();
    root->hideLogo();
  }

  // The tool made by its internal name, pushed and slid into place.
  template <class Panel>
  std::shared_ptr<Panel> open(const char* internalName) {
    auto panel =
        std::dynamic_pointer_cast<Panel>(PXPanelViewController::createPanelViewControllerFromInternalName(internalName));
    EXPECT_NE(panel, nullptr) << internalName;
    if (!panel) return nullptr;
    root->pushPanel(panel);
    advanceTo(now() + 0.3);
    return panel;
  }

  // A touch down and up at the middle of the view, through the window.
  void touchMiddleOf(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    window->handleTouch(0, ui::TouchPhase::Began, {r.midX(), r.midY()});
    window->handleTouch(0, ui::TouchPhase::Ended, {r.midX(), r.midY()});
  }
};

}  // namespace geometrytest
