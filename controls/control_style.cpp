/*
 * Builds the small dark label that names a slider over a photo, and turns numbers into the text
 * that controls show.
 */
#include "controls/control_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/ui/label.h"

namespace controls {

namespace {

// Between the text and the backing's ends.
constexpr double kPhotoLabelPadding = 4;

}  // namespace

std::shared_ptr<ui::Label> makePhotoLabel(const gfx::Rect& room, const std::string& text) {
  ui::Font font = labelFont();
  const double fits = room.width() - 2 * kPhotoLabelPadding;
  // In a room 100 wide, 92 is left for text; a name measuring 120 at 13 points gets 13 * 92 / 120
  // = 9.97, floored to 9.75. A room of 8 or less keeps the full font, since scaling would give no
  // usable size.
  const double natural = ui::measureText(text, font).width;
  // Quarter points, so that the shrunk text surely fits.
  if (natural > fits && fits > 0) font = font.withSize(std::floor(font.pointSize() * fits / natural * 4) / 4);
  const double width = std::min(room.width(), std::ceil(ui::measureText(text, font).width) + 2 * kPhotoLabelPadding);
  auto label = std::make_shared<ui::Label>(gfx::makeRect(room.minX(), room.minY(), width, room.height()));
  label->setFont(font);
  label->setText(text);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(gfx::Color::white(1));
  label->setBackgroundColor(gfx::Color::white(0.1, 0.8));
  label->setCornerRadius(5);
  return label;
}

std::string formatRoundedInteger(double value) {
  // 2.5 becomes 3 and -2.5 becomes -3; NaN fails the range test below and takes the floating-point
  // branch.
  const double rounded = value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  char text[64];
  if (rounded >= double(std::numeric_limits<int>::min()) && rounded <= double(std::numeric_limits<int>::max())) {
    std::snprintf(text, sizeof text, "%d", int(rounded));
  } else {
    std::snprintf(text, sizeof text, "%.0f", rounded);
  }
  return text;
}

std::string formatTwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace controls
