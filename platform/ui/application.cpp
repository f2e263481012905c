/*
 * Carries an application object from launch to quit: launch() tells the delegate and then
 * activates, run() serves the main queue, and terminate() sends the last event and stops that
 * queue. State changes go through sendEvent(), which sets state_ before it calls the delegate, so
 * a delegate that asks for the state sees the new one. sendEvent() and requestTermination() hold
 * the application and the delegate in locals while they call out, since the callee may drop
 * either.
 */
#include "platform/ui/application.h"

#include "platform/dispatch/main_loop.h"
#include "platform/ui/window.h"

namespace ui {

Application::Application() = default;
Application::~Application() = default;

Application& Application::shared() {
  static const std::shared_ptr<Application> application = create();
  return *application;
}

// The constructor is private and std::make_shared cannot reach it, hence the plain new. A
// shared_ptr must own the object, because launch() and sendEvent() call shared_from_this().
std::shared_ptr<Application> Application::create() { return std::shared_ptr<Application>(new Application()); }

bool Application::launch() {
  auto keep = shared_from_this();
  const bool launched = delegate_ ? delegate_->didFinishLaunching(*this) : true;
  // Sent whatever the delegate answered; a false answer only reaches the caller as the return
  // value.
  sendEvent(ApplicationEvent::DidBecomeActive);
  return launched;
}

void Application::sendEvent(ApplicationEvent event) {
  if (terminated_) return;
  auto keep = shared_from_this();
  // The delegate is held while it is told, in case it lets itself go.
  std::shared_ptr<ApplicationDelegate> delegate = delegate_;
  switch (event) {
    case ApplicationEvent::WillResignActive:
      if (state_ != ApplicationState::Active) return;
      state_ = ApplicationState::Inactive;
      if (delegate) delegate->willResignActive(*this);
      return;
    case ApplicationEvent::DidEnterBackground:
      if (state_ == ApplicationState::Background) return;
      // The nested call takes the state to Inactive and tells the delegate, so from Active it
      // hears willResignActive and then didEnterBackground.
      if (state_ == ApplicationState::Active) sendEvent(ApplicationEvent::WillResignActive);
      state_ = ApplicationState::Background;
      if (delegate) delegate->didEnterBackground(*this);
      return;
    case ApplicationEvent::WillEnterForeground:
      if (state_ != ApplicationState::Background) return;
      state_ = ApplicationState::Inactive;
      if (delegate) delegate->willEnterForeground(*this);
      return;
    case ApplicationEvent::DidBecomeActive:
      if (state_ == ApplicationState::Active) return;
      if (state_ == ApplicationState::Background) sendEvent(ApplicationEvent::WillEnterForeground);
      state_ = ApplicationState::Active;
      if (delegate) delegate->didBecomeActive(*this);
      return;
    case ApplicationEvent::WillTerminate:
      // Set before the delegate is told, so an event sent from within willTerminate() stops at the
      // check at the top.
      terminated_ = true;
      if (delegate) delegate->willTerminate(*this);
      return;
  }
}

bool Application::openURL(const std::string& url, const std::string& sourceApplication) {
  std::shared_ptr<ApplicationDelegate> delegate = delegate_;
  return delegate ? delegate->openURL(*this, url, sourceApplication) : false;
}

int Application::run() {
  Device& device = Device::current();
  device.beginGeneratingDeviceOrientationNotifications();
  dispatch::run();
  device.endGeneratingDeviceOrientationNotifications();
  return 0;
}

bool Application::requestTermination() {
  if (terminated_) return true;
  auto keep = shared_from_this();
  std::shared_ptr<ApplicationDelegate> delegate = delegate_;
  if (delegate && !delegate->shouldTerminate(*this)) return false;
  terminate();
  return true;
}

void Application::terminate() {
  sendEvent(ApplicationEvent::WillTerminate);
  dispatch::quit();
}

}  // namespace ui
