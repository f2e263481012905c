#pragma once
// The question asked before an edit that no export has saved, or the
// settings of an open tool, are thrown away: when the window is closed and
// when another photo is taken in.
//
// Main thread only.

#include <functional>

inline constexpr const char* kDiscardEditsTitle = "Discard Changes?";
inline constexpr const char* kDiscardEditsMessage =
    "The edits to this photo have not been saved or shared. They will be lost.";
// When the edit itself is saved and only the open tool would be lost.
inline constexpr const char* kDiscardToolMessage =
    "The open tool's changes have not been applied. They will be lost.";
inline constexpr const char* kDiscardEditsButton = "Discard";

// With nothing to lose (PXFilterManager::hasUnsavedEdits false and no tool
// open with its confirm/cancel bar), or no window to ask on: true, and the
// caller goes on at once (no callback runs).
// Otherwise the question shows and the answer is false: `discard` runs if the
// person chooses to discard the edits, `keep` if they cancel. While the
// question shows, a second call asks nothing more: its `keep` runs at once
// and the answer is false. An export saved while the question is open
// leaves nothing to lose: the question goes and `discard` runs.
bool askBeforeDiscardingEdits(std::function<void()> discard, std::function<void()> keep = {});
