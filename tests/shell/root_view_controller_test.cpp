// The root screen's layers and stacks, the preview controller, the message
// box and the services the edit stack calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/edit_stack_services.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "shell/message_box.h"
#include "shell/shell_controllers.h"
#include "tests/platform/ui/ui_pixels.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/private_disk.h"

namespace root_view_controller_test {

using shelltest::DummyPanel;

// Stands in for a panel's own preview and counts its prepareShow() calls, without calling the base
// class. A count that stays at 1 tells the preview test that a push kept the preview on screen
// rather than showing it anew.
class OwnPreviewViewController : public PXPreviewViewController {
 public:
  void prepareShow() override { ++prepared; }
  int prepared = 0;
};

// Builds an opaque 8 by 8 image of one colour, with rows of 8 * 4 = 32 bytes. Each call makes a
// new wrapper, and the tests compare wrappers by pointer, so a match means that this very image
// was handed over and not just one of the same colour.
std::shared_ptr<PXImageWrapper> solidWrapper(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(8 * 8 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return PXImageWrapper::initWithUIImage(
      gfx::Image::createFromPixels(px.data(), 8 * 4, 8, 8, gfx::PixelLayout::RGBX, 1));
}

// The place of a child among its parent's subviews, counted from the rearmost at 0. A view that is
// not a child gives the number of subviews, one past the last valid place, so an EXPECT_EQ with a
// real layer fails instead of matching by chance.
size_t layerIndex(const ui::View& parent, const ui::View* child) {
  const auto& subs = parent.subviews();
  return std::find_if(subs.begin(), subs.end(), [&](const auto& v) { return v.get() == child; }) - subs.begin();
}

class RootTest : public shelltest::RootScreenTest {};

// The 667 point screen is split into the preview's 607 points and a band of 60 below it for the
// menu bar. The menu bar's controller is itself the first entry of the bottom panel stack.
TEST_F(RootTest, TheScreenStartsWithThePreviewTheLogoAndTheMenuBar) {
  const auto& rootView = *root->view();
  EXPECT_EQ(rootView.frame(), gfx::makeRect(0, 0, 375, 667));
  ASSERT_EQ(root->bottomPanelViewControllerStack().size(), 1u);
  EXPECT_EQ(root->bottomPanelViewControllerStack()[0], root->topPanelViewController());

  const auto preview = PXPanelViewController::commonPreviewViewController();
  EXPECT_EQ(root->currentPreviewViewController(), preview);
  EXPECT_EQ(PXShellControllers::shared().commonPreviewViewController(), preview);
  ASSERT_NE(preview->previewView(), nullptr);
  EXPECT_EQ(preview->view()->frame(), gfx::makeRect(0, 0, 375, 607));
  EXPECT_EQ(layerIndex(rootView, preview->view().get()), 0u);

  ASSERT_NE(root->logoView(), nullptr);
  EXPECT_EQ(layerIndex(rootView, root->logoView().get()), 1u);
  const gfx::Rect logo = root->logoView()->frame();
  // The logo is centred on the whole screen (375 / 2 = 187.5 and 667 / 2 = 333.5), not on the
  // preview, whose middle would be at 303.5.
  EXPECT_DOUBLE_EQ(logo.midX(), 187.5);
  EXPECT_DOUBLE_EQ(logo.midY(), 333.5);

  const auto menu = root->topPanelViewController()->view();
  // The presentation frame is what is drawn at this moment of the animation, while frame() is the
  // model, where the view comes to rest. Many checks below depend on which of the two they read.
  EXPECT_EQ(menu->presentationFrame().minY(), 667) << "the bar slides up from below the screen";
  advanceTo(0.25);
  EXPECT_EQ(menu->frame().minY(), 607);

  root->hideLogo();
  EXPECT_EQ(root->logoView(), nullptr);
}

TEST_F(RootTest, WithoutAMenuBarTheScreenStillWorks) {
  // The registered factory now yields null in place of a menu bar. It has to be in place before
  // the new root controller is set up, because that is when the class is looked up by name.
  fnd::ClassRegistry<PXPanelViewController>::shared().add(PXRootViewController::kTopPanelClassName, [] {
    return std::shared_ptr<PXPanelViewController>();
  });
  fnd::LogCapture log;
  auto bare = std::make_shared<PXRootViewController>();
  // The fixture's own root has its menu bar already, so a second one is made and put both in the
  // shared controllers and in the window. The log capture is opened before it exists, to catch the
  // one message about the missing class.
  PXShellControllers::shared().setRootViewController(bare);
  window->setRootViewController(bare);
  EXPECT_EQ(log.countContaining("PXTopPanelViewController"), 1u);
  EXPECT_TRUE(bare->bottomPanelViewControllerStack().empty());
  EXPECT_EQ(bare->currentPreviewViewController(), PXPanelViewController::commonPreviewViewController());

  auto panel = std::make_shared<DummyPanel>(40);
  bare->pushNormalPanel(panel);
  advanceTo(0.25);
  // The panel rests at 667 - 60 - 40 = 567, just as it does with a menu bar: the band is kept free
  // even when nothing stands on it.
  EXPECT_EQ(panel->view()->frame().minY(), 667 - 100);
  bare->popNormalPanel();
  advanceTo(0.5);
  EXPECT_TRUE(bare->panelViewControllerStack().empty());
}

// A panel rests with its lower edge on the top of the 60 point band, so its top is at 667 - 60 -
// height: 567 for the 40 point panel and 407 for the 200 point one.
TEST_F(RootTest, PanelsComeToRestOnTheBand) {
  auto small = std::make_shared<DummyPanel>(40);
  root->pushNormalPanel(small);
  EXPECT_EQ(small->view()->frame().minY(), 0.0 + 667 - 100) << "the model is at rest at once";
  EXPECT_EQ(small->view()->presentationFrame().minY(), 667 - 60) << "it starts lowered by its own height";
  EXPECT_EQ(small->view()->presentationAlpha(), 0);
  advanceTo(0.25);
  EXPECT_EQ(small->view()->presentationFrame().minY(), 667 - 100);
  // Panels stand below the bars.
  EXPECT_LT(layerIndex(*root->view(), small->view().get()),
            layerIndex(*root->view(), root->topPanelViewController()->view().get()));

  auto tall = std::make_shared<DummyPanel>(200);
  root->pushNormalPanel(tall);
  // The tall panel starts at 467, which is 60 below its rest at 407. It is lowered by the band's
  // height, not by its own 200.
  EXPECT_EQ(tall->view()->presentationFrame().minY(), 667 - 200);
  advanceTo(0.5);
  EXPECT_EQ(tall->view()->frame().minY(), 667 - 260);
  EXPECT_EQ(small->view()->frame().minY(), 667 - 60) << "the one below slid down by its height";
  EXPECT_EQ(small->view()->superview(), nullptr) << "and left the screen";
  EXPECT_EQ(root->panelViewControllerStack().size(), 2u) << "but not its stack";

  root->popNormalPanel();
  advanceTo(0.75);
  EXPECT_EQ(root->panelViewControllerStack().size(), 1u);
  EXPECT_EQ(tall->view()->superview(), nullptr);
  EXPECT_EQ(small->view()->superview(), root->view());
  EXPECT_EQ(small->view()->frame().minY(), 667 - 100);
  EXPECT_EQ(small->view()->alpha(), 1);

  // Popping the last panel shows the preview result on the main menu bar's preview.
  const auto result = solidWrapper(200, 10, 10);
  // The result is set before the pop, since the pop reads it at once: the check after it runs
  // before the clock has moved.
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(result);
  root->popNormalPanel();
  EXPECT_EQ(PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper(), result);
  advanceTo(1.0);
  EXPECT_TRUE(root->panelViewControllerStack().empty());
}

// The slide is the smaller of the panel's height and the band's 60. A 40 point panel goes from 567
// to 607, while a 200 point one goes from 407 to 467 and not to 607.
TEST_F(RootTest, ThePanelBelowSlidesDownByAtMostTheBand) {
  struct Case {
    double below;
    double slide;
  };
  for (const Case c : {Case{40, 40}, Case{60, 60}, Case{200, 60}}) {
    auto below = std::make_shared<DummyPanel>(c.below);
    root->pushNormalPanel(below);
    // Each wait of 0.25 s lets the push or pop before it end. Without it the next step would meet
    // a panel still moving, or a pop would be ignored because the top panel is already leaving.
    advanceTo(now() + 0.25);
    // Read before the second push, because a push moves the model frame of the panel below at
    // once.
    const double rest = below->view()->frame().minY();
    root->pushNormalPanel(std::make_shared<DummyPanel>(200));
    EXPECT_EQ(below->view()->frame().minY(), rest + c.slide) << c.below;
    EXPECT_EQ(below->view()->alpha(), 0);
    advanceTo(now() + 0.25);
    root->popNormalPanel();
    advanceTo(now() + 0.25);
    root->popNormalPanel();
    advanceTo(now() + 0.25);
    // A panel left over would lie under those of the next case and spoil its figures, so the test
    // stops here.
    ASSERT_TRUE(root->panelViewControllerStack().empty());
  }
}

// Animations of 0.25 s overlap here. The push of b runs from 0.3 to 0.55 and its pop from 0.4 to
// 0.65, so the push ends while b is already leaving. The end of a push normally takes the covered
// panel off the screen, and here it must leave a alone.
TEST_F(RootTest, QuickSequencesKeepTheVisiblePanel) {
  auto a = std::make_shared<DummyPanel>(40);
  auto b = std::make_shared<DummyPanel>(100);
  root->pushNormalPanel(a);
  advanceTo(0.3);
  root->pushNormalPanel(b);
  advanceTo(0.4);
  root->popNormalPanel();  // b leaves before its push has ended
  advanceTo(0.5);
  // Taken just before the second pop. Had that pop reached a, its alpha would start to fall and
  // the comparison would show it.
  const double fadingIn = a->view()->presentationAlpha();
  root->popNormalPanel();  // b again: already leaving, ignored
  EXPECT_GE(a->view()->presentationAlpha(), fadingIn) << "a keeps fading in";
  advanceTo(0.55);         // the push's end: a is back on top and keeps its view
  EXPECT_EQ(a->view()->superview(), root->view());
  advanceTo(0.65);
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  EXPECT_EQ(root->panelViewControllerStack()[0], a);
  EXPECT_EQ(a->view()->superview(), root->view());
  EXPECT_EQ(a->view()->frame().minY(), 667 - 100);
  EXPECT_EQ(a->view()->alpha(), 1);
  EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(RootTest, APanelWithItsOwnPreviewShowsItAndTheSharedOneReturns) {
  // The class has to be registered under its name before the panel looks it up, which it does when
  // asked for its preview controller.
  fnd::registerClass<PXPreviewViewController, OwnPreviewViewController>("OwnPreviewViewController");
  auto panel = std::make_shared<DummyPanel>(60);
  panel->setPreviewViewControllerClassName("OwnPreviewViewController");
  auto own = std::dynamic_pointer_cast<OwnPreviewViewController>(panel->previewViewController());
  ASSERT_NE(own, nullptr);
  root->pushNormalPanel(panel);
  EXPECT_EQ(root->currentPreviewViewController(), own);
  EXPECT_EQ(own->prepared, 1);
  EXPECT_EQ(layerIndex(*root->view(), own->view().get()), 0u);
  const auto shared = PXPanelViewController::commonPreviewViewController();
  EXPECT_EQ(shared->view()->superview(), nullptr);

  // Pushing a panel that shares the current preview does not show it again.
  auto second = std::make_shared<DummyPanel>(60);
  // This panel is given the ready controller rather than a class name. A name would make the panel
  // look up a controller for itself, and the push would then have a different preview to show.
  second->setPreviewViewController(own);
  root->pushNormalPanel(second);
  EXPECT_EQ(own->prepared, 1);

  advanceTo(0.3);
  // The first pop uncovers the panel that shares the same preview, so the own preview stays. The
  // second leaves no panel, and the common preview comes back.
  root->popNormalPanel();
  advanceTo(0.6);
  root->popNormalPanel();
  advanceTo(0.9);
  EXPECT_EQ(root->currentPreviewViewController(), shared);
  EXPECT_EQ(own->view()->superview(), nullptr);

  // The capture is opened before the unknown name is set, so the one log line is caught wherever
  // the lookup takes place. The lookup gives null and does not fall back to the common preview.
  fnd::LogCapture log;
  auto missing = std::make_shared<DummyPanel>(60);
  missing->setPreviewViewControllerClassName("NoSuchPreviewViewController");
  EXPECT_EQ(missing->previewViewController(), nullptr);
  EXPECT_EQ(log.countContaining("previewViewControllerClassName[NoSuchPreviewViewController] isn't exist."), 1u);
}

TEST_F(RootTest, APopTakesTheSlotThatHoldsThePanel) {
  auto normal = std::make_shared<DummyPanel>(60);
  root->pushNormalPanel(normal);
  advanceTo(0.3);
  // A re-edit panel lies over everything; the edit stack is not re-editing,
  // yet the pop must take the re-edit slot, which holds the top panel.
  auto history = std::make_shared<ui::ViewController>();
  // Plays the screen from which a re-edit was started: on the root view but faded out, so that its
  // return to alpha 1 can be seen once the re-edit panel has gone.
  root->view()->addSubview(history->view());
  history->view()->setAlpha(0);
  root->setHistoryViewController(history);
  auto reEdit = std::make_shared<DummyPanel>(120);
  root->pushReEditFilterPanel(reEdit);
  EXPECT_EQ(root->reEditFilterPanelViewController(), reEdit);
  EXPECT_EQ(root->view()->subviews().back(), reEdit->view());
  advanceTo(0.6);
  // The usual rest of a panel: 667 - 60 - 120 = 487.
  EXPECT_EQ(reEdit->view()->frame().minY(), 667 - 180);

  root->popPanel();
  root->popPanel();  // leaving: ignored, the normal panel stays
  advanceTo(0.9);
  EXPECT_EQ(root->reEditFilterPanelViewController(), nullptr);
  EXPECT_EQ(reEdit->view()->superview(), nullptr);
  EXPECT_EQ(history->view()->alpha(), 1) << "the screen that started the re-edit fades back in";
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  EXPECT_EQ(normal->view()->superview(), root->view());
}

// The label rests at 50 and both comes from and leaves to 90, a way of 40 points, its own height.
// While one label exists, even one fading out, a request for another is dropped and the old text
// stays.
TEST_F(RootTest, TheNameLabelFloatsInAndOut) {
  root->showNameLabel("Brightness");
  const auto label = root->nameLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(root->view()->subviews().back(), label);
  EXPECT_EQ(label->frame().minY(), 50);
  EXPECT_EQ(label->presentationFrame().minY(), 90);
  EXPECT_DOUBLE_EQ(label->frame().midX(), 187.5);
  EXPECT_EQ(label->frame().height(), 40);
  root->showNameLabel("Other");
  EXPECT_EQ(root->nameLabel(), label);
  EXPECT_EQ(label->text(), "Brightness");

  advanceTo(0.3);
  root->hideNameLabel();
  advanceTo(0.4);
  root->showNameLabel("Contrast");  // the old one is still fading out: nothing
  EXPECT_EQ(root->nameLabel(), label);
  // The hide began at 0.3 and takes 0.25 s, so at 0.55 the label is gone and the root has let go
  // of it.
  advanceTo(0.55);
  EXPECT_EQ(root->nameLabel(), nullptr);
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_EQ(label->frame().minY(), 90);
}

TEST_F(RootTest, TheLogoShakesTenPointsEachWayThreeTimes) {
  const auto logo = root->logoView();
  ASSERT_NE(logo, nullptr);
  const double x = logo->center().x;
  // A touch that begins and ends at the same point is a tap, which is what starts the shake.
  window->handleTouch(0, ui::TouchPhase::Began, logo->center());
  window->handleTouch(0, ui::TouchPhase::Ended, logo->center());
  // The times below are counted from the tap. Round 1, for example, is at the far right at 0.12 s
  // and at the far left at 0.18 s.
  const double start = now();
  // Out to the right, across to the left, back: once every 0.12 s, three times.
  for (int round = 0; round < 3; ++round) {
    advanceTo(start + round * 0.12);
    EXPECT_NEAR(logo->presentationCenter().x, x + 10, 1e-9) << round;
    advanceTo(start + round * 0.12 + 0.06);
    EXPECT_NEAR(logo->presentationCenter().x, x - 10, 1e-9) << round;
  }
  // Three rounds of 0.12 s end at 0.36 s, so 0.37 is just past the end. The model centre is then
  // where it was before the tap, and no animation is left behind.
  advanceTo(start + 0.37);
  EXPECT_EQ(logo->presentationCenter().x, x);
  EXPECT_EQ(logo->center().x, x);
  EXPECT_FALSE(logo->hasAnimations());
}

// A strip lives for 3.5 s: 0.25 to slide in, 3 at rest and 0.25 to slide out. The second is shown
// at 1.0 and so leaves at 4.5, whatever the first one does.
TEST_F(RootTest, TheMessageStripComesStaysAndGoes) {
  PXMessageNotificationBox::sharedSingleton().showMessage("Curve \"S\" saved.");
  const auto strip = std::dynamic_pointer_cast<ui::Label>(root->view()->subviews().back());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->text(), "Curve \"S\" saved.");
  EXPECT_EQ(strip->presentationFrame(), gfx::makeRect(0, -50, 375, 50));
  advanceTo(1.0);
  PXMessageNotificationBox::sharedSingleton().showMessage("Second");
  const auto second = root->view()->subviews().back();
  advanceTo(0.25);
  EXPECT_EQ(strip->presentationFrame().minY(), 0);
  EXPECT_EQ(strip->presentationAlpha(), 1);
  advanceTo(3.25);
  EXPECT_EQ(strip->presentationFrame().minY(), 0) << "held three seconds";
  advanceTo(3.49);
  EXPECT_EQ(strip->superview(), root->view());
  advanceTo(3.5);
  EXPECT_EQ(strip->superview(), nullptr);
  EXPECT_EQ(second->superview(), root->view()) << "each strip leaves on its own schedule";
  advanceTo(4.5);
  EXPECT_EQ(second->superview(), nullptr);
}

// A reason over a folder too long for the strip's width even at its smallest
// type: wrapped at its spaces and line breaks, each line whole, and the
// strip grows to hold them (it was cut off with "..."); it still slides in
// from wholly above the screen and away again.
TEST_F(RootTest, AMessageStripWrapsALongDetailRatherThanCutIt) {
  const std::string folder = "/srv/" + std::string(140, 'f') + "/fotavia";
  const std::string detail = "The settings folder cannot be written to: " + folder;
  PXMessageNotificationBox::sharedSingleton().showMessage(
      "Save Original could not be saved.\nIt holds until Fotavia is closed.\n" + detail);
  const auto strip = root->view()->subviews().back();
  std::shared_ptr<ui::Label> below;
  // A message of several lines is a plain view holding labels. The detail is found by its whole
  // text, so a label with a shortened or split detail is not accepted.
  for (const auto& sub : strip->subviews()) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text() == detail) below = label;
  }
  ASSERT_NE(below, nullptr) << "the detail, whole, in one label";
  EXPECT_NE(below->numberOfLines(), 1);
  const double width = below->bounds().width();
  // Wraps the text again with the label's own font and width, to learn how many lines it needs and
  // so how tall the label must be at least.
  const auto lines = ui::wrapTextToWidth(detail, below->font(), width);
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_LE(ui::measureText(line, below->font()).width, width) << line;
  EXPECT_GE(below->bounds().height(), lines.size() * below->font().lineHeight());
  EXPECT_LE(below->frame().maxY(), strip->bounds().height());
  const double height = strip->frame().height();
  EXPECT_GT(height, PXMessageNotificationBox::kHeight);
  // A strip taller than kHeight must start higher up by its own height. Lowered from a fixed -50,
  // its bottom would already show.
  EXPECT_LE(strip->presentationFrame().maxY(), 0) << "wholly above the screen";
  advanceTo(0.25);
  EXPECT_EQ(strip->presentationFrame().minY(), 0);
  advanceTo(3.4);
  // The way out begins at 3.25, so at 3.4 the strip is partly above the screen and still moving.
  EXPECT_LT(strip->presentationFrame().minY(), 0);
  advanceTo(3.5);
  EXPECT_EQ(strip->superview(), nullptr);
}

