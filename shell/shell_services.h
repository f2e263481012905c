#pragma once
// Hooks the shell into the layers below it at launch.

// Registers the shell's classes made by name (the preview controllers, the
// main menu bar and the group menus) and the slider panel as the panel of a
// tool without one of its own.
void registerShellClasses();

// Serves the edit stack's busy indicator (ActivityIndicator) and its main
// preview (the view of the main menu bar's preview controller), and the
// action bars' "new" marks (PXNewPathManager).
void installShellServices();
