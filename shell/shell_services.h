#pragma once
// Hooks the shell into the layers below it at launch.

// Registers the shell's classes made by name (the preview controllers).
void registerShellClasses();

// Serves the edit stack's busy indicator (ActivityIndicator) and its main
// preview (the view of the main menu bar's preview controller), and the
// action bars' "new" marks (PXNewPathManager).
void installShellServices();
