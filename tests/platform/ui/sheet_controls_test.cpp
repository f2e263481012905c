// The switch, the navigation bar and the share sheet under synthetic touches.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/codec.h"
#include "platform/ui/activity_sheet.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/switch.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace sheet_controls_test {

// Sets all bytes to 255, then zeroes the first of each group of four. In RGBX order that leaves
// red at 0 and green, blue and the unused byte at 255. Rows are packed with no padding, so the
// stride is four bytes times the width. Widening w to size_t first keeps the products out of int
// arithmetic.
std::shared_ptr<gfx::Image> blue(int w, int h) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4, 255);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0;
  return gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX);
}

// Takes the centre in the view's own coordinates and converts it with a null target, which gives
// window coordinates, the space that touches are sent in.
gfx::Point middleInWindow(const ui::View& view) {
  const gfx::Rect b = view.bounds();
  return view.convertPointToView({b.midX(), b.midY()}, nullptr);
}

class SheetControlsTest : public uitest::UiTest {};

TEST_F(SheetControlsTest, ATapFlipsTheSwitchAndSendsOneValueChangedSetOnSendsNone) {
  auto window = makeWindow();
  auto toggle = std::make_shared<ui::Switch>(gfx::makeRect(305, 9, 60, 27));
  window->addSubview(toggle);
  // Each event adds the state seen inside the action. The size therefore counts the events, and
  // the value shows that the state had already changed when the action ran.
  std::vector<bool> heard;
  toggle->addAction([&](ui::Control& c) { heard.push_back(static_cast<ui::Switch&>(c).isOn()); },
                    ui::ControlEvent::ValueChanged);
  window->layoutAndDisplayIfNeeded();
  // Read after the layout and while the switch is still off, as the reference for both knob checks
  // below.
  const gfx::Rect off = toggle->knobFrame();

  uitest::tap(*window, middleInWindow(*toggle));
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(heard, std::vector<bool>{true});
  // Running 0.05 s past the animation lets the knob come to rest before its frame is read.
  advanceTo(ui::Switch::kAnimationDuration + 0.05);
  EXPECT_GT(toggle->knobFrame().minX(), off.maxX()) << "the knob went to the right end";

  toggle->setOn(false);
  // The clock has not moved since setOn, so the knob must be back in place at once, without an
  // animation.
  EXPECT_EQ(toggle->knobFrame(), off);
  // The press begins on the switch but ends at (10, 500), well outside its frame of 305 to 365 by
  // 9 to 36, so it must not count as a tap.
  window->handleTouch(0, ui::TouchPhase::Began, middleInWindow(*toggle));
  window->handleTouch(0, ui::TouchPhase::Ended, {10, 500});  // lifted elsewhere
  EXPECT_FALSE(toggle->isOn());
  // The single entry is the one from the first tap, so this count covers both the setOn call and
  // the abandoned press.
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(SheetControlsTest, TheNavigationBarCentresItsTitleAndItsDoneButtonActs) {
  auto window = makeWindow();
  // The width of 375 fixes the expected positions below: the title is centred on 187.5 and the
  // right button ends 8 points from the edge, at 367.
  auto bar = std::make_shared<ui::NavigationBar>(gfx::makeRect(0, 0, 375, ui::NavigationBar::kHeight));
  window->addSubview(bar);
  auto item = std::make_shared<ui::NavigationItem>("Settings");
  auto done = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done);
  int presses = 0;
  done->setAction([&](ui::BarButtonItem&) { ++presses; });
  item->setRightBarButtonItem(done);
  bar->setItem(item);
  window->layoutAndDisplayIfNeeded();

  // Fatal on failure, because the lines that follow dereference the button.
  ASSERT_NE(bar->rightButton(), nullptr);
  EXPECT_EQ(bar->leftButton(), nullptr);
  EXPECT_EQ(bar->rightButton()->currentTitle(), "Done");
  EXPECT_NEAR(bar->rightButton()->frame().maxX(), 375 - 8, 0.01);
  EXPECT_NEAR(bar->titleLabel()->frame().midX(), 187.5, 0.01);
  EXPECT_EQ(bar->titleLabel()->text(), "Settings");
  uitest::tap(*window, middleInWindow(*bar->rightButton()));
  EXPECT_EQ(presses, 1);
  done->setEnabled(false);
  // Asks for a new layout after the item has changed. The button is then fetched from the bar
  // again, so the test does not rely on the same button object surviving the layout.
  bar->setNeedsLayout();
  window->layoutAndDisplayIfNeeded();
  uitest::tap(*window, middleInWindow(*bar->rightButton()));
  EXPECT_EQ(presses, 1) << "a disabled item does nothing";
}

