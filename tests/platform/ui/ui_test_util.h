#pragma once
// Shared by the UI-layer suites: a virtual clock, a fixed screen, and a
// window to put views in.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/screen.h"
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

}  // namespace uitest
