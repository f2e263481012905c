// What the menus look like: the root screen with the folding menu open over
// a photo, and with the adjust menu showing; and every menu icon on one
// sheet. Each internal name the menus list must have its icon.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "filters/register_filters.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "shell/tool_menus.h"
#include "tests/shell/menus_test_util.h"
#include "tests/support/golden.h"

namespace menus_golden_test {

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
    for (const PXToolMenuEntry& entry : toolMenuEntries(group)) names.push_back(lower(std::string(entry.internalName)));
  }
  for (const char* name : {"camera", "photo", "share", "settings", "dice", "reset", "undo", "redo", "history",
                           "confirm", "cancel", "compare", "showhide", "help", "color", "rename", "delete", "left90",
                           "right90", "fliph", "flipv", "wrench", "ui_mode", "save"}) {
    names.push_back(name);
  }
  return names;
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
  EXPECT_TRUE(testsupport::matchesGolden(*image, "menu_icons", 3));
}

class MenusGoldenTest : public MenusTest {};

TEST_F(MenusGoldenTest, TheOpenMenuAndTheAdjustMenuOverAPhoto) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(openPhotoFile((testsupport::testdataDir() / "chelsea.png").string()));
  waitForIntake();
  openMenu();
  auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "menu_open", 3));

  tap(*bar().groupItem("adjust"));
  advanceBy(1.0);
  shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "adjust_menu", 3));
}

std::shared_ptr<PXActionBarItem> findItem(const ui::View& view, const std::string& name) {
  for (const auto& sub : view.subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(sub); item && item->internalName() == name) return item;
    if (auto found = findItem(*sub, name)) return found;
  }
  return nullptr;
}

// The filter menu, whose first tool is marked new, and a slider panel: NEW
// marks sit on their icons, inside their items, with every label centred
// under its icon; the confirm/cancel bar's blur shows nothing of the main
// menu bar it covers.
TEST_F(MenusGoldenTest, NewMarksSitOnTheirIconsAndACoveredBarDoesNotShowThrough) {
  registerAllFilterClasses();
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(openPhotoFile((testsupport::testdataDir() / "chelsea.png").string()));
  waitForIntake();
  tap(*bar().groupItem("filter"));
  advanceBy(1.0);
  const auto filterMenu = root->panelViewControllerStack().back()->view();
  for (const char* name : {"analogFilmFilter", "monochromeFilter2"}) {
    const auto item = findItem(*filterMenu, name);
    ASSERT_NE(item, nullptr) << name;
    const auto& mark = item->newMarkImageView();
    ASSERT_NE(mark, nullptr) << name;
    const gfx::Rect inItem = mark->frame();
    EXPECT_GE(inItem.minX(), 0) << name << ": the mark is not cut at the item's edge";
    EXPECT_LE(inItem.maxX(), item->bounds().width()) << name;
    EXPECT_LE(inItem.maxY(), item->label()->frame().minY()) << name << ": the mark stays off the label";
    const gfx::Rect onScreen = mark->convertRectToView(mark->bounds(), nullptr);
    EXPECT_GE(onScreen.minX(), 0) << name << ": the mark is whole on the screen";
  }
  auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "filter_menu", 3));

  tap(*bar().groupItem("adjust"));
  advanceBy(1.0);
  const auto adjustMenu = root->panelViewControllerStack().back();
  const auto fade = findItem(*adjustMenu->view(), "fade");
  ASSERT_NE(fade, nullptr);
  std::dynamic_pointer_cast<PXActionBar>(adjustMenu->view())->scrollView()->scrollRectToVisible(fade->frame(), false);
  tap(*fade);
  advanceBy(1.0);
  // The panel's first render back, so its confirm button stands ready.
  for (int i = 0; i < 6; ++i) {
    filterQueue()->sync([] {});
    dispatch::runPending();
    advanceBy(0.05);
  }
  shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  // The right end of the confirm/cancel bar, where it has no buttons and the
  // main menu bar below has its last group items: one even shade.
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  const int width = shot->pixelWidth();
  const double scale = double(width) / ui::mainScreen().size.width;
  int darkest = 255, lightest = 0;
  for (int y = int((H() - 55) * scale); y < int((H() - 5) * scale); ++y) {
    for (int x = int((ui::mainScreen().size.width - 110) * scale); x < width - 4; ++x) {
      const int v = pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 1];
      darkest = std::min(darkest, v);
      lightest = std::max(lightest, v);
    }
  }
  EXPECT_LE(lightest - darkest, 2) << "no smudges of the covered menu bar's icons";
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "fade_panel", 3));
}

}  // namespace
