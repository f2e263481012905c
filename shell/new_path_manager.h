#pragma once
// PXNewPathManager: the menu items that carry a "new" mark. An entry is a
// dotted menu path of internal names from the group down
// ("adjust.selectiveColor"); an item is marked while any path holds its
// internal name as one of its words, and a touch on an item drops the paths
// that end in its name. The list persists in the user default
// "NewPathArray"; every change is made to the list as stored (so that
// another window's changes stay), is written back, and refreshes the marks
// of the main menu bar (and through it the open menus below).
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/new_marks.h"

class PXNewPathManager : public PXNewMarkSource {
 public:
  static constexpr const char* kDefaultsKey = "NewPathArray";

  // The one manager, made on first use with initSingleton and kept for the
  // life of the process.
  static PXNewPathManager& sharedSingleton();
  static std::shared_ptr<PXNewPathManager> sharedInstance();
  // A manager holding the paths stored in the user defaults (none when the
  // setting is absent) that name something: a menu group, a tool of one, a
  // saved DIY filter. Others (and repeats) are dropped, and the list is
  // written back without them, so it never holds more than there is to mark
  // and reading it costs time in proportion to its bytes.
  static std::shared_ptr<PXNewPathManager> initSingleton();

  PXNewPathManager(const PXNewPathManager&) = delete;
  PXNewPathManager& operator=(const PXNewPathManager&) = delete;

  // A path already stored changes nothing (nothing is written or refreshed).
  void addNewPath(const std::string& path);
  // Drops that exact path (a saved filter renamed or deleted, whose item no
  // touch can reach any more); true, stored and refreshed, when it was stored.
  bool removeNewPath(const std::string& path);
  // Exact, case-sensitive comparison with every word of every path.
  bool componentIsNew(const std::string& internalName) override;
  // Drops every path whose last word is the name; stores and refreshes even
  // when nothing was dropped.
  void userTouchComponent(const std::string& internalName) override;

  const std::vector<std::string>& stringArray() const { return stringArray_; }

 private:
  PXNewPathManager() = default;
  static bool isStored(const std::string& path);
  void storeAndRefresh(std::function<void(std::vector<std::string>&)> edit);

  std::vector<std::string> stringArray_;
};
