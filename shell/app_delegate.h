#pragma once
// PXAppDelegate: the application's delegate. Its launch builds the editor:
// the random seed, the five application-event observer lists, every class
// made by name (the launch registration), the sharing framework's
// configuration, the window and the root screen on the GL contexts, the
// status bar, and the rating prompt. It passes each
// application event to the observers registered for it, and hands incoming
// sign-in URLs to the sharing framework.
//
// Observers are held weakly: one that goes away without removing itself is
// passed over. An event is delivered to the observers registered when it
// began; one removed meanwhile is no longer told, one added meanwhile hears
// the next event.
//
// Main thread only. Others reach it through appDelegate().

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rating/rating_prompt.h"
#include "platform/ui/application.h"

class PXRootViewController;
class PXWindow;

enum PXAppEvent : int {
  PXAppEventWillResignActive = 0,
  PXAppEventDidEnterBackground = 1,
  PXAppEventWillEnterForeground = 2,
  PXAppEventDidBecomeActive = 3,
  PXAppEventWillTerminate = 4,
};

// One registration: the observer (weak) and what to do to it.
class PXObserverActionPair {
 public:
  std::weak_ptr<const void> observer;
  std::function<void()> action;
  bool removed = false;
};

// Registers everything the editor makes by name above the shell: panels,
// the screens (history, share, settings), the camera screen, the sharing
// configuration ("PXShareConfigurator") and the shuffle providers. The
// program hands its one registration function to the delegate, which runs it
// at launch after the filters' and the shell's own classes and before
// anything is looked up by name.
using PXLaunchRegistration = std::function<void()>;

class PXAppDelegate : public ui::ApplicationDelegate,
                      public rating::RatingPromptDelegate,
                      public std::enable_shared_from_this<PXAppDelegate> {
 public:
  static constexpr int kEventCount = 5;
  static constexpr const char* kBundleIdentifier = "com.fotavia.Fotavia";
  // The store page the rating prompt would open (there is no store here).
  static constexpr const char* kAppStoreID = "fotavia";

  explicit PXAppDelegate(PXLaunchRegistration registration = {});
  ~PXAppDelegate() override;

  // The launch; always true.
  bool didFinishLaunching(ui::Application& application) override;
  void ratingPromptUserDidChooseToRate() override;
  // Told in the message strip, as the settings screen's rating row tells it.
  void ratingPromptCouldNotOpenRatingPage(const std::string& error, const std::string& address) override;
  // Makes the configuration provider registered as "PXShareConfigurator"
  // and hands it to the sharing framework.
  void installSharingConfiguration();
  void initEventObserverArray();

  // Registers observer for the event: `action` is performed on it (with no
  // argument) each time the event comes. A second registration of the same
  // object for that event keeps the first action ("Observer has been
  // added." logged).
  template <class T>
  void addObserver_action_forEvent(const std::shared_ptr<T>& observer, void (T::*action)(), int event) {
    if (!observer || !action) return;
    std::weak_ptr<T> weak = observer;
    addPair(observer, [weak, action] {
      if (auto target = weak.lock()) ((*target).*action)();
    }, event);
  }
  // "Observer not found." when it is not registered for the event.
  void removeObserver_forEvent(const std::shared_ptr<const void>& observer, int event);
  void sendEventToObservers(int event);
  // The pairs of an event (empty for a number outside 0 to 4).
  std::vector<std::shared_ptr<PXObserverActionPair>> observersForEvent(int event) const;

  void willResignActive(ui::Application& application) override;
  void didEnterBackground(ui::Application& application) override;
  void willEnterForeground(ui::Application& application) override;
  void didBecomeActive(ui::Application& application) override;
  void willTerminate(ui::Application& application) override;
  // Closing the window while the edit, an open tool or a screen over the
  // editor holds work not yet saved asks first (askBeforeClosingWindow) and
  // ends the application only once the person chooses to discard it.
  bool shouldTerminate(ui::Application& application) override;
  // Facebook's sign-in answers (scheme "fb" + its application identifier,
  // and more) and Google+'s (scheme = the bundle identifier, any case) go to
  // the sharing framework, which answers; any other URL is taken as it is.
  bool openURL(ui::Application& application, const std::string& url, const std::string& sourceApplication) override;
  bool application_openURL_sourceApplication_annotation(const std::string& url,
                                                        const std::string& sourceApplication,
                                                        const std::string& annotation);

  const std::shared_ptr<PXWindow>& window() const { return window_; }
  void setWindow(std::shared_ptr<PXWindow> window) { window_ = std::move(window); }
  const std::shared_ptr<PXRootViewController>& rootViewController() const { return rootViewController_; }

 private:
  static bool validEvent(int event, const char* operation);
  void addPair(const std::shared_ptr<const void>& observer, std::function<void()> action, int event);

  PXLaunchRegistration launchRegistration_;
  std::shared_ptr<PXRootViewController> rootViewController_;
  std::array<std::vector<std::shared_ptr<PXObserverActionPair>>, kEventCount> eventObserverArray_;
  std::shared_ptr<PXWindow> window_;
};

// The shared application's delegate when it is a PXAppDelegate, else nullptr.
std::shared_ptr<PXAppDelegate> appDelegate();
