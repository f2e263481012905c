#pragma once

// Registers the adjustment panels under their class names
// ("PXCurvePanelViewController", "PXColorBalancePanelViewController", ...,
// and "PXAutoAdjustPanelViewController", which only a look-up by name
// makes). Calling it again is harmless.
void registerAdjustPanelClasses();
