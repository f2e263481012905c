#pragma once
// A question drawn by the headless host for a golden picture: a window the
// size of the screen over a plain dark backdrop, the alert shown on it and
// its appearance run to the end.

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/engine_gl_test.h"

namespace uitest {

class AlertGoldenTest : public EngineGLTest {
 protected:
  explicit AlertGoldenTest(gfx::Size screen) : screen_(ui::ScreenProfile{screen, 2, 2}) { dispatch::runPending(); }
  ~AlertGoldenTest() override { dispatch::runPending(); }

  void SetUp() override {
    EngineGLTest::SetUp();
    window_ = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, ui::mainScreen().size});
    auto backdrop = std::make_shared<ui::View>(window_->bounds());
    backdrop->setBackgroundColor(gfx::Color::rgb(0.24, 0.25, 0.27));
    window_->addSubview(backdrop);
    window_->makeKeyAndVisible();
  }

  // The window as the host draws it once the shown alert has settled.
  std::shared_ptr<gfx::Image> screenshot() {
    window_->layoutAndDisplayIfNeeded();
    clock_->advance(0.5);
    auto host = ui::HeadlessHost::create(uiGLContext());
    host->setWindow(window_);
    return host->screenshot();
  }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace uitest
