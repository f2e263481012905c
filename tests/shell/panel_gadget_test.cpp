// The confirm/cancel bar around its panel, and the panel base it serves.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "shell/panel_gadget.h"
#include "tests/shell/shell_gl_test_util.h"

namespace panel_gadget_test {

using shelltest::DummyPanel;

// Records the two notifications a bar can post, so a test can check which came, how often and from
// which object. Tests work on the bar through the panel's panelGadget and let the clock carry out
// the slides.
class PanelGadgetTest : public shelltest::RootScreenTest {
 protected:
  void SetUp() override {
    RootScreenTest::SetUp();
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (const char* name : {PXReEditFilterConfirmedNotification, PXPanelCancelledNotification}) {
      // The null object means notifications from any sender are taken; postedBy then tells which
      // one it was.
      tokens_.push_back(center.addObserver(name, nullptr, [this](const fnd::Notification& n) {
        posted.push_back(n.name);
        postedBy.push_back(n.object);
      }));
    }
  }
  void TearDown() override {
    // The observers capture this fixture and the center is shared, so they must go before the
    // fixture does, or a later post would call into a destroyed object.
    for (auto token : tokens_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    RootScreenTest::TearDown();
  }

  // A panel pushed with its bar shown, both at rest.
  std::shared_ptr<DummyPanel> openPanel(double height = 100) {
    auto panel = std::make_shared<DummyPanel>(height, gfx::Color::rgb(0.3, 0.3, 0.3));
    root->pushPanel(panel);
    panel->showPanelGadget();
    // 0.3 s covers the 10 ms before the bar shows as well as its slide into place.
    advanceTo(now() + 0.3);
    return panel;
  }
  bool barOnStack(const std::shared_ptr<DummyPanel>& panel) const {
    const auto& stack = root->bottomPanelViewControllerStack();
    return std::find(stack.begin(), stack.end(), panel->panelGadget()) != stack.end();
  }

  std::vector<std::string> posted;
  std::vector<const void*> postedBy;

 private:
  std::vector<fnd::NotificationCenter::Token> tokens_;
};

// The times in this test are absolute and count from clock time 0, when showPanelGadget is called:
// at 0.009 the bar is still missing and at 0.01 it is there.
TEST_F(PanelGadgetTest, ThePanelMakesItsBarOnceAndShowsIt10msLater) {
  auto panel = std::make_shared<DummyPanel>(100);
  const auto gadget = panel->panelGadget();
  EXPECT_EQ(panel->panelGadget(), gadget);
  EXPECT_EQ(gadget->delegate(), panel);
  root->pushPanel(panel);
  panel->showPanelGadget();
  advanceTo(0.009);
  EXPECT_FALSE(gadget->isShowing());
  advanceTo(0.01);
  EXPECT_TRUE(gadget->isShowing());
  ASSERT_EQ(root->bottomPanelViewControllerStack().size(), 2u);
  EXPECT_EQ(root->bottomPanelViewControllerStack().back(), gadget);
  advanceTo(0.3);
  // 607 is the screen height of 667 less the bar's 60 points.
  EXPECT_EQ(gadget->view()->frame(), gfx::makeRect(0, 607, 375, 60)) << "over the main menu bar";
  gadget->show();  // repeated: ignored
  EXPECT_EQ(root->bottomPanelViewControllerStack().size(), 2u);

  // The capture starts only now, so the exact comparison below sees just the line that the panel
  // base logs when a panel does not override the re-edit method.
  fnd::LogCapture log;
  panel->setReEditFilterData(std::make_shared<PXOriginalFilter>());
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "ERROR!!! FilterPanelViewController must implement - (void)setReEditFilter:(PXFilter *)filter"});
}

// The edit stack's cancelling flag is up only while the panel's own cancel runs: the panel notes
// it as set, and it is down again when cancelAction returns.
TEST_F(PanelGadgetTest, CancelPostsItsNotificationAndFlagsTheEditStackAroundThePanel) {
  auto panel = openPanel();
  const auto gadget = panel->panelGadget();
  gadget->cancelAction();
  EXPECT_EQ(panel->cancels, 1);
  EXPECT_TRUE(panel->cancellingAtCancel);
  EXPECT_FALSE(PXFilterManager::sharedSingleton().isCancellingFilter());
  EXPECT_EQ(posted, std::vector<std::string>{PXPanelCancelledNotification});
  EXPECT_EQ(postedBy, std::vector<const void*>{gadget.get()});
  // The bar counts as hidden at once, but it and the panel leave their stacks only when the slide
  // ends, hence the wait before the next checks.
  EXPECT_FALSE(gadget->isShowing());
  advanceTo(now() + 0.25);
  EXPECT_FALSE(barOnStack(panel));
  EXPECT_TRUE(root->panelViewControllerStack().empty());
  EXPECT_EQ(root->bottomPanelViewControllerStack().size(), 1u) << "the main menu bar stays";
}

