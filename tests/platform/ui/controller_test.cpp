/*
 * Checks which callbacks view controllers and the application object make, and in what order.
 * Screen and RecordingDelegate override the hooks and append one string per call to a Journal,
 * which the tests compare whole, or by its last entry where only the outcome matters. The screens
 * of a test write to the same journal through a pointer, so the calls of parent and child
 * interleave in one sequence. Tests clear it between phases, and the modal test moves time with
 * advanceTo.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "tests/platform/ui/ui_test_util.h"

namespace controller_test {

using gfx::makeRect;
using ui::View;
using Journal = std::vector<std::string>;

class Screen : public ui::ViewController {
 public:
  // The journal is borrowed: it must not be null and must outlive the screen, which notes through
  // it on each callback.
  Screen(std::string name, Journal* journal, bool makesView = true)
      : name_(std::move(name)), journal_(journal), makesView_(makesView) {}
  void loadView() override {
    note("loadView");
    // With makesView_ false no view is set and the base loadView is not called either, so view()
    // has to supply one itself.
    if (makesView_) setView(std::make_shared<View>(makeRect(0, 0, 100, 100)));
  }
  void viewDidLoad() override { note("viewDidLoad"); }
  // The animated flag is kept for this callback alone; the other three drop it, so their entries
  // read the same either way.
  void viewWillAppear(bool animated) override { note(animated ? "willAppear animated" : "willAppear"); }
  void viewDidAppear(bool) override { note("didAppear"); }
  void viewWillDisappear(bool) override { note("willDisappear"); }
  void viewDidDisappear(bool) override { note("didDisappear"); }
  void willMoveToParentViewController(ui::ViewController* parent) override {
    // The entry tells joining from leaving, not which parent it was.
    note(parent ? "willMoveTo parent" : "willMoveTo none");
  }
  void didMoveToParentViewController(ui::ViewController* parent) override {
    note(parent ? "didMoveTo parent" : "didMoveTo none");
  }

 private:
  void note(const std::string& what) { journal_->push_back(name_ + " " + what); }
  std::string name_;
  Journal* journal_;
  bool makesView_;
};

class ControllerTest : public uitest::UiTest {
 protected:
  // GoogleTest builds a new fixture for each test, so the journal starts empty.
  Journal journal;
};

TEST_F(ControllerTest, TheViewLoadsOnFirstUseOnly) {
  auto screen = std::make_shared<Screen>("s", &journal);
  // This has to be asked before view(), since that call does the loading.
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_TRUE(journal.empty());
  auto view = screen->view();
  EXPECT_EQ(screen->view(), view);
  EXPECT_EQ(journal, (Journal{"s loadView", "s viewDidLoad"}));
  EXPECT_EQ(view->viewController(), screen);
  EXPECT_EQ(view->nextResponder(), screen);

  // The capture starts after the first half, so it counts messages from the lazy screen alone. Two
  // view() calls still give one message: the substitute, as large as the main screen, is made once
  // and kept.
  fnd::LogCapture log;
  auto lazy = std::make_shared<Screen>("lazy", &journal, false);
  ASSERT_NE(lazy->view(), nullptr);
  EXPECT_EQ(lazy->view()->bounds().size, ui::mainScreen().size);
  EXPECT_EQ(log.count(), 1u);
}

TEST_F(ControllerTest, AppearanceFollowsTheViewInAndOutOfTheWindow) {
  auto window = makeWindow();
  auto root = std::make_shared<Screen>("root", &journal);
  auto panel = std::make_shared<Screen>("panel", &journal);
  root->addChildViewController(panel);
  root->view()->addSubview(panel->view());
  EXPECT_EQ(panel->parentViewController(), root);
  // Both views are loaded by now, so this drops the loading and parenting entries and leaves only
  // appearance calls to compare.
  journal.clear();

  window->setRootViewController(root);
  // Both "will" calls come before either "did", parent ahead of child each time.
  EXPECT_EQ(journal, (Journal{"root willAppear", "panel willAppear", "root didAppear", "panel didAppear"}));
  // loadView made the view 100 by 100; becoming the root view gives it the window's bounds.
  EXPECT_EQ(root->view()->frame(), window->bounds());
  EXPECT_TRUE(panel->isAppeared());

  journal.clear();
  auto holder = std::make_shared<View>(makeRect(0, 0, 50, 50));
  root->view()->addSubview(holder);
  holder->addSubview(panel->view());  // moved within the window: nothing to tell
  EXPECT_TRUE(journal.empty());
  panel->view()->removeFromSuperview();
  EXPECT_EQ(journal, (Journal{"panel willDisappear", "panel didDisappear"}));
  root->view()->insertSubviewAt(panel->view(), 0);
  EXPECT_EQ(journal.back(), "panel didAppear");

  journal.clear();
  window->setRootViewController(nullptr);
  EXPECT_EQ(journal, (Journal{"root willDisappear", "panel willDisappear", "root didDisappear",
                              "panel didDisappear"}));
}

TEST_F(ControllerTest, ChildrenKeepWeakParents) {
  auto a = std::make_shared<Screen>("a", &journal);
  auto b = std::make_shared<Screen>("b", &journal);
  auto child = std::make_shared<Screen>("child", &journal);
  a->addChildViewController(child);
  b->addChildViewController(child);  // moves
  // The first add gives two entries. The second gives four: the child leaves a completely before
  // it joins b.
  EXPECT_EQ(journal, (Journal{"child willMoveTo parent", "child didMoveTo parent", "child willMoveTo none",
                              "child didMoveTo none", "child willMoveTo parent", "child didMoveTo parent"}));
  EXPECT_TRUE(a->childViewControllers().empty());
  ASSERT_EQ(b->childViewControllers().size(), 1u);
  EXPECT_EQ(child->parentViewController(), b);

  // This drops the last strong reference to b, so the child's weak link reads as null, while the
  // test's own pointer keeps the child alive.
  b.reset();  // the parent goes; the child is not what held it
  EXPECT_EQ(child->parentViewController(), nullptr);
  child->removeFromParentViewController();  // nothing left to leave
}

TEST_F(ControllerTest, ModalPresentationSlidesUpAndDownOnTheClock) {
  auto window = makeWindow();
  auto root = std::make_shared<Screen>("root", &journal);
  window->setRootViewController(root);
  auto sheet = std::make_shared<Screen>("sheet", &journal);
  journal.clear();

  bool presented = false;
  root->presentViewController(sheet, true, [&] { presented = true; });
  EXPECT_EQ(root->presentedViewController(), sheet);
  EXPECT_EQ(sheet->presentingViewController(), root);
  EXPECT_EQ(sheet->view()->window(), window.get());
  EXPECT_EQ(sheet->view()->frame(), window->bounds());  // the model is in place at once
  // The shown frame starts one window height down, just below the bottom edge, while the model
  // frame is already final.
  EXPECT_EQ(sheet->view()->presentationFrame().minY(), window->bounds().height());
  EXPECT_EQ(journal, (Journal{"sheet loadView", "sheet viewDidLoad", "sheet willAppear animated"}));

  fnd::LogCapture log;
  // The sheet is still up, so a second presentation is turned away with one log message.
  root->presentViewController(std::make_shared<Screen>("other", &journal), false);
  EXPECT_EQ(log.count(), 1u);

  // The slide takes 0.3 seconds: unfinished at 0.29, complete at 0.3. The dismissal starts there
  // and so ends at 0.6.
  advanceTo(0.29);
  EXPECT_FALSE(presented);
  advanceTo(0.3);
  EXPECT_TRUE(presented);
  EXPECT_EQ(journal.back(), "sheet didAppear");

  journal.clear();
  bool dismissed = false;
  sheet->dismissViewController(true, [&] { dismissed = true; });  // asks its presenter
  EXPECT_EQ(journal, (Journal{"sheet willDisappear"}));
  advanceTo(0.6);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(journal.back(), "sheet didDisappear");
  // With the view detached and both links cut, the sheet is free again, so the refusal below comes
  // from the missing window.
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(sheet->presentingViewController(), nullptr);

  // A controller outside any window cannot present.
  log.clear();
  auto loose = std::make_shared<Screen>("loose", &journal);
  loose->presentViewController(sheet, false, [&] { FAIL() << "completion of a refused presentation"; });
  EXPECT_EQ(log.count(), 1u);
}

class RecordingDelegate : public ui::ApplicationDelegate {
 public:
  bool didFinishLaunching(ui::Application&) override {
    journal.push_back("launch");
    return true;
  }
  // The leading digits are the ApplicationEvent values; the static_assert in the test pins the
  // first and the last, 0 and 4.
  void willResignActive(ui::Application&) override { journal.push_back("0 willResignActive"); }
  void didEnterBackground(ui::Application&) override { journal.push_back("1 didEnterBackground"); }
  void willEnterForeground(ui::Application&) override { journal.push_back("2 willEnterForeground"); }
  void didBecomeActive(ui::Application&) override { journal.push_back("3 didBecomeActive"); }
  void willTerminate(ui::Application&) override { journal.push_back("4 willTerminate"); }
  bool openURL(ui::Application&, const std::string& url, const std::string& source) override {
    // Noted before the answer is given, so refused URLs appear in the journal too.
    journal.push_back("url " + url + " from " + source);
    return url.starts_with("fb");
  }
  Journal journal;
};

TEST_F(ControllerTest, TheApplicationTellsItsDelegateAConsistentStory) {
  static_assert(int(ui::ApplicationEvent::WillResignActive) == 0 && int(ui::ApplicationEvent::WillTerminate) == 4);
  auto app = ui::Application::create();
  EXPECT_FALSE(app->openURL("fb123://x", "mail"));  // no delegate
  auto delegate = std::make_shared<RecordingDelegate>();
  app->setDelegate(delegate);

  // Launching also activates: it accounts for "launch" and "3 didBecomeActive".
  EXPECT_TRUE(app->launch());
  EXPECT_EQ(app->applicationState(), ui::ApplicationState::Active);
  app->sendEvent(ui::ApplicationEvent::DidBecomeActive);      // already active
  app->sendEvent(ui::ApplicationEvent::DidEnterBackground);   // resigns first
  app->sendEvent(ui::ApplicationEvent::WillEnterForeground);
  app->sendEvent(ui::ApplicationEvent::WillEnterForeground);  // not in the background any more
  app->sendEvent(ui::ApplicationEvent::DidBecomeActive);
  app->sendEvent(ui::ApplicationEvent::DidEnterBackground);
  // Sent from the background, this one event yields two entries, 2 and then 3.
  app->sendEvent(ui::ApplicationEvent::DidBecomeActive);  // comes to the foreground first
  EXPECT_TRUE(app->openURL("fb123://authorize", "browser"));
  EXPECT_FALSE(app->openURL("other://x", "browser"));
  app->sendEvent(ui::ApplicationEvent::WillTerminate);
  // After termination neither this repeat nor the next event reaches the delegate, so "4
  // willTerminate" stays last.
  app->sendEvent(ui::ApplicationEvent::WillTerminate);
  app->sendEvent(ui::ApplicationEvent::WillResignActive);
  EXPECT_EQ(delegate->journal,
            (Journal{"launch", "3 didBecomeActive", "0 willResignActive", "1 didEnterBackground",
                     "2 willEnterForeground", "3 didBecomeActive", "0 willResignActive", "1 didEnterBackground",
                     "2 willEnterForeground", "3 didBecomeActive", "url fb123://authorize from browser",
                     "url other://x from browser", "4 willTerminate"}));
}

}  // namespace
