#pragma once

// Registers the effect panels by class name ("PXTiltShiftPanelViewController"
// and "PXLensBlurPanelViewController", which only a look-up by name makes)
// and the tilt-shift panel's preview controller. Calling it again is harmless.
void registerEffectPanelClasses();
