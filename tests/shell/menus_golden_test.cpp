// What the menus look like: the root screen with the folding menu open over
// a photo, and with the adjust menu showing; and every menu icon on one
// sheet. Each internal name the menus list must have its icon.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "shell/tool_menus.h"
#include "tests/shell/menus_test_util.h"
#include "tests/support/golden.h"

namespace {

using shelltest::MenusTest;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Every icon name the menus, the toolbars and the confirm/cancel bar look
// up, as the action bar finds them (buttons by the lower-cased name, group
// items by "icon_" and the name).
std::vector<std::string> menuIconNames() {
  std::vector<std::string> names = {"menu"};
  for (const auto& group : toolMenuGroups()) names.push_back("icon_" + group);
  for (const auto& group : toolMenuGroups()) {
    for (const PXToolMenuEntry& entry : toolMenuEntries(group)) names.push_back(lower(entry.internalName));
  }
  for (const char* name : {"camera", "photo", "share", "settings", "dice", "reset", "undo", "redo", "history",
                           "confirm", "cancel", "compare", "showhide", "help", "color", "rename", "delete", "left90",
                           "right90", "fliph", "flipv", "wrench", "ui_mode", "save"}) {
    names.push_back(name);
  }
  return names;
}

std::unique_ptr<PXImageWrapper> wrap(const gfx::Image& shot) {
  const fnd::Data pixels = shot.copyPixels(gfx::PixelLayout::RGBX);
  auto image = std::make_unique<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), shot.pixelWidth(), shot.pixelHeight());
  return image;
}

TEST(MenuIcons, EveryMenuItemHasItsIcon) {
  const auto names = menuIconNames();
  EXPECT_EQ(names.size(), 1u + 6 + 5 + 14 + 4 + 5 + 4 + 6 + 24);
  constexpr int kColumns = 10, kCell = 44;
  const int rows = static_cast<int>((names.size() + kColumns - 1) / kColumns);
  auto sheet = gfx::BitmapContext::create(kColumns * kCell * 2, rows * kCell * 2, gfx::PixelLayout::RGBAPremultiplied);
  ASSERT_NE(sheet, nullptr);
  sheet->scaleCTM(2, 2);
  sheet->setFillColor(gfx::Color::rgb(0.2, 0.2, 0.2, 1));
  sheet->fillRect(gfx::makeRect(0, 0, kColumns * kCell, rows * kCell));
  for (size_t i = 0; i < names.size(); ++i) {
    const auto icon = ui::imageNamed(names[i]);
    ASSERT_NE(icon, nullptr) << names[i];
    const gfx::Size size = icon->size();
    EXPECT_EQ(size, (gfx::Size{30, 30})) << names[i];
    const double x = (i % kColumns) * kCell + (kCell - size.width) / 2;
    const double y = (i / kColumns) * kCell + (kCell - size.height) / 2;
    sheet->drawImage(gfx::makeRect(x, y, size.width, size.height), *icon);
  }
  const auto image = sheet->takeImage(2);
  EXPECT_TRUE(testsupport::matchesGolden(*wrap(*image), "menu_icons", 3));
}

class MenusGoldenTest : public MenusTest {};

TEST_F(MenusGoldenTest, TheOpenMenuAndTheAdjustMenuOverAPhoto) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(openPhotoFile((testsupport::testdataDir() / "chelsea.png").string()));
  waitForIntake();
  openMenu();
  auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*wrap(*shot), "menu_open", 3));

  tap(*bar().groupItem("adjust"));
  advanceBy(1.0);
  shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*wrap(*shot), "adjust_menu", 3));
}

}  // namespace
