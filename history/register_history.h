#pragma once

// Registers the history sheet under "PXHistoryViewController" for
// showScreenNamed, and the DIY filter panel. Calling it again is harmless.
void registerHistoryClasses();
