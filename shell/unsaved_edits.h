#pragma once
// The question asked before an edit that no export has saved, or the
// settings of an open tool, are thrown away: when the window is closed and
// when another photo is taken in. Closing the window also throws away the
// work a screen over the editor holds of its own (a mail being written),
// so that is asked about too.
//
// Main thread only.

#include <functional>

inline constexpr const char* kDiscardEditsTitle = "Discard Changes?";
inline constexpr const char* kDiscardEditsMessage =
    "The edits to this photo have not been saved or shared. They will be lost.";
// When the photo itself exists nowhere else: a camera still taken with Save
// Original off, never saved or shared (its edits go with it).
inline constexpr const char* kDiscardPhotoMessage =
    "The photo taken with the camera has not been saved or shared. It will be lost.";
// When the edit itself is saved and only the open tool would be lost.
inline constexpr const char* kDiscardToolMessage =
    "The open tool's changes have not been applied. They will be lost.";
inline constexpr const char* kDiscardEditsButton = "Discard";
// Said after what would be lost when a camera still kept nowhere else comes
// in over it: a cancel keeps the edit and loses nothing, the still goes to
// the album instead of the editor.
inline constexpr const char* kCancelKeepsStillMessage =
    "If you cancel, nothing is lost: the photo just taken is saved to the album.";

// A screen that holds work of its own while it shows, outside the edit and
// the tools: the root screen's child controllers and the controllers it
// presents are asked when the window is closed.
class PXUnsavedWorkHolder {
 public:
  virtual ~PXUnsavedWorkHolder() = default;
  // What the question tells about the work (a string table key), nullptr
  // while the screen holds none.
  virtual const char* unsavedWorkMessage() const = 0;
  // True while what becomes of the work is being decided (a photo on its
  // way into the editor, or to the album): a close asked during a question
  // waits for that too, and the holder calls goOnWithPendingClose() when it
  // is decided.
  virtual bool isDecidingWork() const { return false; }
};

// With nothing to lose (PXFilterManager::hasUnsavedEdits false and no tool
// open with its confirm/cancel bar), or no window to ask on: true, and the
// caller goes on at once (no callback runs).
// Otherwise the question shows and the answer is false: `discard` runs if the
// person chooses to discard the edits, `keep` if they cancel. While the
// question shows, a second call asks nothing more: its `keep` runs at once
// and the answer is false. An export saved while the question is open
// leaves nothing to lose: the question goes and `discard` runs.
// `keepNote` (a string table key), when given, follows what would be lost:
// what a cancel does besides keeping the edit.
bool askBeforeDiscardingEdits(std::function<void()> discard, std::function<void()> keep = {},
                              const char* keepNote = nullptr);

// Whether askBeforeDiscardingEdits would find something to lose now: the
// edit or an open tool's settings.
bool discardingEditsLosesWork();

// What discarding the edit would lose now (a string table key: the edit,
// the photo kept nowhere else, or the open tool's settings), nullptr when
// nothing.
const char* whatDiscardingEditsLoses();

// The same for closing the window, where the work the screens hold
// (PXUnsavedWorkHolder) counts as well; the question then names it after
// what the edit or the tool would lose (both a camera photo kept nowhere
// else and an open tool's settings, when both would be lost). A close asked while another
// question shows waits for its answer, and for what that answer sets going
// (PXUnsavedWorkHolder::isDecidingWork): it is then asked about what would
// be lost at that moment, or goes ahead at once when nothing would be (the
// answer is false meanwhile). A close asked while its own question shows
// asks nothing more (`keep` runs at once).
bool askBeforeClosingWindow(std::function<void()> discard, std::function<void()> keep = {});

// A holder whose work has been decided calls this: a close waiting for it
// goes on (from the main queue, not from within the caller).
void goOnWithPendingClose();
