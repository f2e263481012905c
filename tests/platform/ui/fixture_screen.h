#pragma once
// The fixture screen of the compositor and host suites, 160 x 240 points at
// scale 2: a rounded label with a shadow and text, an image at alpha 0.3, a
// GL view cleared to grey 0.2, a scrolled strip and a tap target that turns
// magenta when tapped. Everything stands on a white root view.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/gesture.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

namespace uitest {

inline ui::ScreenProfile fixtureProfile() { return ui::ScreenProfile{{160, 240}, 2, 2}; }

// Solid RGB pixels of one colour, opaque.
inline std::shared_ptr<gfx::Image> solidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                                              double scale = 1) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  return gfx::Image::createFromPixels(pixels.data(), size_t(width) * 4, width, height, gfx::PixelLayout::RGBX,
                                      scale);
}

struct FixtureScreen {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> root;
  std::shared_ptr<ui::Label> label;
  std::shared_ptr<ui::ImageView> image;
  std::shared_ptr<ui::GLView> glView;
  std::shared_ptr<ui::ScrollView> strip;
  std::shared_ptr<ui::View> tapTarget;
  int glDraws = 0;
};

// Where to probe, in points.
namespace probe {
inline constexpr gfx::Point kLabelInside{14, 28};     // the label's background, left of the text
inline constexpr gfx::Point kLabelCorner{11, 11};     // outside the rounded corner
inline constexpr gfx::Point kBelowLabel{60, 49};      // in the shadow, 3 points below the label
inline constexpr gfx::Point kAboveLabel{60, 5};       // no shadow above (the offset is downwards)
inline constexpr gfx::Point kImage{40, 90};           // the red image at alpha 0.3
inline constexpr gfx::Point kGLView{115, 90};         // the GL view's grey
inline constexpr gfx::Point kStrip{80, 150};          // the strip shows its second (green) block
inline constexpr gfx::Point kRightOfStrip{150, 150};  // the third block lies here, clipped away
inline constexpr gfx::Point kTapTarget{135, 25};
}  // namespace probe

// The window is made key and visible; `draws` counts the GL view's draws.
inline std::unique_ptr<FixtureScreen> makeFixtureScreen() {
  auto screen = std::make_unique<FixtureScreen>();
  FixtureScreen* s = screen.get();
  s->window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
  s->root = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
  s->root->setBackgroundColor(gfx::Color::white(1));
  s->window->addSubview(s->root);

  s->label = std::make_shared<ui::Label>(gfx::makeRect(10, 10, 100, 36));
  s->label->setBackgroundColor(gfx::Color::rgb(0.2, 0.4, 0.8));
  s->label->setCornerRadius(10);
  s->label->setShadowOpacity(0.8);
  s->label->setShadowOffset({0, 6});
  s->label->setShadowRadius(4);
  s->label->setText("Fotavia");
  s->label->setTextColor(gfx::Color::white(1));
  s->label->setFont(ui::Font::systemFont(18));
  s->label->setTextAlignment(ui::TextAlignment::Center);
  s->root->addSubview(s->label);

  s->image = std::make_shared<ui::ImageView>(gfx::makeRect(20, 70, 40, 40));
  s->image->setImage(solidImage(80, 80, 255, 0, 0, 2));
  s->image->setAlpha(0.3);
  s->root->addSubview(s->image);

  s->glView = std::make_shared<ui::GLView>(gfx::makeRect(90, 70, 50, 40));
  s->glView->setDrawCallback([s](ui::GLView&, gl::OffscreenTarget& drawable) {
    ++s->glDraws;
    drawable.bindAndClear(0.2f, 0.2f, 0.2f, 1);
  });
  s->root->addSubview(s->glView);

  s->strip = std::make_shared<ui::ScrollView>(gfx::makeRect(20, 130, 120, 40));
  s->strip->setContentSize({360, 40});
  const gfx::Color blocks[] = {gfx::Color::rgb(1, 0, 0), gfx::Color::rgb(0, 0.8, 0), gfx::Color::rgb(0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    auto block = std::make_shared<ui::View>(gfx::makeRect(120.0 * i, 0, 120, 40));
    block->setBackgroundColor(blocks[i]);
    s->strip->addSubview(block);
  }
  s->strip->setContentOffset({120, 0});
  s->root->addSubview(s->strip);

  s->tapTarget = std::make_shared<ui::View>(gfx::makeRect(120, 10, 30, 30));
  s->tapTarget->setBackgroundColor(gfx::Color::rgb(0, 0.6, 0));
  auto tap = std::make_shared<ui::TapGestureRecognizer>([s](ui::GestureRecognizer&) {
    s->tapTarget->setBackgroundColor(gfx::Color::rgb(0.8, 0, 0.8));
  });
  s->tapTarget->addGestureRecognizer(tap);
  s->root->addSubview(s->tapTarget);

  s->window->makeKeyAndVisible();
  return screen;
}

// Records the touches that reach it, in window coordinates.
class TouchRecorder : public ui::View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event&) override {
    for (const auto& touch : touches) began.push_back(touch->locationInWindow());
  }
  void touchesMoved(const ui::TouchSet& touches, const ui::Event&) override { moved += int(touches.size()); }
  void touchesEnded(const ui::TouchSet& touches, const ui::Event&) override {
    for (const auto& touch : touches) ended.push_back(touch->locationInWindow());
  }
  std::vector<gfx::Point> began;
  int moved = 0;
  std::vector<gfx::Point> ended;
};

// A screenshot's pixels, read at points (scale 2 unless given) as R, G, B.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
class ScreenPixels {
 public:
  explicit ScreenPixels(const gfx::Image& image)
      : rgba_(image.copyPixels(gfx::PixelLayout::RGBAStraight)), width_(image.pixelWidth()) {}
  Rgb at(gfx::Point point, double scale = 2) const {
    const size_t i = (size_t(point.y * scale) * width_ + size_t(point.x * scale)) * 4;
    return {rgba_[i], rgba_[i + 1], rgba_[i + 2]};
  }

 private:
  fnd::Data rgba_;
  int width_;
};
inline Rgb pixelAt(const gfx::Image& image, gfx::Point point) { return ScreenPixels(image).at(point); }

}  // namespace uitest
