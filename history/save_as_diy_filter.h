#pragma once
// PXSaveAsDIYFilter: "Save as DIY Filter" of the history and share sheets.
// Each sheet owns one, and with it its own pending name (filterName).
//
// The flow: the name prompt; the typed name trimmed of blanks and line
// breaks at both ends; an empty name asks again, what was typed kept and
// "Please enter a name." its message; a name that cannot be a
// file name asks again with the typed text and the reason; a name whose
// ".qtf" file already lies in the Documents folder (its path relative to
// the folder, without the extension, equal to the name) asks whether to
// overwrite it; then the applied steps are written as "<name>.qtf", the
// filter is marked new ("filter.DIYFilter.<name>") and the message strip
// says it was saved. A failed write is told in the strip (why, and the
// folder) and marks nothing, and the name prompt comes back holding the
// name, its message the failure, to try again or cancel.
//
// Main thread only. Made with std::make_shared.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
class AlertView;
}

class PXSaveAsDIYFilter : public std::enable_shared_from_this<PXSaveAsDIYFilter> {
 public:
  // The name after trimming, when it can be a DIY filter's file name;
  // otherwise the localized reason, in `reason` ("Please enter a name." for
  // blanks alone).
  static std::optional<std::string> filterNameFromTypedText(std::string_view typed, std::string& reason);
  // The first ".qtf" file under the Documents folder that the name spells
  // (case-sensitive, path relative to the folder).
  static bool DIYFilterFileExists(std::string_view name);

  // The button: forgets a pending name, shows the name prompt.
  void saveButtonAction();
  // The name prompt, its field holding `text`, its message `reason` when
  // the last name was refused (the usual request otherwise).
  void showSaveAlertView(const std::string& text = {}, const std::string& reason = {});
  // Every alert of the flow answers here, routed by its title.
  void alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex);
  // The name prompt's answer: 0 Cancel, 1 Save with the field's text.
  void saveAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed);
  // The overwrite prompt's answer: 0 Cancel, 1 Overwrite.
  void overwriteAlertView_clickedButtonAtIndex(int buttonIndex);

  const std::optional<std::string>& filterName() const { return filterName_; }

 private:
  void showOverwriteAlertView(const std::string& name);
  // Writes, marks new and tells; false when the write failed (the name
  // prompt is asked again).
  bool save(const std::string& name);

  std::optional<std::string> filterName_;
};

// "%@" in a localized format filled with `text`.
std::string formatLocalized(std::string_view key, std::string_view text);