// The confirmed notification belongs to the end of a re-edit, so an ordinary confirm closes the
// panel silently.
TEST_F(PanelGadgetTest, ConfirmWithoutAReEditPostsNothing) {
  auto panel = openPanel();
  panel->panelGadget()->confirmAction();
  EXPECT_EQ(panel->confirms, 1);
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(panel->panelGadget()->isShowing());
  advanceTo(now() + 0.25);
  EXPECT_FALSE(barOnStack(panel));
  EXPECT_TRUE(root->panelViewControllerStack().empty());
}

// The bar closes only if the panel's confirm accepts. A refusal leaves everything open, and the
// second press shows that it blocks no later confirm.
TEST_F(PanelGadgetTest, ARefusedConfirmKeepsTheBar) {
  auto panel = openPanel();
  panel->acceptsConfirm = false;
  panel->panelGadget()->confirmAction();
  EXPECT_EQ(panel->confirms, 1);
  advanceTo(now() + 0.25);
  EXPECT_TRUE(panel->panelGadget()->isShowing());
  EXPECT_TRUE(barOnStack(panel));
  EXPECT_EQ(root->panelViewControllerStack().size(), 1u);
  panel->acceptsConfirm = true;
  panel->panelGadget()->confirmAction();
  advanceTo(now() + 0.25);
  EXPECT_FALSE(barOnStack(panel));
}

TEST_F(PanelGadgetTest, ConfirmingAReEditedStepLeavesTheSlotBeforeTheReEditEnds) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  auto step = std::make_shared<PXOriginalFilter>();
  editStack.addFilter(step);
  // The re-edit must begin before the panel is pushed, because the push picks the slot by the
  // state of the edit stack at that moment.
  ASSERT_TRUE(editStack.beginReEditFilter(step));
  auto panel = openPanel(120);
  EXPECT_EQ(root->reEditFilterPanelViewController(), panel) << "pushed to the re-edit slot";
  EXPECT_TRUE(root->panelViewControllerStack().empty());

  fnd::LogCapture log;
  panel->panelGadget()->confirmAction();
  // The order checked here: the panel confirms while the re-edit is still on, and only afterwards
  // does the edit stack leave it and the notification go out.
  EXPECT_TRUE(panel->reEditingAtConfirm) << "the panel's own confirm still sees the re-edit";
  EXPECT_FALSE(editStack.isReEditingFilter());
  EXPECT_EQ(log.countContaining("postNotificationName:com.fotavia.reeditfilterpanelvc.updatefilterpreviewimages"),
            1u);
  EXPECT_EQ(posted, std::vector<std::string>{PXReEditFilterConfirmedNotification});
  advanceTo(now() + 0.25);
  EXPECT_EQ(root->reEditFilterPanelViewController(), nullptr);
  EXPECT_EQ(panel->view()->superview(), nullptr);
  // The edit stack is shared between tests, so the step added above is taken out again.
  editStack.removeUndoFilterAtIndex(0);
}

// A cancelled re-edit posts only the cancelled notification, and both flags of the edit stack are
// down once cancelAction returns.
TEST_F(PanelGadgetTest, CancellingAReEditEndsItAfterThePanel) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  auto step = std::make_shared<PXOriginalFilter>();
  editStack.addFilter(step);
  ASSERT_TRUE(editStack.beginReEditFilter(step));
  auto panel = openPanel(120);
  panel->panelGadget()->cancelAction();
  EXPECT_TRUE(panel->cancellingAtCancel);
  EXPECT_FALSE(editStack.isReEditingFilter());
  EXPECT_FALSE(editStack.isCancellingFilter());
  EXPECT_EQ(posted, std::vector<std::string>{PXPanelCancelledNotification});
  advanceTo(now() + 0.25);
  EXPECT_EQ(root->reEditFilterPanelViewController(), nullptr);
  editStack.removeUndoFilterAtIndex(0);
}

// The panel moves down by its own height but by no more than the bar's 60 points: a 40-point panel
// moves 40 and a 150-point one moves 60. Frame and alpha take their final values at once, without
// waiting for the animation.
TEST_F(PanelGadgetTest, ShowHideSlidesThePanelByAtMostTheBandAndIgnoresQuickTouches) {
  for (const double height : {40.0, 150.0}) {
    auto panel = openPanel(height);
    const auto gadget = panel->panelGadget();
    const auto view = panel->view();
    const double rest = view->frame().minY();
    const double t = now();
    gadget->showHideAction();
    EXPECT_FALSE(gadget->panelViewShow());
    EXPECT_EQ(view->frame().minY(), rest + std::min(height, 60.0)) << height;
    EXPECT_EQ(view->alpha(), 0);
    advanceTo(t + 0.2);
    gadget->showHideAction();  // within 0.25 s: ignored
    EXPECT_FALSE(gadget->panelViewShow());
    // A press exactly 0.25 s after the last accepted one counts again; the one at 0.2 s did not
    // and does not restart the wait.
    advanceTo(t + 0.25);
    gadget->showHideAction();
    EXPECT_TRUE(gadget->panelViewShow());
    EXPECT_EQ(view->frame().minY(), rest);
    EXPECT_EQ(view->alpha(), 1);
    advanceTo(t + 0.5);
    gadget->cancelAction();
    // Lets the cancelled panel leave before the next height opens its own.
    advanceTo(t + 0.75);
  }
}

