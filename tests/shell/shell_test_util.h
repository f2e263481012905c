#pragma once
// Shared by the shell suites: a virtual clock, the default screen, an
// application window, and a view that counts the touches that reach it.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "shell/activity_indicator.h"
#include "shell/window.h"

namespace shelltest {

class Tapped : public ui::View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++began; }
  int began = 0;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : screen_(ui::ScreenProfile{}) {
    dispatch::runPending();
    window = std::make_shared<PXWindow>();
    window->makeKeyAndVisible();
    setApplicationWindow(window);
  }
  ~ShellTest() override {
    // The indicator outlives every test: leave it hidden and out of the window.
    ActivityIndicator::currentIndicator()->hide();
    clock_->advance(1.0);
    dispatch::runPending();
    setApplicationWindow(nullptr);
  }

  // Advances the clock to `seconds` since the test began.
  void advanceTo(double seconds) { clock_->advance(seconds - clock_->nowSeconds()); }
  double now() const { return clock_->nowSeconds(); }

  void tap(gfx::Point p) {
    window->handleTouch(0, ui::TouchPhase::Began, p);
    window->handleTouch(0, ui::TouchPhase::Ended, p);
  }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<PXWindow> window;
};

}  // namespace shelltest