// The order of the members matters: dir_ comes before home_, so the directory exists when its path
// goes into the environment variable, and the variable is restored before the directory object is
// destroyed. Saved pictures are then looked for under that directory.
class ShareSheetTest : public uitest::UiTest {
 protected:
  ShareSheetTest() : home_("FOTAVIA_HOME", dir_.path().string()) {}
  // Builds a new root controller and window on each call, so a second sheet does not meet the
  // first one's views. The root goes into the window before it presents.
  void present(const std::shared_ptr<ui::ActivitySheet>& sheet) {
    root = std::make_shared<ui::ViewController>();
    window = makeWindow();
    window->setRootViewController(root);
    root->presentViewController(sheet, true);
    advanceTo(ui::ViewController::kPresentationDuration + 0.05);
    window->layoutAndDisplayIfNeeded();
  }
  testsupport::TempDir dir_;
  ScopedEnv home_;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<ui::Window> window;
};

TEST_F(ShareSheetTest, SaveImageWritesToTheAlbumAndCancelWritesNothing) {
  // Shared by both sheets' completions, so the entries stand in the order in which the sheets were
  // answered.
  std::vector<std::pair<std::string, bool>> ends;
  auto sheet = std::make_shared<ui::ActivitySheet>(blue(40, 30));
  sheet->setCompletion([&](const std::string& activity, bool done) { ends.emplace_back(activity, done); });
  present(sheet);
  EXPECT_EQ(sheet->thumbnailView()->image(), sheet->image());
  uitest::tap(*window, middleInWindow(*sheet->saveButton()));
  // The second tap comes before the clock moves, while the first save is still being answered. It
  // must lead neither to a second completion nor to a second file.
  uitest::tap(*window, middleInWindow(*sheet->saveButton()));
  advanceTo(1);
  // Fatal on failure, because ends[0] is read next.
  ASSERT_EQ(ends.size(), 1u) << "one answer";
  EXPECT_EQ(ends[0], (std::pair<std::string, bool>{ui::ActivitySheet::kSaveToAlbum, true}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // Decoding the file shows that it is a readable picture and not merely present. JPEG is lossy,
  // so the check is on the width and not on exact pixels.
  const auto saved = gfx::decodeImageFile((dir_.path() / "Pictures" / "Fotavia" / "IMG_0001.jpg").string());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->pixelWidth(), 40);

  auto second = std::make_shared<ui::ActivitySheet>(blue(40, 30));
  second->setCompletion([&](const std::string& activity, bool done) { ends.emplace_back(activity, done); });
  present(second);
  uitest::tap(*window, middleInWindow(*second->cancelButton()));
  advanceTo(2);
  ASSERT_EQ(ends.size(), 2u);
  // Cancelling still calls the completion, with an empty activity name and false.
  EXPECT_EQ(ends[1], (std::pair<std::string, bool>{"", false}));
  // IMG_0001.jpg is already in the folder, so the test takes IMG_0002.jpg as the name that a
  // second save would have used.
  EXPECT_FALSE(fs::exists(dir_.path() / "Pictures" / "Fotavia" / "IMG_0002.jpg"));
}

}  // namespace
