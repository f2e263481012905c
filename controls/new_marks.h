#pragma once
// The controls' side of the "new" marks on menu items. The list of marked
// names is kept above the controls (by the menus); action bar items only ask
// whether their internal name is marked and report that the user touched
// them. Whoever keeps the list installs itself here; with nothing installed
// no item is marked and touches are not reported. Main thread only.

#include <memory>
#include <string>

class PXNewMarkSource {
 public:
  virtual ~PXNewMarkSource() = default;
  virtual bool componentIsNew(const std::string& internalName) = 0;
  virtual void userTouchComponent(const std::string& internalName) = 0;
};

// Held weakly: the keeper of the list owns itself.
void setNewMarkSource(std::weak_ptr<PXNewMarkSource> source);
std::shared_ptr<PXNewMarkSource> newMarkSource();

// Something an item opened (a panel with bars of its own) whose marks are
// refreshed together with the item's.
class PXNewMarkUpdating {
 public:
  virtual ~PXNewMarkUpdating() = default;
  virtual void updateNewMark() = 0;
};
