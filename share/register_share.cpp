/*
 * Ties class names to factory lambdas, so that code holding only a name can ask for the share
 * sheet, the settings screen or the sharing configuration. Each factory calls std::make_shared
 * when it is run, so registering builds no object.
 */
#include "share/register_share.h"

#include <memory>

#include "platform/foundation/class_registry.h"
#include "platform/social/sharers.h"
#include "share/setting_view_controller.h"
#include "share/share_configurator.h"
#include "share/share_view_controller.h"

void registerShareClasses() {
  social::registerSharerClasses();
  // Read before the settings screen is first made.
  PXSettingViewController::registerDefaults();
  auto& screens = fnd::ClassRegistry<PXShowableScreen>::shared();
  screens.add("PXShareViewController", [] { return std::make_shared<PXShareViewController>(); });
  screens.add("PXSettingViewController", [] { return std::make_shared<PXSettingViewController>(); });
  fnd::ClassRegistry<social::ConfigurationProvider>::shared().add(
      "PXShareConfigurator", [] { return std::make_shared<PXShareConfigurator>(); });
}
