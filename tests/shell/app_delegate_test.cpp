// The application delegate: the launch, the application events and their
// observers, and incoming URLs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/edit_stack_services.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/rating/rating_prompt.h"
#include "platform/social/sharing.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/panel_view_controller.h"
#include "shell/screens.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace app_delegate_test {

// Everything the delegate tells the outside, in order.
std::vector<std::string> journal;

// The two URL handlers note the call and then return the base class's own answer, so a test sees
// both who was asked and what the real code replied. The two lifecycle handlers only note the
// call; the base versions do not run.
class RecordingFramework : public social::SharingFramework {
 public:
  bool facebookHandleOpenURL(const std::string& url, const std::string& source) override {
    journal.push_back("facebook " + url);
    return SharingFramework::facebookHandleOpenURL(url, source);
  }
  void facebookHandleDidBecomeActive() override { journal.push_back("facebook active"); }
  void facebookHandleWillTerminate() override { journal.push_back("facebook terminate"); }
  bool googlePlusHandleURL(const std::string& url, const std::string& source, const std::string& a) override {
    journal.push_back("google+ " + url);
    return SharingFramework::googlePlusHandleURL(url, source, a);
  }
};

// Both overrides replace the base behaviour with a journal entry whose wording depends on the
// flag, so a test can tell which value the delegate passed. The settings getters are not
// overridden, which lets the launch test read back what the launch configured.
class RecordingPrompt : public rating::RatingPrompt {
 public:
  void appLaunched(bool can) override { journal.push_back(can ? "rating launch" : "rating launch quiet"); }
  void appEnteredForeground(bool can) override { journal.push_back(can ? "rating foreground" : "rating quiet"); }
};

class TestShareConfigurator : public social::ConfigurationProvider {
 public:
  std::string appName() const override { return "Fotavia"; }
};

// An observer that writes its name on being told. Two different actions on one object make it
// possible to see which of them a registration kept.
class Watcher {
 public:
  explicit Watcher(std::string name) : name_(std::move(name)) {}
  void told() { journal.push_back(name_); }
  void toldOtherwise() { journal.push_back(name_ + " otherwise"); }
  std::function<void()> onTold;
  // The name is journalled before the hook runs, so it stands ahead of anything the hook causes.
  // The check is needed because calling an empty std::function throws.
  void toldAndAct() {
    told();
    if (onTold) onTold();
  }

 private:
  std::string name_;
};

class AppDelegateTest : public EngineGLTest {
 protected:
  // Fixture members are built before SetUp runs, so FOTAVIA_HOME already names the temporary
  // directory when the defaults are reloaded. The recorders have to be installed as the shared
  // instances before any test drives the delegate.
  void SetUp() override {
    EngineGLTest::SetUp();
    fnd::UserDefaults::shared().reload();
    journal.clear();
    social::SharingFramework::setShared(framework);
    rating::RatingPrompt::setShared(prompt);
    delegate = std::make_shared<PXAppDelegate>();
    // Most tests call the delegate's handlers directly without launching, so the observer lists
    // are set up here.
    delegate->initEventObserverArray();
  }
  // The shared instances outlive a single test, so the recorders are taken out again; otherwise
  // later tests would write into this journal.
  void TearDown() override {
    social::SharingFramework::setShared(nullptr);
    rating::RatingPrompt::setShared(nullptr);
    fnd::UserDefaults::shared().reload();
  }

  // Must stay declared before homeEnv_, whose initialiser reads this path. Destruction runs in
  // reverse, so the variable's scope ends while the directory object still exists.
  testsupport::TempDir home_;
  ScopedEnv homeEnv_{"FOTAVIA_HOME", home_.path().string()};
  std::shared_ptr<RecordingFramework> framework = std::make_shared<RecordingFramework>();
  std::shared_ptr<RecordingPrompt> prompt = std::make_shared<RecordingPrompt>();
  std::shared_ptr<PXAppDelegate> delegate;
  std::shared_ptr<ui::Application> app = ui::Application::create();
};

