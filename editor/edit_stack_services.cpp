/*
 * Holds the objects that the shell registers for the edit stack, in one process-wide instance, and
 * maps a drawn number to a panel class name. Setters and getters take the same mutex, and getters
 * return copies, so an object can be used after the lock is released.
 */
#include "editor/edit_stack_services.h"

// The upper bounds are inclusive: 60 gives the first name, 61 and 85 the second, 86 the third. The
// range of n is not checked.
std::string_view shufflePresetPanelClassNameForDraw(int32_t n) {
  if (n <= 60) return PXShufflePresetPanelClassNames[0];
  if (n <= 85) return PXShufflePresetPanelClassNames[1];
  return PXShufflePresetPanelClassNames[2];
}

PXEditStackServices& PXEditStackServices::shared() {
  // Never destroyed: the shell's objects registered here must not be torn
  // down by static destructors after the queues they use are gone.
  static PXEditStackServices* const services = new PXEditStackServices();
  return *services;
}

void PXEditStackServices::setBusyIndicator(std::shared_ptr<PXBusyIndicator> indicator) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyIndicator_ = std::move(indicator);
}

std::shared_ptr<PXBusyIndicator> PXEditStackServices::busyIndicator() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busyIndicator_;
}

void PXEditStackServices::setMainPreview(std::shared_ptr<PXMainPreview> preview) {
  std::lock_guard<std::mutex> lock(mutex_);
  mainPreview_ = std::move(preview);
}

std::shared_ptr<PXMainPreview> PXEditStackServices::mainPreview() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mainPreview_;
}

void PXEditStackServices::registerShuffleProvider(std::string panelClassName, ShuffleProviderFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty factory removes the entry, so no stored factory is empty.
  if (factory) {
    shuffleProviders_[std::move(panelClassName)] = std::move(factory);
  } else {
    shuffleProviders_.erase(panelClassName);
  }
}

PXEditStackServices::ShuffleProviderFactory PXEditStackServices::shuffleProviderFactory(
    std::string_view panelClassName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = shuffleProviders_.find(panelClassName);
  // An unknown name gives an empty factory, which the caller must test for.
  return found == shuffleProviders_.end() ? ShuffleProviderFactory{} : found->second;
}

void PXEditStackServices::removeAllShuffleProviders() {
  std::lock_guard<std::mutex> lock(mutex_);
  shuffleProviders_.clear();
}