// The labels of a strip from top to bottom (a strip of one line is a label
// itself).
std::vector<std::shared_ptr<ui::Label>> labelsTopDown(const std::shared_ptr<ui::View>& strip) {
  if (auto label = std::dynamic_pointer_cast<ui::Label>(strip)) return {label};
  std::vector<std::shared_ptr<ui::Label>> labels;
  for (const auto& sub : strip->subviews()) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) labels.push_back(label);
  }
  // Subviews come in the order they were added, which need not be their order on screen, so they
  // are sorted by their top edge. The sort is stable, which keeps labels at the same height in the
  // order they were added.
  std::stable_sort(labels.begin(), labels.end(),
                   [](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
  return labels;
}

// A control character in a line drawn as one line shows as a box.
bool holdsControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20, so
    // that every non-ASCII letter would count as a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8 the controls U+0080 to U+009F are the byte C2 followed by 80 to 9F. U+0085 is C2 85
    // and counts, while the no-break space, C2 A0, does not. U+2028 is E2 80 A8 and is not found
    // here; the comparison of the labels' texts covers it.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Every line break of a message starts a line, however much room its lines
// need: the failure over why it failed over the folder, each a label of its
// own in order, none given a control character to draw, and the strip tall
// enough for all of them. (The second line break used to reach a one-line
// label whole, drawn as a box between two lines run together.)
TEST_F(RootTest, EveryLineBreakOfAMessageStartsALine) {
  // What a line gets when its text is wide: full size on one line, one line in smaller type down
  // to four fifths, or several lines at full size.
  enum Room { kFits, kShrunk, kWrapped };
  const std::string failed = "Save Original could not be saved.";
  const std::string holds = "It holds until Fotavia is closed.";
  const std::string reason = "The settings folder cannot be written to: ";
  const std::string shrunkFolder = "~/" + std::string(40, 'f') + "/fotavia";
  const std::string wrappedFolder = "/srv/" + std::string(140, 'f') + "/fotavia";
  const std::string shareFailed = "The photo could not be shared: Twitter cannot be reached";
  // Each case gives a message, the text of each label from top to bottom, and the room its last
  // line needs. A carriage return with its line feed is one break, or an empty label would stand
  // between the lines. A tab becomes a space, and a byte that is not UTF-8, such as FC, becomes
  // U+FFFD.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
    Room lastLine;
  } cases[] = {
      {"a home folder of ordinary length", failed + "\n" + holds + "\n" + reason + "~/.config/fotavia",
       {failed, holds, reason + "~/.config/fotavia"}, kFits},
      {"a folder its line shrinks for", failed + "\n" + holds + "\n" + reason + shrunkFolder,
       {failed, holds, reason + shrunkFolder}, kShrunk},
      {"a folder its line wraps for", failed + "\n" + holds + "\n" + reason + wrappedFolder,
       {failed, holds, reason + wrappedFolder}, kWrapped},
      {"line breaks of other systems, and a tab", "Saved to the album\r\n~/Pictures/a\tb.jpg\rSecond copy",
       {"Saved to the album", "~/Pictures/a b.jpg", "Second copy"}, kFits},
      {"one line with a tab", "Curve\t\"S\" saved.", {"Curve \"S\" saved."}, kFits},
      {"the line breaks of Unicode", "Saved\u2028~/Pictures/a.jpg\u0085Second copy\u2029Third",
       {"Saved", "~/Pictures/a.jpg", "Second copy", "Third"}, kFits},
      {"a home that is not UTF-8", failed + "\n" + reason + "/home/M\xFCller/.config",
       {failed, reason + "/home/M\uFFFDller/.config"}, kFits},
      // It was shrunk to three fifths of its size, too small to read.
      {"one line too long to shrink by a fifth", shareFailed + " (there is no network)",
       {shareFailed + " (there is no network)"}, kWrapped},
      {"one line less than a fifth too long", shareFailed, {shareFailed}, kShrunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PXMessageNotificationBox::sharedSingleton().showMessage(c.text);
    const auto strip = root->view()->subviews().back();
    const auto labels = labelsTopDown(strip);
    std::vector<std::string> texts;
    for (const auto& label : labels) texts.push_back(label->text());
    EXPECT_EQ(texts, c.lines);
    double bottom = 0;
    for (const auto& label : labels) {
      SCOPED_TRACE(label->text());
      EXPECT_FALSE(holdsControlCharacter(label->text()));
      // The bottom of the label before is carried along, starting at 0, so labels that overlap or
      // lie above the strip fail.
      EXPECT_GE(label->frame().minY(), bottom) << "below the line before it";
      bottom = label->frame().maxY();
    }
    EXPECT_LE(bottom, strip->bounds().height()) << "the strip holds every line";
    ASSERT_FALSE(labels.empty());
    const auto& last = labels.back();
    const double width = last->bounds().width();
    switch (c.lastLine) {
      case kFits:
        EXPECT_EQ(last->numberOfLines(), 1);
        // A fitted font equal to the label's own means that the text was not shrunk.
        EXPECT_EQ(last->fittedFont(), last->font());
        break;
      case kShrunk:
        EXPECT_EQ(last->numberOfLines(), 1);
        EXPECT_LT(last->fittedFont().pointSize(), last->font().pointSize());
        EXPECT_GE(last->fittedFont().pointSize(), 0.8 * last->font().pointSize()) << "no smaller than four fifths";
        EXPECT_LE(ui::measureText(last->text(), last->fittedFont()).width, width);
        break;
      case kWrapped:
        EXPECT_NE(last->numberOfLines(), 1);
        EXPECT_GE(last->shownLines().size(), 2u);
        for (const auto& line : last->shownLines()) {
          EXPECT_FALSE(holdsControlCharacter(line));
          // Measured in the label's own font and not the fitted one: a wrapped line has to fit at
          // full size.
          EXPECT_LE(ui::measureText(line, last->font()).width, width) << line;
        }
        break;
    }
    // Longer than a strip's 3.5 s, so this one is gone before the next case takes the last subview
    // as its own.
    advanceTo(now() + 4);
    EXPECT_EQ(strip->superview(), nullptr);
  }
}

// The root screen's set-up run by hand, inside a process of its own.
class RootScreenByHand : public shelltest::RootScreenTest {
 public:
  // The test framework leaves TestBody() abstract, so an empty one is needed to create the fixture
  // as a plain object. SetUp() and TearDown() are then run through start() and stop(), since the
  // framework does not call them here.
  void TestBody() override {}
  void start() { SetUp(); }
  void stop() { TearDown(); }
  std::shared_ptr<ui::View> topView() const { return root->view()->subviews().back(); }
};

// Walks the view and all below it and adds to the labels already in the list. Layout comes first
// so that the labels have their sizes before they are drawn. Labels without text are left out, as
// they have no ink and would count as blank.
void collectLabels(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<ui::Label>>& labels) {
  view->layoutIfNeeded();
  if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !label->text().empty()) labels.push_back(label);
  for (const auto& sub : view->subviews()) collectLabels(sub, labels);
}

