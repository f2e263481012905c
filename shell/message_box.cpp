#include "shell/message_box.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

constexpr const char* kStripFontName = "AvenirNextCondensed-Regular";
// Smaller than this a line is hard to read: it wraps instead.
constexpr double kMinimumScale = 0.8;
constexpr double kMargin = 5;
constexpr double kTopPadding = 3;

// Whether the text fits on one line of `width` at the smallest size a line
// may shrink to.
bool fitsShrunk(const std::string& text, double size, double width) {
  return ui::measureText(text, ui::Font::named(kStripFontName, size * kMinimumScale)).width <= width;
}

}  // namespace

std::string pathAsShown(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  const std::string prefix = std::string(home) + "/";
  return path.starts_with(prefix) ? "~/" + path.substr(prefix.size()) : path;
}

std::string writeFailureReason(int error, std::string_view kind, const std::filesystem::path& folder) {
  const std::string shown = pathAsShown(folder.string());
  std::string_view format;
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      format = "The %@ folder cannot be written to:";
      break;
    case ENOSPC:
    case EDQUOT:
      format = "The disk of the %@ folder is full:";
      break;
    case 0:
      format = "The %@ folder:";
      break;
    default:
      return std::string(std::strerror(error)) + ": " + shown;
  }
  std::string reason = fnd::localizedString(format);
  if (const size_t at = reason.find("%@"); at != std::string::npos) reason.replace(at, 2, fnd::localizedString(kind));
  return reason + " " + shown;
}

std::string ratingPageNotOpenedMessage(const std::string& error, const std::string& address) {
  std::string told = fnd::localizedString("The rating page could not be opened: %@");
  if (const size_t at = told.find("%@"); at != std::string::npos) told.replace(at, 2, error);
  if (!address.empty()) told += "\n" + address;
  return told;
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
  // Each line of the strip is drawn by a label of its own: every line break
  // of the text starts one.
  const std::vector<std::string> lines = ui::textLines(text);
  std::shared_ptr<ui::View> strip;
  double height = kHeight;
  if (lines.size() == 1 && fitsShrunk(lines[0], 20, W)) {
    auto label = std::make_shared<ui::Label>(gfx::makeRect(0, -kHeight, W, kHeight));
    label->setTextColor(gfx::Color::white(0));
    label->setText(lines[0]);
    label->setFont(ui::Font::named(kStripFontName, 20));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(kMinimumScale);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(paper);
    strip = label;
  } else {
    // The message over its details, such as why it failed and the path of
    // the file it tells of, a line each in smaller type. Each is shrunk to
    // its room; one that would have to be cut even at the smallest size
    // wraps instead (a path broken after its slashes), and the strip grows
    // to hold them: the message is told whole.
    strip = std::make_shared<ui::View>();
    strip->setBackgroundColor(paper);
    strip->setUserInteractionEnabled(false);
    const double width = W - 2 * kMargin;
    struct Part {
      std::string text;
      double lineHeight;
      double size;
      double grey;
    };
    std::vector<Part> parts{{lines[0], 26, 20, 0}};
    for (size_t i = 1; i < lines.size(); ++i) parts.push_back({lines[i], 18, 13, 0.3});
    double y = kTopPadding;
    for (const Part& part : parts) {
      auto label = std::make_shared<ui::Label>();
      label->setTextColor(gfx::Color::white(part.grey));
      label->setText(part.text);
      label->setFont(ui::Font::named(kStripFontName, part.size));
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setBackgroundColor(gfx::Color::clear());
      double partHeight = part.lineHeight;
      if (fitsShrunk(part.text, part.size, width)) {
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumScaleFactor(kMinimumScale);
      } else {
        label->setNumberOfLines(0);
        partHeight = std::max(partHeight, label->sizeThatFits({width, 0}).height + 2);
      }
      label->setFrame(gfx::makeRect(kMargin, y, width, partHeight));
      strip->addSubview(label);
      y += partHeight;
    }
    height = std::max(kHeight, y + kTopPadding);
    strip->setFrame(gfx::makeRect(0, -height, W, height));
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
      [strip, height](bool) {
        dispatch::after(kHoldDuration, dispatch::mainQueue(), [strip, height] {
          ui::animate(
              kSlideDuration,
              [&] {
                setOriginY(*strip, -height);
                strip->setAlpha(0);
              },
              [strip](bool) { strip->removeFromSuperview(); });
        });
      });
}