TEST_F(AppDelegateTest, LaunchBuildsTheEditorAndConfiguresTheServices) {
  dispatch::ScopedVirtualClock clock;
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  // Registered before the launch, which looks the configurator up by this name; the app name
  // checked below shows that it was found.
  fnd::registerClass<social::ConfigurationProvider, TestShareConfigurator>("PXShareConfigurator");
  app->setDelegate(delegate);
  ASSERT_TRUE(app->launch());

  ASSERT_NE(delegate->window(), nullptr);
  EXPECT_EQ(applicationWindow(), delegate->window());
  EXPECT_EQ(delegate->window()->backgroundColor(), gfx::Color::white(1));
  EXPECT_EQ(delegate->window()->frame(), gfx::makeRect(0, 0, 375, 667));
  ASSERT_NE(delegate->rootViewController(), nullptr);
  EXPECT_EQ(PXShellControllers::shared().rootViewController(), delegate->rootViewController());
  EXPECT_EQ(delegate->rootViewController()->view()->window(), delegate->window().get());
  EXPECT_TRUE(app->isStatusBarHidden());
  EXPECT_TRUE(fnd::UserDefaults::shared().getBool("RightHandedness"));
  EXPECT_EQ(framework->configuration().appName(), "Fotavia");

  // These values are read from the recorder installed in SetUp, so they show that the launch
  // configured the shared prompt rather than one of its own.
  EXPECT_EQ(prompt->usesUntilPrompt(), 3);
  EXPECT_EQ(prompt->daysUntilPrompt(), 0);
  EXPECT_EQ(prompt->significantEventsUntilPrompt(), -1);
  EXPECT_EQ(prompt->timeBeforeReminding(), 2);
  EXPECT_TRUE(prompt->openInAppStore());
  EXPECT_FALSE(prompt->debug());
  EXPECT_EQ(journal, (std::vector<std::string>{"rating launch", "facebook active"}))
      << "the prompt hears of the launch; becoming active follows it";

  // Capturing starts only here, so lines logged during the launch do not count towards the single
  // one expected.
  fnd::LogCapture log;
  delegate->ratingPromptUserDidChooseToRate();
  EXPECT_EQ(log.count(), 1u);

  // The indicator, the root controller and the application window are reached through process-wide
  // accessors, so they are reset for the next test. The clock is advanced while the virtual one is
  // still in scope, letting work due within that second run now.
  ActivityIndicator::currentIndicator()->hide();
  clock->advance(1.0);
  PXShellControllers::shared().setRootViewController(nullptr);
  setApplicationWindow(nullptr);
}

// What a later family registers in the program's launch registration.
class LaunchConfigurator : public social::ConfigurationProvider {
 public:
  std::string appName() const override { return "Fotavia from the launch registration"; }
};
class LaunchScreen : public PXShowableScreen {
 public:
  void show() override { journal.push_back("launch screen shown"); }
};
class LaunchPanel : public PXPanelViewController {};
class LaunchShuffle : public PXShuffleProvider {
 public:
  void shuffle(PXImageWrapper&) override {}
};

TEST_F(AppDelegateTest, EverythingTheLaunchRegistrationAddsIsFoundByTheLaunch) {
  dispatch::ScopedVirtualClock clock;
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  const std::string shuffleName(PXShuffleOverlayPanelClassNames[0]);
  int runs = 0;
  // This delegate replaces the fixture's and takes a registration callback. The lambda captures
  // locals by reference while the delegate is a fixture member that outlives them, so the launch
  // has to happen inside this body.
  delegate = std::make_shared<PXAppDelegate>([&] {
    ++runs;
    // The previous test registers another class under the same name. When both run in one process,
    // the name expected below holds only if the later registration replaces the earlier.
    fnd::registerClass<social::ConfigurationProvider, LaunchConfigurator>("PXShareConfigurator");
    fnd::registerClass<PXShowableScreen, LaunchScreen>("PXLaunchTestViewController");
    fnd::registerClass<PXPanelViewController, LaunchPanel>("PXLaunchTestPanelViewController");
    PXEditStackServices::shared().registerShuffleProvider(shuffleName,
                                                          [] { return std::make_shared<LaunchShuffle>(); });
  });
  app->setDelegate(delegate);
  ASSERT_TRUE(app->launch());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(framework->configuration().appName(), "Fotavia from the launch registration")
      << "the sharing configuration is looked up after the registration";
  EXPECT_TRUE(showScreenNamed("PXLaunchTestViewController"));
  EXPECT_EQ(journal.back(), "launch screen shown");
  // The short name is expanded to the registered one: "launchTest" gains a capital, the PX prefix
  // and the PanelViewController suffix. The cast proves that the registered class was built, not
  // some fallback.
  EXPECT_NE(std::dynamic_pointer_cast<LaunchPanel>(
                PXPanelViewController::createPanelViewControllerFromInternalName("launchTest")),
            nullptr);
  // An assertion that stops the test, because the next line calls the factory and an empty
  // std::function would throw.
  ASSERT_TRUE(PXEditStackServices::shared().shuffleProviderFactory(shuffleName));
  EXPECT_NE(PXEditStackServices::shared().shuffleProviderFactory(shuffleName)(), nullptr);

  // The services object is shared, so an empty factory overwrites this test's one under the same
  // name.
  PXEditStackServices::shared().registerShuffleProvider(shuffleName, {});
  ActivityIndicator::currentIndicator()->hide();
  clock->advance(1.0);
  PXShellControllers::shared().setRootViewController(nullptr);
  setApplicationWindow(nullptr);
}