// With the Roboto folder hidden before any text is laid out: the strip's
// and an alert's labels are drawn in the face fontconfig has in its place.
// Says which, or exits with a status that tells what failed.
[[noreturn]] void drawWithoutRoboto() {
  // A result other than 0 is an error number. It is printed before the exit, so that the output of
  // a failed run tells why the folder could not be hidden.
  if (const int error = testsupport::mountPrivateDisk("/usr/share/fonts/truetype/roboto", 64,
                                                      testsupport::DiskState::ReadOnly)) {
    std::fprintf(stderr, "cannot hide the Roboto folder: %s\n", std::strerror(error));
    std::_Exit(10);
  }
  std::string family;
  {
    // This block ends before the last _Exit(), which runs no destructors, so the screen is stopped
    // and destroyed first.
    RootScreenByHand screen;
    screen.start();
    const ui::Font font = ui::Font::named("AvenirNextCondensed-Regular", 20);
    if (!font.isUsable()) std::_Exit(11);
    const ui::LineInspection inspected = ui::inspectLine("Save Original", font);
    // An unknown glyph would be drawn as a placeholder, which has ink and would pass the blank
    // check below, so it is ruled out here.
    if (inspected.families.empty() || inspected.unknownGlyphs > 0) std::_Exit(12);
    family = inspected.families[0];
    if (family.find("Roboto") != std::string::npos) std::_Exit(17);

    PXMessageNotificationBox::sharedSingleton().showMessage(
        "Save Original could not be saved.\nThe settings folder cannot be written to: ~/.config/fotavia");
    std::vector<std::shared_ptr<ui::Label>> labels = labelsTopDown(screen.topView());
    if (labels.size() != 2) std::_Exit(13);
    auto alert = std::make_shared<ui::AlertView>("Cannot Open Photo", "The file is not a photo.", "OK", "",
                                                 [](ui::AlertView&, int) {});
    if (!alert->show()) std::_Exit(14);
    collectLabels(alert, labels);
    // Two labels come from the strip, so at least two more, such as the title and the message,
    // must come from the alert.
    if (labels.size() < 4) std::_Exit(15);
    for (const auto& label : labels) {
      // A first ink column below 0 means that no ink was found, so the label was drawn blank.
      if (uitest::drawn(*label).inkColumns(64).first < 0) {
        std::fprintf(stderr, "blank: %s\n", label->text().c_str());
        std::_Exit(16);
      }
    }
    alert->clickButtonAtIndex(0);
    screen.stop();
  }
  // Printed after every check has passed. The test looks for these words as well as for status 0,
  // so an early clean exit does not pass.
  std::fprintf(stderr, "drawn in %s\n", family.c_str());
  std::_Exit(0);
}

