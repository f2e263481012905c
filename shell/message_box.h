#pragma once
// PXMessageNotificationBox: a one-line confirmation (a saved file's name) in
// a strip that slides down from the top of the root screen, stays three
// seconds and slides away. Each line break of the text starts a line: what
// follows the first (why it failed, the path of a file the message tells
// of) is shown in smaller type beneath, a line for each. Texts too wide for
// the strip are drawn smaller, down to four fifths of their size; beyond
// that they wrap at their own size (a path after its slashes) and the strip
// grows to hold them, so no message is cut or shrunk past reading. Messages are not queued: each gets a strip of its own on
// its own schedule.
//
// Main thread only.

#include <filesystem>
#include <string>
#include <string_view>

// A path as the person reads it in a message: the home folder as "~".
std::string pathAsShown(const std::string& path);

// Why a write into `folder` failed with that errno (0 for none known), as
// the person is told it under the failure: "The <kind> folder cannot be
// written to: <folder>" for a folder that refuses files, "The disk of the
// <kind> folder is full: <folder>" for a full disk, the system's own words
// otherwise; the folder in full (the home folder as "~"), localized. `kind`
// is a localization key ("album", "settings", "Documents").
std::string writeFailureReason(int error, std::string_view kind, const std::filesystem::path& folder);

// Told in the strip when the rating page could not be opened, from the
// settings screen's row or the rating question's "Rate It Now": why, over
// the address (when there is one), localized.
std::string ratingPageNotOpenedMessage(const std::string& error, const std::string& address);

class PXMessageNotificationBox {
 public:
  // The strip's height unless a wrapped text needs more.
  static constexpr double kHeight = 50;
  static constexpr double kSlideDuration = 0.25;
  static constexpr double kHoldDuration = 3;

  static PXMessageNotificationBox& sharedSingleton();
  PXMessageNotificationBox(const PXMessageNotificationBox&) = delete;
  PXMessageNotificationBox& operator=(const PXMessageNotificationBox&) = delete;

  // Over everything on the root screen; nothing without a root screen
  // (logged).
  void showMessage(const std::string& text);

 private:
  PXMessageNotificationBox() = default;
};
