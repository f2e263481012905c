#include "shell/message_box.h"

#include "engine/core_data_manager.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/root_view_controller.h"

namespace {

}  // namespace

PXMessageNotificationBox& PXMessageNotificationBox::sharedSingleton() {
  static PXMessageNotificationBox shared;
  return shared;
}

void PXMessageNotificationBox::showMessage(const std::string& text) {
  const auto root = PXCoreDataManager::sharedSingleton().rootViewController();
  if (!root) {
    fnd::log("PXMessageNotificationBox: no root screen to show the message on");
    return;
  }
  auto label = std::make_shared<ui::Label>(gfx::makeRect(0, -kHeight, ui::mainScreen().size.width, kHeight));
  label->setTextColor(gfx::Color::white(0));
  label->setText(text);
  label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 20));
  // A message may name a file by its path: smaller rather than cut.
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(gfx::Color::white(0.97254901960784, 1));
  label->setAlpha(0);
  const std::shared_ptr<ui::View> rootView = root->view();
  rootView->addSubview(label);
  rootView->bringSubviewToFront(label.get());

  ui::animate(
      kSlideDuration,
      [&] {
        setOriginY(*label, 0);
        label->setAlpha(1);
      },
      [label](bool) {
        dispatch::after(kHoldDuration, dispatch::mainQueue(), [label] {
          ui::animate(
              kSlideDuration,
              [&] {
                setOriginY(*label, -kHeight);
                label->setAlpha(0);
              },
              [label](bool) { label->removeFromSuperview(); });
        });
      });
}
