#include "shell/message_box.h"

#include <cstdlib>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

}  // namespace

std::string pathAsShown(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  const std::string prefix = std::string(home) + "/";
  return path.starts_with(prefix) ? "~/" + path.substr(prefix.size()) : path;
}

PXMessageNotificationBox& PXMessageNotificationBox::sharedSingleton() {
  static PXMessageNotificationBox shared;
  return shared;
}

void PXMessageNotificationBox::showMessage(const std::string& text) {
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) {
    fnd::log("PXMessageNotificationBox: no root screen to show the message on");
    return;
  }
  const double W = ui::mainScreen().size.width;
  const gfx::Color paper = gfx::Color::white(0.97254901960784, 1);
  const size_t lineBreak = text.find('\n');
  std::shared_ptr<ui::View> strip;
  if (lineBreak == std::string::npos) {
    auto label = std::make_shared<ui::Label>(gfx::makeRect(0, -kHeight, W, kHeight));
    label->setTextColor(gfx::Color::white(0));
    label->setText(text);
    label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 20));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(paper);
    strip = label;
  } else {
    // The message over a detail, such as the path of the file it tells of,
    // in smaller type: shrunk to its room rather than cut.
    strip = std::make_shared<ui::View>(gfx::makeRect(0, -kHeight, W, kHeight));
    strip->setBackgroundColor(paper);
    strip->setUserInteractionEnabled(false);
    const struct {
      std::string text;
      gfx::Rect frame;
      double size;
      double grey;
    } lines[] = {{text.substr(0, lineBreak), gfx::makeRect(5, 3, W - 10, 26), 20, 0},
                 {text.substr(lineBreak + 1), gfx::makeRect(5, 29, W - 10, 18), 13, 0.3}};
    for (const auto& line : lines) {
      auto label = std::make_shared<ui::Label>(line.frame);
      label->setTextColor(gfx::Color::white(line.grey));
      label->setText(line.text);
      label->setFont(ui::Font::named("AvenirNextCondensed-Regular", line.size));
      label->setAdjustsFontSizeToFitWidth(true);
      label->setMinimumScaleFactor(0.5);
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setBackgroundColor(gfx::Color::clear());
      strip->addSubview(label);
    }
  }
  strip->setAlpha(0);
  const std::shared_ptr<ui::View> rootView = root->view();
  rootView->addSubview(strip);
  rootView->bringSubviewToFront(strip.get());

  ui::animate(
      kSlideDuration,
      [&] {
        setOriginY(*strip, 0);
        strip->setAlpha(1);
      },
      [strip](bool) {
        dispatch::after(kHoldDuration, dispatch::mainQueue(), [strip] {
          ui::animate(
              kSlideDuration,
              [&] {
                setOriginY(*strip, -kHeight);
                strip->setAlpha(0);
              },
              [strip](bool) { strip->removeFromSuperview(); });
        });
      });
}
