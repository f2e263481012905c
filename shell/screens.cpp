/*
 * Turns a class name into a shown screen; the local pointer ends with the call, so an open screen
 * needs another owner.
 */
#include "shell/screens.h"

#include <string>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

bool showScreenNamed(std::string_view className) {
  const auto screen = fnd::ClassRegistry<PXShowableScreen>::shared().make(className);
  if (!screen) {
    fnd::logf("menus: no %s yet", std::string(className).c_str());
    return false;
  }
  screen->show();
  return true;
}