TEST_F(AppDelegateTest, EachEventReachesItsObserversInOrderThenTheServices) {
  auto a = std::make_shared<Watcher>("a");
  auto b = std::make_shared<Watcher>("b");
  delegate->addObserver_action_forEvent(a, &Watcher::told, PXAppEventWillEnterForeground);
  delegate->addObserver_action_forEvent(b, &Watcher::told, PXAppEventWillEnterForeground);
  delegate->addObserver_action_forEvent(a, &Watcher::told, PXAppEventDidBecomeActive);
  delegate->addObserver_action_forEvent(b, &Watcher::told, PXAppEventWillTerminate);

  // Neither event has an observer here, and neither is passed on to the rating prompt or the
  // sharing framework, so the journal stays empty.
  delegate->willResignActive(*app);
  delegate->didEnterBackground(*app);
  EXPECT_TRUE(journal.empty());
  delegate->willEnterForeground(*app);
  // Observers are told in the order they were added and the service comes last. Each event keeps
  // its own list: b is absent from the next check because it never registered for becoming active.
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "rating foreground"}));
  journal.clear();
  delegate->didBecomeActive(*app);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "facebook active"}));
  journal.clear();
  delegate->willTerminate(*app);
  EXPECT_EQ(journal, (std::vector<std::string>{"b", "facebook terminate"}));
}

TEST_F(AppDelegateTest, ADuplicateKeepsItsFirstActionAndAFreedObserverIsSkipped) {
  auto a = std::make_shared<Watcher>("a");
  auto gone = std::make_shared<Watcher>("gone");
  auto c = std::make_shared<Watcher>("c");
  fnd::LogCapture log;
  delegate->addObserver_action_forEvent(a, &Watcher::told, PXAppEventDidBecomeActive);
  delegate->addObserver_action_forEvent(gone, &Watcher::told, PXAppEventDidBecomeActive);
  delegate->addObserver_action_forEvent(c, &Watcher::told, PXAppEventDidBecomeActive);
  // Same observer and event with another action: the call is refused with a log line, and the
  // first action stays. That is why "a" and not "a otherwise" is expected later.
  delegate->addObserver_action_forEvent(a, &Watcher::toldOtherwise, PXAppEventDidBecomeActive);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Observer has been added."});
  // Drops the last strong reference, so the delegate must not be keeping its observers alive.
  gone.reset();
  // A new object may take the freed one's address: it is not the freed one.
  auto newcomer = std::make_shared<Watcher>("newcomer");
  delegate->addObserver_action_forEvent(newcomer, &Watcher::told, PXAppEventDidBecomeActive);

  delegate->sendEventToObservers(PXAppEventDidBecomeActive);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "c", "newcomer"}));
  // The four are a, gone, c and newcomer: the refused duplicate added nothing, and the pair of the
  // freed observer still counts although it was skipped.
  EXPECT_EQ(delegate->observersForEvent(PXAppEventDidBecomeActive).size(), 4u) << "pairs are not removed by sending";

  log.clear();
  // The first removal succeeds silently. The second finds c already gone, and the third fails
  // because a is registered for a different event, so three calls give two lines.
  delegate->removeObserver_forEvent(c, PXAppEventDidBecomeActive);
  delegate->removeObserver_forEvent(c, PXAppEventDidBecomeActive);
  delegate->removeObserver_forEvent(a, PXAppEventWillTerminate);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Observer not found.", "Observer not found."}));
}

