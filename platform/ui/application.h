#pragma once
// ui::Application: the process's application object. It tells its delegate
// of the launch, of the five application events and of incoming URLs, runs
// the main run loop on the one clock (platform/dispatch) and knows the key
// window. It is the last responder of every touch.
//
// The hosts drive it: launch() once the window system is up, sendEvent()
// when the application loses or regains the foreground, openURL() for a URL
// handed over, terminate() to quit. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/device.h"
#include "platform/ui/responder.h"

namespace ui {

class Application;
class Window;

// The values are the observer-list indexes the editor uses.
enum class ApplicationEvent : int {
  WillResignActive = 0,
  DidEnterBackground = 1,
  WillEnterForeground = 2,
  DidBecomeActive = 3,
  WillTerminate = 4,
};

enum class ApplicationState { Inactive, Active, Background };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The launch: make the window and the root controller here. The answer is
  // what launch() returns.
  virtual bool didFinishLaunching(Application& application) {
    (void)application;
    return true;
  }
  virtual void willResignActive(Application& application) { (void)application; }
  virtual void didEnterBackground(Application& application) { (void)application; }
  virtual void willEnterForeground(Application& application) { (void)application; }
  virtual void didBecomeActive(Application& application) { (void)application; }
  virtual void willTerminate(Application& application) { (void)application; }
  // The person asks to quit (closes the window). False keeps the application
  // running: the delegate then asks the person and calls terminate() itself
  // if they confirm.
  virtual bool shouldTerminate(Application& application) {
    (void)application;
    return true;
  }
  // Whether the URL was taken.
  virtual bool openURL(Application& application, const std::string& url, const std::string& sourceApplication) {
    (void)application;
    (void)url;
    (void)sourceApplication;
    return false;
  }
};

class Application : public Responder {
 public:
  // The process's application.
  static Application& shared();
  // A separate application object (for tests of delegate traffic); windows
  // still hand their unhandled touches to shared().
  static std::shared_ptr<Application> create();
  ~Application() override;

  // The application holds its delegate.
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

  // didFinishLaunching, then DidBecomeActive. Returns the delegate's answer
  // (true without a delegate).
  bool launch();
  // Moves the state on and tells the delegate, which thus always sees a
  // consistent sequence: an event that does not fit the state is ignored
  // (becoming active while active, resigning while not active, entering the
  // foreground while not in the background), a missing step is filled in
  // (entering the background while active resigns first; becoming active from
  // the background enters the foreground first), and WillTerminate is told
  // once, with nothing after it.
  void sendEvent(ApplicationEvent event);
  ApplicationState applicationState() const { return state_; }
  // Hands an incoming URL to the delegate; false without one.
  bool openURL(const std::string& url, const std::string& sourceApplication);

  // Serves the main queue (timers, delayed work, posted blocks, the hosts'
  // input) until terminate(), the device's orientation notifications
  // running meanwhile. Returns 0.
  int run();
  // Sends WillTerminate and makes run() return.
  void terminate();
  // A quit the person asked for: terminate(), unless the delegate's
  // shouldTerminate holds it. Whether the application terminated now.
  bool requestTermination();
  bool isTerminated() const { return terminated_; }

  // The window made key by makeKeyAndVisible (nullptr once it has gone).
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  // The orientation the interface stands in: portrait until the device is
  // turned while its orientation notifications run (ui::Device).
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(InterfaceOrientation orientation) { statusBarOrientation_ = orientation; }

 private:
  Application();

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool terminated_ = false;
  std::weak_ptr<Window> keyWindow_;
  bool statusBarHidden_ = false;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
};

}  // namespace ui