class ButtonsPanel : public DummyPanel {
 public:
  ButtonsPanel() : DummyPanel(100) {}
  // These five buttons come after the bar's own two, which makes seven. The order of the calls
  // decides the order on the bar, and the test below taps by position.
  void loadPanelGadget() override {
    const auto gadget = panelGadget();
    gadget->addResetButton();
    gadget->addCompareButton();
    gadget->addShowHidePanelButton();
    gadget->addHelpButton();
    gadget->addButtonInternalName_action("save", &DummyPanel::onSave);
  }
};

TEST_F(PanelGadgetTest, TheBarsButtonsReachThePanel) {
  auto panel = std::make_shared<ButtonsPanel>();
  root->pushPanel(panel);
  panel->showPanelGadget();
  advanceTo(0.3);
  const auto bar = panel->panelGadget()->actionBar();
  EXPECT_EQ(bar->frame(), gfx::makeRect(0, 607, 375, 60));
  ASSERT_EQ(bar->scrollView(), nullptr) << "seven 50-point buttons fit";
  // Buttons stand 50 points apart from x 5, in the order added.
  const auto button = [](int i) { return gfx::Point{5 + 50.0 * i + 25, 637}; };
  // Positions 2, 5 and 6 are reset, help and save. Button 2, for example, has its middle at x = 5
  // + 100 + 25 = 130, and y = 637 is halfway down the bar.
  for (int i : {2, 5, 6}) {
    window->handleTouch(0, ui::TouchPhase::Began, button(i));
    window->handleTouch(0, ui::TouchPhase::Ended, button(i));
  }
  // Compare acts on the touch going down and again on its release, so the journal is read between
  // the two phases.
  window->handleTouch(0, ui::TouchPhase::Began, button(3));
  EXPECT_EQ(panel->journal, (std::vector<std::string>{"reset", "help", "save", "compare down"}));
  window->handleTouch(0, ui::TouchPhase::Ended, button(3));
  EXPECT_EQ(panel->journal.back(), "compare up");

  window->handleTouch(0, ui::TouchPhase::Began, button(4));
  window->handleTouch(0, ui::TouchPhase::Ended, button(4));
  EXPECT_FALSE(panel->panelGadget()->panelViewShow()) << "show/hide lowers the panel";
  // Waits past the 0.25 s during which the bar ignores a quick second touch of show/hide.
  advanceTo(0.6);

  window->handleTouch(0, ui::TouchPhase::Began, button(1));
  window->handleTouch(0, ui::TouchPhase::Ended, button(1));
  EXPECT_EQ(panel->cancels, 1);
  EXPECT_EQ(posted, std::vector<std::string>{PXPanelCancelledNotification});
}

TEST_F(PanelGadgetTest, AFullBarScrollsAndResetBringsBackItsFirstButton) {
  class Crowded : public DummyPanel {
   public:
    // Six added buttons and the bar's own two make eight, or 400 points.
    void loadPanelGadget() override {
      const auto gadget = panelGadget();
      gadget->addResetButton();
      gadget->addCompareButton();
      gadget->addButtonInternalName_action("save", &DummyPanel::onSave);
      gadget->addShowHidePanelButton();
      gadget->addButtonInternalName_action("rename", &DummyPanel::onSave);
      gadget->addButtonInternalName_action("delete", &DummyPanel::onSave);
    }
  };
  auto panel = std::make_shared<Crowded>();
  const auto gadget = panel->panelGadget();
  const auto strip = gadget->actionBar()->scrollView();
  ASSERT_NE(strip, nullptr) << "400 points of buttons overflow a 375-point screen";
  // 25 points is what 400 points of buttons exceed the 375-point screen by.
  strip->setContentOffset({25, 0});
  gadget->reset();
  advanceTo(1.0);
  EXPECT_EQ(strip->contentOffset().x, 0);
}

TEST_F(PanelGadgetTest, CompareShowsTheImageBeforeTheToolUntilReleased) {
  auto panel = openPanel();
  const auto before = PXImageWrapper::initWithUIImage(
      gfx::Image::createFromPixels(std::vector<uint8_t>(64, 255).data(), 16, 4, 4, gfx::PixelLayout::RGBX, 1));
  // A clone is a different object, so comparing pointers tells which of the two the preview shows
  // although their pixels are equal.
  const auto after = before->clone();
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(before);
  panel->setImage(after);
  const auto preview = panel->previewViewController()->previewView();
  panel->compareDownAction();
  EXPECT_EQ(preview->imageWrapper(), before);
  const double t = now();
  panel->compareUpAction();
  // The working image comes back 0.2 s after the release: at 0.19 the earlier one still shows.
  advanceTo(t + 0.19);
  EXPECT_EQ(preview->imageWrapper(), before);
  advanceTo(t + 0.2);
  EXPECT_EQ(preview->imageWrapper(), after);
}

}  // namespace