TEST_F(AppDelegateTest, ObserversMayComeAndGoWhileAnEventIsDelivered) {
  auto a = std::make_shared<Watcher>("a");
  auto b = std::make_shared<Watcher>("b");
  auto late = std::make_shared<Watcher>("late");
  // a removes b and registers late while it is told.
  a->onTold = [&] {
    delegate->removeObserver_forEvent(b, PXAppEventWillResignActive);
    delegate->addObserver_action_forEvent(late, &Watcher::told, PXAppEventWillResignActive);
  };
  delegate->addObserver_action_forEvent(a, &Watcher::toldAndAct, PXAppEventWillResignActive);
  delegate->addObserver_action_forEvent(b, &Watcher::told, PXAppEventWillResignActive);
  // Delivery has to notice a removal made midway yet stop at the observers present when it began:
  // b is dropped before its turn, and late is on the list but not told.
  delegate->sendEventToObservers(PXAppEventWillResignActive);
  EXPECT_EQ(journal, std::vector<std::string>{"a"}) << "b left before its turn; late hears the next one";
  journal.clear();
  // Without this the second round would run the hook again, repeating the removal of b and the
  // adding of late.
  a->onTold = nullptr;
  delegate->sendEventToObservers(PXAppEventWillResignActive);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "late"}));
}

TEST_F(AppDelegateTest, AnEventOutsideTheFiveIsIgnoredWithALogLine) {
  auto a = std::make_shared<Watcher>("a");
  fnd::LogCapture log;
  // The values sit just below the valid range, just past its end and far beyond it.
  for (const int event : {-1, 5, 1000}) {
    delegate->addObserver_action_forEvent(a, &Watcher::told, event);
    delegate->sendEventToObservers(event);
    delegate->removeObserver_forEvent(a, event);
  }
  EXPECT_TRUE(journal.empty());
  // Three values times three calls: adding, sending and removing each log one line.
  EXPECT_EQ(log.count(), 9u);
}

TEST_F(AppDelegateTest, SignInURLsGoToTheirServiceAndOthersAreTaken) {
  // With this identifier the Facebook prefix is "fb123", so "fb12" falls short of it while
  // "fb123x" matches. The Google+ scheme instead has to match as a whole but in any case, which is
  // why the ".x" variant goes unheard.
  fnd::UserDefaults::shared().setString("SharingFacebookAppID", "123");
  const struct {
    const char* url;
    const char* heard;  // "" for nobody
  } cases[] = {
      {"fb123://authorize#access_token=t", "facebook"},
      {"fb123x://authorize#access_token=t", "facebook"},  // a prefix is enough
      {"fb12://authorize", ""},
      {"FB123://authorize", ""},  // the prefix is case-sensitive
      {"com.fotavia.Fotavia:/oauth2callback?code=1", "google+"},
      {"COM.FOTAVIA.FOTAVIA:/oauth2callback?code=1", "google+"},
      {"com.fotavia.Fotavia.x:/oauth2callback", ""},
      {"mailto:someone@example.org", ""},
      {"not a url", ""},
  };
  for (const auto& c : cases) {
    journal.clear();
    const bool taken = delegate->openURL(*app, c.url, "source");
    // An empty string marks a URL that no service should hear of. Only for those is the answer
    // checked here, since a claimed URL returns whatever its service says.
    if (*c.heard) {
      ASSERT_EQ(journal.size(), 1u) << c.url;
      EXPECT_EQ(journal[0], std::string(c.heard) + " " + c.url);
    } else {
      EXPECT_TRUE(journal.empty()) << c.url;
      EXPECT_TRUE(taken) << c.url << ": a URL nobody claims is taken";
    }
  }
  // The sharer's own answer is what the delegate answers.
  EXPECT_FALSE(delegate->openURL(*app, "fb123x://authorize", ""));

  // Without an identifier no scheme is Facebook's, not even "fb" alone.
  fnd::UserDefaults::shared().setString("SharingFacebookAppID", "");
  journal.clear();
  // Both URLs begin with "fb", which is all that would remain of the prefix with an empty
  // identifier. They must therefore be treated as unclaimed: taken, with nothing in the journal.
  for (const char* url : {"fb://authorize", "fb123://authorize#access_token=t"}) {
    EXPECT_TRUE(delegate->openURL(*app, url, ""));
  }
  EXPECT_TRUE(journal.empty());
}

}  // namespace
