/*
 * Holds one program-wide weak reference to the mark source, so a source that has been destroyed
 * reads as none.
 */
#include "controls/new_marks.h"

namespace {
std::weak_ptr<PXNewMarkSource>& installedSource() {
  static std::weak_ptr<PXNewMarkSource> source;
  return source;
}
}  // namespace

void setNewMarkSource(std::weak_ptr<PXNewMarkSource> source) { installedSource() = std::move(source); }

std::shared_ptr<PXNewMarkSource> newMarkSource() { return installedSource().lock(); }
