#pragma once

// Registers the overlay panels under their class names, and the shuffle
// contributions of the paper, grunge and light-leak panels under the same
// names in the edit stack's services (the vignette panel's is never asked
// for). Calling it again is harmless.
void registerOverlayPanelClasses();
