#pragma once
// Shared by the control suites: a virtual clock, the default screen, a key
// window to put controls in, one finger to drive them, and plain images.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace controlstest {

class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() : screen_(ui::ScreenProfile{}) {
    dispatch::runPending();
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
  }
  ~ControlsTest() override {
    window_.reset();
    dispatch::runPending();
  }

  // Lets clock time pass while serving the main queue.
  void advance(double seconds) { clock_->advance(seconds); }

  void down(gfx::Point p) { window_->handleTouch(0, ui::TouchPhase::Began, p); }
  void move(gfx::Point p) { window_->handleTouch(0, ui::TouchPhase::Moved, p); }
  void up(gfx::Point p) { window_->handleTouch(0, ui::TouchPhase::Ended, p); }
  void cancel(gfx::Point p) { window_->handleTouch(0, ui::TouchPhase::Cancelled, p); }
  void tap(gfx::Point p) {
    down(p);
    up(p);
  }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<ui::Window> window_;
};

// An opaque image of one colour, `width` x `height` points at scale 2.
inline std::shared_ptr<gfx::Image> solidImage(double width, double height, uint8_t r = 200, uint8_t g = 200,
                                              uint8_t b = 200) {
  const int w = int(width * 2), h = int(height * 2);
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  return gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX, 2);
}

}  // namespace controlstest

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics/codec.h"
#include "platform/ui/image_named.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace controlstest {

// A bundle of its own for the life of a test, so that what the controls find
// by name does not depend on the generated bundle.
class ScopedBundle {
 public:
  ScopedBundle() : env_("FOTAVIA_BUNDLE", dir_.path().string()) { ui::clearImageCache(); }
  ~ScopedBundle() { ui::clearImageCache(); }
  // Written as "<name>@2x.png".
  void add(const std::string& name, const std::shared_ptr<gfx::Image>& image) {
    const fnd::Data bytes = gfx::encodePNG(*image);
    std::ofstream(dir_.path() / (name + "@2x.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ui::clearImageCache();
  }

 private:
  testsupport::TempDir dir_;
  ScopedEnv env_;
};

}  // namespace controlstest
