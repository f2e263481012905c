#include "shell/app_delegate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/core_data_manager.h"
#include "filters/register_filters.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/social/sharing.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/screen.h"
#include "shell/message_box.h"
#include "shell/photo_album.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/shell_controllers.h"
#include "shell/shell_services.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/unsaved_edits.h"
#include "shell/window.h"

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool sameObject(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<PXAppDelegate> appDelegate() {
  return std::dynamic_pointer_cast<PXAppDelegate>(ui::Application::shared().delegate());
}

PXAppDelegate::PXAppDelegate(PXLaunchRegistration registration) : launchRegistration_(std::move(registration)) {}
PXAppDelegate::~PXAppDelegate() = default;

bool PXAppDelegate::didFinishLaunching(ui::Application& application) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  initEventObserverArray();
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.declareRule("RightHandedness", fnd::UserDefaults::boolRule());
  defaults.declareRule("SaveOriginal", fnd::UserDefaults::boolRule());
  defaults.registerDefaults({{"RightHandedness", true}});

  // Every class made by name, before the first look-up: the sharing
  // configuration below is one of them.
  registerAllFilterClasses();
  registerShellClasses();
  if (launchRegistration_) launchRegistration_();
  installSharingConfiguration();
  installShellServices();

  // Saves that a kill interrupted leave their temporary files behind.
  for (const auto& folder : {fnd::configRoot(), fnd::homeRoot(), fnd::documentsRoot(), photoAlbumFolder()}) {
    fnd::removeStaleTemporaryFiles(folder);
  }

  auto window = std::make_shared<PXWindow>();
  setWindow(window);
  setApplicationWindow(window);
  window->setBackgroundColor(gfx::Color::white(1));

  rootViewController_ = std::make_shared<PXRootViewController>();
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  PXShellControllers::shared().setRootViewController(rootViewController_);
  // Loading the root view builds the GL preview view: the contexts come
  // first (the host may have made them already), unless the program starts
  // them once its first screen is shown.
  if (!manager.UIGLContext() && !manager.glStartsLater()) manager.initOpenGLES();
  window->setRootViewController(rootViewController_);
  window->makeKeyAndVisible();
  application.setStatusBarHidden(true);
  // What the settings tell (a value ignored, a damaged file kept aside),
  // also what they told while the launch read them.
  fnd::UserDefaults::setNoticeHandler([](const std::string& message) {
    dispatch::mainQueue()->async([message] { PXMessageNotificationBox::sharedSingleton().showMessage(message); });
  });

  rating::RatingPrompt& prompt = rating::RatingPrompt::shared();
  prompt.setAppStoreID(kAppStoreID);
  prompt.setDelegate(std::static_pointer_cast<rating::RatingPromptDelegate>(shared_from_this()));
  prompt.setDaysUntilPrompt(0);
  prompt.setUsesUntilPrompt(3);
  prompt.setSignificantEventsUntilPrompt(-1);
  prompt.setTimeBeforeReminding(2);
  prompt.setDebug(false);
  prompt.setOpenInAppStore(true);
  // The alert holds two buttons: declining and rating. Not answering is
  // a reminder.
  prompt.setPresenter([](const std::string& title, const std::string& message,
                         const std::vector<std::string>& buttons, std::function<void(int)> answer) {
    auto alert = std::make_shared<ui::AlertView>(
        title, message, buttons.at(rating::RatingPrompt::kNoThanks), buttons.at(rating::RatingPrompt::kRateNow),
        [answer](ui::AlertView&, int index) {
          answer(index == 1 ? rating::RatingPrompt::kRateNow : rating::RatingPrompt::kNoThanks);
        });
    if (!alert->show()) answer(rating::RatingPrompt::kRemindLater);
  });
  prompt.appLaunched(true);
  return true;
}

void PXAppDelegate::ratingPromptUserDidChooseToRate() { fnd::log("The user chose to rate Fotavia."); }

void PXAppDelegate::ratingPromptCouldNotOpenRatingPage(const std::string& error, const std::string& address) {
  PXMessageNotificationBox::sharedSingleton().showMessage(ratingPageNotOpenedMessage(error, address));
}

void PXAppDelegate::installSharingConfiguration() {
  auto provider = fnd::ClassRegistry<social::ConfigurationProvider>::shared().make("PXShareConfigurator");
  if (!provider) fnd::log("installSharingConfiguration: no PXShareConfigurator, the framework's defaults apply");
  social::SharingFramework::shared().setConfiguration(std::move(provider));
}

void PXAppDelegate::initEventObserverArray() {
  for (auto& list : eventObserverArray_) list.clear();
}

