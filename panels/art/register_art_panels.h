#pragma once

// Registers the art panels under their class names ("PXCartoonPanelViewController",
// ...), so that the art menu and the re-edit of a recorded step find them by
// internal name. Calling it again is harmless.
void registerArtPanelClasses();