// Without the Roboto package the interface still has its text: the faces are
// asked of fontconfig by family, and the system's sans stands in.
TEST(RootWithoutRobotoTest, TheStripAndAlertsAreDrawnInTheSystemsSans) {
  FOTAVIA_NEEDS_PRIVATE_DISK();
  // In this style the child runs the test program again from its start instead of going on from a
  // fork, so no font has been looked up when the folder is hidden. A plain TEST is used for the
  // same reason: no fixture sets up a screen first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(drawWithoutRoboto(), ::testing::ExitedWithCode(0), "drawn in ");
}

// The edit stack knows the shell only through its services. What is asked of them must reach the
// same indicator and common preview that the shell itself uses.
TEST_F(RootTest, TheEditStackReachesTheIndicatorAndTheMainPreview) {
  installShellServices();
  auto& services = PXEditStackServices::shared();
  ASSERT_NE(services.busyIndicator(), nullptr);
  services.busyIndicator()->displayActivity("Processing...");
  EXPECT_TRUE(ActivityIndicator::currentIndicator()->isShowing());
  // The indicator lies on the window and not in the root view, so it does not count among the
  // root's layers.
  EXPECT_EQ(ActivityIndicator::currentIndicator()->superview(), window);
  services.busyIndicator()->hide();
  EXPECT_FALSE(ActivityIndicator::currentIndicator()->isShowing());

  const auto image = solidWrapper(0, 200, 0);
  services.mainPreview()->setImage(image);
  EXPECT_EQ(PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper(), image);
  // The services are shared by the whole process, so they are cleared here. Otherwise they would
  // still lead to this test's shell after it has ended.
  services.setBusyIndicator(nullptr);
  services.setMainPreview(nullptr);
}

}  // namespace