bool PXAppDelegate::validEvent(int event, const char* operation) {
  if (event >= 0 && event < kEventCount) return true;
  fnd::logf("%s: no application event %d", operation, event);
  return false;
}

void PXAppDelegate::addPair(const std::shared_ptr<const void>& observer, std::function<void()> action, int event) {
  if (!validEvent(event, "addObserver")) return;
  auto& list = eventObserverArray_[static_cast<size_t>(event)];
  for (const auto& pair : list) {
    if (sameObject(pair->observer, observer)) {
      fnd::log("Observer has been added.");
      return;
    }
  }
  auto pair = std::make_shared<PXObserverActionPair>();
  pair->observer = observer;
  pair->action = std::move(action);
  list.push_back(std::move(pair));
}

void PXAppDelegate::removeObserver_forEvent(const std::shared_ptr<const void>& observer, int event) {
  if (!validEvent(event, "removeObserver")) return;
  auto& list = eventObserverArray_[static_cast<size_t>(event)];
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& pair) {
    return sameObject(pair->observer, observer);
  });
  if (it == list.end()) {
    fnd::log("Observer not found.");
    return;
  }
  (*it)->removed = true;  // a delivery under way skips it
  list.erase(it);
}

void PXAppDelegate::sendEventToObservers(int event) {
  if (!validEvent(event, "sendEventToObservers")) return;
  // Observers may register or leave while they are told.
  const auto snapshot = eventObserverArray_[static_cast<size_t>(event)];
  for (const auto& pair : snapshot) {
    if (pair->removed || pair->observer.expired()) continue;
    pair->action();
  }
}

std::vector<std::shared_ptr<PXObserverActionPair>> PXAppDelegate::observersForEvent(int event) const {
  if (event < 0 || event >= kEventCount) return {};
  return eventObserverArray_[static_cast<size_t>(event)];
}

void PXAppDelegate::willResignActive(ui::Application&) { sendEventToObservers(PXAppEventWillResignActive); }

void PXAppDelegate::didEnterBackground(ui::Application&) { sendEventToObservers(PXAppEventDidEnterBackground); }

void PXAppDelegate::willEnterForeground(ui::Application&) {
  sendEventToObservers(PXAppEventWillEnterForeground);
  rating::RatingPrompt::shared().appEnteredForeground(true);
}

void PXAppDelegate::didBecomeActive(ui::Application&) {
  sendEventToObservers(PXAppEventDidBecomeActive);
  social::SharingFramework::shared().facebookHandleDidBecomeActive();
}

void PXAppDelegate::willTerminate(ui::Application&) {
  sendEventToObservers(PXAppEventWillTerminate);
  // Nothing the person asked to keep is lost with the process: a camera
  // photo on its way to the album gets there first.
  if (const auto toolbar = PXShellControllers::shared().topToolbarViewController()) {
    toolbar->finishAlbumWritesBeforeExit();
    // An open camera stops streaming before the program's queues end.
    if (const auto camera = std::dynamic_pointer_cast<PXImagePickerScreen>(toolbar->cameraViewController())) {
      camera->stopForExit();
    }
  }
  // An open tool panel goes now: its render filter's GL objects are let go
  // on the render queue, which takes no more work once the queues end.
  if (const auto root = PXShellControllers::shared().rootViewController()) root->letGoOfPanels();
  social::SharingFramework::shared().facebookHandleWillTerminate();
}

bool PXAppDelegate::shouldTerminate(ui::Application& application) {
  std::weak_ptr<ui::Responder> weak = application.weak_from_this();
  return askBeforeClosingWindow([weak] {
    if (auto app = std::static_pointer_cast<ui::Application>(weak.lock())) app->terminate();
  });
}

bool PXAppDelegate::openURL(ui::Application&, const std::string& url, const std::string& sourceApplication) {
  return application_openURL_sourceApplication_annotation(url, sourceApplication, "");
}

bool PXAppDelegate::application_openURL_sourceApplication_annotation(const std::string& url,
                                                                      const std::string& sourceApplication,
                                                                      const std::string& annotation) {
  social::SharingFramework& framework = social::SharingFramework::shared();
  const std::string scheme = social::schemeOfURL(url);
  // Without an identifier "fb" alone would claim every scheme that starts so.
  const std::string facebookAppId = framework.configuration().facebookAppId();
  if (!facebookAppId.empty() && scheme.starts_with("fb" + facebookAppId)) {
    return framework.facebookHandleOpenURL(url, sourceApplication);
  }
  if (!scheme.empty() && equalsIgnoringCase(scheme, kBundleIdentifier)) {
    return framework.googlePlusHandleURL(url, sourceApplication, annotation);
  }
  return true;
}
