#pragma once

// Registers the adjustment panels under their class names
// ("PXCurvePanelViewController", ...). Calling it again is harmless.
void registerAdjustPanelClasses();
