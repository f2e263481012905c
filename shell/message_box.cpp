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

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
// Text too wide for the strip is drawn down to half its size.
constexpr double kMinimumScale = 0.5;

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
  double height = kHeight;
  if (lineBreak == std::string::npos) {
    auto label = std::make_shared<ui::Label>(gfx::makeRect(0, -kHeight, W, kHeight));
    label->setTextColor(gfx::Color::white(0));
    label->setText(text);
    label->setFont(ui::Font::named(kFontName, 20));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(kMinimumScale);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(paper);
    strip = label;
  } else {
    // The message over a detail, such as the path of the file it tells of,
    // in smaller type: shrunk to its room rather than cut. A detail that
    // would still be cut (a reason over a long folder) is wrapped instead,
    // at a size at which each of its lines fits, and the strip grows.
    const std::string detail = text.substr(lineBreak + 1);
    const double width = W - 10;
    const ui::Font detailFont = ui::Font::named(kFontName, 13);
    int detailLines = 1;
    ui::Font wrappedFont = detailFont;
    if (detail.find('\n') != std::string::npos ||
        ui::measureText(detail, detailFont.withSize(detailFont.pointSize() * kMinimumScale)).width > width) {
      for (double size = detailFont.pointSize(); size >= detailFont.pointSize() * kMinimumScale; size -= 0.5) {
        wrappedFont = detailFont.withSize(size);
        const std::vector<std::string> lines = ui::wrapTextToWidth(detail, wrappedFont, width);
        detailLines = static_cast<int>(lines.size());
        if (std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
              return ui::measureText(line, wrappedFont).width <= width;
            })) {
          break;
        }
      }
    }
    const double detailHeight = detailLines == 1 ? 18 : std::ceil(detailLines * wrappedFont.lineHeight());
    height = std::max(kHeight, 29 + detailHeight + 3);
    strip = std::make_shared<ui::View>(gfx::makeRect(0, -height, W, height));
    strip->setBackgroundColor(paper);
    strip->setUserInteractionEnabled(false);
    auto headline = std::make_shared<ui::Label>(gfx::makeRect(5, 3, W - 10, 26));
    headline->setTextColor(gfx::Color::white(0));
    headline->setFont(ui::Font::named(kFontName, 20));
    headline->setText(text.substr(0, lineBreak));
    auto below = std::make_shared<ui::Label>(gfx::makeRect(5, 29, width, detailHeight));
    below->setTextColor(gfx::Color::white(0.3));
    below->setText(detail);
    if (detailLines == 1) {
      below->setFont(detailFont);
    } else {
      below->setFont(wrappedFont);
      below->setNumberOfLines(0);
    }
    for (const auto& label : {headline, below}) {
      label->setAdjustsFontSizeToFitWidth(true);
      label->setMinimumScaleFactor(kMinimumScale);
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
