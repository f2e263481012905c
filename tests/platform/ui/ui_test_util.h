#pragma once
// Shared by the UI-layer suites: a virtual clock, a fixed screen, and a
// window to put views in.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

namespace uitest {

class UiTest : public ::testing::Test {
 protected:
  UiTest() : screen_(ui::ScreenProfile{}) { dispatch::runPending(); }
  ~UiTest() override { dispatch::runPending(); }

  // Advances the clock to `seconds` since the test began.
  void advanceTo(double seconds) { clock_->advance(seconds - clock_->nowSeconds()); }

  std::shared_ptr<ui::Window> makeWindow() {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    return window;
  }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
};

inline void tap(ui::Window& window, gfx::Point p) {
  window.handleTouch(0, ui::TouchPhase::Began, p);
  window.handleTouch(0, ui::TouchPhase::Ended, p);
}

// The buttons (by tag: an alert's button index) under `view` whose titles
// are set in the bold face, the one an alert's title is set in.
inline std::vector<int> boldButtons(ui::View& view) {
  std::vector<int> bold;
  if (auto* button = dynamic_cast<ui::Button*>(&view);
      button && button->titleLabel()->font().name() == ui::Font::named("Futura-Medium", 17).name()) {
    bold.push_back(button->tag());
  }
  for (const auto& subview : view.subviews()) {
    for (int tag : boldButtons(*subview)) bold.push_back(tag);
  }
  std::sort(bold.begin(), bold.end());
  return bold;
}

}  // namespace uitest
