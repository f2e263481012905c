#include "shell/new_path_manager.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "engine/filter_io_manager.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "shell/panel_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/tool_menus.h"

namespace {

// A DIY filter's path ends in the filter's name, which may hold dots of
// its own: everything after this prefix is one word.
constexpr std::string_view kDIYFilterPrefix = "filter.DIYFilter.";

// The words of a dotted path, as views into it.
std::vector<std::string_view> wordsOf(std::string_view path) {
  std::vector<std::string_view> words;
  if (path.starts_with(kDIYFilterPrefix)) {
    return {path.substr(0, 6), path.substr(7, 9), path.substr(kDIYFilterPrefix.size())};
  }
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    words.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return words;
}

// The paths a mark can stand on: each menu group, each tool of a group,
// and, where `withDIYFilters`, each saved DIY filter (by the name its item
// carries, its file's name): the folder is walked only for a list that
// marks one.
std::unordered_set<std::string> existingPaths(bool withDIYFilters) {
  std::unordered_set<std::string> paths;
  for (const std::string& group : toolMenuGroups()) {
    paths.insert(group);
    for (const PXToolMenuEntry& entry : toolMenuEntries(group)) {
      paths.insert(group + "." + std::string(entry.internalName));
    }
  }
  if (!withDIYFilters) return paths;
  const std::string_view extension = PXFilterIOManager::kFileExtension;
  for (const std::string& file : fnd::listFilesRecursively(PXFilterIOManager::sharedSingleton().DIYFilterFilesPath())) {
    if (!file.ends_with(extension) || file.size() == extension.size()) continue;
    const size_t slash = file.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    paths.insert(std::string(kDIYFilterPrefix) + file.substr(start, file.size() - extension.size() - start));
  }
  return paths;
}

// The paths of the list that `keep` keeps, each once, in their order.
std::vector<std::string> keptOnce(const std::vector<std::string>& paths,
                                  const std::function<bool(const std::string&)>& keep) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    if (keep(path) && seen.insert(path).second) kept.push_back(path);
  }
  return kept;
}

}  // namespace

PXNewPathManager& PXNewPathManager::sharedSingleton() { return *sharedInstance(); }

std::shared_ptr<PXNewPathManager> PXNewPathManager::sharedInstance() {
  static auto* shared = new std::shared_ptr<PXNewPathManager>(initSingleton());
  return *shared;
}

std::shared_ptr<PXNewPathManager> PXNewPathManager::initSingleton() {
  std::shared_ptr<PXNewPathManager> manager(new PXNewPathManager());
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  // A list of text; which entries name something is this manager's to judge.
  defaults.declareRule(kDefaultsKey, fnd::UserDefaults::stringArrayRule(SIZE_MAX, SIZE_MAX));
  const std::vector<std::string> stored = defaults.getStringArray(kDefaultsKey);
  const bool marksDIYFilters = std::any_of(stored.begin(), stored.end(),
                                           [](const std::string& path) { return path.starts_with(kDIYFilterPrefix); });
  const std::unordered_set<std::string> existing = existingPaths(marksDIYFilters);
  manager->stringArray_ = keptOnce(stored, [&](const std::string& path) { return existing.contains(path); });
  if (manager->stringArray_.size() != stored.size()) {
    // Written back at once: a list left long would be read again, and
    // written whole, at every touch of a marked item.
    fnd::logf("NewPathArray: kept %zu of its %zu paths; the others name no menu item or saved filter, or repeat one",
              manager->stringArray_.size(), stored.size());
    // Only what was found to name nothing goes (and repeats): a mark another
    // window added since, for a filter saved after the folder was read, stays.
    auto dropped = std::make_shared<std::unordered_set<std::string>>();
    for (const std::string& path : stored) {
      if (!existing.contains(path)) dropped->insert(path);
    }
    defaults.editStringArray(kDefaultsKey, [dropped](std::vector<std::string>& paths) {
      paths = keptOnce(paths, [&](const std::string& path) { return !dropped->contains(path); });
    });
    manager->stringArray_ = defaults.getStringArray(kDefaultsKey);
  }
  return manager;
}

void PXNewPathManager::addNewPath(const std::string& path) {
  if (isStored(path)) return;
  storeAndRefresh([path](std::vector<std::string>& paths) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  });
}

bool PXNewPathManager::removeNewPath(const std::string& path) {
  if (!isStored(path)) return false;
  storeAndRefresh([path](std::vector<std::string>& paths) { std::erase(paths, path); });
  return true;
}

bool PXNewPathManager::isStored(const std::string& path) {
  const std::vector<std::string> stored = fnd::UserDefaults::shared().getStringArray(kDefaultsKey);
  return std::find(stored.begin(), stored.end(), path) != stored.end();
}

bool PXNewPathManager::componentIsNew(const std::string& internalName) {
  for (const std::string& path : stringArray_) {
    for (std::string_view word : wordsOf(path)) {
      if (word == internalName) return true;
    }
  }
  return false;
}

void PXNewPathManager::userTouchComponent(const std::string& internalName) {
  storeAndRefresh([internalName](std::vector<std::string>& paths) {
    std::erase_if(paths, [&](const std::string& path) { return wordsOf(path).back() == internalName; });
  });
}

void PXNewPathManager::storeAndRefresh(std::function<void(std::vector<std::string>&)> edit) {
  // Edited as stored, not as read at launch: another window may have
  // dropped or added paths since, and writing this copy back would undo it.
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.editStringArray(kDefaultsKey, std::move(edit));
  stringArray_ = defaults.getStringArray(kDefaultsKey);
  const auto root = PXShellControllers::shared().rootViewController();
  if (root && root->topPanelViewController()) root->topPanelViewController()->updateNewMark();
}
